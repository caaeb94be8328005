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

// Line 0-1-2-3-4-5 (hop count |a - b|), logical -> physical 0->4, 1->0, 2->1, 3->2,
// 4->5, 5->3, front gate on logical (0, 3) = physical (4, 2). Remaining gates per
// logical qubit: 0: with 2 then 5; 3: with 5; 1 and 4 with each other (neither has a
// front partner, so they stay out of the extended set).
struct ExtendedCase {
    ChipTopology line = parameter(line_edges(6)).chip_topology;
    std::vector<int> layout = {4, 0, 1, 2, 5, 3};
    std::vector<int> partners = {-1, -1, 4, -1, 2, -1};
    QubitGateLists lists = {{{1, 2}, {3, 5}}, {{4, 4}}, {{1, 0}}, {{2, 5}}, {{4, 1}}, {{2, 3}, {3, 0}}};
    std::vector<std::vector<int>> extended = std::vector<std::vector<int>>(7);
};

TEST(SwapInsertion, ExtendedSetCostWalksTheActiveQubitsSweepBySweep)
{
    ExtendedCase c;
    // Sweep 1: qubit 0 takes (2) -> physical 1-4, hop 3; qubit 3 takes (5) -> 3-2, hop 1.
    // Sweep 2: qubit 0 takes (5) -> 3-4, hop 1. Sweep 3 adds nothing.
    // Sum 5, halved and truncated: 2; three entries.
    const auto [cost, count] = extended_set_cost(c.lists, c.layout, c.partners, c.line.distances, c.extended);
    EXPECT_EQ(cost, 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(c.extended, (std::vector<std::vector<int>>{{}, {4}, {3}, {2, 4}, {1, 3}, {}, {}}));

    // With the extended set above and front sum d(4, 2) = 2 over one front gate:
    // SWAP(2, 1): front (d(1,4) + 2 - d(2,4)) = 3; extended: partners of 2 {3}, of 1 {4}:
    // after d(1,3) + d(2,4) = 4, before d(2,3) + d(1,4) = 4, (4 + 2 - 4) / 3 = 2/3.
    EXPECT_DOUBLE_EQ(lookahead_score(2, 1, 1, count, 2, cost, c.line.distances, c.partners, c.extended),
                     3.0 + 0.1 * 2.0 / 3.0);
    // SWAP(4, 5): front (d(5,2) + 2 - d(4,2)) = 3; extended: partners of 4 {1, 3}:
    // after d(5,1) + d(5,3) = 6, before d(4,1) + d(4,3) = 4, (6 + 2 - 4) / 3 = 4/3.
    EXPECT_DOUBLE_EQ(lookahead_score(4, 5, 1, count, 2, cost, c.line.distances, c.partners, c.extended),
                     3.0 + 0.1 * 4.0 / 3.0);
}

TEST(SwapInsertion, ExtendedSetStopsAfterTheSweepThatReachesTwenty)
{
    // Identity layout on a line of 8; front gates on physical (0, 1) and (2, 3).
    // Qubits 0, 1 and 2 have ten later gates each with partners 7, 5 and 7 (hops 7,
    // 4 and 5); qubit 3 has none. Seven sweeps of three entries: 21 entries, sum
    // 7 * 16 = 112, halved 56.
    const ChipTopology line = parameter(line_edges(8)).chip_topology;
    const std::vector<int> layout = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<int> partners = {1, 0, 3, 2, -1, -1, -1, -1};
    QubitGateLists lists(8);
    for (int g = 0; g < 10; ++g) {
        lists[0].push_back({g, 7});
        lists[1].push_back({10 + g, 5});
        lists[2].push_back({20 + g, 7});
    }
    std::vector<std::vector<int>> extended(8);
    const auto [cost, count] = extended_set_cost(lists, layout, partners, line.distances, extended);
    EXPECT_EQ(count, 21);
    EXPECT_EQ(cost, 56);
    EXPECT_EQ(extended[0].size(), 7u);
    EXPECT_EQ(extended[7].size(), 14u);
}

TEST(SwapInsertion, TheExtendedSetTermPicksTheSwapThatSavesALaterOne)
{
    // Line 0-1-2-3-4, CZ(0, 2) then CZ(2, 4), identity layout. For CZ(0, 2) the
    // candidates SWAP(2, 1) and SWAP(0, 1) tie on the front (1 each); the extended
    // set holds CZ(2, 4) (physical 2-4, cost 1, one entry), which SWAP(2, 1)
    // lengthens (1 + 0.1 * (3 + 1 - 2) = 1.2) and SWAP(0, 1) leaves (1 + 0.1 * 1 = 1.1).
    // The basic score takes the first of the tie and needs a third SWAP.
    const std::vector<QGate> gates = {CZ(0, 2), CZ(2, 4)};
    const Mapping start = {{0, 0}, {2, 2}, {4, 4}};
    const Routed lookahead = route(gates, line_edges(5), start, "lookahead");
    EXPECT_EQ(describe(lookahead.gates), (std::vector<std::string>{"SWAP 0 1", "CZ 1 2", "SWAP 4 3", "CZ 2 3"}));
    EXPECT_EQ(lookahead.mapping, (Mapping{{0, 1}, {1, 0}, {2, 2}, {3, 4}, {4, 3}}));
    const Routed basic = route(gates, line_edges(5), start, "default");
    EXPECT_EQ(describe(basic.gates),
              (std::vector<std::string>{"SWAP 2 1", "CZ 0 1", "SWAP 4 3", "SWAP 3 2", "CZ 1 2"}));
    for (const Routed* r : {&lookahead, &basic}) {
        expect_on_edges(r->gates, line_edges(5));
        expect_equivalent(gates, 5, r->gates, r->mapping, line_edges(5), 7);
    }
}

TEST(SwapInsertion, DecayTurnsAwayFromJustSwappedQubits)
{
    // Line 0-1-2-3, CZ(0, 3); H on 1 and 2 makes them used (no stall within four SWAPs).
    // First choice: SWAP(3, 2) and SWAP(0, 1) tie, the first is taken. Then CZ sits on
    // physical (0, 2): SWAP(2, 1) and SWAP(0, 1) tie at 1 on the lookahead score, but
    // "decay" weighs SWAP(2, 1) by the raised weight of qubit 2 (1.001) and takes SWAP(0, 1).
    const std::vector<QGate> gates = {CZ(0, 3), H(1), H(2)};
    const Mapping start = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_EQ(describe(route(gates, line_edges(4), start, "lookahead").gates),
              (std::vector<std::string>{"SWAP 3 2", "SWAP 2 1", "CZ 0 1", "H 2", "H 3"}));
    const Routed decay = route(gates, line_edges(4), start, "decay");
    EXPECT_EQ(describe(decay.gates), (std::vector<std::string>{"SWAP 3 2", "SWAP 0 1", "CZ 1 2", "H 0", "H 3"}));
    expect_equivalent(gates, 4, decay.gates, decay.mapping, line_edges(4), 5);
}

TEST(SwapInsertion, DecayWeightsStepAndReset)
{
    using SwapInsertion::DecayWeights;
    DecayWeights raised(4, "decay");
    EXPECT_DOUBLE_EQ(raised.weight(0, 3), 1.0);
    raised.record_swap(1, 2);
    raised.record_swap(2, 3);
    EXPECT_EQ(raised.values(), (std::vector<double>{1.0, 1.0 + 0.001, 1.0 + 0.001 + 0.001, 1.0 + 0.001}));
    EXPECT_DOUBLE_EQ(raised.weight(0, 2), 1.002);
    EXPECT_DOUBLE_EQ(raised.weight(3, 1), 1.001);
    // SWAPs three to five still step; the sixth resets everything to 1.0.
    for (int k = 0; k < 3; ++k)
        raised.record_swap(0, 1);
    EXPECT_DOUBLE_EQ(raised.values()[0], 1.003);
    raised.record_swap(2, 3);
    EXPECT_EQ(raised.values(), std::vector<double>(4, 1.0));
    // Counting restarts: four more steps, then the fifth after the reset resets again.
    for (int k = 0; k < 4; ++k)
        raised.record_swap(0, 1);
    EXPECT_DOUBLE_EQ(raised.values()[0], 1.004);
    raised.record_swap(0, 1);
    EXPECT_EQ(raised.values(), std::vector<double>(4, 1.0));

    // "lookahead" raises too; any other method lowers.
    DecayWeights look(2, "lookahead"), basic(2, "default");
    look.record_swap(0, 1);
    basic.record_swap(0, 1);
    EXPECT_DOUBLE_EQ(look.weight(0, 1), 1.001);
    EXPECT_DOUBLE_EQ(basic.weight(0, 1), 0.999);

    // A stall's reset restarts the count: five steps follow before the next reset.
    DecayWeights stalled(2, "decay");
    for (int k = 0; k < 3; ++k)
        stalled.record_swap(0, 1);
    stalled.reset();
    EXPECT_EQ(stalled.values(), std::vector<double>(2, 1.0));
    for (int k = 0; k < 5; ++k)
        stalled.record_swap(0, 1);
    EXPECT_DOUBLE_EQ(stalled.values()[1], 1.005);
    stalled.record_swap(0, 1);
    EXPECT_DOUBLE_EQ(stalled.values()[1], 1.0);
}

} // namespace
