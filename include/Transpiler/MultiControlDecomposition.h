// Multi-controlled X, phase, SU(2) and one-qubit unitary gates as gates on at
// most two qubits, without ancillas of their own: where the X ladder needs spare
// qubits it borrows other controls in any state and returns them unchanged.
//
// Gate lists are in application order. "Dagger after": when the input gate
// carries the dagger flag, the output order is reversed and every output gate's
// flag toggled. Every routine is exact, global phase included.
//
// Entry checks, made before any work, throw std::invalid_argument: a qubit
// listed twice among the controls, the target and the ancillas; an angle of
// the gate that is not finite; a matrix read from the gate that is not finite
// or not unitary.
#pragma once

#include <cstddef>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

// gates unchanged, or, when input is daggered, reversed with every dagger flag
// toggled: the circuit of the inverse.
std::vector<QGate> dagger_after(const QGate& input, std::vector<QGate> gates);

// The 15-gate Toffoli circuit (6 CNOTs): X on c when a and b are both 1.
std::vector<QGate> toffoli_gates(size_t a, size_t b, size_t c);

// X on `target` controlled by every control. The gate is read only for its
// dagger flag. Two controls: the Toffoli circuit; three: decompose_c3x; other
// counts: H, the multi-controlled phase pi, H.
std::vector<QGate> decompose_mcx(const QGate& gate, const std::vector<size_t>& controls, size_t target);

// The 31-gate triple-controlled X on qubits (a, b, c, t), t the target.
// Throws std::invalid_argument when fewer than four qubits are given or two of
// the four are equal.
QCircuit decompose_c3x(const std::vector<size_t>& qubits);

// X on `target` controlled by the k controls, borrowing k - 2 ancillas (any
// state, restored) for k >= 4: 8k - 6 CNOTs. Throws std::runtime_error
// "Decompose error!!!!!!!!" when k differs from the number of controls, when k
// is below 1, and when k >= 4 comes with fewer than k - 2 ancillas.
QCircuit decompose_mcx_ancilla(int count, const std::vector<size_t>& controls, const std::vector<size_t>& ancillas,
                               size_t target);

// Phase e^(i lambda) on the state where every control and the target are 1,
// lambda the gate's first parameter; dagger after. No controls: P(target, lambda).
std::vector<QGate> decompose_mc_phase(const QGate& gate, const std::vector<size_t>& controls, size_t target);

// The gate's one-qubit special unitary (RX, RY, RZ, or a general matrix with
// determinant 1 and one real diagonal) on `target` controlled by the n controls.
// Below two controls the gate itself is returned. Throws std::invalid_argument
// when n differs from the number of controls, and std::runtime_error
// "Unitary must have determinant 1." / "Matrix must have one real diagonal."
// for general matrices it cannot handle.
std::vector<QGate> decompose_mc_su2(const QGate& gate, int count, const std::vector<size_t>& controls, size_t target);

// The gate's 2x2 matrix (without controls and dagger flag) on `target`
// controlled by every control, its phase on the controlled subspace included;
// dagger after. The identity gives an empty list.
std::vector<QGate> decompose_mc_u(const QGate& gate, const std::vector<size_t>& controls, size_t target);

} // namespace Tavrin3
