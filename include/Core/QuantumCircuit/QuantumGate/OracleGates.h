#pragma once
// Gates made from unitary matrices: the checked oracle gate and the one-qubit
// U4 / U3 gates whose angles are read off a 2x2 unitary.

#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

// ORACLE gate on `qubits` (kept in the given order) holding a copy of `matrix`.
// Throws std::invalid_argument when the matrix is not square and unitary to 1e-6,
// std::runtime_error when it is not 2^n x 2^n for n qubits, and
// std::invalid_argument (after the diagnostic line) when a qubit is listed twice.
QGate Oracle(const std::vector<size_t>& qubits, const Eigen::MatrixXcd& matrix);

// U4 gate on `qubit` with parameters {alpha, beta, gamma, delta} whose matrix is
// u, global phase included.
QGate U4_from_unitary(size_t qubit, const Eigen::Matrix2cd& u);

// U3 gate on `qubit` with parameters {theta, phi, lambda} whose matrix is u up to
// a global phase.
QGate U3_from_unitary(size_t qubit, const Eigen::Matrix2cd& u);

} // namespace Tavrin3
