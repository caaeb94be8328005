#pragma once
// Entry into the AVX2/FMA translation unit (private to the simulator). Everything the
// kernels need is prepared by the caller, so the AVX2 unit shares no inline code with
// the rest of the library.
#include <cstddef>

#include "Core/QuantumMachine/KernelDispatch.h"

namespace Tavrin3 {
namespace avx2_detail {

// What the block kernels of one dense gate read: the state with interleaved real and
// imaginary parts, the dispatcher's copy of the 2^k x 2^k matrix as lay_out_block_matrix
// left it, and the k targets in ascending order.
struct BlockJob {
    double* state;
    const double* matrix;
    const size_t* targets;
};

// Copies the 2^k x 2^k row-major matrix into copy (2 x 4^k doubles, 32-byte aligned) in
// the layout the shape's kernel reads: row-major with interleaved parts for the
// four-block shape; otherwise panels of four rows (rows 4h .. 4h + 3), each column's
// four real parts and then its four imaginary parts, panel after panel, the rows of a
// panel in the order 0, 2, 1, 3 for the single-block shape and 0, 1, 2, 3 for the
// two-block shape.
void lay_out_block_matrix(size_t k, BlockShape shape, const cplx* matrix, double* copy);

// Runs the loop steps [begin, end) of a gate: step s calls the shape's kernel on the
// group whose first block is s times the blocks of a call.
using BlockSteps = void (*)(const BlockJob& job, size_t begin, size_t end) noexcept;

// The steps of the kernel for k targets (3, 4 or 5) and the shape.
BlockSteps block_steps(size_t k, BlockShape shape);

// General one- and two-qubit gates without controls. The matrices are row-major with
// interleaved real and imaginary parts (4 and 16 entries); the two-qubit local index is
// (target0 bit) + 2 x (target1 bit).
void apply_one_qubit_gate(double* state, size_t qubits_num, size_t target, const double* matrix);
void apply_two_qubit_gate(double* state, size_t qubits_num, size_t target0, size_t target1, const double* matrix);

} // namespace avx2_detail
} // namespace Tavrin3
