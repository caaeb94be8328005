#pragma once
// Entry into the AVX2/FMA translation unit (private to the simulator). Everything the
// kernel needs is prepared by the caller, so the AVX2 unit shares no inline code with
// the rest of the library.
#include <cstddef>

namespace Tavrin3 {
namespace avx2_detail {

struct DenseGateJob {
    double* state;           // interleaved real and imaginary parts
    size_t blocks;           // 2^(n-k) groups of 2^k amplitudes
    size_t targets;          // k, 3 to 5
    const size_t* low_masks; // 2^t - 1 for each target, ascending
    const size_t* offsets;   // 2^k amplitude offsets of a group from its base
    const double* column_re; // matrix by columns: entry (r, c) at c * 2^k + r
    const double* column_im;
    size_t prefetch_ahead; // doubles ahead of a group to prefetch
    size_t prefetch_lines; // 64-byte lines prefetched there (0: none)
};

void apply_dense_gate(const DenseGateJob& job);

// General one- and two-qubit gates without controls. The matrices are row-major with
// interleaved real and imaginary parts (4 and 16 entries); the two-qubit local index is
// (target0 bit) + 2 x (target1 bit).
void apply_one_qubit_gate(double* state, size_t qubits_num, size_t target, const double* matrix);
void apply_two_qubit_gate(double* state, size_t qubits_num, size_t target0, size_t target1, const double* matrix);

} // namespace avx2_detail
} // namespace Tavrin3
