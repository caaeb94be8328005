// The routing pass: skip, rename after a layout, one SWAP-insertion run from a
// given mapping, or two routing trials on two threads.
#include "Transpiler/RoutingPass.h"

#include <exception>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "Core/QuantumCircuit/GateType.h"
#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

namespace {

constexpr int trial_count = 2;

// Everything the SWAP-insertion runs read, prepared once per call and shared
// read-only by the trials.
struct RoutingInputs {
    // Gates in graph order; entry i of each forward per-gate vector below refers to gates[i].
    std::vector<QGate> gates;
    // The same gates back to front for the backward run; reversed_gate_qubits and
    // reversed_qubit_gate_lists index this order.
    std::vector<QGate> reversed;
    std::vector<size_t> used_qubits; // ascending
    std::vector<size_t> free_labels; // node numbers that are neither used qubits nor mapping keys
    std::vector<std::vector<size_t>> gate_qubits;
    std::vector<std::vector<size_t>> reversed_gate_qubits;
    // Per qubit, the (gate index, partner qubit) pairs of its two-qubit gates, built by
    // build_qubit_gate_lists.
    QubitGateLists qubit_gate_lists;
    QubitGateLists reversed_qubit_gate_lists;
    // Indices into gates of the gates with one routed qubit.
    std::set<size_t> single_gates;
};

// The qubits insert_swaps sees of one gate: its two qubits (controls first), its one
// target, or nothing for a BARRIER, which routing drops.
std::vector<size_t> routed_qubits(const QGate& gate)
{
    if (gate.gate_type() == GateType::BARRIER)
        return {};
    std::vector<size_t> qubits = gate.qubits();
    if (qubits.size() == 2 && qubits[0] == qubits[1]) {
        throw std::runtime_error(TranspilerMessages::routing_repeated_qubit(qubits[0]));
    }
    // Any other gate, with no qubits or with three or more, is rejected here.
    if (qubits.size() != 1 && qubits.size() != 2)
        throw std::runtime_error(TranspilerMessages::routing_gate_size);
    return qubits;
}

// Checks the circuit against the topology and prepares the inputs; throws before
// anything of the graph is changed.
RoutingInputs prepare_inputs(const DAGQCircuit& dag, const ChipTopology& topology,
                             const std::unordered_map<int, int>& mapping)
{
    RoutingInputs in;
    // Every qubit of every gate counts as used, BARRIER qubits included.
    in.gates = dag.gates();
    std::set<size_t> used;
    for (const QGate& gate : in.gates) {
        for (size_t q : gate.qubits())
            used.insert(q);
    }
    // More used qubits than nodes in the largest component cannot be placed, so the call throws
    // before any trial starts.
    if (used.size() > topology.largest_component.size()) {
        throw std::runtime_error(
            TranspilerMessages::routing_out_of_range(used.size(), topology.largest_component.size()));
    }
    in.used_qubits.assign(used.begin(), used.end());
    for (int node : topology.nodes) {
        const auto label = static_cast<size_t>(node);
        // A node is free when no used qubit has its number and the mapping has no such key.
        if (!used.count(label) && !mapping.count(node))
            in.free_labels.push_back(label);
    }
    in.reversed.assign(in.gates.rbegin(), in.gates.rend());

    const size_t n = in.gates.size();
    in.gate_qubits.resize(n);
    in.reversed_gate_qubits.resize(n);
    std::vector<TwoQubitRecord> records, reversed_records;
    // Each record carries its position in its own order, forward or reversed, so each list set
    // indexes its own gate vector.
    for (size_t i = 0; i < n; ++i) {
        in.gate_qubits[i] = routed_qubits(in.gates[i]);
        if (in.gate_qubits[i].size() == 2)
            records.push_back({in.gate_qubits[i][0], in.gate_qubits[i][1], i});
        if (in.gate_qubits[i].size() == 1)
            in.single_gates.insert(i);
        in.reversed_gate_qubits[i] = routed_qubits(in.reversed[i]);
        const auto& rq = in.reversed_gate_qubits[i];
        if (rq.size() == 2)
            reversed_records.push_back({rq[0], rq[1], i});
    }
    in.qubit_gate_lists = RoutingPass::build_qubit_gate_lists(records);
    in.reversed_qubit_gate_lists = RoutingPass::build_qubit_gate_lists(reversed_records);
    return in;
}

// Trial 0 places the used qubits ascending on the largest component, trial 1
// descending.
std::unordered_map<int, int> trial_start(const RoutingInputs& in, const ChipTopology& topology, int trial)
{
    std::unordered_map<int, int> mapping;
    const size_t k = in.used_qubits.size();
    // prepare_inputs ensures the component has at least k nodes. Example: used qubits {0, 3, 5} on
    // a largest component [7, 2, 4] start trial 0 as {0:7, 3:2, 5:4} and trial 1 as {5:7, 3:2,
    // 0:4}.
    for (size_t i = 0; i < k; ++i) {
        const size_t logical = trial == 0 ? in.used_qubits[i] : in.used_qubits[k - 1 - i];
        mapping[static_cast<int>(logical)] = static_cast<int>(topology.largest_component[i]);
    }
    return mapping;
}

// Shared state of the two trials of one call.
struct TrialControl {
    // One stop flag per trial, handed to insert_swaps; claim sets it for every trial but the
    // winner.
    std::atomic<bool> stop[trial_count] = {false, false};
    std::atomic<bool> finished{false};
    std::promise<std::pair<DAGQCircuit, int>> promise;

    // The first trial to get here publishes and stops the others.
    bool claim(int trial)
    {
        // exchange makes the claim atomic, so exactly one trial sets the promise; a second
        // set_value or set_exception on it would throw.
        if (finished.exchange(true))
            return false;
        for (int other = 0; other < trial_count; ++other) {
            if (other != trial)
                stop[other].store(true);
        }
        return true;
    }
};

// One forward-backward cycle refines the starting layout, then the final pass
// routes. Returns false when another trial finished first.
bool run_trial(const RoutingInputs& in, const ChipTopology& topology, const std::string& method,
               std::unordered_map<int, int>& mapping, const std::atomic<bool>& stop, const std::atomic<bool>& finished,
               DAGQCircuit& routed)
{
    // finished is checked between runs so a trial abandons its work once another has won.
    if (finished.load())
        return false;
    // All three runs share the mapping object; the first two pass true as the last argument, and
    // only the third run's graph is kept.
    RoutingPass::insert_swaps(in.gates, in.gate_qubits, in.used_qubits, in.free_labels, in.qubit_gate_lists,
                              in.single_gates, topology, mapping, stop, method, true);
    if (finished.load())
        return false;
    RoutingPass::insert_swaps(in.reversed, in.reversed_gate_qubits, in.used_qubits, in.free_labels,
                              in.reversed_qubit_gate_lists, in.single_gates, topology, mapping, stop, method, true);
    if (finished.load())
        return false;
    routed = RoutingPass::insert_swaps(in.gates, in.gate_qubits, in.used_qubits, in.free_labels, in.qubit_gate_lists,
                                       in.single_gates, topology, mapping, stop, method, false);
    return true;
}

void routing_trial(const RoutingInputs& in, const ChipTopology& topology, const std::string& method,
                   std::unordered_map<int, int>& mapping, TrialControl& control, int trial)
{
    try {
        DAGQCircuit routed;
        if (!run_trial(in, topology, method, mapping, control.stop[trial], control.finished, routed))
            return;
        // A trial that loses the claim leaves the promise alone; its result is discarded.
        if (control.claim(trial))
            control.promise.set_value({DAGQCircuit(routed), trial});
    } catch (...) {
        // A failure is the call's result unless another trial has already won.
        if (control.claim(trial))
            control.promise.set_exception(std::current_exception());
    }
}

} // namespace

RoutingPass::RoutingPass(std::string pass_name, int pass_value) : TranspilationPass(std::move(pass_name), pass_value)
{
}

DAGQCircuit RoutingPass::operate(const QCircuit&, const TranspilationParameter&)
{
    throw std::runtime_error(TranspilerMessages::routing_operate);
}

QubitGateLists RoutingPass::build_qubit_gate_lists(const std::vector<TwoQubitRecord>& records)
{
    QubitGateLists lists;
    for (const auto& [q0, q1, index] : records) {
        // Lists grow to one past the highest qubit seen; each record is appended to both of its
        // qubits' lists, in record order.
        if (q0 >= lists.size())
            lists.resize(q0 + 1);
        if (q1 >= lists.size())
            lists.resize(q1 + 1);
        lists[q0].emplace_back(static_cast<int>(index), static_cast<int>(q1));
        lists[q1].emplace_back(static_cast<int>(index), static_cast<int>(q0));
    }
    return lists;
}

void RoutingPass::run(DAGQCircuit& dag, const TranspilationParameter& param)
{
    const ChipTopology& topology = param.chip_topology;
    if (topology.nodes.empty())
        return;
    std::unordered_map<int, int> mapping = dag.mapping;

    // After a layout pass the gates are only renamed to physical qubits; no SWAP is inserted.
    if (dag.layout_flag && !mapping.empty()) {
        // renaming is indexed by logical qubit, -1 for numbers without an entry, and grows when a
        // key reaches past its size; {0:4, 3:1} gives [4, -1, -1, 1].
        std::vector<int> renaming(mapping.size(), -1);
        for (const auto& [logical, physical] : mapping) {
            const auto key = static_cast<size_t>(logical);
            if (key >= renaming.size())
                renaming.resize(key + 1, -1);
            renaming[key] = physical;
        }
        DAGQCircuit renamed;
        for (const QGate& gate : dag.gates())
            renamed.append_vertex(remap_gate(gate, renaming));
        dag = std::move(renamed);
        dag.set_mapping(mapping);
        return;
    }

    const RoutingInputs in = prepare_inputs(dag, topology, mapping);
    // A mapping given without the layout flag is routed once from that mapping, with a stop flag
    // that never fires.
    if (!mapping.empty()) {
        const std::atomic<bool> never_stop{false};
        DAGQCircuit routed = insert_swaps(in.gates, in.gate_qubits, in.used_qubits, in.free_labels, in.qubit_gate_lists,
                                          in.single_gates, topology, mapping, never_stop, param.routing_method, false);
        dag = std::move(routed);
        dag.set_mapping(mapping);
        return;
    }

    TrialControl control;
    std::future<std::pair<DAGQCircuit, int>> future = control.promise.get_future();
    // Each trial owns its mapping slot; the winner's slot is recorded after the joins.
    std::unordered_map<int, int> mappings[trial_count] = {trial_start(in, topology, 0), trial_start(in, topology, 1)};
    std::vector<std::thread> threads;
    for (int trial = 0; trial < trial_count; ++trial) {
        // trial is captured by value so each body sees its own index; everything captured by
        // reference lives until the joins below.
        const auto body = [&, trial] {
            routing_trial(in, topology, param.routing_method, mappings[trial], control, trial);
        };
        try {
            threads.emplace_back(body);
        } catch (const std::system_error&) {
            // A trial run here finishes or loses before the loop goes on, so if it is trial 0 the
            // later trial finds finished set and returns at once.
            body(); // no thread to spare: this trial runs here
        }
    }
    // Each trial either claims the promise or stops because another already did, so get below
    // never waits forever; joining first keeps in, mappings and control alive while threads use
    // them.
    for (auto& thread : threads)
        thread.join();

    auto [routed, winner] = future.get(); // rethrows a failed winner's exception
    dag = std::move(routed);
    dag.set_mapping(mappings[winner]);
}

DAGQCircuit RoutingPass::route_trial(const DAGQCircuit& dag, const TranspilationParameter& param, int trial,
                                     std::unordered_map<int, int>& final_mapping)
{
    const ChipTopology& topology = param.chip_topology;
    const RoutingInputs in = prepare_inputs(dag, topology, {});
    // A single trial with no rival: never serves as both stop and finished flag, so no run is
    // skipped, and final_mapping holds the trial's mapping afterwards.
    final_mapping = trial_start(in, topology, trial);
    const std::atomic<bool> never{false};
    DAGQCircuit routed;
    run_trial(in, topology, param.routing_method, final_mapping, never, never, routed);
    return routed;
}

} // namespace Tavrin3
