// Chip topology tables.
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/ChipTopology.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/TranspilationPass.h"
#include "common/circuit_helpers.h"

using namespace Tavrin3;

namespace {

// Builds a topology from an edge list and fills every table the tests read: hop counts, neighbour
// lists and the largest connected component.
ChipTopology computed(std::vector<std::vector<int>> edges)
{
    ChipTopology t(std::move(edges));
    t.compute_distances();
    t.build_adjacency();
    t.find_largest_component();
    return t;
}

// The value a hop-count entry holds when two qubits share no path, such as qubits 0 and 3 in the
// split chip below.
constexpr int inf = ChipTopology::unreachable;

} // namespace

TEST(ChipTopology, TablesOfSmallChips)
{
    // Each case lists one neighbour list per qubit number, from 0 up to the highest number in any
    // edge, and the expected largest component in the order given.
    struct Case {
        std::vector<std::vector<int>> edges;
        std::vector<std::vector<int>> adjacency;
        std::vector<size_t> largest;
    };
    // Qubit numbers in no edge still get a row, empty, as 0 to 4 in the {5, 6} chip show. With two
    // components of equal size, {0, 1} and {2, 3}, the expected answer is {0, 1}. An edge of three
    // entries, {0, 1, 9}, is read by its first two only, and a repeated edge repeats the
    // neighbour. In the last chip the component reads 0, 2, 3, 1: the order a search from 0
    // reaches qubits through the neighbour lists, which keep edge order.
    const std::vector<Case> cases{
        {{{0, 1}, {1, 2}}, {{1}, {0, 2}, {1}}, {0, 1, 2}},
        {{{0, 1}, {3, 4}, {4, 5}}, {{1}, {0}, {}, {4}, {3, 5}, {4}}, {3, 4, 5}},
        {{{0, 1}, {2, 3}}, {{1}, {0}, {3}, {2}}, {0, 1}},
        {{{5, 6}}, {{}, {}, {}, {}, {}, {6}, {5}}, {5, 6}},
        {{{0, 1, 9}, {0, 1}}, {{1, 1}, {0, 0}}, {0, 1}},
        {{{2, 0}, {0, 3}, {3, 1}, {0, 1}}, {{2, 3, 1}, {3, 0}, {0}, {0, 1}}, {0, 2, 3, 1}},
    };
    for (const auto& c : cases) {
        const auto t = computed(c.edges);
        EXPECT_EQ(t.adjacency, c.adjacency);
        EXPECT_EQ(t.largest_component, c.largest);
        // Edges are kept exactly as given, the three-entry one included.
        EXPECT_EQ(t.edges, c.edges);
    }
    const auto line = computed({{0, 1}, {1, 2}});
    EXPECT_EQ(line.nodes, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(line.distances[0], (std::vector<int>{0, 1, 2}));

    const auto split = computed({{0, 1}, {3, 4}, {4, 5}});
    // Qubits in different components are at inf, while qubit 2, in no edge, is still at 0 from
    // itself.
    EXPECT_EQ(split.distances[0][3], inf);
    EXPECT_EQ(split.distances[2][2], 0);
    EXPECT_EQ(split.distances[2][1], inf);
    EXPECT_EQ(split.distances[3][5], 2);
    EXPECT_EQ(split.start_ticks, 0);

    // Listing an edge twice leaves its hop count at 1.
    EXPECT_EQ(computed({{0, 1}, {0, 1}}).distances, (std::vector<std::vector<int>>{{0, 1}, {1, 0}}));
}

TEST(ChipTopology, DistancesMatchBreadthFirstSearchOnARing)
{
    std::vector<std::vector<int>> ring;
    const int n = 9;
    // Each qubit i joins i + 1, and qubit 8 joins 0, closing the ring.
    for (int i = 0; i < n; ++i)
        ring.push_back({i, (i + 1) % n});
    const auto t = computed(ring);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(t.distances[i][j], std::min(std::abs(i - j), n - std::abs(i - j)));
}

TEST(ChipTopology, MalformedEdgesAreRefusedAndNoEdgesMeansEmptyTables)
{
    // A one-entry edge is refused, while an edge of three entries is accepted (see the first
    // test).
    circuit_test::expect_error<std::runtime_error>(
        [] {
            ChipTopology t({{0, 1}, {2}});
        },
        "ChipTopology: every edge needs two qubit numbers");
    circuit_test::expect_error<std::runtime_error>(
        [] {
            ChipTopology t({{0, -1}});
        },
        "ChipTopology: qubit numbers of an edge must not be negative");
    // With no edges, every table built through the parameter object stays empty.
    const TranspilationParameter none({}, "default", "default", "default", "default", "default", "default", 2, {});
    EXPECT_TRUE(none.chip_topology.nodes.empty());
    EXPECT_TRUE(none.chip_topology.distances.empty());
    EXPECT_TRUE(none.chip_topology.adjacency.empty());
    EXPECT_TRUE(none.chip_topology.largest_component.empty());
    // Edge {1, 2} gives three hop-count rows, numbers 0 to 2, and the fourth string argument lands
    // in routing_method.
    const TranspilationParameter some({{1, 2}}, "a", "b", "c", "d", "e", "f", 1, {5, 5});
    EXPECT_EQ(some.chip_topology.distances.size(), 3u);
    EXPECT_EQ(some.chip_topology.largest_component, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(some.routing_method, "c");
    EXPECT_EQ(some.basic_gates, (std::vector<int>{5, 5}));
}

// The hop-count tables grow with the square of the highest qubit number: a number
// whose tables no machine here can hold is refused, naming it, before anything is
// allocated (it would otherwise take 8 GB to exabytes and die deep inside).
TEST(ChipTopology, HugeQubitNumbersAreRefusedBeforeAllocating)
{
    QProg prog;
    prog << H(0) << CNOT(0, 1);
    std::vector<TranspilationPass*> passes = default_pass_list();
    const int level = 2;
    // Each number is refused in the same words by the bare constructor, the parameter object and
    // transpile.
    for (int node : {2147483647, 1 << 30, 1000000}) {
        SCOPED_TRACE(node);
        const std::vector<std::vector<int>> edges{{0, 1}, {1, node}};
        const std::string text = "ChipTopology: the hop-count tables up to physical qubit " + std::to_string(node) +
                                 " would not fit in memory";
        EXPECT_EQ(circuit_test::error_text<std::bad_alloc>([&] { ChipTopology t(edges); }), text);
        EXPECT_EQ(circuit_test::error_text<std::bad_alloc>([&] {
                      const TranspilationParameter p(edges, "default", "default", "default", "default", "default",
                                                     "default", 2, {});
                  }),
                  text);
        EXPECT_EQ(circuit_test::error_text<std::bad_alloc>([&] { transpile(passes, prog, edges, {}, &level, {}); }),
                  text);
    }
}

// Hop counts against Floyd-Warshall on a sparse chip with gaps, repeated edges and
// several components.
TEST(ChipTopology, DistancesMatchFloydWarshallOnASparseChip)
{
    // The fixed seed keeps the random chip, and so any failure, the same from run to run.
    std::mt19937_64 rng(7);
    const int n = 40;
    std::vector<std::vector<int>> edges;
    for (int k = 0; k < 45; ++k) {
        const int u = static_cast<int>(rng() % n), v = static_cast<int>(rng() % n);
        // Draws with u equal to v or with a number of the form 7k + 3 are dropped, so the chip has
        // fewer than 45 edges and some isolated qubits.
        if (u != v && u % 7 != 3 && v % 7 != 3) // numbers 3, 10, ... in no edge
            edges.push_back({u, v});
    }
    // Makes 39 the highest qubit number, so the tables span all 40 numbers.
    edges.push_back({0, n - 1});
    const auto t = computed(edges);
    // Reference table: 0 on the diagonal, 1 for each edge and inf elsewhere, then relaxed through
    // every qubit k. Pairs in different components are expected to stay at inf.
    std::vector<std::vector<long>> d(n, std::vector<long>(n, inf));
    for (int i = 0; i < n; ++i)
        d[i][i] = 0;
    for (const auto& e : edges)
        d[e[0]][e[1]] = d[e[1]][e[0]] = 1;
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                d[i][j] = std::min(d[i][j], d[i][k] + d[k][j]);
    // Stops before indexing if the table is the wrong size.
    ASSERT_EQ(t.distances.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(t.distances[i][j], d[i][j]) << i << " " << j;
}
