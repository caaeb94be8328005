#pragma once
// The kernel sets of the state-vector simulator and the choice between them.
//
// A kernel set is one table of entry points for the general gates without controls
// (one qubit, two qubits): the portable set, and the AVX2/FMA
// set when the processor has AVX2 and FMA. The set is chosen once, at first use: the
// AVX2/FMA set when available, else the portable one. Everything else (the special
// one- and two-qubit kernels, every controlled kernel) is portable code shared by all
// sets. Tests and benchmarks run a piece of code on another available set through
// ScopedKernelSet.
//
// Dense gates on 3, 4 and 5 targets without controls go, on the AVX2/FMA set, to the
// block dispatchers below; on the portable set (and with controls, always) to the
// portable kernels QStateCPU::apply_three_qubit_gate and its siblings.
#include <cstddef>
#include <vector>

#include "Core/Common/Complex.h"

namespace Tavrin3 {

enum class KernelSetId { portable, avx2 };

// True when the processor (and the operating system) support AVX2 and FMA; computed once.
bool cpu_has_avx2_fma();

// The sets this processor can run, the portable one first.
std::vector<KernelSetId> available_kernel_sets();

// The set in use.
KernelSetId active_kernel_set();

// "portable" or "avx2".
const char* kernel_set_name(KernelSetId id);

// Makes `id` the set in use until the guard is destroyed, then restores the previous
// one. An unavailable set is refused with std::invalid_argument. The choice is
// process-wide: guards belong to tests and benchmarks, one at a time.
class ScopedKernelSet {
public:
    explicit ScopedKernelSet(KernelSetId id);
    ~ScopedKernelSet();
    ScopedKernelSet(const ScopedKernelSet&) = delete;
    ScopedKernelSet& operator=(const ScopedKernelSet&) = delete;

private:
    KernelSetId saved_;
};

// ---- AVX2/FMA block kernels: dense gates on 3, 4 and 5 targets -------------------
//
// The state is cut into blocks, the 2^k amplitudes that share every non-target bit;
// bit j of a block's matrix index is the j-th smallest target. A kernel call transforms
// a group of 1, 2 or 4 blocks whose amplitudes it loads four consecutive ones at a time,
// the grouping (shape) following from whether qubits 0 and 1 are targets:
//  - single block: qubits 0 and 1 are both targets;
//  - two blocks: exactly one of them is (the partner block lies at base + 2 when qubit
//    0 is the target, at base + 1 when qubit 1 is);
//  - four blocks: neither is (the blocks at base, base + 1, base + 2, base + 3).
// Every output amplitude is accumulated in one vector lane, over the columns in
// ascending order, with the same fused operations in every shape:
//   column 0:   re = ar*mr; re = fma(-ai, mi, re); im = ar*mi; im = fma(ai, mr, im)
//   column c>0: re = fma(ar, mr, re); im = fma(ar, mi, im); re = fma(-ai, mi, re); im = fma(ai, mr, im)
// with (ar, ai) the amplitude and (mr, mi) the matrix entry, so the result depends on
// neither the shape nor the number of threads.
enum class BlockShape { single_block, two_block, four_block };

// "single-block", "two-block" or "four-block".
const char* block_shape_name(BlockShape shape);

// How a dispatcher runs a gate on the ascending target list of a state of qubits_num
// qubits: the shape, the 2^(n-k) blocks, the blocks of one kernel call and the team
// (one thread up to 512 blocks, else omp_get_max_threads(), decided on the blocks).
struct BlockPlan {
    BlockShape shape;
    size_t blocks;
    size_t blocks_per_call;
    int threads;
};
BlockPlan avx2_block_plan(const std::vector<size_t>& sorted_targets, size_t qubits_num);

// Apply the 2^k x 2^k row-major matrix, as given, to the targets of the 2^n amplitudes
// of state (k = 3, 4, 5; n = qubits_num) on the AVX2/FMA kernels; the target list is
// sorted ascending in place. Nothing is checked: the caller passes k distinct targets
// below n, a matrix of 4^k entries and a processor with AVX2 and FMA. No allocation.
void avx2_apply_three_qubit_gate(std::vector<cplx>& state, std::vector<size_t>& targets,
                                 const std::vector<cplx>& matrix, size_t qubits_num);
void avx2_apply_four_qubit_gate(std::vector<cplx>& state, std::vector<size_t>& targets, const std::vector<cplx>& matrix,
                                size_t qubits_num);
void avx2_apply_five_qubit_gate(std::vector<cplx>& state, std::vector<size_t>& targets, const std::vector<cplx>& matrix,
                                size_t qubits_num);

} // namespace Tavrin3
