// The kernel sets and the choice between them: the processor check, the table of each
// set and the set in use; and the dispatchers of the AVX2/FMA block kernels.
#include "Core/QuantumMachine/KernelDispatch.h"
#include "Core/Common/Complex.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "Core/Common/ParallelLoop.h"
#include "Core/QuantumMachine/SimulatorMessages.h"
#include "DenseAvx2.h"
#include "KernelSet.h"

namespace Tavrin3 {

namespace {

const KernelSet portable_set = {KernelSetId::portable, portable_one_qubit_gate, portable_two_qubit_gate};

const KernelSet avx2_set = {KernelSetId::avx2, avx2_detail::apply_one_qubit_gate, avx2_detail::apply_two_qubit_gate};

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

// A dense gate on K targets: the targets sorted, the plan made on the sorted list, the
// matrix copied into this frame in the layout of the plan's shape, then a static loop
// over the kernel calls (each thread one contiguous share of them) on the plan's team.
template <size_t K>
void apply_block_gate(std::vector<cplx>& state, std::vector<size_t>& targets, const std::vector<cplx>& matrix,
                      size_t qubits_num)
{
    constexpr size_t D = size_t{1} << K;
    std::sort(targets.begin(), targets.end());
    const BlockPlan plan = avx2_block_plan(targets, qubits_num);
    alignas(64) double copy[2 * D * D];
    avx2_detail::lay_out_block_matrix(K, plan.shape, matrix.data(), copy);
    const avx2_detail::BlockJob job{reinterpret_cast<double*>(state.data()), copy, targets.data()};
    const avx2_detail::BlockSteps steps = avx2_detail::block_steps(K, plan.shape);
    const size_t calls = plan.blocks / plan.blocks_per_call;
    if (plan.threads == 1)
        return steps(job, 0, calls);
#pragma omp parallel num_threads(plan.threads)
    {
        const parallel::Share share = parallel::team_share(calls);
        steps(job, share.begin, share.end);
    }
}

} // namespace

const char* block_shape_name(BlockShape shape)
{
    switch (shape) {
    case BlockShape::single_block:
        return "single-block";
    case BlockShape::two_block:
        return "two-block";
    default:
        return "four-block";
    }
}

BlockPlan avx2_block_plan(const std::vector<size_t>& sorted_targets, size_t qubits_num)
{
    BlockPlan plan;
    if (sorted_targets[1] == 1)
        plan.shape = BlockShape::single_block, plan.blocks_per_call = 1;
    else if (sorted_targets[0] <= 1)
        plan.shape = BlockShape::two_block, plan.blocks_per_call = 2;
    else
        plan.shape = BlockShape::four_block, plan.blocks_per_call = 4;
    plan.blocks = size_t{1} << (qubits_num - sorted_targets.size());
    plan.threads = parallel::thread_count(plan.blocks);
    return plan;
}

void avx2_apply_three_qubit_gate(std::vector<cplx>& state, std::vector<size_t>& targets,
                                 const std::vector<cplx>& matrix, size_t qubits_num)
{
    apply_block_gate<3>(state, targets, matrix, qubits_num);
}

void avx2_apply_four_qubit_gate(std::vector<cplx>& state, std::vector<size_t>& targets, const std::vector<cplx>& matrix,
                                size_t qubits_num)
{
    apply_block_gate<4>(state, targets, matrix, qubits_num);
}

void avx2_apply_five_qubit_gate(std::vector<cplx>& state, std::vector<size_t>& targets, const std::vector<cplx>& matrix,
                                size_t qubits_num)
{
    apply_block_gate<5>(state, targets, matrix, qubits_num);
}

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
