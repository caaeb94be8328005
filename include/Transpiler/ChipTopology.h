// The coupling graph of a chip: which physical qubits share an edge, the hop count
// between any two of them and the largest connected part. Every table is indexed
// directly by qubit number, from 0 to the highest number used in an edge.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace Tavrin3 {

class ChipTopology {
public:
    // Hop count between qubits with no path between them.
    static constexpr int unreachable = 2147483647;

    std::vector<std::vector<int>> adjacency; // neighbours per qubit number, in edge order
    std::set<int> nodes;                     // every number that stands first or second in an edge
    std::vector<std::vector<int>> edges;     // the given edge lists, each whole
    std::vector<std::vector<int>> distances; // hop counts, (m + 1) x (m + 1)
    std::vector<size_t> largest_component;   // in depth-first visiting order
    std::int64_t start_ticks = 0;            // set by the layout search

    ChipTopology() = default;
    // Copies the edges and collects the nodes; the tables stay empty. Every edge must
    // hold at least two numbers, both non-negative, else std::runtime_error (nothing
    // after the second number is read). A highest number whose hop-count tables would
    // not fit in memory is refused with std::bad_alloc (MemoryRefusal).
    explicit ChipTopology(std::vector<std::vector<int>> edge_lists);
    ChipTopology(const ChipTopology&) = default;
    ChipTopology& operator=(const ChipTopology&) = default;
    ~ChipTopology() = default;

    // All-pairs hop counts (a heap-based search from every qubit number).
    void compute_distances();
    // One neighbour list per qubit number; an edge given twice is listed twice.
    void build_adjacency();
    // The first component of the greatest size, in depth-first order over adjacency.
    void find_largest_component();

private:
    // Highest node + 1; 0 without nodes.
    size_t _size() const;
};

} // namespace Tavrin3
