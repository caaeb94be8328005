// Uniformly controlled (multiplexed) one-qubit operations and diagonal gates as
// circuits of one-qubit gates and CNOTs.
//
// Control order, common to every function here: with controls c_0 .. c_(k-1),
// entry j of an operand list (matrices or angles) belongs to the control state
// in which c_b holds bit b of j. For a diagonal over qubits q_0 .. q_(m-1),
// entry j belongs to the basis state in which q_b holds bit b of j.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "Core/QuantumCircuit/QCircuit.h"

namespace Tavrin3 {

// 2^k 2x2 unitaries on `target` multiplexed by k controls: 2^k U4 gates with
// 2^k - 1 CNOTs between them, then (unless omitted) the circuit of a diagonal
// on [target, c_0, ..., c_(k-1)] as one nested item. With the diagonal the
// circuit equals the multiplexed gate up to a global phase.
// Throws std::runtime_error "need power of 2" (gate count not a power of two),
// "not correspond  ctrl qubits size" (control count differs from log2 of the
// gate count; also for an empty gate list) and, after the diagnostic line,
// "uc_circuit not valid matrix!" (a gate not 2x2 or not unitary to 1e-6).
QCircuit uc_decomposition(std::vector<size_t> controls, size_t target, const std::vector<Eigen::MatrixXcd>& gates,
                          bool omit_diagonal);

// A diagonal unitary on m qubits as m levels of multiplexed RZ rotations; equal
// to the diagonal up to a global phase. An empty or one-entry diagonal gives an
// empty circuit. Throws std::runtime_error "diag size must be 2^k" (size not a
// power of two), std::invalid_argument when there are fewer than log2(size)
// qubits, and, after the diagnostic line, std::runtime_error "val error" (an
// entry whose modulus differs from 1 by more than 1e-10).
QCircuit diagonal_decomposition(std::vector<size_t> qubits, std::vector<std::complex<double>> diagonal);

// Multiplexed RY / RZ on `target` given by 2^k angles for k controls (one angle
// without controls): at most 2^k rotations and exactly 2^k CNOTs; without
// controls a single rotation, or nothing when the angle is at most 1e-10.
// Exact, global phase included. Throws std::invalid_argument when the angle
// count is not 2^k or k exceeds 30.
QCircuit uc_ry(std::vector<size_t> controls, size_t target, std::vector<double> angles);
QCircuit uc_rz(std::vector<size_t> controls, size_t target, std::vector<double> angles);

// Internal steps, exposed for tests.

// Demultiplexes the 2^k gates level by level: `out` receives 2^k new 2x2
// matrices and `diagonal` the 2^(k+1) phases that the CNOT-separated sequence
// leaves over [target, controls]. `gates` must hold a power of two of 2x2
// unitaries (uc_decomposition checks that).
void ucg_core(const std::vector<Eigen::MatrixXcd>& gates, std::vector<Eigen::MatrixXcd>& out,
              Eigen::VectorXcd& diagonal);

// The rotation angles of the Gray-code sequence: t[i] = 2^-k sum_j s_ij a[j],
// s_ij = (-1)^popcount(j & gray(i)), each sum taken in ascending j. The count
// must be a power of two.
std::vector<double> uc_rotation_angles(std::vector<double> angles);

// The 2^k entries i ^ (i >> 1); 0 <= k <= 30.
std::vector<int> gray_codes(int k);

} // namespace Tavrin3
