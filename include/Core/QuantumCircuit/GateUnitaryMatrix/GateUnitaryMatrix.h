// Gate matrices: the fixed ones, the angle generators, and the matrix of a gate
// type in its native qubit order or of a gate in ascending target order.
//
// Index convention: a 4x4 index is 2*b1 + b0, an 8x8 index 4*b2 + 2*b1 + b0.
// Native order: CNOT, CU, CP have their control (first target) on b1; RZX and
// a two-target ORACLE have their first target on b0. Ascending order: b0 is the
// smaller-numbered target. TOFFOLI flips b0 when b1 and b2 are 1.
#pragma once

#include <complex>
#include <vector>

#include <Eigen/Core>

#include "Core/QuantumCircuit/GateType.h"

namespace Tavrin3 {

class QGate;

// 1/sqrt(2), written as the double it stands for.
constexpr double kInvSqrt2 = 0.7071067811865476;

struct GateMatrixTable {
    Eigen::Matrix2cd P0;
    Eigen::Matrix2cd P1;
    Eigen::Matrix4cd P00; // diag(1, 1, 1, 0)
    Eigen::Matrix4cd P11; // diag(0, 0, 0, 1)
    Eigen::Matrix2cd I;
    Eigen::Matrix2cd X;
    Eigen::Matrix2cd Y;
    Eigen::Matrix2cd Z;
    Eigen::Matrix2cd X1;
    Eigen::Matrix2cd Y1;
    Eigen::Matrix2cd Z1;
    Eigen::Matrix2cd H;
    Eigen::Matrix2cd T;
    Eigen::Matrix2cd S;
    Eigen::Matrix4cd CZ;
    Eigen::Matrix4cd CNOT; // control b1, target b0
    Eigen::Matrix4cd MS;
    Eigen::Matrix4cd SWAP;
    Eigen::Matrix4cd ISWAP;
    Eigen::Matrix4cd SQISWAP;
    Eigen::MatrixXcd TOFFOLI; // 8x8
};

// The process's one table, built on first use (thread safe), read only.
const GateMatrixTable& fixed_gate_matrices();

// {0, 2, 1, 3}: taking rows and columns of a 4x4 matrix in this order swaps b0
// and b1.
const int* qubit_order_permutations();

// Generators; angles in radians.
Eigen::Matrix2cd p_matrix(double theta);
Eigen::Matrix2cd rx_matrix(double theta);
Eigen::Matrix2cd ry_matrix(double theta);
Eigen::Matrix2cd rz_matrix(double theta);
Eigen::Matrix2cd u1_matrix(double lambda);
Eigen::Matrix2cd rphi_matrix(double theta, double phi);
Eigen::Matrix2cd u2_matrix(double phi, double lambda);
Eigen::Matrix2cd u3_matrix(double theta, double phi, double lambda);
Eigen::Matrix2cd u4_matrix(double alpha, double beta, double gamma, double delta);
Eigen::Matrix4cd cp_matrix(double theta);
Eigen::Matrix4cd cu_matrix(double alpha, double beta, double gamma, double delta);
Eigen::Matrix4cd rxx_matrix(double theta);
Eigen::Matrix4cd ryy_matrix(double theta);
Eigen::Matrix4cd rzz_matrix(double theta);
Eigen::Matrix4cd rzx_matrix(double theta); // X on b1, Z on b0

// Native-order matrix of a code. Codes without a unitary of their own (0, 1,
// 14, ORACLE, 40 and above, negative) throw std::runtime_error
// "invalid gate type : <code>" after the diagnostic line; too few parameters
// throw std::runtime_error. The one-angle types (P, RX, RY, RZ, U1, RXX, RYY,
// RZZ, RZX, CP) are looked up by code in a table of their generators that the
// first call builds; get_unitary_matrix_order keeps a table of its own.
Eigen::MatrixXcd get_unitary_matrix(GateType type, std::vector<double> parameters);

// Throws what get_unitary_matrix would throw for these arguments (diagnostic
// line included), building nothing.
void check_unitary_matrix(GateType type, const std::vector<double>& parameters);

// Ascending-order matrix of the gate's type (reads type, targets and, for
// ORACLE, the stored matrix; not the gate's parameters, controls or flag).
Eigen::MatrixXcd get_unitary_matrix_order(const QGate& gate, std::vector<double> parameters);

// Throws std::runtime_error unless the gate has the number of targets its type
// needs (for ORACLE: a square stored matrix of side 2^targets). Codes without a
// fixed qubit count are not checked.
void check_target_count(const QGate& gate);

// Swaps the two qubits of a 4x4 matrix (rows and columns 1 and 2).
Eigen::MatrixXcd swap_two_qubits(const Eigen::MatrixXcd& m);

} // namespace Tavrin3
