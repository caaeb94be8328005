// InitPass: every route equals its gate exactly (global phase included where a
// control makes it observable), both paths, and the graph left untouched on failure.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/InitPass.h"
#include "Transpiler/MultiControlDecomposition.h"
#include "common/synthesis_test_util.h"
#include "transpiler/transpiler_test_util.h"

using namespace Tavrin3;
using synthesis_test::gates_unitary;
using synthesis_test::max_abs_diff;
using synthesis_test::phase_distance;
using transpiler_test::pi;

namespace {

// Maximum tolerated difference between matrices that should be identical; it only absorbs
// floating-point roundoff.
constexpr double exact_tol = 1e-9;

// Returns one past the highest index in g.qubits(), so the unitary is built over every qubit the
// gate touches; for qubits {4, 1, 3} that gives 5. A gate with no qubits gives 0.
size_t width_of(const QGate& g)
{
    size_t w = 0;
    for (size_t q : g.qubits())
        w = std::max(w, q + 1);
    return w;
}

// The replacement uses at most two qubits and is exactly the gate. Only a route that
// synthesises the gate's whole matrix (controls included) may differ by a global
// phase: a controlled TOFFOLI.
void expect_exact_route(const QGate& g, const std::string& label)
{
    // Every piece of the replacement must act on at most two qubits; the label names the failing
    // table entry.
    const auto r = decompose_large_gate(g);
    for (const auto& piece : r)
        EXPECT_LE(piece.qubits_num(), 2u) << label;
    const size_t n = width_of(g);
    // Only a TOFFOLI that carries extra controls is compared up to global phase. Every other gate,
    // uncontrolled TOFFOLI and daggered gates included, must match entry by entry.
    const bool whole_matrix = g.gate_type() == GateType::TOFFOLI && !g.controls.empty();
    // phase_distance tolerates a global phase factor, while max_abs_diff does not.
    const double d = whole_matrix ? phase_distance(gates_unitary(r, n), gates_unitary({g}, n))
                                  : max_abs_diff(gates_unitary(r, n), gates_unitary({g}, n));
    EXPECT_LT(d, exact_tol) << label;
}

// Shorthand for make_gate with no parameters by default, so most table rows can omit them.
QGate gate(GateType t, std::vector<size_t> targets, std::vector<size_t> controls, std::vector<double> p = {})
{
    return make_gate(t, std::move(targets), std::move(controls), p);
}

} // namespace

TEST(InitPassRoutes, EveryGateTypeUnderControlsIsExact)
{
    // Targets and controls are deliberately unsorted. RZX appears with both target orders because
    // ZX is not symmetric in its qubits. TOFFOLI appears with three target permutations, and once
    // with a control, which is the phase-only case.
    const std::vector<QGate> table{
        gate(GateType::X, {3}, {0, 1}),
        gate(GateType::X, {0}, {4, 2, 1}),
        gate(GateType::X, {2}, {0, 1, 3, 4}),
        gate(GateType::Z, {1}, {3, 0}),
        gate(GateType::P, {0}, {1, 2}, {0.7}),
        gate(GateType::RX, {2}, {0, 1}, {1.1}),
        gate(GateType::RY, {1}, {0, 2, 3}, {-0.4}),
        gate(GateType::RZ, {0}, {3, 1}, {2.5}),
        gate(GateType::H, {2}, {1, 0}),
        gate(GateType::U3, {1}, {2, 0}, {0.3, 0.5, -1.2}),
        gate(GateType::I, {1}, {0, 2}),
        gate(GateType::CNOT, {2, 0}, {1}),
        gate(GateType::CZ, {0, 2}, {1}),
        gate(GateType::CU, {1, 0}, {2}, {0.2, 0.9, -0.3, 1.4}),
        gate(GateType::CP, {2, 1}, {0, 3}, {0.6}),
        gate(GateType::RZZ, {0, 2}, {1}, {0.8}),
        gate(GateType::RXX, {2, 1}, {0}, {-1.3}),
        gate(GateType::RYY, {0, 1}, {2, 3}, {0.45}),
        gate(GateType::RZX, {1, 2}, {0}, {1.7}),
        gate(GateType::RZX, {2, 1}, {0}, {1.7}),
        gate(GateType::SWAP, {2, 0}, {1}),
        gate(GateType::ISWAP, {0, 2}, {1}),
        gate(GateType::SQISWAP, {2, 1}, {0}),
        gate(GateType::MS, {1, 2}, {0, 3}),
        gate(GateType::TOFFOLI, {0, 1, 2}, {}),
        gate(GateType::TOFFOLI, {2, 0, 1}, {}),
        gate(GateType::TOFFOLI, {1, 2, 0}, {3}),
    };
    // Each entry is checked as given and as its dagger, labelled by the gate's type name.
    for (const auto& g : table) {
        expect_exact_route(g, gate_type_to_name.at(g.gate_type()));
        expect_exact_route(g.dagger(), gate_type_to_name.at(g.gate_type()) + " daggered");
    }
}

TEST(InitPassRoutes, DesignExamples)
{
    // Gate counts for the X route: two controls give 15 pieces and three controls give 31. A
    // controlled identity yields no pieces at all.
    EXPECT_EQ(decompose_large_gate(gate(GateType::X, {2}, {0, 1})).size(), 15u);
    EXPECT_EQ(decompose_large_gate(gate(GateType::X, {3}, {0, 1, 2})).size(), 31u);
    EXPECT_TRUE(decompose_large_gate(gate(GateType::I, {2}, {0, 1})).empty());

    // Uncontrolled TOFFOLI: the 15-gate circuit whose target is the smallest qubit.
    const auto tof = decompose_large_gate(gate(GateType::TOFFOLI, {4, 1, 3}, {}));
    // toffoli_gates is given 3, 4, 1, which puts qubit 1 last, the smallest of 4, 1, 3. The match
    // is on type and qubits only, not parameters.
    const auto expected = toffoli_gates(3, 4, 1);
    ASSERT_EQ(tof.size(), expected.size());
    for (size_t i = 0; i < tof.size(); ++i) {
        EXPECT_EQ(tof[i].gate_type(), expected[i].gate_type());
        EXPECT_EQ(tof[i].qubits(), expected[i].qubits());
    }

    // Daggered Z and CNOT give the same sequence; a daggered CP the reversed toggled one.
    auto same = [](const std::vector<QGate>& a, const std::vector<QGate>& b, bool reversed) {
        // This ASSERT leaves only the lambda, so a size mismatch skips that comparison while the
        // other calls still run.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            const auto& y = reversed ? b[b.size() - 1 - i] : b[i];
            EXPECT_EQ(a[i].gate_type(), y.gate_type());
            EXPECT_EQ(a[i].qubits(), y.qubits());
            // In the reversed case each piece is expected to have its dagger flag toggled relative
            // to its mirror in b.
            EXPECT_EQ(a[i].is_dagger(), reversed ? !y.is_dagger() : y.is_dagger());
        }
    };
    const QGate z = gate(GateType::Z, {2}, {0, 1});
    const QGate cx = gate(GateType::CNOT, {1, 2}, {0});
    const QGate cp = gate(GateType::CP, {1, 2}, {0}, {0.3});
    same(decompose_large_gate(z.dagger()), decompose_large_gate(z), false);
    same(decompose_large_gate(cx.dagger()), decompose_large_gate(cx), false);
    same(decompose_large_gate(cp.dagger()), decompose_large_gate(cp), true);
}

TEST(InitPassRoutes, OraclesAreExactAndSynthesisedOverAscendingQubits)
{
    // Seeds 100 + seed and 200 + seed keep the 8x8 and 4x4 draws apart in every iteration.
    for (uint64_t seed = 0; seed < 6; ++seed) {
        const auto u8 = synthesis_test::haar_unitary(8, 100 + seed);
        const auto u4 = synthesis_test::haar_unitary(4, 200 + seed);
        // The oracle spans qubits 3, 0 and 2. Every piece must stay within them, and qubit 1 must
        // never be touched.
        const QGate plain = Oracle({3, 0, 2}, u8);
        const auto r = decompose_large_gate(plain);
        for (const auto& piece : r)
            for (size_t q : piece.qubits())
                EXPECT_TRUE(q == 0 || q == 2 || q == 3);
        // Without controls the synthesis is exact up to a global phase only.
        EXPECT_LT(phase_distance(gates_unitary(r, 4), gates_unitary({plain}, 4)), exact_tol);
        EXPECT_LT(
            phase_distance(gates_unitary(decompose_large_gate(plain.dagger()), 4), gates_unitary({plain.dagger()}, 4)),
            exact_tol);
        // Under controls the phase becomes relative and must be exact.
        expect_exact_route(Oracle({2, 0}, u4).control(std::vector<size_t>{1}), "oracle 2 targets 1 control");
        expect_exact_route(Oracle({1, 3}, u4).control(std::vector<size_t>{0, 2}).dagger(), "oracle 2+2 daggered");
        // A single-target oracle takes a 2x2 Haar matrix seeded by the loop index.
        expect_exact_route(Oracle({1}, synthesis_test::haar_unitary(2, seed)).control(std::vector<size_t>{0, 2}),
                           "oracle 1 target");
        expect_exact_route(Oracle({0, 3, 1}, u8).control(std::vector<size_t>{2}), "oracle 3 targets");
    }
}

// The two-qubit synthesis drops factors equal to the identity up to phase; under
// controls that phase is relative. X ⊗ I and e^(0.3i) CZ are the cases that show it.
TEST(InitPassRoutes, PhaseDroppedByTwoQubitSynthesisIsRestoredUnderControls)
{
    // A permutation that swaps basis states 0 with 2 and 1 with 3, flipping the bit of weight 2.
    Eigen::MatrixXcd x_i = Eigen::MatrixXcd::Zero(4, 4);
    x_i(0, 2) = x_i(2, 0) = x_i(1, 3) = x_i(3, 1) = 1.0; // X on the higher qubit
    // diag(1, 1, 1, -1) scaled by e^(0.3i). Uncontrolled, this differs from CZ only by a global
    // phase.
    Eigen::MatrixXcd phased_cz = Eigen::MatrixXcd::Identity(4, 4);
    phased_cz(3, 3) = -1.0;
    phased_cz *= std::polar(1.0, 0.3);
    for (int run = 0; run < 20; ++run) {
        for (const auto& m : {x_i, phased_cz}) {
            // One control on qubit 0 over targets 1, 2; then two controls 0, 2 over unsorted
            // targets 3, 1.
            expect_exact_route(Oracle({1, 2}, m).control(std::vector<size_t>{0}), "one control");
            expect_exact_route(Oracle({3, 1}, m).control(std::vector<size_t>{0, 2}), "two controls");
        }
        // The CZ route of a two-target type under controls.
        expect_exact_route(gate(GateType::ISWAP, {1, 2}, {0}), "iswap");
        expect_exact_route(gate(GateType::MS, {2, 0}, {1, 3}), "ms");
    }
}

TEST(InitPassGraph, RewritesInPlaceRenumbersAndBuilds)
{
    DAGQCircuit dag;
    dag.add_gates({H(0), gate(GateType::X, {2}, {0, 1}), make_gate(GateType::BARRIER, {0, 1, 2}, {}, {}), CNOT(1, 2),
                   gate(GateType::TOFFOLI, {0, 1, 2}, {})},
                  false);
    const auto before = dag.gates();
    decompose_dag_gates(dag);
    const auto after = dag.gates();
    // 1 H + 15 for the doubly controlled X + 1 barrier + 1 CNOT + 15 for the TOFFOLI = 33. The
    // barrier therefore sits at index 16.
    EXPECT_EQ(after.size(), 1u + 15 + 1 + 1 + 15);
    EXPECT_EQ(after[16].gate_type(), GateType::BARRIER);
    for (const auto& g : after)
        EXPECT_TRUE(g.qubits_num() <= 2 || g.gate_type() == GateType::BARRIER);
    // After the rewrite, vertex ids run 0, 1, 2, … in list order.
    size_t id = 0;
    for (const auto& v : dag.vertices)
        EXPECT_EQ(v.id, id++);
    EXPECT_EQ(dag.vertex_table.size(), after.size());
    // Vertex 1 is the first piece of the controlled X; a successor there shows the edges were
    // rebuilt.
    EXPECT_FALSE(dag.vertex_table[1]->successors.empty()); // edges built
    // Entry-wise comparison, since no controlled TOFFOLI is present.
    EXPECT_LT(max_abs_diff(transpiler_test::unitary_of(after, 3), transpiler_test::unitary_of(before, 3)), exact_tol);

    // Nothing large: same gates, still renumbered and built.
    DAGQCircuit small;
    small.add_gates({H(0), CNOT(0, 1)}, false);
    // Removing vertex 0 leaves the CNOT as id 1. After the pass it must be renumbered to 0 even
    // though nothing was decomposed.
    small.remove_vertexs_need_build({0});
    decompose_dag_gates(small);
    EXPECT_EQ(small.vertices.front().id, 0u);
    EXPECT_EQ(small.gates().size(), 1u);

    // A failing route leaves the graph as it was.
    DAGQCircuit failing;
    // An all-ones 8x8 matrix is not unitary, so synthesising this oracle throws.
    Eigen::MatrixXcd not_unitary = Eigen::MatrixXcd::Ones(8, 8);
    QGate bad = Oracle({0, 1, 2}, synthesis_test::haar_unitary(8, 1));
    bad.oracle_matrix = not_unitary;
    // The controlled X precedes the bad oracle. Its route could succeed, but the graph must still
    // keep three gates and next_vertex_id 3, so nothing from it may be committed.
    failing.add_gates({H(0), gate(GateType::X, {2}, {0, 1}), bad}, false);
    EXPECT_THROW(decompose_dag_gates(failing), std::runtime_error);
    EXPECT_EQ(failing.gates().size(), 3u);
    EXPECT_EQ(failing.next_vertex_id, 3u);
}

TEST(InitPassCircuit, OperatePathIsExactUpToPhase)
{
    QCircuit c;
    c << H(0) << gate(GateType::X, {3}, {0, 1}) << make_gate(GateType::BARRIER, {0, 1, 2}, {}, {})
      << gate(GateType::TOFFOLI, {2, 0, 3}, {}) << gate(GateType::RZZ, {0, 2}, {1}, {0.4})
      << Oracle({1, 3, 2}, synthesis_test::haar_unitary(8, 5)) << gate(GateType::TOFFOLI, {3, 1, 2}, {0});
    QCircuit d;
    // d copies c and is then daggered, so the circuit path is also exercised on reversed, daggered
    // gates.
    d << c;
    d.apply_dagger();
    for (const QCircuit* circuit : {&c, &d}) {
        // Compared only up to phase, because the uncontrolled oracle and TOFFOLI routes may
        // introduce a global phase.
        const QCircuit out = decompose_circuit_gates(*circuit);
        const auto gates = out.gates();
        for (const auto& g : gates)
            EXPECT_TRUE(g.qubits_num() <= 2 || g.gate_type() == GateType::BARRIER);
        EXPECT_LT(
            phase_distance(transpiler_test::unitary_of(gates, 4), transpiler_test::unitary_of(circuit->gates(), 4)),
            exact_tol);
    }
    InitPass pass("default", 1);
    const TranspilationParameter param({}, "default", "default", "default", "default", "default", "default", 2, {});
    // operate takes the circuit path and returns a graph whose vertices carry no successor edges.
    // Barriers are removed rather than kept as in decompose_dag_gates.
    DAGQCircuit dag = pass.operate(c, param);
    EXPECT_TRUE(dag.vertices.front().successors.empty()); // no edges
    for (const auto& g : dag.gates())
        EXPECT_NE(g.gate_type(), GateType::BARRIER); // directives dropped
}
