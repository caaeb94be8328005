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

// A string's block beyond its inline store of 15 characters.
double name_bytes(const std::string& text)
{
    return text.size() > 15 ? static_cast<double>(held_block_bytes(text.size() + 1)) : 0.0;
}

double list_bytes(size_t item_bytes, size_t count)
{
    return heap_block_bytes(item_bytes * count);
}

// The same for a list the process holds (its bytes cannot wrap), counted inline.
double held_list_bytes(size_t item_bytes, size_t count)
{
    return static_cast<double>(held_block_bytes(item_bytes * count));
}

// A node of a std::set<size_t> (its three links, colour and value), as the allocator
// takes it.
constexpr double kSetNodeBytes = 48.0;

// A program's own heap blocks beside its operations': its list of operations (when
// asked), register, names and conditions.
double program_own_bytes(const QProg& p, bool with_list)
{
    double bytes = (with_list ? held_list_bytes(sizeof(QProgNode), p.operations.size()) : 0.0) +
                   held_list_bytes(sizeof(size_t), p.qubit_register.qubits.size()) + name_bytes(p.name) +
                   name_bytes(p.qubit_register.name);
    if (p.branch_data) {
        bytes += held_list_bytes(sizeof(CbitCondition), p.branch_data->branch_exps.size());
        for (const auto& condition : p.branch_data->branch_exps)
            bytes += held_list_bytes(sizeof(size_t), condition.cbits.size());
        if (p.branch_data->cbit_set)
            bytes += kSetNodeBytes * static_cast<double>(p.branch_data->cbit_set->size());
    }
    if (p.loop_condition)
        bytes += held_list_bytes(sizeof(size_t), p.loop_condition->cbits.size());
    return bytes;
}

double measure_bytes(const QMeasure& m)
{
    double bytes = name_bytes(m.name) + held_list_bytes(sizeof(size_t), m.targets.size()) +
                   held_list_bytes(sizeof(size_t), m.controls.size()) +
                   held_list_bytes(sizeof(size_t), m.extra_indices.size()) +
                   held_list_bytes(sizeof(std::vector<double>), m.readout_table.size());
    for (const auto& row : m.readout_table)
        bytes += held_list_bytes(sizeof(double), row.size());
    return bytes;
}

double karus_entries(const QKarus& k)
{
    double entries = 0.0;
    for (const auto& matrix : k.karus_matrices)
        entries += static_cast<double>(matrix.size());
    return entries;
}

double karus_bytes(const QKarus& k)
{
    double bytes = held_list_bytes(sizeof(size_t), k.karus_qubits.size()) +
                   held_list_bytes(sizeof(std::vector<std::complex<double>>), k.karus_matrices.size());
    for (const auto& matrix : k.karus_matrices)
        bytes += held_list_bytes(sizeof(std::complex<double>), matrix.size());
    return bytes;
}

// The working copy of a circuit while its gates are resolved: its lists, and the list
// of its gates it hands on.
double circuit_working_bytes(const CircuitFootprint& f)
{
    return f.list_bytes + heap_block_bytes(sizeof(QGate) * static_cast<size_t>(f.gates));
}

// Gates a walk meets one by one, counted in whole numbers (of blocks the process holds:
// no sum wraps) and added to the walk's figures once.
struct GateCount {
    size_t gates = 0;
    size_t bytes = 0;
    size_t dense_entries = 0;

    void add(const QGate& gate)
    {
        gates += 1;
        bytes += stored_gate_block_bytes(gate);
        dense_entries += static_cast<size_t>(gate.oracle_matrix.size());
    }
};

void add_footprint(const QProg& p, ProgramFootprint& f)
{
    f.copy_bytes += program_own_bytes(p, true);
    GateCount direct; // the program's own gates
    for (const auto& node : p.operations) {
        if (const QGate* gate = std::get_if<QGate>(&node)) {
            direct.add(*gate);
        } else if (const QCircuit* circuit = std::get_if<QCircuit>(&node)) {
            const CircuitFootprint c = circuit_footprint(*circuit);
            f.operations += c.gates;
            f.gates += c.gates;
            f.copy_bytes += c.copy_bytes();
            f.gate_bytes += c.gate_bytes;
            f.dense_entries += c.dense_entries;
            f.largest_circuit_bytes = std::max(f.largest_circuit_bytes, circuit_working_bytes(c));
        } else if (const QKarus* karus = std::get_if<QKarus>(&node)) {
            f.operations += 1.0;
            f.copy_bytes += karus_bytes(*karus);
            f.dense_entries += karus_entries(*karus);
        } else if (const QMeasure* measure = std::get_if<QMeasure>(&node)) {
            f.operations += 1.0;
            f.copy_bytes += measure_bytes(*measure);
        } else if (const QProg* sub = std::get_if<QProg>(&node)) {
            add_footprint(*sub, f);
        }
    }
    const double bytes = static_cast<double>(direct.bytes);
    f.operations += static_cast<double>(direct.gates);
    f.gates += static_cast<double>(direct.gates);
    f.copy_bytes += bytes;
    f.gate_bytes += bytes;
    f.dense_entries += static_cast<double>(direct.dense_entries);
}

void add_flattened(const QProg& p, Expansion& e);

// The operations as dissolve_operations makes them: circuits become their gates, plain
// sub-programs dissolve, branch and loop sub-programs are copied or flattened.
void add_dissolved(const std::vector<QProgNode>& operations, bool flatten_control_flow, Expansion& e)
{
    GateCount direct; // gates copied as they are
    for (const auto& node : operations) {
        if (const QGate* gate = std::get_if<QGate>(&node)) {
            direct.add(*gate);
        } else if (const QCircuit* circuit = std::get_if<QCircuit>(&node)) {
            const CircuitFootprint c = circuit_footprint(*circuit);
            e.nodes += c.gates;
            e.operations += c.gates;
            e.gates += c.gates;
            e.bytes += c.gate_bytes;
            e.dense_entries += c.dense_entries;
            e.largest_circuit_bytes = std::max(e.largest_circuit_bytes, circuit_working_bytes(c));
        } else if (const QProg* sub = std::get_if<QProg>(&node)) {
            if (sub->kind == QProg::plain_kind) {
                add_dissolved(sub->operations, flatten_control_flow, e);
                continue;
            }
            e.nodes += 1.0;
            if (flatten_control_flow) {
                add_flattened(*sub, e);
            } else {
                const ProgramFootprint f = program_footprint(*sub);
                e.add(f, f.copy_bytes);
            }
        } else {
            // A Kraus operation or a measurement, copied as it is.
            e.nodes += 1.0;
            if (const QKarus* karus = std::get_if<QKarus>(&node)) {
                e.operations += 1.0;
                e.bytes += karus_bytes(*karus);
                e.dense_entries += karus_entries(*karus);
            } else if (const QMeasure* measure = std::get_if<QMeasure>(&node)) {
                e.operations += 1.0;
                e.bytes += measure_bytes(*measure);
            }
        }
    }
    const double gates = static_cast<double>(direct.gates);
    e.nodes += gates;
    e.operations += gates;
    e.gates += gates;
    e.bytes += static_cast<double>(direct.bytes);
    e.dense_entries += static_cast<double>(direct.dense_entries);
}

// A program as flatten() makes it, held in a list: its own blocks and its list, and
// its operations flattened.
void add_flattened(const QProg& p, Expansion& e)
{
    if (p.kind == QProg::plain_kind) {
        Expansion inner;
        add_dissolved(p.operations, true, inner);
        e.operations += inner.operations;
        e.gates += inner.gates;
        e.dense_entries += inner.dense_entries;
        e.bytes += program_own_bytes(p, false) + list_bytes(sizeof(QProgNode), static_cast<size_t>(inner.nodes)) +
                   inner.bytes;
        e.largest_circuit_bytes = std::max(e.largest_circuit_bytes, inner.largest_circuit_bytes);
        return;
    }
    e.bytes += program_own_bytes(p, true);
    for (const auto& node : p.operations) {
        if (const QProg* sub = std::get_if<QProg>(&node))
            add_flattened(*sub, e);
    }
}

// Refuses a bulk copy of a program's operations, named by its gates when it holds
// nothing else.
void check_program_fits(DenseOperation operation, double operations, double gates, double unit_bytes,
                        double source)
{
    if (!operation_fits(operation, unit_bytes / 16.0, source))
        throw MemoryRefusal(operations == gates ? circuit_messages::circuit_beyond_memory(gates)
                                                : circuit_messages::program_beyond_memory(operations));
}

// The list expand_operations (flatten_control_flow false) or flatten_operations makes.
Expansion expansion_of(const QProg& p, bool flatten_control_flow)
{
    Expansion e;
    if (p.kind != QProg::plain_kind && !flatten_control_flow) {
        // A copy of the list.
        const ProgramFootprint f = program_footprint(p);
        e.nodes = static_cast<double>(p.operations.size());
        e.add(f, f.copy_bytes - program_own_bytes(p, true));
        return e;
    }
    add_dissolved(p.operations, flatten_control_flow, e);
    return e;
}

// Refuses a new list of operations (the list and its items' blocks beside it) unless a
// copy already counted makes it.
void check_expansion(const Expansion& e)
{
    if (!CountedBulkCopy::active())
        check_program_fits(DenseOperation::ProgramExpansion, e.operations, e.gates,
                           e.bytes + e.largest_circuit_bytes, e.nodes);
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

ProgramFootprint program_footprint(const QProg& program)
{
    ProgramFootprint f;
    add_footprint(program, f);
    return f;
}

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

// Checks a copy of `source` unless it is made within a copy already counted, and marks
// the nested copies it makes as counted.
struct QProg::CheckedCopy {
    static bool check(const QProg& source)
    {
        if (!CountedBulkCopy::active()) {
            const ProgramFootprint f = program_footprint(source);
            check_program_fits(DenseOperation::CircuitCopy, f.operations, f.gates, f.copy_bytes, 0.0);
        }
        return true;
    }
    explicit CheckedCopy(const QProg& source) : checked(check(source)) {}
    bool checked;
    CountedBulkCopy counted;
};

QProg::QProg(const QProg& other) : QProg(other, CheckedCopy(other))
{
}

QProg::QProg(const QProg& other, const CheckedCopy&)
    : qubit_register(other.qubit_register), operations(other.operations), name(other.name), kind(other.kind),
      branch_data(other.branch_data), loop_condition(other.loop_condition), shot_by_shot(other.shot_by_shot)
{
}

QProg::QProg(QProg&&) noexcept = default;

// Made as a copy first, so that a refused copy leaves this program as it was.
QProg& QProg::operator=(const QProg& other)
{
    if (this != &other)
        *this = QProg(other);
    return *this;
}

QProg& QProg::operator=(QProg&&) noexcept = default;
QProg::~QProg() = default;

namespace {

// Appending a gate, a Kraus operation or a measurement: the list's growth alone (so
// that operations appended one by one cost a comparison while the list has room).
template <class Operation>
void check_append(const Operation&, double growth, size_t size)
{
    if (growth > 0.0)
        check_items_growth(static_cast<double>(size + 1), growth);
}

// A circuit or a program: its copy and the list's growth, checked together (unless a
// copy already counted appends it).
void check_append(const QCircuit& circuit, double growth, size_t)
{
    if (CountedBulkCopy::active())
        return;
    const CircuitFootprint f = circuit_footprint(circuit);
    check_program_fits(DenseOperation::CircuitCopy, f.gates, f.gates, f.copy_bytes() + growth, 0.0);
}

void check_append(const QProg& program, double growth, size_t)
{
    if (CountedBulkCopy::active())
        return;
    const ProgramFootprint f = program_footprint(program);
    check_program_fits(DenseOperation::CircuitCopy, f.operations, f.gates, f.copy_bytes + growth, 0.0);
}

} // namespace

template <class Operation>
QProg& QProg::_append(Operation&& operation)
{
    // A list that doubles by 4 MiB or more is checked where it reallocates (the new
    // list beside the old) and grown as it would grow by itself.
    const double growth =
        operations.size() == operations.capacity() ? list_growth_bytes(sizeof(QProgNode), operations.size()) : 0.0;
    check_append(operation, growth, operations.size());
    if (growth > 0.0)
        operations.reserve(2 * operations.size());
    {
        const CountedBulkCopy counted;
        operations.emplace_back(std::in_place_type<std::decay_t<Operation>>, std::forward<Operation>(operation));
    }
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

namespace {

// The dissolved list of a plain program's operations (see dissolve_operations), its
// size counted beforehand so that it is made at once.
std::vector<QProgNode> dissolved_list(const std::vector<QProgNode>& operations, bool flatten_control_flow,
                                      const Expansion& counted)
{
    std::vector<QProgNode> result;
    result.reserve(static_cast<size_t>(counted.nodes));
    dissolve_operations(operations, flatten_control_flow, result);
    return result;
}

} // namespace

std::vector<QProgNode> QProg::expand_operations() const
{
    return expand_operations_counted(*this, expansion_of(*this, false));
}

Expansion expand_operations_count(const QProg& program)
{
    return expansion_of(program, false);
}

std::vector<QProgNode> expand_operations_counted(const QProg& program, const Expansion& counted)
{
    check_expansion(counted);
    const CountedBulkCopy copies_counted;
    if (program.kind != QProg::plain_kind) {
        return program.operations;
    }
    return dissolved_list(program.operations, false, counted);
}

std::vector<QProgNode> QProg::flatten_operations() const
{
    const Expansion e = expansion_of(*this, true);
    check_expansion(e);
    const CountedBulkCopy counted;
    return dissolved_list(operations, true, e);
}

QProg QProg::flatten() const
{
    Expansion e;
    if (kind == plain_kind) {
        e = expansion_of(*this, true);
    } else {
        add_flattened(*this, e);
    }
    check_expansion(e);
    const CountedBulkCopy counted;
    QProg result;
    std::vector<QProgNode>().swap(result.operations); // made to its size below
    if (kind == plain_kind) {
        result.operations = dissolved_list(operations, true, e);
        result.qubit_register.qubits_cached = false;
        return result;
    }
    // This program's own fields; its operations are each flattened in turn.
    result.qubit_register = qubit_register;
    result.name = name;
    result.kind = kind;
    result.branch_data = branch_data;
    result.loop_condition = loop_condition;
    result.shot_by_shot = shot_by_shot;
    result.operations.reserve(operations.size());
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
    // The list, the gates' blocks once resolved, and the largest circuit's working copy
    // while it is resolved.
    const ProgramFootprint f = program_footprint(*this);
    if (!CountedBulkCopy::active())
        check_program_fits(DenseOperation::CircuitGates, f.gates, f.gates, f.largest_circuit_bytes + f.gate_bytes,
                           f.gates);
    const CountedBulkCopy counted;
    std::vector<QGate> result;
    result.reserve(static_cast<size_t>(f.gates));
    collect_gates(operations, two_qubit_only, result);
    if (two_qubit_only)
        result.shrink_to_fit();
    return result;
}

std::vector<QProgNode> QProg::measure_operations() const
{
    double count = 0.0;
    double bytes = 0.0;
    for (const auto& node : operations) {
        if (const QMeasure* measure = std::get_if<QMeasure>(&node)) {
            count += 1.0;
            bytes += measure_bytes(*measure);
        }
    }
    if (count > 0.0 && !CountedBulkCopy::active())
        check_program_fits(DenseOperation::ProgramExpansion, count, 0.0, bytes, count);
    std::vector<QProgNode> result;
    result.reserve(static_cast<size_t>(count));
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
