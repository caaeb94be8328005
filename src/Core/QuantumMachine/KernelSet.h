#pragma once
// The table of kernel entry points (private to the simulator). Every entry applies its
// matrix as given: the dispatch has already taken the conjugate transpose for a
// daggered gate.
#include <complex>
#include <cstddef>
#include <vector>

#include "Core/Common/Complex.h"
#include "Core/QuantumMachine/KernelDispatch.h"

namespace Tavrin3 {

struct KernelSet {
    KernelSetId id;
    // General one-qubit gate, no controls: 2x2 matrix, row-major, interleaved real and
    // imaginary parts.
    void (*one_qubit)(double* state, size_t qubits_num, size_t target, const double* matrix);
    // General two-qubit gate, no controls: 4x4 matrix as above, local index
    // (target0 bit) + 2 x (target1 bit).
    void (*two_qubit)(double* state, size_t qubits_num, size_t target0, size_t target1, const double* matrix);
};

// The set in use (chosen once at first use, changed only by ScopedKernelSet).
const KernelSet& kernels();

// Portable entries (QStateCPUKernels.cpp).
void portable_one_qubit_gate(double* state, size_t qubits_num, size_t target, const double* matrix);
void portable_two_qubit_gate(double* state, size_t qubits_num, size_t target0, size_t target1, const double* matrix);
// Any number of ascending targets, optionally controlled.
void portable_dense_gate(cplx* state, size_t qubits_num, const std::vector<size_t>& targets,
                         const std::vector<size_t>& controls, const std::vector<cplx>& matrix);

} // namespace Tavrin3
