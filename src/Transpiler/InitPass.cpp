/*
 * Rewrites gates on more than two qubits, barriers excepted, as sequences of smaller gates.
 * decompose_large_gate chooses a route by gate type. Standard gates use multi-controlled X, phase,
 * SU(2) or U decompositions. Oracles use Shannon synthesis, and other two-target gates use CZ
 * synthesis of their target matrix. In both synthesis routes, each piece is then put under the
 * gate's controls, and the phase the synthesis dropped is restored on those controls.
 * InitPass::run applies this to a DAG in place. operate instead passes the circuit through
 * decompose_circuit_gates, which routes oracles as whole matrices and most other gates through
 * decompose_controlled_gate, and builds a new DAG.
 */
#include "Transpiler/InitPass.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <stdexcept>
#include <utility>

#include <Eigen/Core>

#include "Core/QuantumCircuit/GateListUnitary.h"
#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/CZDecomposer.h"
#include "Transpiler/ControlledGateDecomposition.h"
#include "Transpiler/Decomposition.h"
#include "Transpiler/MultiControlDecomposition.h"
#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

namespace {

constexpr double pi = 3.141592653589793;
// A phase this small, dropped by a two-qubit or Shannon synthesis, needs no correction.
constexpr double dropped_phase_tol = 1e-12;

using Gates = std::vector<QGate>;

void append(Gates& out, const Gates& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Returns a copy with q appended; this is how a gate's first target joins its controls.
std::vector<size_t> with(std::vector<size_t> list, size_t q)
{
    list.push_back(q);
    return list;
}

std::vector<size_t> sorted(std::vector<size_t> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

size_t target(const QGate& g, size_t i)
{
    // Throws instead of reading past the end when a gate carries fewer targets than its case
    // needs.
    if (i >= g.targets.size()) {
        throw std::runtime_error(TranspilerMessages::init_too_few_targets(g.name));
    }
    return g.targets[i];
}

double angle(const QGate& g)
{
    // Throws when the angle a case reads is missing.
    if (g.params.empty()) {
        throw std::runtime_error(TranspilerMessages::init_no_angle(g.name));
    }
    return g.params[0];
}

// TOFFOLI flips its smallest-numbered target when the other two are 1.
Gates uncontrolled_toffoli(const QGate& g)
{
    // Sorting makes q[0] the smallest target, which is the one flipped; q[1] and q[2] are the
    // controls.
    const auto q = sorted(g.targets);
    if (q.size() != 3) {
        throw std::runtime_error(TranspilerMessages::init_three_targets(g.name));
    }
    return toffoli_gates(q[1], q[2], q[0]);
}

// e^(i phase) on the state where every control is 1.
Gates control_phase(const std::vector<size_t>& controls, double phase)
{
    // Nothing is emitted without controls, where the phase would be global, or for a phase within
    // dropped_phase_tol. Otherwise, a P on the last control, controlled by the rest, puts e^(i
    // phase) on the all-ones state only.
    if (controls.empty() || std::abs(phase) <= dropped_phase_tol)
        return {};
    const size_t last = controls.back();
    if (controls.size() == 1)
        return {P(last, phase)};
    const std::vector<size_t> rest(controls.begin(), controls.end() - 1);
    return decompose_mc_phase(P(last, phase).control(rest), rest, last);
}

// The phase p with u = e^(i p) w.
double dropped_phase(const Eigen::MatrixXcd& u, const Eigen::MatrixXcd& w)
{
    // If u = e^(ip) w, then w^H u = e^(ip) I, whose trace has argument p. Example: one qubit with
    // u = i w gives trace 2i and p = π/2.
    return std::arg((w.adjoint() * u).trace());
}

// A rotation without its dagger flag (the SU(2) decomposition reads only the angle).
QGate undaggered_rotation(const QGate& p)
{
    // R(θ)† = R(-θ) for these rotations, so the flag is dropped and the angle negated: a daggered
    // RZ(0.3) becomes RZ(-0.3).
    if (!p.is_dagger())
        return p;
    QGate r = p;
    r.set_dagger(false);
    r.params[0] = -r.params[0];
    return r;
}

bool is_rotation(GateType t)
{
    return t == GateType::RX || t == GateType::RY || t == GateType::RZ;
}

// U of a synthesis over the (ascending) targets, under the controls K, exactly: the
// pieces controlled one by one and the phase the synthesis dropped restored on K.
Gates controlled_pieces(const Gates& pieces, const std::vector<size_t>& K, const Eigen::MatrixXcd& u,
                        const std::vector<size_t>& qubits)
{
    // A global phase the synthesis dropped becomes a relative phase once controlled, so it is
    // measured against the pieces' product and restored on K. It is a scalar on the subspace where
    // K is all ones, the only place the controlled pieces act, so its position in the list does
    // not change the product.
    Gates out = control_phase(K, dropped_phase(u, gate_list_unitary(pieces, qubits)));
    const int k = static_cast<int>(K.size());
    for (const QGate& p : pieces) {
        const auto pq = p.qubits();
        if (pq.size() == 1) {
            const size_t q = pq[0];
            if (is_rotation(p.gate_type())) {
                append(out, decompose_mc_su2(undaggered_rotation(p).control(K), k, K, q));
            } else {
                append(out, decompose_mc_u(p.control(K), K, q));
            }
        } else {
            // A two-qubit piece is taken as a CZ, or otherwise as a CNOT from its first target to
            // its second. Either way, the first target joins K as a control.
            const size_t u0 = target(p, 0), v = target(p, 1);
            const auto D = with(K, u0);
            if (p.gate_type() == GateType::CZ) {
                append(out, decompose_mc_phase(P(v, pi).control(D), D, v));
            } else {
                append(out, decompose_mcx(X(v).control(D), D, v));
            }
        }
    }
    return out;
}

// The whole gate (controls included) through the Shannon synthesis over its ascending
// qubits.
Gates whole_gate_qsd(const QGate& g)
{
    // The matrix includes the controls, so the result needs no further controlling; keep_order
    // true keeps the ascending qubit order.
    QSDecomposition qsd;
    return qsd.decompose(g.matrix(true), sorted(g.qubits()), DecompositionMode::qsd, true).gates(false);
}

Gates oracle_route(const QGate& g)
{
    const auto& K = g.controls;
    // Without controls, the whole matrix is synthesized. With one target, the gate is a
    // multi-controlled single-qubit U. Otherwise only the target matrix is synthesized and each
    // piece is controlled, so the synthesized size depends on the target count alone.
    if (K.empty())
        return whole_gate_qsd(g);
    if (g.targets.size() == 1)
        return decompose_mc_u(g, K, g.targets[0]);
    const auto qubits = sorted(g.targets);
    const Eigen::MatrixXcd u = g.matrix_expanded();
    QSDecomposition qsd;
    const Gates pieces = qsd.decompose(u, qubits, DecompositionMode::qsd, true).gates(false);
    return dagger_after(g, controlled_pieces(pieces, K, u, qubits));
}

// A two-target gate under controls through the CZ synthesis of its target matrix.
Gates cz_route(const QGate& g)
{
    const Eigen::MatrixXcd u = g.matrix_expanded(); // ascending target order
    const auto qubits = sorted(g.targets);
    const CZDecomposer decomposer;
    const Gates pieces = decomposer.decompose(u, qubits).gates(false);
    Gates out = control_phase(g.controls, dropped_phase(u, gate_list_unitary(pieces, qubits)));
    for (const QGate& p : pieces) {
        const auto pq = p.qubits();
        if (pq.size() == 1) {
            append(out, decompose_mc_u(p.control(g.controls), g.controls, pq[0]));
        } else {
            // Every two-qubit piece is treated as a CZ: a π phase on pq[1] under the gate's
            // controls plus pq[0].
            const auto D = with(g.controls, pq[0]);
            append(out, decompose_mc_phase(P(pq[1], pi).control(D), D, pq[1]));
        }
    }
    return dagger_after(g, std::move(out));
}

} // namespace

// Throws when a gate lacks the targets, angle or parameters its case reads. Each case keeps the
// gate's controls K on every emitted piece.
std::vector<QGate> decompose_large_gate(const QGate& g)
{
    const auto& K = g.controls;
    const int k = static_cast<int>(K.size());
    switch (g.gate_type()) {
    case GateType::BARRIER:
        return {g};
    case GateType::X:
        return decompose_mcx(g, K, target(g, 0));
    case GateType::Z:
        // Z equals P(π), so a controlled Z becomes a multi-controlled phase of π.
        return decompose_mc_phase(P(target(g, 0), pi), K, target(g, 0));
    case GateType::P:
        return decompose_mc_phase(g, K, target(g, 0));
    case GateType::RX:
    case GateType::RY:
    case GateType::RZ:
        return dagger_after(g, decompose_mc_su2(g, k, K, target(g, 0)));
    case GateType::CNOT:
        // The CNOT's first target joins K as a control of an X on its second target.
        return decompose_mcx(X(target(g, 1)).control(with(K, target(g, 0))), with(K, target(g, 0)), target(g, 1));
    case GateType::CZ: {
        const auto D = with(K, target(g, 0));
        return decompose_mc_phase(P(target(g, 1), pi).control(D), D, target(g, 1));
    }
    case GateType::CU: {
        const auto D = with(K, target(g, 0));
        if (g.params.size() < 4) {
            throw std::runtime_error(TranspilerMessages::init_four_parameters(g.name));
        }
        // The first four parameters form a U4 on the second target, controlled by K plus the first
        // target.
        const QGate v = make_gate(GateType::U4, {target(g, 1)}, {}, {g.params.begin(), g.params.begin() + 4});
        return dagger_after(g, decompose_mc_u(v.control(D), D, target(g, 1)));
    }
    case GateType::CP: {
        const auto D = with(K, target(g, 0));
        return dagger_after(g, decompose_mc_phase(P(target(g, 1), angle(g)).control(D), D, target(g, 1)));
    }
    case GateType::RZZ:
    case GateType::RXX:
    case GateType::RYY:
    case GateType::RZX: {
        const size_t t0 = target(g, 0), t1 = target(g, 1);
        const auto D = with(K, t0);
        // Each of these gates is a CNOT, an RZ(θ) and the same CNOT, all under K, inside a basis
        // change on one or both targets. RXX uses H on both targets, RYY uses RX(π/2) before and
        // RX(-π/2) after, RZX uses H on t1, and RZZ uses no basis change.
        const Gates M = decompose_mcx(X(t1).control(D), D, t1);
        const Gates Z = decompose_mc_su2(RZ(t1, angle(g)).control(K), k, K, t1);
        auto h = [&](size_t q) { return decompose_mc_u(H(q).control(K), K, q); };
        auto rx = [&](size_t q, double a) { return decompose_mc_su2(RX(q, a).control(K), k, K, q); };
        Gates out;
        if (g.gate_type() == GateType::RXX) {
            append(out, h(t0));
            append(out, h(t1));
        } else if (g.gate_type() == GateType::RYY) {
            append(out, rx(t0, pi / 2));
            append(out, rx(t1, pi / 2));
        } else if (g.gate_type() == GateType::RZX) {
            append(out, h(t1));
        }
        append(out, M);
        append(out, Z);
        append(out, M);
        if (g.gate_type() == GateType::RXX) {
            append(out, h(t0));
            append(out, h(t1));
        } else if (g.gate_type() == GateType::RYY) {
            append(out, rx(t0, -pi / 2));
            append(out, rx(t1, -pi / 2));
        } else if (g.gate_type() == GateType::RZX) {
            append(out, h(t1));
        }
        return dagger_after(g, std::move(out));
    }
    case GateType::SWAP: {
        const size_t t0 = target(g, 0), t1 = target(g, 1);
        // Three alternating CNOTs, A then B then A, each also controlled by K, exchange the two
        // targets.
        const Gates A = decompose_mcx(X(t1).control(with(K, t0)), with(K, t0), t1);
        const Gates B = decompose_mcx(X(t0).control(with(K, t1)), with(K, t1), t0);
        Gates out = A;
        append(out, B);
        append(out, A);
        return dagger_after(g, std::move(out));
    }
    case GateType::ORACLE:
        return oracle_route(g);
    case GateType::TOFFOLI:
        // An uncontrolled TOFFOLI uses the three-target rule above; a controlled one goes to the
        // general routine.
        return K.empty() ? uncontrolled_toffoli(g) : decompose_controlled_gate(g);
    default:
        // Any other type: a single-target gate becomes a multi-controlled U, and anything else
        // goes through its target matrix.
        if (g.targets.size() == 1)
            return decompose_mc_u(g, K, g.targets[0]);
        return cz_route(g);
    }
}

InitPass::InitPass(std::string pass_name, int pass_value) : TranspilationPass(std::move(pass_name), pass_value)
{
}

DAGQCircuit InitPass::operate(const QCircuit& circuit, const TranspilationParameter&)
{
    DAGQCircuit dag;
    dag.from_circuit(decompose_circuit_gates(circuit), false);
    return dag;
}

void InitPass::run(DAGQCircuit& dag, const TranspilationParameter&)
{
    decompose_dag_gates(dag);
}

void decompose_dag_gates(DAGQCircuit& dag)
{
    std::map<size_t, std::vector<QGate>> replacements;
    std::vector<size_t> replaced;
    // Only ids and replacements are gathered inside the loop; the graph is changed only after it,
    // so the loop never walks vertices that are being inserted or removed.
    for (const auto& v : dag.vertices) {
        if (v.gate.qubits_num() <= 2 || v.gate.gate_type() == GateType::BARRIER)
            continue;
        replacements.emplace(v.id, decompose_large_gate(v.gate));
        replaced.push_back(v.id);
    }
    dag.insert(replacements);
    dag.remove_vertexs_need_build(replaced);
    dag.renumber();
    dag.build();
}

QCircuit decompose_circuit_gates(const QCircuit& circuit)
{
    // The result is a copy of the input, cleared with clear, so it starts from the input circuit
    // rather than a default one.
    QCircuit result = circuit;
    result.clear();
    for (const QGate& g : circuit.gates(false)) {
        if (g.qubits_num() <= 2 || g.gate_type() == GateType::BARRIER) {
            result << g;
            continue;
        }
        Gates replacement;
        // Routes differ from decompose_large_gate: only oracles and uncontrolled TOFFOLIs get
        // their own routes here, and every other large gate goes to decompose_controlled_gate.
        if (g.gate_type() == GateType::ORACLE) {
            replacement = whole_gate_qsd(g);
        } else if (g.gate_type() == GateType::TOFFOLI && g.controls.empty()) {
            replacement = uncontrolled_toffoli(g);
        } else {
            replacement = decompose_controlled_gate(g);
        }
        for (const QGate& r : replacement)
            result << r;
    }
    return result;
}

} // namespace Tavrin3
