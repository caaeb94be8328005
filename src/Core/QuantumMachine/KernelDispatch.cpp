// The kernel sets and the choice between them: the processor check, the table of each
// set and the set in use.
#include "Core/QuantumMachine/KernelDispatch.h"
#include "Core/Common/Complex.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "Core/QuantumMachine/SimulatorMessages.h"
#include "DenseAvx2.h"
#include "KernelSet.h"
#include "StateLoops.h"

namespace Tavrin3 {

namespace {

void portable_dense_uncontrolled(cplx* state, size_t qubits_num, const std::vector<size_t>& targets,
                                 const std::vector<cplx>& matrix)
{
    portable_dense_gate(state, qubits_num, targets, {}, matrix);
}

// Prepares the job of the AVX2/FMA dense kernel: the matrix by columns in split form,
// the group layout and the prefetch plan.
void avx2_dense_gate(cplx* state, size_t qubits_num, const std::vector<size_t>& targets,
                     const std::vector<cplx>& matrix)
{
    const size_t k = targets.size();
    const size_t d = size_t{1} << k;
    // The columns start on 64-byte lines, so that the kernel's 32-byte loads of them
    // never straddle two lines whatever the heap hands out.
    constexpr size_t line_doubles = 8;
    std::vector<double> columns(2 * d * d + line_doubles);
    double* column_re = columns.data();
    column_re +=
        (line_doubles - reinterpret_cast<std::uintptr_t>(column_re) / sizeof(double) % line_doubles) % line_doubles;
    double* column_im = column_re + d * d;
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c) {
            column_re[c * d + r] = matrix[r * d + c].real();
            column_im[c * d + r] = matrix[r * d + c].imag();
        }
    std::vector<size_t> low_masks(k);
    for (size_t j = 0; j < k; ++j)
        low_masks[j] = (size_t{1} << targets[j]) - 1;
    const std::vector<size_t> offsets = state_loops::group_offsets(targets);
    avx2_detail::DenseGateJob job;
    job.state = reinterpret_cast<double*>(state);
    job.blocks = size_t{1} << (qubits_num - k);
    job.targets = k;
    job.low_masks = low_masks.data();
    job.offsets = offsets.data();
    job.column_re = column_re;
    job.column_im = column_im;
    // A block whose targets all lie below 6 is one contiguous run of at most 1 KiB, and
    // the blocks follow each other as one sequential stream: the kernel then prefetches
    // the lines of the block 2 KiB (or two blocks) ahead.
    const size_t top = targets.back();
    const size_t span = (size_t{2} << top) * 2; // doubles from the base to the end of the block
    job.prefetch_ahead = std::max<size_t>(256, 2 * span);
    job.prefetch_lines = top < 6 ? std::max<size_t>(1, span / 8) : 0;
    avx2_detail::apply_dense_gate(job);
}

const KernelSet portable_set = {KernelSetId::portable, portable_one_qubit_gate, portable_two_qubit_gate,
                                portable_dense_uncontrolled};

const KernelSet avx2_set = {KernelSetId::avx2, avx2_detail::apply_one_qubit_gate, avx2_detail::apply_two_qubit_gate,
                            avx2_dense_gate};

const KernelSet& set_of(KernelSetId id)
{
    return id == KernelSetId::avx2 ? avx2_set : portable_set;
}

// The set in use; chosen on first use.
std::atomic<const KernelSet*>& active_set()
{
    static std::atomic<const KernelSet*> active{cpu_has_avx2_fma() ? &avx2_set : &portable_set};
    return active;
}

} // namespace

bool cpu_has_avx2_fma()
{
#if defined(__x86_64__) || defined(__i386__)
    // The builtins also check that the operating system saves the wide registers.
    static const bool answer = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return answer;
#else
    return false;
#endif
}

std::vector<KernelSetId> available_kernel_sets()
{
    std::vector<KernelSetId> sets{KernelSetId::portable};
    if (cpu_has_avx2_fma())
        sets.push_back(KernelSetId::avx2);
    return sets;
}

KernelSetId active_kernel_set()
{
    return kernels().id;
}

const char* kernel_set_name(KernelSetId id)
{
    return id == KernelSetId::avx2 ? "avx2" : "portable";
}

const KernelSet& kernels()
{
    return *active_set().load(std::memory_order_relaxed);
}

ScopedKernelSet::ScopedKernelSet(KernelSetId id) : saved_(active_kernel_set())
{
    if (id == KernelSetId::avx2 && !cpu_has_avx2_fma())
        throw std::invalid_argument(simulator_messages::avx2_unavailable);
    active_set().store(&set_of(id));
}

ScopedKernelSet::~ScopedKernelSet()
{
    active_set().store(&set_of(saved_));
}

} // namespace Tavrin3
