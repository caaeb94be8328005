// Helpers shared by the gate-synthesis and transpiler tests: seeded Haar-random
// unitaries, the reference unitary of a gate list or circuit, and distances with
// and without one global phase.
//
// The reference unitary is built independently of the simulator: every gate's
// matrix(true) (controls and targets in ascending qubit order, dagger applied)
// acts on the columns of the accumulated matrix, qubit 0 being the least
// significant bit of the basis index and the first gate acting first.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include <Eigen/Dense>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace synthesis_test {

// A Haar-distributed dim x dim unitary, the same for the same seed: QR of a
// matrix of standard complex normal entries, each column of Q rotated by the
// phase of R's diagonal entry.
inline Eigen::MatrixXcd haar_unitary(size_t dim, uint64_t seed)
{
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    const auto n = static_cast<Eigen::Index>(dim);
    Eigen::MatrixXcd z(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        for (Eigen::Index i = 0; i < n; ++i) {
            const double re = normal(engine);
            const double im = normal(engine);
            z(i, j) = std::complex<double>(re, im);
        }
    }
    Eigen::HouseholderQR<Eigen::MatrixXcd> qr(z);
    Eigen::MatrixXcd q = qr.householderQ() * Eigen::MatrixXcd::Identity(n, n);
    const Eigen::MatrixXcd& r = qr.matrixQR();
    for (Eigen::Index j = 0; j < n; ++j) {
        const std::complex<double> d = r(j, j);
        const double m = std::abs(d);
        if (m > 0)
            q.col(j) *= d / m;
    }
    return q;
}

// In place: u <- G u, with G the gate's matrix embedded in 2^num_qubits
// dimensions.
inline void apply_gate(Eigen::MatrixXcd& u, const Tavrin3::QGate& gate, size_t num_qubits)
{
    std::vector<size_t> qubits = gate.qubits();
    std::sort(qubits.begin(), qubits.end());
    if (std::adjacent_find(qubits.begin(), qubits.end()) != qubits.end()) {
        throw std::invalid_argument("gates_unitary: a gate lists a qubit twice");
    }
    if (!qubits.empty() && qubits.back() >= num_qubits) {
        throw std::invalid_argument("gates_unitary: a gate acts outside the register");
    }
    const Eigen::MatrixXcd g = gate.matrix(true);
    const size_t k = qubits.size();
    const size_t sub = size_t{1} << k;
    if (static_cast<size_t>(g.rows()) != sub || static_cast<size_t>(g.cols()) != sub) {
        throw std::invalid_argument("gates_unitary: a gate matrix has the wrong size");
    }
    size_t mask = 0;
    for (size_t q : qubits)
        mask |= size_t{1} << q;

    // offsets[s]: the basis index bits of sub-state s on the gate's qubits.
    std::vector<size_t> offsets(sub, 0);
    for (size_t s = 0; s < sub; ++s) {
        for (size_t b = 0; b < k; ++b) {
            if ((s >> b) & 1)
                offsets[s] |= size_t{1} << qubits[b];
        }
    }
    const size_t dim = size_t{1} << num_qubits;
    Eigen::VectorXcd in(static_cast<Eigen::Index>(sub));
    for (Eigen::Index col = 0; col < u.cols(); ++col) {
        for (size_t base = 0; base < dim; ++base) {
            if (base & mask)
                continue;
            for (size_t s = 0; s < sub; ++s)
                in(static_cast<Eigen::Index>(s)) = u(static_cast<Eigen::Index>(base | offsets[s]), col);
            const Eigen::VectorXcd out = g * in;
            for (size_t s = 0; s < sub; ++s)
                u(static_cast<Eigen::Index>(base | offsets[s]), col) = out(static_cast<Eigen::Index>(s));
        }
    }
}

// The unitary of the gates applied in order (the first gate acts first) on
// num_qubits qubits, qubit 0 the least significant bit.
inline Eigen::MatrixXcd gates_unitary(const std::vector<Tavrin3::QGate>& gates, size_t num_qubits)
{
    const auto dim = static_cast<Eigen::Index>(size_t{1} << num_qubits);
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Identity(dim, dim);
    for (const auto& g : gates)
        apply_gate(u, g, num_qubits);
    return u;
}

inline Eigen::MatrixXcd circuit_unitary(const Tavrin3::QCircuit& circuit, size_t num_qubits)
{
    return gates_unitary(circuit.gates(), num_qubits);
}

// Largest entry-wise modulus of A - B (infinity when the shapes differ).
inline double max_abs_diff(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return std::numeric_limits<double>::infinity();
    if (a.size() == 0)
        return 0.0;
    return (a - b).cwiseAbs().maxCoeff();
}

// max_abs_diff(e^(i p) A, B) for the phase p that best aligns A with B (the
// phase of tr(A^H B)).
inline double phase_distance(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return std::numeric_limits<double>::infinity();
    const std::complex<double> overlap = (a.adjoint() * b).trace();
    const double m = std::abs(overlap);
    const std::complex<double> phase = m > 0 ? overlap / m : std::complex<double>(1.0, 0.0);
    return max_abs_diff(phase * a, b);
}

// count distinct random qubits of [0, n).
inline std::vector<size_t> random_qubits(std::mt19937_64& rng, size_t n, size_t count)
{
    std::vector<size_t> all(n);
    for (size_t i = 0; i < n; ++i)
        all[i] = i;
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(count);
    return all;
}

} // namespace synthesis_test
