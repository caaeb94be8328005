// Controlled gates as gates on at most two qubits, chosen by gate type, and the
// ancilla-free multi-controlled 2x2 unitary built from one-control gates only.
//
// A qubit list Q of a multi-controlled gate holds the controls first and the
// target last. Circuits are in application order.
#pragma once

#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

// The gate (with its controls and dagger flag) as one- and two-qubit gates.
// One-qubit types and CNOT, CZ, CU, CP, ISWAP, SQISWAP, SWAP become
// multi-controlled 2x2 unitaries (mcu_decompose); I and BARRIER give nothing;
// every other type goes, as its full matrix, through the quantum Shannon
// decomposition on its qubits in ascending order. Throws std::invalid_argument,
// before any work, when a qubit is listed twice, an angle is not finite, or an
// ORACLE's matrix is not finite or not unitary.
std::vector<QGate> decompose_controlled_gate(const QGate& gate);

// U on Q's last qubit controlled by all the others (|Q| >= 2), exact with U's
// phase on the controlled subspace: 2 * 3^(m-2) - 1 one-control RX and U4 gates
// for m = |Q|. With adjoint set, the adjoint circuit. Throws
// std::invalid_argument for fewer than two or more than 31 qubits, a qubit
// listed twice, and a U that is not finite or not unitary.
QCircuit mcu_decompose(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& u, bool adjoint);

// RX(pi) on P's last qubit controlled by all the others (|P| >= 2).
QCircuit mc_rx_pi(const std::vector<size_t>& qubits);

// mc_rx_pi on the prefixes Q[0..i+1], i = 0 .. m-3; then the adjoint if asked.
QCircuit mc_rx_pi_ladder(const std::vector<size_t>& qubits, bool adjoint);

// RX(pi / 2^(L-1-i)) on P's last qubit controlled by P[i], i = 1 .. L-2; then
// the adjoint if asked.
QCircuit rx_root_ladder(const std::vector<size_t>& qubits, bool adjoint);

// controlled_root_gate(Q[m-1], Q[i], U, 2^(m-1-i)), i = 1 .. m-2; then the
// adjoint if asked.
QCircuit u_root_ladder(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& u, bool adjoint);

// A U4 gate on `target` with the single control `control` whose matrix is the
// principal k-th root of U (k >= 1).
QGate controlled_root_gate(size_t target, size_t control, const Eigen::Matrix2cd& u, int k);

// The U4 gate on `qubit`, no controls, parameters (a, b, c, d): matrix
// e^(i a) RZ(b) RY(c) RZ(d).
QGate u4_gate(size_t qubit, double a, double b, double c, double d);

// The U4 gate on `qubit` whose matrix is the unitary M itself, global phase
// included: parameters (arg det M / 2, arg m11 + arg m10 - arg det M,
// 2 atan2(|m10|, |m00|), arg m11 - arg m10). M is not checked.
QGate u4_gate_from_matrix(size_t qubit, const Eigen::Matrix2cd& m);

} // namespace Tavrin3
