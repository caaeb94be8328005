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
// decomposition on its qubits in ascending order.
std::vector<QGate> decompose_controlled_gate(const QGate& gate);

// U on Q's last qubit controlled by all the others (|Q| >= 2), exact with U's
// phase on the controlled subspace: 2 * 3^(m-2) - 1 one-control RX and U4 gates
// for m = |Q|. With adjoint set, the adjoint circuit. Throws
// std::invalid_argument for fewer than two qubits.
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

} // namespace Tavrin3
