#include "Core/QuantumCircuit/QProg.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"

namespace Tavrin3 {

// ---------------------------------------------------------------- QMeasure

QMeasure::QMeasure(size_t qubit, const size_t& cbit) : QOperation(), measured_qubit(qubit), cbit_index(cbit)
{
    kind = 1;
}

QMeasure& QMeasure::operator=(const QMeasure& other)
{
    QOperation::operator=(other);
    measured_qubit = other.measured_qubit;
    cbit_index = other.cbit_index;
    if (this != &other) {
        readout_table = other.readout_table;
    }
    return *this;
}

void QMeasure::set_readout_probabilities(const std::vector<std::vector<double>>& table)
{
    if (&table != &readout_table) {
        readout_table = table;
    }
}

// ---------------------------------------------------------------- QProg

namespace {

// An operation left without a value reports std::bad_variant_access with the
// standard text.
void require_value(const QProgNode& node)
{
    if (node.valueless_by_exception()) {
        throw std::bad_variant_access();
    }
}

void append_circuit_gates(const QCircuit& circuit, std::vector<QProgNode>& out)
{
    for (auto& gate : circuit.gates(false)) {
        out.emplace_back(std::in_place_type<QGate>, std::move(gate));
    }
}

// Circuits become their gates and plain sub-programs dissolve, at every depth.
// A branch or loop sub-program is kept as it is, or with flatten_control_flow
// replaced by its flatten().
void dissolve_operations(const std::vector<QProgNode>& operations, bool flatten_control_flow,
                         std::vector<QProgNode>& out)
{
    for (const auto& node : operations) {
        require_value(node);
        if (const QCircuit* circuit = std::get_if<QCircuit>(&node)) {
            append_circuit_gates(*circuit, out);
        } else if (const QProg* sub = std::get_if<QProg>(&node)) {
            if (sub->kind == QProg::plain_kind) {
                dissolve_operations(sub->operations, flatten_control_flow, out);
            } else if (flatten_control_flow) {
                out.emplace_back(std::in_place_type<QProg>, sub->flatten());
            } else {
                out.push_back(node);
            }
        } else {
            out.push_back(node);
        }
    }
}

void collect_gates(const std::vector<QProgNode>& operations, bool two_qubit_only, std::vector<QGate>& out)
{
    for (const auto& node : operations) {
        require_value(node);
        if (const QGate* gate = std::get_if<QGate>(&node)) {
            if (!two_qubit_only || gate->qubits_num() == 2) {
                out.push_back(*gate);
            }
        } else if (const QCircuit* circuit = std::get_if<QCircuit>(&node)) {
            auto inner = circuit->gates(two_qubit_only);
            out.insert(out.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
        } else if (const QProg* sub = std::get_if<QProg>(&node)) {
            collect_gates(sub->operations, two_qubit_only, out);
        }
    }
}

} // namespace

QProg::QProg()
    : qubit_register(0, std::string(), {}), operations(), name(make_unique_name("QProg")), kind(plain_kind),
      branch_data(), loop_condition(), shot_by_shot(false)
{
    operations.reserve(2000);
}

QProg::QProg(const QCircuit& circuit)
    : qubit_register(0, std::string(), {}), operations(), name(make_unique_name("QProg")), kind(plain_kind),
      branch_data(), loop_condition(), shot_by_shot(false)
{
    *this << circuit;
}

QProg::QProg(const QProg&) = default;
QProg::QProg(QProg&&) noexcept = default;
QProg& QProg::operator=(const QProg&) = default;
QProg& QProg::operator=(QProg&&) noexcept = default;
QProg::~QProg() = default;

template <class Operation>
QProg& QProg::_append(Operation&& operation)
{
    // A list that doubles by 4 MiB or more is checked where it reallocates (the new
    // list beside the old) and grown as it would grow by itself.
    if (operations.size() == operations.capacity()) {
        const double growth = list_growth_bytes(sizeof(QProgNode), operations.size());
        if (growth > 0.0) {
            check_items_growth(static_cast<double>(operations.size() + 1), growth);
            operations.reserve(2 * operations.size());
        }
    }
    operations.emplace_back(std::in_place_type<std::decay_t<Operation>>, std::forward<Operation>(operation));
    qubit_register.qubits_cached = false;
    return *this;
}

QProg& QProg::operator<<(const QGate& gate)
{
    return _append(gate);
}

QProg& QProg::operator<<(QGate&& gate)
{
    return _append(std::move(gate));
}

QProg& QProg::operator<<(const QCircuit& circuit)
{
    return _append(circuit);
}

QProg& QProg::operator<<(const QKarus& karus)
{
    return _append(karus);
}

QProg& QProg::operator<<(const QMeasure& measure)
{
    return _append(measure);
}

QProg& QProg::append_subprogram(const QProg& program)
{
    // The copy is appended first: when it cannot be made, the flag stays as it was.
    const bool shot_by_shot_after = shot_by_shot || program.shot_by_shot;
    _append(program);
    shot_by_shot = shot_by_shot_after;
    return *this;
}

std::vector<CbitCondition>& QProg::branch_exps()
{
    if (!branch_data) {
        throw std::runtime_error(circuit_messages::not_branch_program);
    }
    return branch_data->branch_exps;
}

const std::vector<CbitCondition>& QProg::branch_exps() const
{
    if (!branch_data) {
        throw std::runtime_error(circuit_messages::not_branch_program);
    }
    return branch_data->branch_exps;
}

std::vector<QProgNode> QProg::expand_operations() const
{
    if (kind != plain_kind) {
        return operations;
    }
    std::vector<QProgNode> result;
    result.reserve(operations.size());
    dissolve_operations(operations, false, result);
    return result;
}

std::vector<QProgNode> QProg::flatten_operations() const
{
    std::vector<QProgNode> result;
    result.reserve(operations.size());
    dissolve_operations(operations, true, result);
    return result;
}

QProg QProg::flatten() const
{
    QProg result;
    if (kind == plain_kind) {
        for (auto& node : flatten_operations()) {
            result.operations.push_back(std::move(node));
        }
        result.qubit_register.qubits_cached = false;
        return result;
    }
    result = *this;
    result.operations.clear();
    for (const auto& node : operations) {
        const QProg* sub = std::get_if<QProg>(&node);
        if (!sub) {
            throw std::bad_variant_access();
        }
        result.operations.emplace_back(std::in_place_type<QProg>, sub->flatten());
    }
    return result;
}

std::vector<QGate> QProg::gates(bool two_qubit_only) const
{
    std::vector<QGate> result;
    collect_gates(operations, two_qubit_only, result);
    return result;
}

std::vector<QProgNode> QProg::measure_operations() const
{
    std::vector<QProgNode> result;
    for (const auto& node : operations) {
        if (std::holds_alternative<QMeasure>(node)) {
            result.push_back(node);
        }
    }
    return result;
}

void QProg::update_qubits()
{
    if (qubit_register.qubits_cached) {
        return;
    }
    auto& reg = qubit_register;
    // A caller may have rebuilt the operation list directly; rescan it whole then.
    if (reg.scanned_count > operations.size()) {
        reg.scanned_count = 0;
    }
    for (size_t i = reg.scanned_count; i < operations.size(); ++i) {
        auto& node = operations[i];
        require_value(node);
        const std::vector<size_t> used = std::visit(
            [](auto& operation) -> std::vector<size_t> {
                if constexpr (std::is_same_v<std::decay_t<decltype(operation)>, QProg>) {
                    operation.update_qubits();
                    return operation.qubit_register.qubits;
                } else {
                    return operation.qubits();
                }
            },
            node);
        for (size_t q : used) {
            if (std::find(reg.qubits.begin(), reg.qubits.end(), q) == reg.qubits.end()) {
                reg.qubits.push_back(q);
                reg.size = std::max(reg.size, q + 1);
            }
        }
    }
    reg.qubits_cached = true;
    reg.scanned_count = operations.size();
}

std::vector<size_t> QProg::qubits()
{
    update_qubits();
    return qubit_register.qubits;
}

size_t QProg::qubits_num()
{
    update_qubits();
    return qubit_register.size;
}

} // namespace Tavrin3
