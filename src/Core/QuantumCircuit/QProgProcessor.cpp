// The program walker shared by the simulator and the noise rewrite.
#include "Core/QuantumCircuit/QProgProcessor.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumMachine/SimulatorMessages.h"

namespace Tavrin3 {

namespace {

// The operation as the alternative it must be; a valueless operation or one of
// another kind reports std::bad_variant_access.
template <class Operation>
const Operation& node_as(const QProgNode& node)
{
    const Operation* operation = std::get_if<Operation>(&node);
    if (!operation)
        throw std::bad_variant_access();
    return *operation;
}

// std::visit reports a valueless operation with its own text; the walker's text is
// the standard one.
void require_value(const QProgNode& node)
{
    if (node.valueless_by_exception())
        throw std::bad_variant_access();
}

bool contains(const std::vector<size_t>& list, size_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// The base version always fails with the subclass-must-implement diagnostic, so a walker that can
// meet a Kraus operation in process_node must override it.
void QProgProcessor::process_karus(const QKarus&)
{
    fail_with_diagnostic("QProgProcessor.cpp", 26, "Tavrin3::QProgProcessor::process_karus",
                         simulator_messages::subclass_must_implement);
}

// The base version always fails in the same way; condition_holds, and through it every branch and
// loop, needs an override that reads the classical bits.
std::vector<bool> QProgProcessor::get_cbit_vals(const std::vector<size_t>&)
{
    fail_with_diagnostic("QProgProcessor.cpp", 37, "Tavrin3::QProgProcessor::get_cbit_vals",
                         simulator_messages::subclass_must_implement);
}

// No check by default. check_ahead and process_circuit call it on a list's gates before processing
// them, so an override that throws stops the walk before any of those gates is processed.
void QProgProcessor::check_gate(const QGate&) const
{
}

// Returning false makes check_ahead report any list with a measure as unchecked, so CheckedWalk
// does not mark it and process_circuit checks its circuits' gates as they run.
bool QProgProcessor::measure_cannot_refuse(const QMeasure&) const
{
    return false;
}

// State for a new walk: no dagger, no added controls, and terminal_measure true until the pre-pass
// finds a gate acting after a measure on its qubit.
void QProgProcessor::reset_walker()
{
    dagger = false;
    terminal_measure = true;
    controls.clear();
    measure_qubits.clear();
    measure_cbits.clear();
}

// Gate controls {3,1} with walker controls {1,5} give {1,3,5}: the lists are joined, sorted, and
// duplicates removed.
std::vector<size_t> QProgProcessor::merged_controls(const QGate& gate) const
{
    std::vector<size_t> merged = gate.control_qubits();
    merged.insert(merged.end(), controls.begin(), controls.end());
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    return merged;
}

// ---------------------------------------------------------------- pre-pass

void QProgProcessor::pre_process_operations(const std::vector<QProgNode>& operations)
{
    // Once terminal_measure is false nothing sets it back, so the rest of the list is not looked
    // at.
    for (const auto& node : operations) {
        if (!terminal_measure)
            return;
        pre_process_operation(node);
    }
}

void QProgProcessor::pre_process_operation(const QProgNode& node)
{
    require_value(node);
    std::visit(
        [this](const auto& operation) {
            using Operation = std::decay_t<decltype(operation)>;
            if constexpr (std::is_same_v<Operation, QGate>) {
                check_terminal_gate(operation);
            } else if constexpr (std::is_same_v<Operation, QCircuit>) {
                pre_process_circuit(operation);
            } else if constexpr (std::is_same_v<Operation, QKarus>) {
                // A Kraus operation always fails the pre-pass with the invalid-node diagnostic.
                invalid_node();
            } else if constexpr (std::is_same_v<Operation, QMeasure>) {
                record_measure(operation);
            } else if (operation.kind == QProg::plain_kind) {
                // Branch and loop programs neither clear the flag nor record anything.
                pre_process_operations(operation.expand_operations());
            }
        },
        node);
}

void QProgProcessor::pre_process_circuit(const QCircuit& circuit)
{
    // The circuit's controls and nested circuits are resolved onto its gates.
    for (const QGate& gate : circuit.gates()) {
        if (!terminal_measure)
            return;
        check_terminal_gate(gate);
    }
}

// Clears terminal_measure when a gate acts on a measured qubit, either through its own qubits or
// through the walker's current controls.
void QProgProcessor::check_terminal_gate(const QGate& gate)
{
    // With no measure recorded yet, no gate can follow one.
    if (measure_qubits.empty())
        return;
    for (size_t q : gate.qubits())
        if (contains(measure_qubits, q)) {
            terminal_measure = false;
            return;
        }
    for (size_t q : controls)
        if (contains(measure_qubits, q)) {
            terminal_measure = false;
            return;
        }
}

void QProgProcessor::invalid_node()
{
    fail_with_diagnostic("QProgProcessor.h", 49,
                         "Tavrin3::QProgProcessor::pre_process_operations::<lambda_1>::operator ()",
                         simulator_messages::invalid_node);
}

// Measures are keyed by classical bit. Measuring q0 into c0 and then q2 into c0 leaves
// measure_qubits {2} and measure_cbits {0}, so q0 is no longer tracked.
void QProgProcessor::record_measure(const QMeasure& measure)
{
    const size_t q = measure.qubit();
    const size_t c = measure.cbit();
    const auto it = std::find(measure_cbits.begin(), measure_cbits.end(), c);
    if (it != measure_cbits.end()) {
        measure_qubits[static_cast<size_t>(it - measure_cbits.begin())] = q;
        return;
    }
    measure_qubits.push_back(q);
    measure_cbits.push_back(c);
}

// ---------------------------------------------------------------- checks ahead

// Checks a walk's operations ahead unless an enclosing walk did, and marks the
// walk checked while it runs when every gate it reaches was checked.
class QProgProcessor::CheckedWalk {
public:
    CheckedWalk(QProgProcessor& walker, const std::vector<QProgNode>& operations, bool reverse) : walker_(walker)
    {
        // Only a walk that finds the flag clear checks ahead; nested walks under a marked walk
        // skip their own check. If the check fails, the flag stays clear and nested walks may mark
        // themselves.
        if (!walker_.walk_checked_ && walker_.check_ahead(operations, reverse))
            walker_.walk_checked_ = marked_ = true;
    }
    ~CheckedWalk()
    {
        // Only the object that set the flag clears it, so leaving a nested walk does not unmark
        // the enclosing one. This also happens when the walk throws.
        if (marked_)
            walker_.walk_checked_ = false;
    }
    // A copy could clear the same flag a second time.
    CheckedWalk(const CheckedWalk&) = delete;
    CheckedWalk& operator=(const CheckedWalk&) = delete;

private:
    QProgProcessor& walker_;
    bool marked_ = false;
};

bool QProgProcessor::check_ahead(const std::vector<QProgNode>& operations, bool reverse) const
{
    // The check follows the walk's direction, so the first gate whose check throws is the first
    // one the walk would reach. all_of stops at the first false result.
    if (!reverse)
        return std::all_of(operations.begin(), operations.end(), [this](const auto& n) { return check_ahead(n); });
    return std::all_of(operations.rbegin(), operations.rend(), [this](const auto& n) { return check_ahead(n); });
}

// A plain sub-program runs as its expand_operations list: its circuits as their
// gates, its plain sub-programs dissolved, in order; its own operations give the
// same gates in the same order without that copy.
bool QProgProcessor::check_ahead(const QProgNode& node) const
{
    require_value(node); // the walk would refuse it here
    if (const QGate* gate = std::get_if<QGate>(&node)) {
        check_gate(*gate);
        return true;
    }
    if (const QCircuit* circuit = std::get_if<QCircuit>(&node)) {
        for (const QGate& gate : circuit->gates())
            check_gate(gate);
        return true;
    }
    if (const QMeasure* measure = std::get_if<QMeasure>(&node))
        return measure_cannot_refuse(*measure);
    // A branch or loop sub-program makes the whole list unchecked, so gates inside it are checked
    // as they run.
    if (const QProg* sub = std::get_if<QProg>(&node))
        return sub->kind == QProg::plain_kind && check_ahead(sub->operations, false);
    return false; // a Kraus operation
}

// ---------------------------------------------------------------- the walk

void QProgProcessor::process_node(const QProgNode& node)
{
    require_value(node);
    std::visit(
        [this](const auto& operation) {
            using Operation = std::decay_t<decltype(operation)>;
            if constexpr (std::is_same_v<Operation, QGate>)
                process_gate(operation);
            else if constexpr (std::is_same_v<Operation, QCircuit>)
                process_circuit(operation);
            else if constexpr (std::is_same_v<Operation, QKarus>)
                process_karus(operation);
            else if constexpr (std::is_same_v<Operation, QMeasure>)
                process_measure(operation);
            else
                process_prog(operation);
        },
        node);
}

void QProgProcessor::process_operations(const std::vector<QProgNode>& operations, bool reverse)
{
    // The guard lives for the whole loop, so nested process_circuit calls see the flag while the
    // nodes run.
    const CheckedWalk checked(*this, operations, reverse);
    if (!reverse) {
        for (const auto& node : operations)
            process_node(node);
        return;
    }
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        process_node(*it);
}

void QProgProcessor::process_circuit(const QCircuit& circuit)
{
    // Dagger and the length of the control list are saved here and restored below, so changes made
    // while the circuit's gates run do not reach later operations. resize drops any controls
    // pushed in between.
    const bool saved_dagger = dagger;
    const size_t saved_controls = controls.size();
    // One copy of the resolved gates is used for both the checks and the processing.
    const std::vector<QGate> gates = circuit.gates();
    // Skipped when an enclosing CheckedWalk already checked these gates.
    if (!walk_checked_)
        for (const QGate& gate : gates)
            check_gate(gate);
    for (const QGate& gate : gates)
        process_gate(gate);
    dagger = saved_dagger;
    controls.resize(saved_controls);
}

void QProgProcessor::process_prog(const QProg& prog)
{
    switch (prog.kind) {
    case QProg::branch_kind:
        return process_branch(prog);
    case QProg::qwhile_kind:
        return process_qwhile(prog);
    // Any other kind runs its expand_operations forward, with its own CheckedWalk.
    default:
        process_operations(prog.expand_operations());
    }
}

bool QProgProcessor::condition_holds(const std::vector<size_t>& cbits)
{
    // True when every returned value is true, and also when none is returned.
    const std::vector<bool> values = get_cbit_vals(cbits);
    return std::all_of(values.begin(), values.end(), [](bool v) { return v; });
}

// Condition i selects operations[i]. Only the first condition that holds runs, an unconditional
// entry always matches, and when nothing matches nothing runs. The selected operation must be a
// QProg, or node_as throws.
void QProgProcessor::process_branch(const QProg& prog)
{
    const std::vector<CbitCondition>& conditions = prog.branch_exps();
    for (size_t i = 0; i < conditions.size(); ++i) {
        if (!conditions[i].unconditional && !condition_holds(conditions[i].cbits))
            continue;
        if (i >= prog.operations.size())
            throw std::out_of_range(simulator_messages::invalid_vector_subscript);
        process_prog(node_as<QProg>(prog.operations[i]));
        return;
    }
}

void QProgProcessor::process_qwhile(const QProg& prog)
{
    // The body is operations[0]; an empty loop returns without reading its condition.
    if (prog.operations.empty())
        return;
    static const std::vector<size_t> no_cbits;
    // Without a loop condition the cbit list is empty.
    const std::vector<size_t>& cbits = prog.loop_condition ? prog.loop_condition->cbits : no_cbits;
    size_t runs = 0;
    // With max_loop_times 2: two runs happen, then the third read throws if it still holds and
    // exits normally if it does not.
    while (condition_holds(cbits)) {
        // The condition is read once more after the last allowed run: a loop
        // that ends after exactly max_loop_times runs is not a failure.
        if (runs == max_loop_times)
            throw std::runtime_error(simulator_messages::loop_limit_reached(max_loop_times));
        process_prog(node_as<QProg>(prog.operations[0]));
        ++runs;
    }
}

} // namespace Tavrin3
