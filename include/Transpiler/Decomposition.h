// Quantum Shannon decomposition: an arbitrary unitary on n qubits as one-qubit
// U4 gates, multiplexed rotations with their CNOTs and, for two-qubit pieces,
// the CZ-based circuits of CZDecomposer.
//
// A cosine-sine step splits a 2^n unitary into two block-diagonal factors
// around a multiplexed RY on the most significant qubit. Each block-diagonal
// factor is then demultiplexed: in mode `qsd` into two (n-1)-qubit unitaries
// around a multiplexed RZ (recursing through the whole decomposition), in mode
// `csd` by repeated cosine-sine steps down to uniformly controlled 2x2 gates.
// The circuit equals the unitary up to one global phase.
//
// Inside the recursion entry b of the qubit list is bit b of the matrix index;
// decompose reverses the caller's list first unless keep_order is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/CZDecomposer.h"

namespace Tavrin3 {

enum class DecompositionMode : std::int32_t {
    qsd = 2,
    csd = 3,
};

class QSDecomposition {
public:
    DecompositionMode mode = DecompositionMode::qsd;
    bool keep_order = false;
    // The process's shared two-qubit decomposer (not owned).
    const CZDecomposer* cz_decomposer;

    QSDecomposition();

    // Checks, in order, each failing with std::runtime_error: the mode
    // ("supports qsd or csd"), repeated qubits ("input repeated qubits, need
    // check"), trunc(log2(rows)) against the qubit count ("matrix dim not
    // matching qubits size", also for a 0x0 matrix), rows a power of two
    // ("matrix dim need 2**qnum"), square and unitary to 1e-6 ("is not a unitary
    // matrix"). A 1x1 matrix on no qubits gives an empty circuit.
    QCircuit decompose(const Eigen::MatrixXcd& U, const std::vector<size_t>& qubits, DecompositionMode mode,
                       bool keep_order);

private:
    QCircuit _qs_decompose(const Eigen::MatrixXcd& U, const std::vector<size_t>& qubits);
    QCircuit _demultiplex(std::vector<Eigen::MatrixXcd> blocks, std::vector<size_t> qubits);
    QCircuit _qs_demultiplex(std::vector<Eigen::MatrixXcd> blocks, std::vector<size_t> qubits);
    QCircuit _csd_demultiplex(std::vector<Eigen::MatrixXcd> blocks, std::vector<size_t> qubits);
    void _cosine_sine_decomposition(const Eigen::MatrixXcd& U, Eigen::MatrixXcd& L0, Eigen::MatrixXcd& L1,
                                    std::vector<double>& theta, Eigen::MatrixXcd& R0, Eigen::MatrixXcd& R1);
};

// False when an entry of either matrix is infinite or NaN or the shapes differ;
// otherwise whether every entry pair lies within tol (modulus of the difference).
bool matrix_approx_equal(const Eigen::MatrixXcd& X, const Eigen::MatrixXcd& Y, double tol);

} // namespace Tavrin3
