// The layout pass and its initial-mapping search.
#include <gtest/gtest.h>

#include "Transpiler/LayoutPass.h"
#include "Transpiler/RoutingPass.h"
#include "Transpiler/TranspilationPass.h"
#include "transpiler/routing_test_util.h"

namespace {

using namespace Tavrin3;
using namespace routing_test;

// A clock that stands still: the budget is never spent.
std::int64_t frozen_clock()
{
    return 0;
}

Mapping search(const std::vector<QGate>& gates, const Edges& edges, LayoutClock clock = frozen_clock)
{
    const TranspilationParameter param = parameter(edges);
    DAGQCircuit dag = graph_of(gates);
    LayoutSearch layout(param.chip_topology, std::move(clock));
    return layout.run(dag);
}

TEST(LayoutPass, ThePathFindsTheFirstEmbedding)
{
    // Path 0-1-2 on the line 0-1-2-3.
    EXPECT_EQ(search({CZ(0, 1), CZ(1, 2)}, line_edges(4)), (Mapping{{0, 0}, {1, 1}, {2, 2}}));
    // The same path on a star with centre 5 and leaves 1, 2, 3.
    EXPECT_EQ(search({CZ(0, 1), CZ(1, 2)}, {{5, 1}, {5, 2}, {5, 3}}), (Mapping{{0, 1}, {1, 5}, {2, 2}}));
}

TEST(LayoutPass, NoEmbeddingLeavesNothing)
{
    // A triangle on a line; a qubit number (2) that no gate uses; no two-qubit gate.
    EXPECT_TRUE(search({CZ(0, 1), CZ(1, 2), CZ(0, 2)}, line_edges(5)).empty());
    EXPECT_TRUE(search({CZ(0, 1), CZ(1, 3)}, line_edges(5)).empty());
    EXPECT_TRUE(search({H(0), X(1)}, line_edges(5)).empty());
}

TEST(LayoutPass, ASpentBudgetFindsNothing)
{
    // Every reading 3 ms after the last: the first test on entry fails.
    std::int64_t now = 0;
    const LayoutClock racing = [&now] { return now += 30000; };
    EXPECT_TRUE(search({CZ(0, 1), CZ(1, 2)}, line_edges(4), racing).empty());
    // Just inside the budget on every call.
    std::int64_t slow = 0;
    const LayoutClock creeping = [&slow] { return slow += 1; };
    EXPECT_EQ(search({CZ(0, 1)}, line_edges(2), creeping).size(), 2u);
}

TEST(LayoutPass, RunStoresALayoutOnlyWhenItHasSomethingToDo)
{
    LayoutPass pass("default", 1);
    DAGQCircuit found = graph_of({CZ(0, 1), CZ(1, 2)});
    for (int attempt = 0; attempt < 10 && !found.layout_flag; ++attempt)
        pass.run(found, parameter(ring_edges(5)));
    EXPECT_TRUE(found.layout_flag);
    EXPECT_EQ(found.mapping, (Mapping{{0, 0}, {1, 1}, {2, 2}}));

    DAGQCircuit triangle = graph_of({CZ(0, 1), CZ(1, 2), CZ(0, 2)});
    pass.run(triangle, parameter(line_edges(4)));
    EXPECT_FALSE(triangle.layout_flag);
    EXPECT_TRUE(triangle.mapping.empty());

    DAGQCircuit mapped = graph_of({CZ(0, 1)});
    mapped.set_mapping({{0, 3}, {1, 2}});
    pass.run(mapped, parameter(line_edges(4)));
    EXPECT_FALSE(mapped.layout_flag);
    EXPECT_EQ(mapped.mapping, (Mapping{{0, 3}, {1, 2}}));

    DAGQCircuit no_topology = graph_of({CZ(0, 1)});
    pass.run(no_topology, parameter({}));
    EXPECT_FALSE(no_topology.layout_flag);
    EXPECT_TRUE(no_topology.mapping.empty());

    const QCircuit circuit = QCircuit() << CZ(0, 1) << H(2);
    EXPECT_EQ(pass.operate(circuit, parameter(line_edges(3))).gates().size(), 2u);
}

// Circuits whose interaction graph embeds (a chain, a ring) get a layout, and
// routing then inserts no SWAP.
TEST(LayoutPass, PerfectLayoutCircuitsNeedNoSwap)
{
    struct Case {
        std::vector<QGate> gates;
        size_t qubits;
        Edges edges;
    };
    std::vector<QGate> chain, ring;
    for (size_t q = 0; q + 1 < 9; ++q)
        chain.push_back(CNOT(q, q + 1));
    for (size_t q = 0; q < 8; ++q)
        ring.push_back(CZ(q, (q + 1) % 8));
    const std::vector<Case> cases = {
        {chain, 9, grid_edges(3, 3)}, {ring, 8, grid_edges(3, 3)}, {chain, 9, heavy_hex_fragment()}};
    LayoutPass layout("default", 1);
    RoutingPass routing("default", 1);
    std::vector<TranspilationPass*> passes = {&layout, &routing};
    for (const Case& c : cases) {
        // The search has 2 ms of wall-clock time; a busy machine may take them away,
        // so a few attempts are allowed.
        DAGQCircuit dag;
        for (int attempt = 0; attempt < 10 && !dag.layout_flag; ++attempt) {
            dag = graph_of(c.gates);
            run_pass_pipeline(passes, dag, c.edges, "default", "default", "default", "default", "default", "default", 0,
                              {});
        }
        ASSERT_TRUE(dag.layout_flag);
        EXPECT_EQ(dag.mapping.size(), c.qubits);
        const std::vector<QGate> routed = dag.gates();
        EXPECT_EQ(routed.size(), c.gates.size());
        expect_on_edges(routed, c.edges);
        expect_equivalent(c.gates, c.qubits, routed, dag.mapping, c.edges, 9);
    }
}

} // namespace

namespace {

using namespace Tavrin3;
using namespace routing_test;

Mapping relaxed_search(const std::vector<QGate>& gates, const Edges& edges, int distance)
{
    const TranspilationParameter param = parameter(edges);
    DAGQCircuit dag = graph_of(gates);
    LayoutSearch layout(param.chip_topology, frozen_clock, distance);
    return layout.run(dag);
}

// Every interacting pair at most `distance` hops apart on the chip, distinct chip
// nodes for distinct qubits, and every logical qubit 0 .. n-1 placed.
void expect_relaxed_embedding(const Mapping& mapping, const std::vector<QGate>& gates, const Edges& edges, int distance)
{
    ChipTopology chip(edges);
    chip.compute_distances();
    std::set<int> images;
    for (const auto& [logical, physical] : mapping) {
        EXPECT_TRUE(chip.nodes.count(physical)) << physical;
        EXPECT_TRUE(images.insert(physical).second) << "node " << physical << " used twice";
    }
    for (const QGate& g : gates) {
        const std::vector<size_t> q = g.qubits();
        const int a = mapping.at(static_cast<int>(q[0])), b = mapping.at(static_cast<int>(q[1]));
        EXPECT_LE(chip.distances[static_cast<size_t>(a)][static_cast<size_t>(b)], distance)
            << q[0] << "-" << q[1] << " on " << a << "-" << b;
    }
}

std::vector<QGate> clique(size_t n)
{
    std::vector<QGate> gates;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b)
            gates.push_back(CZ(a, b));
    return gates;
}

TEST(LayoutSearchRelaxed, RelaxedAdjacencyJoinsNodesWithinTheDistance)
{
    // Line 0-1-2-3, hop counts worked out by hand.
    ChipTopology line = parameter(line_edges(4)).chip_topology;
    const LayoutSearch on_line(line);
    EXPECT_EQ(on_line.relax_topology(1).adjacency, (std::vector<std::vector<int>>{{1}, {0, 2}, {1, 3}, {2}}));
    EXPECT_EQ(on_line.relax_topology(2).adjacency,
              (std::vector<std::vector<int>>{{1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2}}));
    EXPECT_EQ(on_line.relax_topology(3).adjacency,
              (std::vector<std::vector<int>>{{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}}));
    // A chip numbered 0, 1, 3 with edges 3-1 and 1-0: node 2 has no list entries,
    // 0 and 3 are two hops apart, and lists come out ascending whatever the edge order.
    const LayoutSearch gap(parameter({{3, 1}, {1, 0}}).chip_topology);
    const ChipTopology relaxed = gap.relax_topology(2);
    EXPECT_EQ(relaxed.adjacency, (std::vector<std::vector<int>>{{1, 3}, {0, 3}, {}, {0, 1}}));
    EXPECT_TRUE(relaxed.nodes.empty());
    EXPECT_TRUE(relaxed.distances.empty());
}

TEST(LayoutSearchRelaxed, DistanceTwoEmbedsWhatTheChipCannot)
{
    // A star with four leaves and a triangle: a line has degree 2 and no cycle.
    const std::vector<QGate> star = {CZ(0, 1), CZ(0, 2), CZ(0, 3), CZ(0, 4)};
    const std::vector<QGate> triangle = {CZ(0, 1), CZ(1, 2), CZ(0, 2)};
    for (const auto* gates : {&star, &triangle}) {
        EXPECT_TRUE(relaxed_search(*gates, line_edges(6), 1).empty());
        const Mapping found = relaxed_search(*gates, line_edges(6), 2);
        const size_t qubits = gates == &star ? 5u : 3u;
        ASSERT_EQ(found.size(), qubits);
        expect_relaxed_embedding(found, *gates, line_edges(6), 2);
    }
    // The first embedding in lexicographic order on the relaxed line: the star's
    // centre on 2, its leaves on 0, 1, 3, 4.
    EXPECT_EQ(relaxed_search(star, line_edges(6), 2), (Mapping{{0, 2}, {1, 0}, {2, 1}, {3, 3}, {4, 4}}));
    // A chip that embeds the circuit as it is keeps the exact embedding.
    EXPECT_EQ(relaxed_search({CZ(0, 1), CZ(1, 2)}, line_edges(4), 4), (Mapping{{0, 0}, {1, 1}, {2, 2}}));
}

TEST(LayoutSearchRelaxed, DistancesAreTriedAsPowersOfTwo)
{
    // Four mutually interacting qubits on a line need hop count 3: tried only once
    // the distance allows k = 4, so distances 2 and 3 find nothing.
    const std::vector<QGate> k4 = clique(4);
    EXPECT_TRUE(relaxed_search(k4, line_edges(5), 2).empty());
    EXPECT_TRUE(relaxed_search(k4, line_edges(5), 3).empty());
    const Mapping found = relaxed_search(k4, line_edges(5), 4);
    ASSERT_EQ(found.size(), 4u);
    expect_relaxed_embedding(found, k4, line_edges(5), 3);
    // A huge distance ends the doubling without overflow.
    EXPECT_EQ(relaxed_search(k4, line_edges(5), 2147483647).size(), 4u);
}

TEST(LayoutSearchRelaxed, DistanceBelowOneFindsNothing)
{
    for (int distance : {0, -1, -2147483647 - 1})
        EXPECT_TRUE(relaxed_search({CZ(0, 1)}, line_edges(3), distance).empty()) << distance;
}

} // namespace
