// The layout pass and its initial-mapping search.
#include "Transpiler/LayoutPass.h"

#include <algorithm>
#include <chrono>
#include <tuple>

namespace Tavrin3 {

namespace {

// The interaction graph of the circuit's two-qubit gates over qubits 0 .. n-1.
InteractionGraph interaction_graph(const std::vector<QGate>& two_qubit_gates, size_t n)
{
    // One set of partner qubits per logical qubit 0 .. n-1; the sets collapse repeated gates on
    // the same pair, so three CNOTs between 0 and 1 still give one edge each way.
    InteractionGraph graph(n);
    for (const QGate& gate : two_qubit_gates) {
        const std::vector<size_t> qubits = gate.qubits();
        // Only the first two qubits of each gate are read; a gate naming the same qubit twice
        // would add a self-edge, so it is skipped.
        const int q0 = static_cast<int>(qubits[0]), q1 = static_cast<int>(qubits[1]);
        if (q0 == q1)
            continue;
        graph[qubits[0]].insert(q1);
        graph[qubits[1]].insert(q0);
    }
    return graph;
}

} // namespace

// Steady-clock time in units of 100 ns (ten million per second); the epoch is unspecified, so only
// the difference of two readings, as taken in extend_mapping, means anything.
std::int64_t layout_clock_ticks()
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

LayoutPass::LayoutPass(std::string pass_name, int pass_value) : TranspilationPass(std::move(pass_name), pass_value)
{
}

DAGQCircuit LayoutPass::operate(const QCircuit& circuit, const TranspilationParameter&)
{
    DAGQCircuit dag;
    dag.from_circuit(circuit, false);
    return dag;
}

void LayoutPass::run(DAGQCircuit& dag, const TranspilationParameter& param)
{
    // A mapping already on the graph is kept, and with no chip nodes there is nothing to place
    // qubits on.
    if (!dag.mapping.empty())
        return;
    if (param.chip_topology.nodes.empty())
        return;
    LayoutSearch search(param.chip_topology);
    std::unordered_map<int, int> result = search.run(dag);
    // layout_flag is raised only when a mapping was found, but set_mapping is called either way,
    // with an empty map when the search failed.
    if (!result.empty())
        dag.layout_flag = true;
    dag.set_mapping(result);
}

LayoutSearch::LayoutSearch(ChipTopology chip_topology, LayoutClock search_clock, int relax_distance)
    : topology(std::move(chip_topology)), clock(std::move(search_clock)), max_relax_distance(relax_distance)
{
}

std::unordered_map<int, int> LayoutSearch::run(DAGQCircuit& dag)
{
    if (max_relax_distance < 1)
        return {};
    const std::vector<QGate> two_qubit_gates = dag.circuit().gates(true);
    if (two_qubit_gates.empty())
        return {};
    // n is one past the highest qubit of any vertex, single-qubit gates included, so the
    // interaction graph has an entry for every qubit index the circuit touches.
    size_t n = 0;
    for (const DAGVertex& vertex : dag.vertices) {
        for (size_t q : vertex.gate.qubits())
            n = std::max(n, q + 1);
    }
    const InteractionGraph graph = interaction_graph(two_qubit_gates, n);
    auto [mapping, found] = find_initial_mapping(topology, graph);
    // Relaxed attempts, the hop count doubling each time; the first success ends them.
    for (long long k = 2; !found && k <= max_relax_distance; k *= 2) {
        ChipTopology relaxed = relax_topology(static_cast<int>(k));
        std::tie(mapping, found) = find_initial_mapping(relaxed, graph);
    }
    return found ? mapping : std::unordered_map<int, int>{};
}

ChipTopology LayoutSearch::relax_topology(int k) const
{
    ChipTopology relaxed;
    // One adjacency slot per node number up to the last entry of nodes, so node numbers index it
    // directly even when some numbers are absent.
    const size_t size = topology.nodes.empty() ? 0 : static_cast<size_t>(*topology.nodes.rbegin()) + 1;
    relaxed.adjacency.assign(size, {});
    const size_t rows = std::min(size, topology.distances.size());
    for (size_t i = 0; i < rows; ++i) {
        const std::vector<int>& row = topology.distances[i];
        // Only pairs j > i of the distance table are read and each is linked both ways, so each
        // pair within k hops appears once in each node's list; with k = 2, nodes 2 hops apart
        // become neighbours and nodes 3 hops apart do not.
        for (size_t j = i + 1; j < row.size() && j < size; ++j) {
            if (row[j] > k)
                continue;
            relaxed.adjacency[i].push_back(static_cast<int>(j));
            relaxed.adjacency[j].push_back(static_cast<int>(i));
        }
    }
    return relaxed;
}

std::pair<std::unordered_map<int, int>, bool> LayoutSearch::find_initial_mapping(ChipTopology& chip,
                                                                                 const InteractionGraph& graph) const
{
    SearchState state;
    // assignment is indexed by logical qubit with -1 for unplaced; used is indexed by chip node.
    state.assignment.assign(graph.size(), -1);
    state.used.assign(chip.adjacency.size(), 0);
    // The budget restarts here, which is why chip is non-const: every relaxed topology gets the
    // full layout_budget_ticks.
    chip.start_ticks = clock();
    if (!extend_mapping(chip, graph, state, 0))
        return {{}, false};
    std::unordered_map<int, int> mapping;
    for (size_t i = 0; i < state.assignment.size(); ++i)
        mapping[static_cast<int>(i)] = state.assignment[i];
    return {mapping, true};
}

bool LayoutSearch::extend_mapping(const ChipTopology& chip, const InteractionGraph& graph, SearchState& state,
                                  size_t depth) const
{
    // Once the budget is spent every call returns false at once, so the remaining loop iterations
    // unwind quickly and the attempt reports failure.
    if (clock() - chip.start_ticks >= layout_budget_ticks)
        return false;
    // Each level places exactly one qubit, so depth equal to the graph size means every logical
    // qubit has a node.
    if (depth == graph.size())
        return true;
    // The lowest-numbered unplaced qubit goes next; one exists because depth is still below the
    // graph size.
    const auto unplaced = std::find(state.assignment.begin(), state.assignment.end(), -1);
    const auto b = static_cast<size_t>(unplaced - state.assignment.begin());
    const std::set<int>& partners = graph[b];
    if (partners.empty())
        return false; // a qubit without a partner is never placed

    for (size_t c = 0; c < chip.adjacency.size(); ++c) {
        const std::vector<int>& neighbours = chip.adjacency[c];
        // A node with fewer neighbours than b has partners cannot host b, since every partner
        // needs its own adjacent node.
        if (state.used[c] || partners.size() > neighbours.size())
            continue;
        // Only partners already placed are checked; unplaced ones are checked on their own turn.
        // Example: interactions 0-1 and 1-2 on a line chip 0-1-2 place 0 on node 0, 1 on node 1
        // next to it, and 2 on node 2, giving {0:0, 1:1, 2:2}.
        const bool fits = std::all_of(partners.begin(), partners.end(), [&](int u) {
            const int placed = state.assignment[static_cast<size_t>(u)];
            return placed == -1 || std::find(neighbours.begin(), neighbours.end(), placed) != neighbours.end();
        });
        if (!fits)
            continue;
        state.assignment[b] = static_cast<int>(c);
        state.used[c] = 1;
        if (extend_mapping(chip, graph, state, depth + 1))
            return true;
        // The placement is undone before the next node is tried, so used and assignment match the
        // current depth again.
        state.used[c] = 0;
        state.assignment[b] = -1;
    }
    return false;
}

} // namespace Tavrin3
