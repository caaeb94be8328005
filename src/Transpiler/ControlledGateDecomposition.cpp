#include "Transpiler/ControlledGateDecomposition.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/Decomposition.h"
#include "Transpiler/SynthesisChecks.h"

namespace Tavrin3 {

namespace {

using cplx = std::complex<double>;

constexpr double pi = 3.141592653589793;

// Principal k-th root: real for a real non-negative value, otherwise
// |z|^(1/k) e^(i arg(z)/k) with arg in (-pi, pi].
cplx principal_root(cplx z, int k)
{
    const double power = 1.0 / static_cast<double>(k);
    if (z.imag() == 0.0 && z.real() >= 0.0)
        return cplx(std::pow(z.real(), power), 0.0);
    return std::polar(std::pow(std::abs(z), power), std::arg(z) * power);
}

void append_ladder_end(QCircuit& circuit, bool adjoint)
{
    if (adjoint)
        circuit.apply_dagger();
}

Eigen::Matrix2cd matrix2(cplx a, cplx b, cplx c, cplx d)
{
    Eigen::Matrix2cd m;
    m << a, b, c, d;
    return m;
}

const Eigen::Matrix2cd pauli_x = matrix2(0.0, 1.0, 1.0, 0.0);
const Eigen::Matrix2cd pauli_z = matrix2(1.0, 0.0, 0.0, -1.0);

// One multi-controlled block of ISWAP or SQISWAP: its 2x2 unitary is the adjoint
// of the matrix of U4(a, b, c, d), on the gate's qubits or, when `swapped`, on
// the controls followed by the targets in reverse order.
struct SwapBlock {
    bool swapped;
    double a, b, c, d;
};

// Z, Y, X with the targets swapped, -Y.
const SwapBlock iswap_blocks[] = {{false, pi / 2, pi, 0, 0},
                                  {false, -pi / 2, 2 * pi, pi, 0},
                                  {true, -pi / 2, pi, pi, 0},
                                  {false, pi / 2, 2 * pi, pi, 0}};
// Z, Y, H with the targets swapped, -Y.
const SwapBlock sqiswap_blocks[] = {{false, pi / 2, pi, 0, 0},
                                    {false, -pi / 2, 2 * pi, pi, 0},
                                    {true, pi / 2, 0, pi / 2, pi},
                                    {false, pi / 2, 2 * pi, pi, 0}};

bool is_one_qubit_route(int type)
{
    switch (type) {
    case GateType::X:
    case GateType::Y:
    case GateType::Z:
    case GateType::X1:
    case GateType::Y1:
    case GateType::Z1:
    case GateType::H:
    case GateType::T:
    case GateType::S:
    case GateType::RX:
    case GateType::RY:
    case GateType::RZ:
    case GateType::RPHI:
    case GateType::U1:
    case GateType::U2:
    case GateType::U3:
    case GateType::U4:
        return true;
    default:
        return false;
    }
}

// Controls followed by the targets in reverse order.
std::vector<size_t> swapped_targets(const QGate& gate)
{
    std::vector<size_t> q = gate.controls;
    q.insert(q.end(), gate.targets.rbegin(), gate.targets.rend());
    return q;
}

void append_swap_blocks(QCircuit& circuit, const QGate& gate, const SwapBlock (&blocks)[4])
{
    const std::vector<size_t> q = gate.qubits();
    const std::vector<size_t> swapped = swapped_targets(gate);
    for (const SwapBlock& b : blocks) {
        const Eigen::Matrix2cd m = Eigen::Matrix2cd(u4_gate(0, b.a, b.b, b.c, b.d).matrix(false)).adjoint();
        circuit << mcu_decompose(b.swapped ? swapped : q, m, false);
    }
}

// Refuses, before any work, the gates whose decomposition would be some other
// operation: a qubit listed twice, an angle that is not finite, an ORACLE
// matrix that is not unitary.
void check_controlled_gate(const QGate& gate)
{
    synthesis_checks::require_distinct(gate.qubits());
    synthesis_checks::require_finite_angles(gate.params);
    if (gate.gate_type() == GateType::ORACLE)
        synthesis_checks::require_unitary(gate.oracle_matrix);
}

// The circuit of one route; `daggered` tells whether the gate's dagger flag
// still has to be applied to the finished circuit.
QCircuit route_circuit(const QGate& gate, bool& daggered)
{
    const int type = gate.gate_type();
    const std::vector<size_t> q = gate.qubits();
    QCircuit circuit;
    daggered = false;
    if (is_one_qubit_route(type)) {
        check_target_count(gate); // the bare matrix does not ask for the target
        Eigen::Matrix2cd m = gate.matrix(false);
        if (gate.is_dagger())
            m.adjointInPlace();
        circuit << mcu_decompose(q, m, false);
        return circuit;
    }
    switch (type) {
    case GateType::CNOT:
        circuit << mcu_decompose(q, pauli_x, false);
        return circuit;
    case GateType::CZ:
        circuit << mcu_decompose(q, pauli_z, false);
        return circuit;
    case GateType::CU: {
        const auto& p = gate.params;
        const Eigen::Matrix2cd u = u4_gate(0, p.at(0), p.at(1), p.at(2), p.at(3)).matrix(false);
        circuit << mcu_decompose(q, u, false);
        break;
    }
    case GateType::CP:
        circuit << mcu_decompose(q, p_matrix(gate.params.at(0)), false);
        break;
    case GateType::ISWAP:
    case GateType::SQISWAP:
        append_swap_blocks(circuit, gate, type == GateType::ISWAP ? iswap_blocks : sqiswap_blocks);
        break;
    case GateType::SWAP:
        circuit << mcu_decompose(q, pauli_x, false) << mcu_decompose(swapped_targets(gate), pauli_x, false)
                << mcu_decompose(q, pauli_x, false);
        break;
    default: {
        // Everything else through the Shannon decomposition of its full matrix
        // (controls and dagger included), qubits in ascending order.
        std::vector<size_t> sorted = q;
        std::sort(sorted.begin(), sorted.end());
        QSDecomposition qsd;
        circuit << qsd.decompose(gate.matrix(true), sorted, DecompositionMode::qsd, true);
        return circuit;
    }
    }
    daggered = gate.is_dagger();
    return circuit;
}

} // namespace

std::vector<QGate> decompose_controlled_gate(const QGate& gate)
{
    const int type = gate.gate_type();
    if (type == GateType::I || type == GateType::BARRIER)
        return {};
    check_controlled_gate(gate);
    bool daggered = false;
    QCircuit circuit = route_circuit(gate, daggered);
    if (daggered)
        circuit.apply_dagger();
    return circuit.gates(false);
}

QGate controlled_root_gate(size_t target, size_t control, const Eigen::Matrix2cd& u, int k)
{
    if (k < 1)
        throw std::invalid_argument("controlled_root_gate: the root order must be at least 1");
    // U is unitary, hence normal: its complex Schur form is diagonal up to
    // rounding and the Schur vectors are an orthonormal eigenbasis. A general
    // eigen-solver's eigenvectors can be nearly parallel when the eigenvalues
    // nearly coincide, and neither V^H nor V^-1 then gives a root of U (V^-1
    // fails when the two eigenvalues straddle the branch cut at -1).
    const Eigen::ComplexSchur<Eigen::Matrix2cd> schur(u, true);
    const Eigen::Matrix2cd& q = schur.matrixU();
    Eigen::Matrix2cd roots = Eigen::Matrix2cd::Zero();
    roots(0, 0) = principal_root(schur.matrixT()(0, 0), k);
    roots(1, 1) = principal_root(schur.matrixT()(1, 1), k);
    const Eigen::Matrix2cd r = q * roots * q.adjoint();
    return u4_gate_from_matrix(target, r).control(control);
}

QGate u4_gate(size_t qubit, double a, double b, double c, double d)
{
    return make_gate(GateType::U4, {qubit}, {}, {a, b, c, d});
}

QGate u4_gate_from_matrix(size_t qubit, const Eigen::Matrix2cd& m)
{
    return U4_from_unitary(qubit, m);
}

QCircuit rx_root_ladder(const std::vector<size_t>& qubits, bool adjoint)
{
    QCircuit circuit;
    const size_t l = qubits.size();
    for (size_t i = 1; i + 2 <= l; ++i) {
        circuit << RX(qubits[l - 1], pi / std::pow(2.0, static_cast<double>(l - 1 - i))).control(qubits[i]);
    }
    append_ladder_end(circuit, adjoint);
    return circuit;
}

QCircuit mc_rx_pi_ladder(const std::vector<size_t>& qubits, bool adjoint)
{
    QCircuit circuit;
    for (size_t i = 0; i + 3 <= qubits.size(); ++i) {
        circuit << mc_rx_pi(std::vector<size_t>(qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(i + 2)));
    }
    append_ladder_end(circuit, adjoint);
    return circuit;
}

QCircuit mc_rx_pi(const std::vector<size_t>& qubits)
{
    const size_t l = qubits.size();
    if (l < 2)
        throw std::invalid_argument("mc_rx_pi: needs a control and a target");
    // Each ladder is built once and placed as its adjoint and as itself.
    const QCircuit ladder = mc_rx_pi_ladder(qubits, false);
    const QCircuit roots = rx_root_ladder(qubits, false);
    QCircuit circuit;
    circuit << ladder.dagger();
    circuit << roots.dagger();
    circuit << ladder;
    circuit << RX(qubits[l - 1], pi / std::pow(2.0, static_cast<double>(l - 2))).control(qubits[0]);
    circuit << roots;
    return circuit;
}

QCircuit u_root_ladder(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& u, bool adjoint)
{
    QCircuit circuit;
    const size_t m = qubits.size();
    for (size_t i = 1; i + 2 <= m; ++i) {
        circuit << controlled_root_gate(qubits[m - 1], qubits[i], u, 1 << (m - 1 - i));
    }
    append_ladder_end(circuit, adjoint);
    return circuit;
}

QCircuit mcu_decompose(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& u, bool adjoint)
{
    const size_t m = qubits.size();
    if (m < 2) {
        throw std::invalid_argument("mcu_decompose: needs at least one control and a target, got " + std::to_string(m) +
                                    " qubits");
    }
    if (m > 31)
        throw std::invalid_argument("mcu_decompose: at most 30 controls are supported");
    synthesis_checks::require_distinct(qubits);
    synthesis_checks::require_unitary(u);
    const QCircuit ladder = mc_rx_pi_ladder(qubits, false);
    const QCircuit roots = u_root_ladder(qubits, u, false);
    QCircuit circuit;
    circuit << ladder.dagger();
    circuit << roots.dagger();
    circuit << ladder;
    circuit << controlled_root_gate(qubits[m - 1], qubits[0], u, 1 << (m - 2));
    circuit << roots;
    if (adjoint)
        circuit.apply_dagger();
    return circuit;
}

} // namespace Tavrin3
