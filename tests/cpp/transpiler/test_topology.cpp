// Chip topology tables.
#include <vector>

#include <gtest/gtest.h>

#include "Transpiler/ChipTopology.h"
#include "Transpiler/TranspilationPass.h"
#include "common/circuit_helpers.h"

using namespace Tavrin3;

namespace {

ChipTopology computed(std::vector<std::vector<int>> edges)
{
    ChipTopology t(std::move(edges));
    t.compute_distances();
    t.build_adjacency();
    t.find_largest_component();
    return t;
}

constexpr int inf = ChipTopology::unreachable;

} // namespace

TEST(ChipTopology, TablesOfSmallChips)
{
    struct Case {
        std::vector<std::vector<int>> edges;
        std::vector<std::vector<int>> adjacency;
        std::vector<size_t> largest;
    };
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
        EXPECT_EQ(t.edges, c.edges);
    }
    const auto line = computed({{0, 1}, {1, 2}});
    EXPECT_EQ(line.nodes, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(line.distances[0], (std::vector<int>{0, 1, 2}));

    const auto split = computed({{0, 1}, {3, 4}, {4, 5}});
    EXPECT_EQ(split.distances[0][3], inf);
    EXPECT_EQ(split.distances[2][2], 0);
    EXPECT_EQ(split.distances[2][1], inf);
    EXPECT_EQ(split.distances[3][5], 2);
    EXPECT_EQ(split.start_ticks, 0);

    EXPECT_EQ(computed({{0, 1}, {0, 1}}).distances, (std::vector<std::vector<int>>{{0, 1}, {1, 0}}));
}

TEST(ChipTopology, DistancesMatchBreadthFirstSearchOnARing)
{
    std::vector<std::vector<int>> ring;
    const int n = 9;
    for (int i = 0; i < n; ++i)
        ring.push_back({i, (i + 1) % n});
    const auto t = computed(ring);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            EXPECT_EQ(t.distances[i][j], std::min(std::abs(i - j), n - std::abs(i - j)));
}

TEST(ChipTopology, MalformedEdgesAreRefusedAndNoEdgesMeansEmptyTables)
{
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
    const TranspilationParameter none({}, "default", "default", "default", "default", "default", "default", 2, {});
    EXPECT_TRUE(none.chip_topology.nodes.empty());
    EXPECT_TRUE(none.chip_topology.distances.empty());
    EXPECT_TRUE(none.chip_topology.adjacency.empty());
    EXPECT_TRUE(none.chip_topology.largest_component.empty());
    const TranspilationParameter some({{1, 2}}, "a", "b", "c", "d", "e", "f", 1, {5, 5});
    EXPECT_EQ(some.chip_topology.distances.size(), 3u);
    EXPECT_EQ(some.chip_topology.largest_component, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(some.routing_method, "c");
    EXPECT_EQ(some.basic_gates, (std::vector<int>{5, 5}));
}
