// Routing: makes every two-qubit gate of the gate graph act on two neighbouring
// physical qubits of the chip topology.
//
// RoutingPass::run works in one of four ways:
//   1. skipped when the parameter block has no chip topology;
//   2. rename only, after the layout pass found an embedding (layout flag set):
//      every gate is remapped onto its physical qubits, no SWAP is inserted;
//   3. one SWAP-insertion run on the calling thread from a given mapping;
//   4. without a mapping, two routing trials on two threads from two starting
//      layouts, each refined by a forward and a backward layout pass; the first
//      trial to finish wins and the other is stopped.
// After routing the graph's mapping is the layout at the end of the circuit:
// every physical qubit carries one label, circuit qubits and free labels (numbers
// that are neither circuit qubits nor mapping keys) alike.
//
// insert_swaps walks the front layer of two-qubit gates, executes the gates whose
// qubits are neighbours and otherwise applies the best-scoring SWAP (basic,
// "lookahead" or "decay" heuristic); when SWAPs bring no progress for as many
// steps as there are circuit qubits, the front gates are joined along shortest
// paths instead.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/ChipTopology.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspilationPass.h"

namespace Tavrin3 {

// Per logical qubit its two-qubit gates in circuit order: (gate index, partner qubit).
using QubitGateLists = std::vector<std::list<std::pair<int, int>>>;
// {first qubit, second qubit, gate index} of one two-qubit gate.
using TwoQubitRecord = std::array<size_t, 3>;

namespace SwapInsertion {
// Weight change per SWAP of the two swapped qubits' decay values.
constexpr double decay_step = 0.001;
// The decay values are reset after this many SWAPs (counted from the last reset).
constexpr size_t decay_reset_interval = 5;
// The extended set stops growing once a sweep has brought it to this many entries.
constexpr int extended_set_size = 20;
// Weight of the extended set against the front layer.
constexpr double extended_set_weight = 0.1;
// Score of a candidate before it is scored.
constexpr double unscored = 2147483647.0;

// Per physical qubit weights of the SWAP scores of one insert_swaps call, all 1.0 at
// the start. The two qubits of a SWAP are raised by decay_step ("decay" and
// "lookahead") or lowered by it (the basic score), except that the SWAP after
// decay_reset_interval counted SWAPs puts every weight back to 1.0 instead.
class DecayWeights {
public:
    DecayWeights(size_t slots, const std::string& routing_method);
    // The larger weight of the two qubits: the factor of a "decay" or basic score.
    double weight(int x, int y) const;
    // Counts SWAP(x, y) and resets or steps the weights as above.
    void record_swap(int x, int y);
    // Every weight back to 1.0 and the count restarted (after a stall).
    void reset();
    const std::vector<double>& values() const { return values_; }

private:
    std::vector<double> values_;
    double step_;
    size_t swaps_since_reset_ = 0;
};
} // namespace SwapInsertion

class RoutingPass : public TranspilationPass {
public:
    // Written by transpile before every pipeline run (true without a topology).
    // Routing decides from its own parameter block, so concurrent calls with and
    // without a topology cannot change each other's routing through this flag.
    std::atomic<bool> skip_routing{false};

    RoutingPass(std::string pass_name, int pass_value);
    // Always throws std::runtime_error: this pass works on graphs only.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    // Routes the graph in place (see above). Refusals leave the graph unchanged.
    void run(DAGQCircuit& dag, const TranspilationParameter& param) override;

    // One routing trial on its own, on the calling thread: trial 0 starts from the
    // used qubits ascending on the largest component, trial 1 from them descending.
    // The graph must carry no mapping; `final_mapping` receives the trial's final
    // layout. Used to check the threaded result.
    static DAGQCircuit route_trial(const DAGQCircuit& dag, const TranspilationParameter& param, int trial,
                                   std::unordered_map<int, int>& final_mapping);

    static QubitGateLists build_qubit_gate_lists(const std::vector<TwoQubitRecord>& records);

    // Routes `gates` from `mapping` (logical -> physical; empty: the used qubits on a
    // shuffled largest component). Returns the routed graph (no edges) in output
    // mode, an empty graph in layout-only mode; `mapping` receives the final layout.
    // A raised stop flag ends the call within one step with a partial graph.
    static DAGQCircuit insert_swaps(const std::vector<QGate>& gates,
                                    const std::vector<std::vector<size_t>>& gate_qubits,
                                    const std::vector<size_t>& used_qubits, const std::vector<size_t>& free_labels,
                                    QubitGateLists qubit_gate_lists, std::set<size_t> single_gates,
                                    const ChipTopology& topology, std::unordered_map<int, int>& mapping,
                                    const std::atomic<bool>& stop, const std::string& routing_method, bool layout_only);
};

// Per gate index, the one-qubit gates to emit just before it (those since the
// previous two-qubit gate on each of its qubits). Trailing ones appear nowhere.
std::vector<std::vector<size_t>> group_single_gates(const std::vector<std::vector<size_t>>& gate_qubits);

// Walks the gate lists of the logical qubits whose physical qubit has a front
// partner, sweep by sweep, until at least extended_set_size entries are taken;
// records each pair in `extended_partners`. Returns (half the distance sum, count).
std::pair<int, int> extended_set_cost(const QubitGateLists& qubit_gate_lists, const std::vector<int>& layout,
                                      const std::vector<int>& partners, const std::vector<std::vector<int>>& distances,
                                      std::vector<std::vector<int>>& extended_partners);

// Score of SWAP(x, y): front-layer change per front gate plus extended_set_weight
// times the extended-set change per entry.
double lookahead_score(int x, int y, size_t front_size, int extended_count, int front_sum, int extended_cost,
                       const std::vector<std::vector<int>>& distances, const std::vector<int>& partners,
                       const std::vector<std::vector<int>>& extended_partners);

// The nodes of a shortest path from s to t (both included) over the unit edges of
// the distance matrix; empty when t cannot be reached.
std::vector<int> shortest_path(const std::vector<std::vector<int>>& distances, int s, int t);

// SWAP on {first, second}.
QGate make_swap_gate(int first, int second);

// The gate with every qubit q below renaming.size() replaced by renaming[q].
QGate remap_gate(const QGate& gate, const std::vector<int>& renaming);

void reset_decay(std::vector<double>& decay);

} // namespace Tavrin3
