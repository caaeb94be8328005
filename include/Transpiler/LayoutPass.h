// The layout pass: looks for a placement of the circuit's logical qubits on the
// chip in which every two qubits joined by a two-qubit gate sit on neighbouring
// physical qubits (an embedding of the interaction graph into the coupling graph).
// When one is found it becomes the graph's mapping with the layout flag set, and
// routing only renames the gates' qubits.
//
// The search is a depth-first backtracking search over the logical qubits in index
// order, taking the first embedding in lexicographic order of the physical qubits,
// within a budget of 2 ms; a search that runs out of time finds nothing. A search
// allowed a larger relaxation distance than 1 may, when the chip itself admits no
// embedding, embed into the chip with every two qubits at most k apart joined
// (k = 2, 4, 8, ... up to that distance); the layout pass never allows it.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/ChipTopology.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspilationPass.h"

namespace Tavrin3 {

class LayoutPass : public TranspilationPass {
public:
    LayoutPass(std::string pass_name, int pass_value);
    // The circuit's gates in a new graph (no edges); no layout is made.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    // With a topology and no mapping yet: searches, and stores a layout found.
    void run(DAGQCircuit& dag, const TranspilationParameter& param) override;
};

// A clock in ticks of 100 ns.
using LayoutClock = std::function<std::int64_t()>;
// A steady clock read in ticks of 100 ns.
std::int64_t layout_clock_ticks();
// The search budget: 2 ms.
constexpr std::int64_t layout_budget_ticks = 20000;

// Per logical qubit 0 .. n-1, the qubits it shares a two-qubit gate with, ascending.
using InteractionGraph = std::vector<std::set<int>>;

class LayoutSearch {
public:
    ChipTopology topology; // a copy; the search writes its start time into it
    LayoutClock clock;
    // The largest hop count a relaxed attempt may treat as an edge; 1 searches the
    // chip alone, below 1 finds nothing.
    int max_relax_distance;

    explicit LayoutSearch(ChipTopology chip_topology, LayoutClock search_clock = layout_clock_ticks,
                          int relax_distance = 1);

    // Logical -> physical for every logical qubit 0 .. n-1 (n = highest qubit + 1),
    // or empty when no embedding was found in time.
    std::unordered_map<int, int> run(DAGQCircuit& dag);

    // The first embedding of the graph into the topology, with its found flag.
    std::pair<std::unordered_map<int, int>, bool> find_initial_mapping(ChipTopology& chip,
                                                                       const InteractionGraph& graph) const;

    // A topology whose only filled table is the adjacency: one list per node number
    // 0 .. highest node, joining every two qubits at most k hops apart (lower
    // number first, partners ascending).
    ChipTopology relax_topology(int k) const;

private:
    struct SearchState {
        std::vector<int> assignment; // physical qubit per logical qubit, -1 unplaced
        std::vector<char> used;      // per physical qubit
    };
    bool extend_mapping(const ChipTopology& chip, const InteractionGraph& graph, SearchState& state,
                        size_t depth) const;
};

} // namespace Tavrin3
