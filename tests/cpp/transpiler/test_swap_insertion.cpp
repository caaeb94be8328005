// SWAP insertion and its helpers.
#include <atomic>

#include <gtest/gtest.h>

#include "Transpiler/RoutingPass.h"
#include "Transpiler/TranspilationPass.h"
#include "transpiler/routing_test_util.h"

namespace {

using namespace Tavrin3;
using namespace routing_test;

// What insert_swaps needs for a gate list, prepared as the routing pass does.
struct Prepared {
    std::vector<QGate> gates;
    std::vector<std::vector<size_t>> gate_qubits;
    std::vector<size_t> used;
    std::vector<size_t> free_labels;
    QubitGateLists lists;
    std::set<size_t> singles;
};

Prepared prepare(const std::vector<QGate>& gates, const ChipTopology& topology, const Mapping& mapping)
{
    Prepared p;
    p.gates = gates;
    std::set<size_t> used;
    std::vector<TwoQubitRecord> records;
    for (size_t i = 0; i < gates.size(); ++i) {
        std::vector<size_t> q = gates[i].qubits();
        for (size_t x : q)
            used.insert(x);
        if (gates[i].gate_type() == GateType::BARRIER)
            q.clear();
        if (q.size() == 2)
            records.push_back({q[0], q[1], i});
        if (q.size() == 1)
            p.singles.insert(i);
        p.gate_qubits.push_back(q);
    }
    p.used.assign(used.begin(), used.end());
    for (int node : topology.nodes) {
        if (!used.count(static_cast<size_t>(node)) && !mapping.count(node))
            p.free_labels.push_back(node);
    }
    p.lists = RoutingPass::build_qubit_gate_lists(records);
    return p;
}

struct Routed {
    std::vector<QGate> gates;
    Mapping mapping;
};

Routed route(const std::vector<QGate>& gates, const Edges& edges, Mapping mapping, const std::string& method,
             bool layout_only = false)
{
    const TranspilationParameter param = parameter(edges, method);
    const Prepared p = prepare(gates, param.chip_topology, mapping);
    const std::atomic<bool> stop{false};
    DAGQCircuit dag = RoutingPass::insert_swaps(p.gates, p.gate_qubits, p.used, p.free_labels, p.lists, p.singles,
                                                param.chip_topology, mapping, stop, method, layout_only);
    return {dag.gates(), mapping};
}

std::vector<std::string> describe(const std::vector<QGate>& gates)
{
    std::vector<std::string> out;
    for (const QGate& g : gates) {
        std::string s = g.name;
        for (size_t q : g.qubits())
            s += " " + std::to_string(q);
        out.push_back(s);
    }
    return out;
}

TEST(SwapInsertion, OneSwapOnALineWithTheBasicScore)
{
    // Candidates (2,1) then (0,1) both score -1; the first is taken.
    const Routed r = route({CZ(0, 2)}, line_edges(3), {{0, 0}, {1, 1}, {2, 2}}, "default");
    EXPECT_EQ(describe(r.gates), (std::vector<std::string>{"SWAP 2 1", "CZ 0 1"}));
    EXPECT_EQ(r.mapping, (Mapping{{0, 0}, {1, 2}, {2, 1}}));
}

TEST(SwapInsertion, AStallTakesItsSwapsBackAndFollowsAShortestPath)
{
    // Two SWAPs without progress on two used qubits stall; both are taken back and
    // the path 4-3-2-1-0 joins the qubits with three SWAPs.
    const Routed far = route({CZ(0, 4)}, line_edges(5), {{0, 0}, {4, 4}}, "default");
    EXPECT_EQ(describe(far.gates), (std::vector<std::string>{"SWAP 4 3", "SWAP 3 2", "SWAP 0 1", "CZ 1 2"}));
    // Path of four nodes: three SWAPs, the last exchanging the two gate qubits.
    const Routed near = route({CZ(0, 3)}, line_edges(4), {{0, 0}, {3, 3}}, "default");
    EXPECT_EQ(describe(near.gates), (std::vector<std::string>{"SWAP 3 2", "SWAP 2 1", "SWAP 0 1", "CZ 1 0"}));
    EXPECT_EQ(near.mapping, (Mapping{{0, 1}, {3, 0}, {1, 2}, {2, 3}}));
    EXPECT_EQ(far.mapping.size(), 5u);
}

TEST(SwapInsertion, OneQubitGatesOnlyAreRemappedInOrder)
{
    const Routed r = route({H(1), T(0), X(1)}, line_edges(4), {{0, 3}, {1, 2}}, "decay");
    EXPECT_EQ(describe(r.gates), (std::vector<std::string>{"H 2", "T 3", "X 2"}));
    // The starting layout plus the free labels 2 and 3 on the empty nodes 0 and 1.
    EXPECT_EQ(r.mapping, (Mapping{{0, 3}, {1, 2}, {2, 0}, {3, 1}}));
}

TEST(SwapInsertion, EmptyMappingAndNoQubitsLabelsEveryNodeWithItself)
{
    const Routed r = route({}, ring_edges(4), {}, "lookahead");
    EXPECT_TRUE(r.gates.empty());
    EXPECT_EQ(r.mapping, (Mapping{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
}

TEST(SwapInsertion, LayoutOnlyEmitsNothingButMovesTheLayout)
{
    const Routed r = route({CZ(0, 2)}, line_edges(3), {{0, 0}, {1, 1}, {2, 2}}, "default", true);
    EXPECT_TRUE(r.gates.empty());
    EXPECT_EQ(r.mapping, (Mapping{{0, 0}, {1, 2}, {2, 1}}));
}

TEST(SwapInsertion, EveryHeuristicRoutesRandomCircuitsFromAnEmptyMapping)
{
    const Edges edges = grid_edges(3, 3);
    std::mt19937_64 rng(11);
    for (const std::string method : {"default", "lookahead", "decay"}) {
        for (int round = 0; round < 3; ++round) {
            const std::vector<QGate> input = random_circuit(rng, 8, 60);
            const Routed r = route(input, edges, {}, method);
            expect_on_edges(r.gates, edges);
            expect_equivalent(input, 8, r.gates, r.mapping, edges, 100 + round);
        }
    }
}

TEST(SwapInsertion, ARaisedStopFlagEndsTheRunWithAPartialResult)
{
    const TranspilationParameter param(line_edges(6), "default", "default", "decay", "default", "default", "default", 0,
                                       {});
    std::mt19937_64 rng(3);
    const std::vector<QGate> input = random_circuit(rng, 6, 200);
    Mapping mapping{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    const Prepared p = prepare(input, param.chip_topology, mapping);
    const std::atomic<bool> stop{true};
    DAGQCircuit dag = RoutingPass::insert_swaps(p.gates, p.gate_qubits, p.used, p.free_labels, p.lists, p.singles,
                                                param.chip_topology, mapping, stop, "decay", false);
    EXPECT_LT(dag.gates().size(), input.size());
    EXPECT_EQ(mapping.size(), 6u);
}

TEST(SwapInsertion, Helpers)
{
    // Shortest paths over the unit edges of a distance matrix.
    ChipTopology line(line_edges(5));
    line.compute_distances();
    EXPECT_EQ(shortest_path(line.distances, 4, 1), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(shortest_path(line.distances, 2, 2), (std::vector<int>{2}));
    ChipTopology split({{0, 1}, {2, 3}});
    split.compute_distances();
    EXPECT_TRUE(shortest_path(split.distances, 0, 3).empty());

    // One-qubit gates grouped before the next two-qubit gate on their qubit.
    const std::vector<std::vector<size_t>> qubits = {{0}, {1}, {0, 1}, {0}, {}, {1, 2}, {2}};
    EXPECT_EQ(group_single_gates(qubits), (std::vector<std::vector<size_t>>{{}, {}, {0, 1}, {}, {}, {}, {}}));

    // Qubits beyond the renaming vector stay as they are.
    const QGate g = remap_gate(make_gate(GateType::X, {5}, {1}, {}), {3, 0});
    EXPECT_EQ(g.targets, (std::vector<size_t>{5}));
    EXPECT_EQ(g.controls, (std::vector<size_t>{0}));
    const QGate swap = make_swap_gate(4, 2);
    EXPECT_EQ(swap.gate_type(), GateType::SWAP);
    EXPECT_EQ(swap.targets, (std::vector<size_t>{4, 2}));

    std::vector<double> decay = {1.5, 0.2, 1.0};
    reset_decay(decay);
    EXPECT_EQ(decay, (std::vector<double>{1.0, 1.0, 1.0}));
}

TEST(SwapInsertion, LookaheadScoreWeighsFrontAndExtendedSet)
{
    // Line 0-1-2-3: front gate on physical (0, 3); the extended set holds (3, 1).
    ChipTopology line(line_edges(4));
    line.compute_distances();
    const std::vector<int> partners = {3, -1, -1, 0};
    const std::vector<std::vector<int>> extended = {{}, {3}, {}, {1}};
    // SWAP(3, 2): front (d(2,0) + 3 - d(3,0)) / 1 = 2; extended (d(2,1) + 1 - d(3,1)) / 1 = 0.
    const double score = lookahead_score(3, 2, 1, 1, 3, 1, line.distances, partners, extended);
    const double front = 2.0;
    const double ext = 0.0;
    EXPECT_DOUBLE_EQ(score, front + 0.1 * ext);
}

} // namespace
