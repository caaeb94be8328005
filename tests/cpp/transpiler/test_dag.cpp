// The gate graph: edges against a brute-force reference, editing, renumbering, blocks,
// runs, copies and the program round trip.
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/DAGQCircuit.h"
#include "common/circuit_helpers.h"
#include "transpiler/transpiler_test_util.h"

using namespace Tavrin3;

namespace {

QGate Y(size_t q)
{
    return make_gate(GateType::Y, {q}, {}, {});
}
QGate Z(size_t q)
{
    return make_gate(GateType::Z, {q}, {}, {});
}

// Edges exist only after build(), so every test that reads predecessors or successors gets its
// graph through this helper, which always adds the gates first and then builds.
DAGQCircuit graph_of(const std::vector<QGate>& gates)
{
    DAGQCircuit dag;
    dag.add_gates(gates, false);
    dag.build();
    return dag;
}

// Maps an edge list's vertex pointers to their ids, keeping list order, so a test can check order
// as well as membership, e.g. predecessors {1, 0}.
std::vector<size_t> ids(const DAGEdgeList& list)
{
    std::vector<size_t> out;
    for (const auto* v : list)
        out.push_back(v->id);
    return out;
}

// Runs come back as int ids; widening them to size_t lets them compare against std::vector<size_t>
// literals.
std::vector<size_t> ids_of(const std::vector<int>& run)
{
    return {run.begin(), run.end()};
}

// Edges by definition: a one- or two-qubit gate depends on the latest earlier gate on
// each of its qubits, unless a directive or a larger gate lies between (or is that gate).
std::set<std::pair<size_t, size_t>> reference_edges(const std::vector<QGate>& gates)
{
    std::set<std::pair<size_t, size_t>> edges;
    // A gate cuts when its type sorts at or after BARRIER in GateType or when it touches more than
    // two qubits; a cutting gate gets no edges and also ends the backward search of any later
    // gate.
    auto cuts = [](const QGate& g) { return g.gate_type() >= GateType::BARRIER || g.qubits_num() > 2; };
    for (size_t v = 0; v < gates.size(); ++v) {
        if (cuts(gates[v]))
            continue;
        for (size_t q : gates[v].qubits()) {
            // Walks u from v - 1 down to 0; the `u-- > 0` test stops after u = 0 without wrapping
            // the unsigned index, and for v = 0 the body never runs.
            for (size_t u = v; u-- > 0;) {
                if (cuts(gates[u]))
                    break;
                const auto uq = gates[u].qubits();
                if (std::find(uq.begin(), uq.end(), q) != uq.end()) {
                    // Only the nearest earlier gate on q gives an edge. A CNOT(0,1) after a
                    // CNOT(0,1) finds u on both qubits and inserts the same pair twice, which the
                    // set keeps once.
                    edges.insert({u, v});
                    break;
                }
            }
        }
    }
    return edges;
}

std::set<std::pair<size_t, size_t>> graph_edges(const DAGQCircuit& dag, size_t* count)
{
    // count counts every successor entry, duplicates included, while the set collapses them; the
    // caller compares the two to detect a repeated edge.
    std::set<std::pair<size_t, size_t>> edges;
    *count = 0;
    for (const auto& v : dag.vertices) {
        for (const auto* s : v.successors) {
            edges.insert({v.id, s->id});
            ++*count;
            const auto back = ids(s->predecessors);
            // Each successor link must be matched by a predecessor link in the other direction, or
            // the graph's two edge lists disagree.
            EXPECT_NE(std::find(back.begin(), back.end(), v.id), back.end());
        }
    }
    return edges;
}

} // namespace

TEST(GateGraph, BuildMatchesBruteForceEdgesOnRandomCircuits)
{
    // A fixed seed makes all 40 trials repeatable, so a failing trial number can be rerun.
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<QGate> gates;
        for (int i = 0; i < 60; ++i) {
            const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            const auto q = transpiler_test::pick(rng, 6, 3);
            // Kinds 0–3 give H, 4–6 CNOT, 7 an X with one control and 8 a Toffoli; kind 9 gives a
            // barrier or a measurement with equal chance. Each kind takes the first one, two or
            // three labels of q.
            if (kind <= 3)
                gates.push_back(H(q[0]));
            else if (kind <= 6)
                gates.push_back(CNOT(q[0], q[1]));
            else if (kind == 7)
                gates.push_back(X(q[0]).control(std::vector<size_t>{q[1]}));
            else if (kind == 8)
                gates.push_back(make_gate(GateType::TOFFOLI, {q[0], q[1], q[2]}, {}, {}));
            else if (std::uniform_int_distribution<int>(0, 1)(rng))
                gates.push_back(make_gate(GateType::BARRIER, {q[0], q[1]}, {}, {}));
            else
                gates.push_back(QGate(GateType::Measure, {q[0]}, {0.0}));
        }
        const DAGQCircuit dag = graph_of(gates);
        size_t count = 0;
        const auto edges = graph_edges(dag, &count);
        // Set equality fails on a missing edge and on an extra one alike; the next check catches
        // duplicates that the set hides.
        EXPECT_EQ(edges, reference_edges(gates)) << "trial " << trial;
        EXPECT_EQ(count, edges.size()) << "duplicate edge, trial " << trial;
    }
}

TEST(GateGraph, BuildCasesFromTheDesign)
{
    // A barrier cuts every qubit, also those it does not touch.
    auto dag = graph_of({H(0), H(1), make_gate(GateType::BARRIER, {0}, {}, {}), H(1), CNOT(0, 1), CNOT(0, 1)});
    // Vertex 2 is the barrier: it has no edge on either side.
    EXPECT_TRUE(dag.vertex_table[2]->predecessors.empty());
    EXPECT_TRUE(dag.vertex_table[2]->successors.empty());
    // H(1) at vertex 3 follows H(1) at vertex 1, yet it has no predecessor, because the barrier
    // between them cuts qubit 1 too.
    EXPECT_TRUE(dag.vertex_table[3]->predecessors.empty());
    // CNOT(0,1) after CNOT(0,1): one edge.
    EXPECT_EQ(ids(dag.vertex_table[5]->predecessors), (std::vector<size_t>{4}));
    // A one-control gate: target first, then the control.
    auto c = graph_of({H(3), H(1), X(1).control(std::vector<size_t>{3})});
    // X(1) controlled by 3 lists vertex 1 (H(1), its target's last gate) before vertex 0 (H(3),
    // the control's).
    EXPECT_EQ(ids(c.vertex_table[2]->predecessors), (std::vector<size_t>{1, 0}));
    // A gate on no qubit is refused.
    DAGQCircuit bad;
    QGate empty(GateType::H, {}, {});
    // append_vertex takes the qubit-less gate; only build refuses it.
    bad.append_vertex(empty);
    circuit_test::expect_error<std::runtime_error>([&] { bad.build(); },
                                                   "DAGQCircuit::build:  Only supports single and double gate");
}

TEST(GateGraph, InsertSplicesAfterTheVertexAndRefusesUnknownIds)
{
    auto dag = graph_of({H(0), X(1), Z(2)});
    // circuit() clears circuit_stale, so the next check shows that insert sets it again even when
    // the map is empty and nothing is added.
    dag.circuit();
    EXPECT_FALSE(dag.circuit_stale);
    dag.insert({});
    EXPECT_TRUE(dag.circuit_stale);
    EXPECT_EQ(dag.vertices.size(), 3u);

    // Keys are existing vertex ids. Each gate list is spliced right after its key's vertex and
    // gets fresh ids from next_vertex_id in map order: S and T after 0 get 3 and 4, and H after 2
    // gets 5.
    dag.insert({{0, {S(0), T(0)}}, {2, {H(2)}}});
    std::vector<std::pair<size_t, GateType>> seen;
    for (const auto& v : dag.vertices)
        seen.emplace_back(v.id, v.gate.gate_type());
    const std::vector<std::pair<size_t, GateType>> expected{{0, GateType::H}, {3, GateType::S}, {4, GateType::T},
                                                            {1, GateType::X}, {2, GateType::Z}, {5, GateType::H}};
    EXPECT_EQ(seen, expected);
    // next_vertex_id moves to 6, and vertex_table, indexed by id, grows to 6 slots.
    EXPECT_EQ(dag.next_vertex_id, 6u);
    EXPECT_EQ(dag.vertex_table.size(), 6u);
    EXPECT_EQ(dag.vertex_table[4]->gate.gate_type(), GateType::T);

    // Key 99 is no vertex: the walk fails after splicing the earlier entry.
    circuit_test::expect_error<std::runtime_error>(
        [&] {
            // Keys are walked in ascending order, so Y(1) is spliced after vertex 1 before key 99
            // throws. Nothing is rolled back, so the count goes from 6 to 7.
            dag.insert({{1, {Y(1)}}, {99, {Y(0)}}});
        },
        "DAGQCircuit::insert: index out of range");
    EXPECT_EQ(dag.vertices.size(), 7u);
}

TEST(GateGraph, RemovalChecksAllIdsFirstAndRenumberRestoresTheTable)
{
    auto dag = graph_of({H(0), X(1), Z(2), Y(0)});
    circuit_test::expect_error<std::runtime_error>(
        [&] {
            // The whole id list is checked before anything is removed: 7 is unknown, so vertex 1
            // survives and four vertices remain.
            dag.remove_vertexs_need_build({1, 7});
        },
        "DAGQCircuit::remove_vertexs_need_build: vertex not found.");
    EXPECT_EQ(dag.vertices.size(), 4u);
    // A repeated id is taken once: {2, 1, 2} removes two vertices. Their table slots become null,
    // but the table keeps its length.
    dag.remove_vertexs_need_build({2, 1, 2});
    EXPECT_EQ(dag.vertices.size(), 2u);
    EXPECT_EQ(dag.vertex_table[1], nullptr);
    EXPECT_EQ(dag.vertex_table[2], nullptr);
    // Id 2 now has a null slot, so removing it again counts as not found.
    circuit_test::expect_error<std::runtime_error>([&] { dag.remove_vertexs_need_build({2}); },
                                                   "DAGQCircuit::remove_vertexs_need_build: vertex not found.");
    // renumber compacts the ids in list order: H(0) keeps 0 and Y(0), formerly 3, becomes 1. The
    // table shrinks to 2 and next_vertex_id becomes 2.
    dag.renumber();
    ASSERT_EQ(dag.vertex_table.size(), 2u);
    EXPECT_EQ(dag.next_vertex_id, 2u);
    EXPECT_EQ(dag.vertex_table[1]->gate.gate_type(), GateType::Y);
    EXPECT_EQ(dag.vertex_table[1]->id, 1u);

    // remove_last_vertex empties the slot of Y(0) (id 1) but leaves next_vertex_id at 2. On an
    // empty graph it returns without throwing.
    dag.remove_last_vertex();
    EXPECT_EQ(dag.vertices.size(), 1u);
    EXPECT_EQ(dag.next_vertex_id, 2u);
    EXPECT_EQ(dag.vertex_table[1], nullptr);
    DAGQCircuit empty;
    empty.remove_last_vertex();
    EXPECT_TRUE(empty.vertices.empty());
}

TEST(GateGraph, RemoveVertexKeepsDependenciesThroughIt)
{
    auto a = graph_of({H(0), CNOT(0, 1), H(1)});
    // size_t{1} selects the by-id overload. H(0) and H(1) share no qubit, so removing the CNOT
    // between them leaves no edge, and the graph is marked stale.
    a.remove_vertex(size_t{1});
    EXPECT_TRUE(a.vertex_table[0]->successors.empty());
    EXPECT_TRUE(a.vertex_table[2]->predecessors.empty());
    EXPECT_TRUE(a.circuit_stale);

    auto b = graph_of({X(0), Y(0), Z(0)});
    // All three gates act on qubit 0, so removing Y(0) joins X(0) directly to Z(0) in both
    // directions.
    b.remove_vertex(size_t{1});
    EXPECT_EQ(ids(b.vertex_table[0]->successors), (std::vector<size_t>{2}));
    EXPECT_EQ(ids(b.vertex_table[2]->predecessors), (std::vector<size_t>{0}));
}

namespace {

// The gate types of the graph's vertices in list order, and its ids in that order.
std::vector<GateType> list_types(const DAGQCircuit& dag)
{
    std::vector<GateType> out;
    for (const auto& v : dag.vertices)
        out.push_back(v.gate.gate_type());
    return out;
}

} // namespace

// Removal finds the vertex's place in constant time; that place must be right however
// the graph got its vertices: appended, spliced in, copied, moved in, or put into the
// list directly (as the translation pass does).
TEST(GateGraph, RemoveVertexErasesTheRightNodeHoweverTheGraphWasFilled)
{
    using Make = DAGQCircuit (*)();
    // Each case pairs a label with a plain function pointer; the captureless lambdas below convert
    // to Make.
    struct Case {
        const char* what;
        Make make;
    };
    // Each graph holds H(0), X(1), T(2), S(3) in this list order, with ids 0..3 in that
    // order except where noted; the middle vertices X(1) and T(2) are removed.
    const std::vector<Case> cases{
        {"appended",
         [] {
             return graph_of({H(0), X(1), T(2), S(3)});
         }},
        {"spliced",
         [] {
             auto dag = graph_of({H(0), S(3)});
             dag.insert({{0, {X(1), T(2)}}}); // ids 2, 3
             // build runs again after the splice so that the spliced vertices get their edges.
             dag.build();
             return dag;
         }},
        {"copied",
         [] {
             auto src = graph_of({H(0), X(1), T(2), S(3)});
             return DAGQCircuit(src);
         }},
        {"moved",
         [] {
             DAGQCircuit target;
             target = graph_of({H(0), X(1), T(2), S(3)});
             return target;
         }},
        {"filled from outside",
         [] {
             auto dag = graph_of({H(0)});
             for (const QGate& g : {X(1), T(2), S(3)}) {
                 // Each directly emplaced vertex takes the next id, and its pointer is pushed
                 // right away while it is still back(). Because ids 1..3 follow 0, each table
                 // index stays equal to its id.
                 dag.vertices.emplace_back(g, dag.next_vertex_id++);
                 dag.vertex_table.push_back(&dag.vertices.back());
             }
             dag.build();
             return dag;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DAGQCircuit dag = c.make();
        // The middle ids are found by gate type, because they are 1 and 2 in most cases but 2 and
        // 3 in the spliced one.
        std::vector<size_t> middle;
        for (const auto& v : dag.vertices)
            if (v.gate.gate_type() == GateType::X || v.gate.gate_type() == GateType::T)
                middle.push_back(v.id);
        ASSERT_EQ(middle.size(), 2u);
        // One vertex is removed by id and the other by table pointer, so both overloads run in
        // every case.
        dag.remove_vertex(middle[1]);
        dag.remove_vertex(dag.vertex_table[middle[0]]);
        EXPECT_EQ(list_types(dag), (std::vector<GateType>{GateType::H, GateType::S}));
        EXPECT_EQ(dag.vertex_table[middle[0]], nullptr);
        EXPECT_EQ(dag.vertex_table[middle[1]], nullptr);
        // The remaining vertices can still be removed, the last one too.
        dag.remove_vertex(dag.vertices.back().id);
        dag.remove_vertex(dag.vertices.front().id);
        EXPECT_TRUE(dag.vertices.empty());
    }

    // The copy's vertices are its own: removing from the copy leaves the source whole.
    auto src = graph_of({H(0), X(1), T(2)});
    DAGQCircuit copy(src);
    copy.remove_vertex(size_t{1});
    EXPECT_EQ(list_types(src), (std::vector<GateType>{GateType::H, GateType::X, GateType::T}));
    EXPECT_EQ(list_types(copy), (std::vector<GateType>{GateType::H, GateType::T}));
}

TEST(GateGraph, TwoQubitBlocksAndRuns)
{
    auto one = graph_of({H(0), CNOT(0, 1), H(1), CNOT(0, 1), X(1)});
    // Each block pairs its qubits with its vertex ids. All five gates stay on qubits 0 and 1, so
    // there is one block of ids 0–4.
    auto blocks = one.collect_2q_blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].first, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(blocks[0].second, (std::vector<size_t>{0, 1, 2, 3, 4}));

    auto two = graph_of({H(0), CNOT(0, 1), H(1), CNOT(1, 2), X(1)});
    // CNOT(1,2) brings in qubit 2, so the gates split into a block of ids 0–2 on {0,1} and a block
    // of ids 3–4 on {1,2}.
    blocks = two.collect_2q_blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].second, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(blocks[1].first, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(blocks[1].second, (std::vector<size_t>{3, 4}));

    // A larger gate behind a block's gate is refused.
    auto big = graph_of({CNOT(0, 1), make_gate(GateType::TOFFOLI, {0, 1, 2}, {}, {})});
    DAGQCircuit linked(big);
    // build gives the Toffoli no edges (the random test checks this against reference_edges), so
    // the edge is added by hand on a copy to let the block walk reach it.
    linked.add_edge(linked.vertex_table[0], linked.vertex_table[1]);
    circuit_test::expect_error<std::runtime_error>([&] { linked.collect_2q_blocks(); },
                                                   "collect_2q_blocks not support more then 2q gate.");

    // CNOT ids 0–2 form one chain; H at 3 is not in the type set, and CNOT(1,0) at 4 makes a run
    // on its own.
    auto runs = graph_of({CNOT(0, 1), CNOT(0, 1), CNOT(0, 1), H(0), CNOT(1, 0)}).collect_runs({GateType::CNOT});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(ids_of(runs[0]), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(ids_of(runs[1]), (std::vector<size_t>{4}));

    // Two chains entering one vertex: the second run stops where the first passed.
    runs = graph_of({H(0), H(1), CNOT(0, 1), CNOT(0, 1), X(0)}).collect_runs({GateType::H, GateType::CNOT});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(ids_of(runs[0]), (std::vector<size_t>{0, 2, 3}));
    EXPECT_EQ(ids_of(runs[1]), (std::vector<size_t>{1}));
}

TEST(GateGraph, CopyAndMoveKeepWhatTheyShould)
{
    auto src = graph_of({H(0), CNOT(0, 1), H(1)});
    src.layout_flag = true;
    src.mapping = {{0, 3}, {1, 4}};
    src.measure_gates.push_back(QGate(GateType::Measure, {0}, {0.0}));
    // Removing vertex 0 and rebuilding leaves ids 1 and 2, while next_vertex_id stays 3.
    src.remove_vertexs_need_build({0});
    src.build();

    DAGQCircuit copy(src);
    // Copy construction resets layout_flag and measure_gates but carries mapping, the id counter
    // and the null slot of the removed vertex.
    EXPECT_FALSE(copy.layout_flag);
    EXPECT_TRUE(copy.measure_gates.empty());
    EXPECT_EQ(copy.mapping, src.mapping);
    EXPECT_EQ(copy.next_vertex_id, 3u);
    EXPECT_EQ(copy.vertex_table[0], nullptr);
    ASSERT_NE(copy.vertex_table[2], nullptr);
    EXPECT_EQ(ids(copy.vertex_table[2]->predecessors), (std::vector<size_t>{1}));
    // The predecessor pointer equals the copy's own table entry, so the copy's edges point into
    // its own vertices and not into src.
    EXPECT_EQ(copy.vertex_table[2]->predecessors.front(), copy.vertex_table[1]); // into the copy

    DAGQCircuit target;
    target.layout_flag = false;
    target.measure_gates.push_back(QGate(GateType::Measure, {1}, {1.0}));
    // After the move, target still holds one measure gate and layout_flag false, and it takes
    // copy's two vertices and mapping.
    target = std::move(copy);
    EXPECT_FALSE(target.layout_flag);
    EXPECT_EQ(target.measure_gates.size(), 1u);
    EXPECT_EQ(target.vertices.size(), 2u);
    EXPECT_EQ(target.mapping.size(), 2u);
}

TEST(GateGraph, ProgramRoundTripKeepsMeasurementsInPlace)
{
    QProg inner;
    inner << H(1);
    QCircuit circuit;
    circuit << CNOT(0, 2) << T(2);
    QProg prog;
    prog << X(0) << QMeasure(2, 5) << circuit;
    prog.append_subprogram(inner);
    prog << QKarus{{0}, {{1, 0, 0, 1}}};

    DAGQCircuit dag;
    // Besides sitting in measure_gates, the measurement is a vertex: the five vertices are X, the
    // measurement, CNOT, T and H.
    dag.from_prog(prog, false);
    ASSERT_EQ(dag.measure_gates.size(), 1u);
    EXPECT_EQ(dag.vertices.size(), 5u); // the Kraus operation is left out

    const QProg back = dag.to_prog();
    // to_prog restores the measurement at position 1, between X and CNOT, with its qubit and
    // classical bit, and the inner subprogram's H ends up last at position 4.
    ASSERT_EQ(back.operations.size(), 5u);
    const auto* m = std::get_if<QMeasure>(&back.operations[1]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->qubit(), 2u);
    EXPECT_EQ(m->cbit(), 5u);
    EXPECT_EQ(std::get<QGate>(back.operations[2]).gate_type(), GateType::CNOT);
    EXPECT_EQ(std::get<QGate>(back.operations[4]).gate_type(), GateType::H);

    QProg crowded;
    crowded << X(0).control(std::vector<size_t>{1, 2, 3, 4, 5, 6});
    // With the second argument true, from_prog refuses an X with six controls; with false, the
    // same gate becomes one vertex.
    circuit_test::expect_error<std::runtime_error>([&] { dag.from_prog(crowded, true); },
                                                   "Your circuit contains control gates with more than 5 qubits.");
    dag.from_prog(crowded, false);
    EXPECT_EQ(dag.vertices.size(), 1u);
}

TEST(GateGraph, FromCircuitAppliesSegmentsAndDropsDirectives)
{
    QCircuit c;
    c << H(0) << make_gate(GateType::BARRIER, {0, 1}, {}, {}) << S(1) << CNOT(0, 1);
    // apply_dagger reverses the order and daggers each gate, so gates() starts with CNOT, and S at
    // position 1 reports is_dagger. The barrier does not appear, leaving three gates.
    c.apply_dagger();
    DAGQCircuit dag;
    dag.from_circuit(c, false);
    const auto gates = dag.gates();
    ASSERT_EQ(gates.size(), 3u);
    EXPECT_EQ(gates[0].gate_type(), GateType::CNOT);
    EXPECT_TRUE(gates[1].is_dagger());
    // With true, only one gate remains; it has no predecessor, and circuit() rebuilds a one-gate
    // circuit from it.
    dag.from_circuit(c, true);
    EXPECT_EQ(dag.gates().size(), 1u);
    EXPECT_TRUE(dag.vertices.front().predecessors.empty());
    EXPECT_EQ(dag.circuit().gates().size(), 1u);
}
