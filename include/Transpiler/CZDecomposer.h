// Two-qubit synthesis over CZ: any 4x4 unitary becomes at most three CZ gates
// with one-qubit U4 gates between them.
//
// The CZ gate's own Weyl decomposition is taken once, at construction, and 19
// fixed 2x2 matrices W0 .. W18 are derived from it. Each target is then
// decomposed; the CZ count (0 to 3) with the best expected fidelity is chosen,
// the smallest count winning ties, and the local factors of that count are
// emitted as U4 gates. A factor equal to the identity up to phase (to 1e-12) is
// left out, taking its phase with it; otherwise the circuit equals the target
// including the global phase. qubits[0] is the less significant bit of the
// target's index.
//
// An instance is immutable after construction; decompose may run on any number
// of threads at once. shared_cz_decomposer() is the process's one instance.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h" // rz_matrix
#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/CartanDecomposition.h"

namespace Tavrin3 {

// The one-qubit layers of a CZ circuit, in the order they act: entries 2k and
// 2k + 1 act on qubits[0] and qubits[1] before the k-th CZ (after the last one
// for the final pair).
using CZFactorList = std::vector<Eigen::Matrix2cd>;

class CZDecomposer {
public:
    // Weyl decomposition of CZ = diag(1, 1, 1, -1): (pi/4, 0, 0).
    CartanDecomposition basis;
    Eigen::Matrix2cd W0, W1, W2, W3, W4, W5, W6, W7, W8, W9, W10, W11, W12, W13, W14, W15, W16, W17, W18;
    // |a - pi/4| < 1e-9 and |c| < 1e-9 for the basis; true for CZ.
    bool supercontrolled = false;

    CZDecomposer();

    // A new circuit of n <= 3 CZ gates on (qubits[0], qubits[1]) and at most
    // 2n + 2 U4 gates whose product is target. Throws std::invalid_argument
    // "Expected a 4x4 matrix for target." for any other shape (before anything
    // else), "Expected two qubits for a two-qubit target." when qubits has fewer than
    // two entries and "Expected two different qubits for a two-qubit target."
    // when qubits[0] == qubits[1]; then the errors of CartanDecomposition::compute
    // (a target that is not finite or far from unitary). Entries of qubits after
    // the second are ignored. A target close to unitary is decomposed as its
    // nearest unitary.
    QCircuit decompose(const Eigen::MatrixXcd& target, const std::vector<size_t>& qubits) const;

    // Traces between the target's interaction and the best one reachable with
    // 0, 1, 2 and 3 CZ gates; f_n = (|t_n|^2 + 4) / 20 is the expected fidelity.
    std::array<std::complex<double>, 4> traces(const CartanDecomposition& target) const;

    CZFactorList factors_0cz(const CartanDecomposition& target) const;
    CZFactorList factors_1cz(const CartanDecomposition& target) const;
    CZFactorList factors_2cz(const CartanDecomposition& target) const;
    CZFactorList factors_3cz(const CartanDecomposition& target) const;

private:
    void precompute();
};

// Whether A = e^(i p) B for some phase p, as |1 - |sum A_jk conj(B_jk)| / rows| < tol
// (meaningful for unitary A and B). Throws std::invalid_argument "Matrices A and
// B must have the same dimensions." when the shapes differ; NaN gives false.
bool is_phase_equivalent(const Eigen::MatrixXcd& A, const Eigen::MatrixXcd& B, double tol);

// The process's shared decomposer, built on first use.
const CZDecomposer& shared_cz_decomposer();

} // namespace Tavrin3
