/*
 * Builds gates from matrices. Oracle checks three things before handing the matrix to the QGate
 * matrix constructor: that the matrix is square and unitary within a tolerance, that it has 4^n
 * entries for n qubits, and that no qubit repeats. U4_from_unitary and U3_from_unitary read angles
 * off a 2x2 unitary and pass them to make_gate. U3 first scales the matrix by det^(-1/2) so that
 * its determinant becomes 1, which drops the global phase that U4 keeps as alpha.
 */
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"

#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>

#include "Core/Common/Complex.h"
#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/CircuitTolerances.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"

namespace Tavrin3 {

namespace {

// Principal value of det^(-1/2).
cplx inverse_sqrt(const cplx& det)
{
    // A real, non-negative determinant goes straight to std::pow, so det = 4 gives exactly 0.5
    // with no rounding in the imaginary part.
    if (det.imag() == 0.0 && !(det.real() < 0.0)) {
        return cplx(std::pow(det.real(), -0.5), 0.0);
    }
    // Otherwise the result is |det|^(-1/2) at angle -arg(det)/2. For det = -1, arg is π and the
    // result is -i, and (-i)^2 = -1 = 1/det.
    const double modulus = std::exp(-0.5 * std::log(std::abs(det)));
    const double angle = -0.5 * std::arg(det);
    return cplx(modulus * std::cos(angle), modulus * std::sin(angle));
}

} // namespace

QGate Oracle(const std::vector<size_t>& qubits, const Eigen::MatrixXcd& matrix)
{
    if (matrix.rows() != matrix.cols() || !matrix.isUnitary(circuit_tolerances::oracle_unitary)) {
        throw std::invalid_argument(circuit_messages::oracle_not_unitary);
    }

    const size_t n = qubits.size();
    const auto entries = static_cast<size_t>(matrix.size());
    // Requiring n below 32 keeps the shift 2n under 64 bits. For n = 2 the matrix must have 16
    // entries.
    if (n >= 32 || entries != (size_t{1} << (2 * n))) {
        throw std::runtime_error(circuit_messages::oracle_matrix_size);
    }

    // Each qubit counts itself, so a count above 1 means a repeat, as in {0, 2, 0}.
    for (size_t q : qubits) {
        size_t count = 0;
        for (size_t other : qubits) {
            if (other == q)
                ++count;
        }
        if (count > 1) {
            fail_with_diagnostic<std::invalid_argument>("QGate.h", 473, "Tavrin3::Oracle",
                                                        circuit_messages::oracle_duplicate_qubits);
        }
    }

    return QGate(matrix, qubits);
}

QGate U4_from_unitary(size_t qubit, const Eigen::Matrix2cd& u)
{
    const cplx u00 = u(0, 0), u01 = u(0, 1), u10 = u(1, 0), u11 = u(1, 1);
    const cplx det = u00 * u11 - u01 * u10;
    const double a = std::arg(det);
    const double alpha = a / 2;
    const double beta = (std::arg(u10) + std::arg(u11)) - a;
    // For a unitary, cos(gamma/2) = |u00| and sin(gamma/2) = |u10|, so X gives gamma = π.
    const double gamma = 2 * std::atan2(std::abs(u10), std::abs(u00));
    const double delta = std::arg(u11) - std::arg(u10);
    return make_gate(GateType::U4, {qubit}, {}, {alpha, beta, gamma, delta});
}

QGate U3_from_unitary(size_t qubit, const Eigen::Matrix2cd& u)
{
    const cplx u00 = u(0, 0), u01 = u(0, 1), u10 = u(1, 0), u11 = u(1, 1);
    const cplx det = u00 * u11 - u10 * u01;
    const cplx c = inverse_sqrt(det);
    // c squared times det is 1, so v has determinant 1. v01 is not formed because no angle reads
    // it.
    const cplx v00 = c * u00, v10 = c * u10, v11 = c * u11;
    const double theta = 2 * std::atan2(std::abs(v10), std::abs(v00));
    const double phi = std::arg(v11) + std::arg(v10);
    const double lambda = std::arg(v11) - std::arg(v10);
    return make_gate(GateType::U3, {qubit}, {}, {theta, phi, lambda});
}

} // namespace Tavrin3
