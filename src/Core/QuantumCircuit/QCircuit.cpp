#include "Core/QuantumCircuit/QCircuit.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <utility>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"

namespace Tavrin3 {

namespace {

bool contains(const std::vector<size_t>& list, size_t q)
{
    return std::find(list.begin(), list.end(), q) != list.end();
}

// Calls on_gate or on_circuit for the node's alternative; an item left without
// a value reports std::bad_variant_access.
template <class Node, class OnGate, class OnCircuit>
void visit_node(Node& node, OnGate&& on_gate, OnCircuit&& on_circuit)
{
    if (auto* gate = std::get_if<QGate>(&node)) {
        on_gate(*gate);
    } else if (auto* circuit = std::get_if<QCircuit>(&node)) {
        on_circuit(*circuit);
    } else {
        throw std::bad_variant_access();
    }
}

std::vector<size_t> circuit_node_qubits(QCircuitNode& node)
{
    std::vector<size_t> result;
    visit_node(
        node, [&](const QGate& gate) { result = gate.qubits(); },
        [&](QCircuit& circuit) { result = circuit.qubits(); });
    return result;
}

// Items reserved per register qubit by QCircuit(n).
constexpr size_t kItemsPerQubit = 100;

// The register's size is an int and the reservation must fit in memory: a
// larger n is refused, never truncated or wrapped.
void check_register_size(size_t n)
{
    if (n > static_cast<size_t>(INT_MAX)) {
        throw std::length_error("QCircuit: a register of " + std::to_string(n) +
                                " qubits does not fit the register's index type (at most " + std::to_string(INT_MAX) +
                                " qubits)");
    }
    const double bytes =
        static_cast<double>(n) * (static_cast<double>(kItemsPerQubit) * sizeof(QCircuitNode) + sizeof(size_t));
    if (!fits_in_memory(bytes)) {
        throw MemoryRefusal(circuit_messages::register_beyond_memory(n));
    }
}

// Levels of nesting of the circuit: 1 for a circuit without nested circuits.
// Walks an explicit list, so the depth of the walk's stack does not grow with
// the nesting.
size_t nesting_depth(const QCircuit& circuit)
{
    size_t deepest = 0;
    std::vector<std::pair<const QCircuit*, size_t>> pending{{&circuit, 1}};
    while (!pending.empty()) {
        const auto [current, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        for (const auto& node : current->items) {
            if (const auto* nested = std::get_if<QCircuit>(&node)) {
                pending.emplace_back(nested, level + 1);
            }
        }
    }
    return deepest;
}

// Bytes the allocator takes for a block of `bytes`: its 8-byte header, rounded up to
// 16, at least 32 (glibc's malloc).
double heap_block(size_t bytes)
{
    if (bytes == 0)
        return 0.0;
    if (bytes > SIZE_MAX / 2) // beyond any block: counted as it is, so that it cannot wrap
        return static_cast<double>(bytes);
    return static_cast<double>(std::max<size_t>(32, (bytes + 8 + 15) & ~size_t{15}));
}

// The capacity a list of `size` entries grows to when `added` are pushed one by one
// (a copy's capacity is its size; each growth doubles it).
size_t grown_capacity(size_t size, size_t added)
{
    if (added == 0)
        return size;
    size_t capacity = std::max<size_t>(size, 1);
    while (capacity < size + added)
        capacity *= 2;
    return capacity;
}

// A gate's own heap blocks, with `added` controls pushed onto it.
double gate_heap_bytes(const QGate& g, size_t added)
{
    const double stored = stored_gate_bytes(g);
    if (added == 0)
        return stored;
    const size_t word = sizeof(size_t);
    return stored - heap_block(word * g.controls.size()) + heap_block(word * grown_capacity(g.controls.size(), added));
}

// A circuit's own heap blocks beside its items' (its lists, segments, register, name).
double circuit_own_bytes(const QCircuit& c)
{
    double bytes = heap_block(sizeof(QCircuitNode) * c.items.size()) +
                   heap_block(sizeof(DaggerSegment) * c.dagger_segments.size()) +
                   heap_block(sizeof(ControlSegment) * c.control_segments.size()) +
                   heap_block(sizeof(size_t) * c.qubit_register.qubits.size()) +
                   (c.name.size() > 15 ? heap_block(c.name.size() + 1) : 0.0) +
                   (c.qubit_register.name.size() > 15 ? heap_block(c.qubit_register.name.size() + 1) : 0.0);
    for (const auto& segment : c.control_segments)
        bytes += heap_block(sizeof(size_t) * segment.controls.size());
    return bytes;
}

// Adds the circuit's footprint, its items given `inherited` controls by the circuits
// that hold it (gates() pushes each segment's controls onto the items it covers: the
// earliest segment covering an item holds every control applied after it).
void add_footprint(const QCircuit& c, size_t inherited, CircuitFootprint& f)
{
    f.list_bytes += circuit_own_bytes(c);
    auto segment = c.control_segments.begin();
    for (size_t i = 0; i < c.items.size(); ++i) {
        while (segment != c.control_segments.end() && segment->item_count <= i)
            ++segment;
        const size_t added = inherited + (segment == c.control_segments.end() ? 0 : segment->controls.size());
        if (const auto* gate = std::get_if<QGate>(&c.items[i])) {
            f.gates += 1.0;
            const double stored = stored_gate_bytes(*gate);
            f.stored_gate_bytes += stored;
            f.dense_entries += static_cast<double>(gate->oracle_matrix.size());
            f.gate_bytes += added == 0 ? stored : gate_heap_bytes(*gate, added);
        } else if (const auto* nested = std::get_if<QCircuit>(&c.items[i])) {
            add_footprint(*nested, added, f);
        }
    }
}

void check_circuit_fits(DenseOperation operation, double gates, double unit_bytes)
{
    if (!operation_fits(operation, unit_bytes / 16.0, gates))
        throw MemoryRefusal(circuit_messages::circuit_beyond_memory(gates));
}

// Set while a copy whose size was checked is made: the nested circuits and programs
// it copies are counted in it already.
thread_local bool copy_checked = false;

} // namespace

CountedBulkCopy::CountedBulkCopy() : outermost_(!copy_checked)
{
    copy_checked = true;
}

CountedBulkCopy::~CountedBulkCopy()
{
    if (outermost_)
        copy_checked = false;
}

bool CountedBulkCopy::active()
{
    return copy_checked;
}

double heap_block_bytes(size_t bytes)
{
    return heap_block(bytes);
}

CircuitFootprint circuit_footprint(const QCircuit& circuit)
{
    CircuitFootprint f;
    add_footprint(circuit, 0, f);
    return f;
}

double list_growth_bytes(size_t slot_bytes, size_t size)
{
    const double growth = static_cast<double>(slot_bytes) * static_cast<double>(std::max<size_t>(1, size));
    return growth >= resident_counted_from_bytes ? growth : 0.0;
}

void check_items_growth(double items, double growth_bytes)
{
    check_circuit_fits(DenseOperation::CircuitItemsGrowth, items, growth_bytes);
}

void check_gate_list_fits(const QCircuit& circuit)
{
    const CircuitFootprint f = circuit_footprint(circuit);
    check_circuit_fits(DenseOperation::CircuitGatesList, f.gates, f.gate_bytes);
}

// Checks a copy of `source` (none: counted by the caller) unless it is made within
// a copy already counted, and marks the nested copies it makes as counted.
struct QCircuit::CheckedCopy {
    static bool check(const QCircuit* source)
    {
        if (source != nullptr && !CountedBulkCopy::active()) {
            const CircuitFootprint f = circuit_footprint(*source);
            check_circuit_fits(DenseOperation::CircuitCopy, f.gates, f.copy_bytes());
        }
        return true;
    }
    explicit CheckedCopy(const QCircuit* source) : checked(check(source)) {}
    bool checked;
    CountedBulkCopy counted;
};

QCircuit::QCircuit()
    : dagger_segments(), qubit_register(0, std::string(), {}), name(make_unique_name("QCircuit")), control_segments(),
      items(), covered_count(0)
{
}

QCircuit::QCircuit(size_t n) : QCircuit()
{
    check_register_size(n);
    items.reserve(kItemsPerQubit * n);
    QuantumRegister full(static_cast<int>(n), std::string(), {});
    qubit_register = std::move(full);
}

QCircuit::QCircuit(const QCircuit& other) : QCircuit(other, CheckedCopy(&other))
{
}

QCircuit::QCircuit(const QCircuit& other, const CheckedCopy&)
    : dagger_segments(other.dagger_segments), qubit_register(other.qubit_register), name(other.name),
      control_segments(other.control_segments), items(other.items), covered_count(other.covered_count)
{
}

QCircuit::QCircuit(QCircuit&&) noexcept = default;

QCircuit& QCircuit::operator=(const QCircuit& other)
{
    if (this != &other)
        *this = QCircuit(other);
    return *this;
}

QCircuit& QCircuit::operator=(QCircuit&&) noexcept = default;
QCircuit::~QCircuit() = default;

double QCircuit::_growth_bytes() const
{
    if (items.size() < items.capacity())
        return 0.0;
    return list_growth_bytes(sizeof(QCircuitNode), items.size());
}

void QCircuit::_reserve_one_more()
{
    if (items.size() == items.capacity())
        items.reserve(std::max<size_t>(1, 2 * items.size()));
}

void QCircuit::_check_nesting(const QCircuit& circuit) const
{
    const size_t depth = nesting_depth(circuit) + 1;
    if (depth > kMaxNesting) {
        throw std::length_error("QCircuit: nesting this circuit would make " + std::to_string(depth) +
                                " levels of circuits, more than the limit of " + std::to_string(kMaxNesting));
    }
}

void QCircuit::_check_growth() const
{
    const double growth = _growth_bytes();
    if (growth > 0.0)
        check_items_growth(static_cast<double>(items.size() + 1), growth);
}

QCircuit& QCircuit::operator<<(QGate gate)
{
    _check_growth();
    _reserve_one_more();
    items.emplace_back(std::in_place_index<0>, std::move(gate));
    qubit_register.qubits_cached = false;
    return *this;
}

QCircuit& QCircuit::operator<<(const QCircuit& circuit)
{
    _check_nesting(circuit);
    // The copy and the list's growth, checked together before either is made.
    const CircuitFootprint f = circuit_footprint(circuit);
    check_circuit_fits(DenseOperation::CircuitCopy, f.gates, f.copy_bytes() + _growth_bytes());
    QCircuit copy = [&circuit] {
        const CheckedCopy counted(nullptr);
        return QCircuit(circuit);
    }();
    _reserve_one_more();
    items.emplace_back(std::in_place_index<1>, std::move(copy));
    qubit_register.qubits_cached = false;
    return *this;
}

QCircuit& QCircuit::operator<<(QCircuit&& circuit)
{
    _check_nesting(circuit);
    _check_growth();
    _reserve_one_more();
    items.emplace_back(std::in_place_index<1>, std::move(circuit));
    qubit_register.qubits_cached = false;
    return *this;
}

void QCircuit::clear()
{
    items.clear();
    dagger_segments.clear();
    control_segments.clear();
    covered_count = 0;
}

void QCircuit::_push_down_partial_controls()
{
    const size_t n = items.size();
    // A segment covering every item (at most one: the last) stays in place and
    // follows the reversal; its qubits need not be pushed down.
    std::vector<size_t> kept_controls;
    if (!control_segments.empty() && control_segments.back().item_count >= n) {
        kept_controls = control_segments.back().controls;
    }
    bool pushed = false;
    std::vector<ControlSegment> remaining;
    for (auto& segment : control_segments) {
        if (segment.item_count == 0 || segment.item_count >= n) {
            // Covers nothing or everything: the reversal does not change that.
            remaining.push_back(std::move(segment));
            continue;
        }
        std::vector<size_t> own;
        for (size_t q : segment.controls) {
            if (!contains(kept_controls, q)) {
                own.push_back(q);
            }
        }
        for (size_t i = 0; i < segment.item_count; ++i) {
            visit_node(
                items[i], [&](QGate& gate) { gate.add_controls(own); },
                [&](QCircuit& circuit) { circuit._receive_controls(own); });
        }
        pushed = true;
    }
    control_segments = std::move(remaining);
    if (pushed) {
        // The pushed qubits now belong to the items: rescan so that qubits()
        // keeps reporting them.
        qubit_register.qubits_cached = false;
    }
}

QCircuit& QCircuit::apply_dagger()
{
    _push_down_partial_controls();
    for (auto& segment : dagger_segments) {
        segment.dagger = !segment.dagger;
    }
    std::reverse(items.begin(), items.end());
    if (items.size() != covered_count) {
        dagger_segments.push_back(DaggerSegment{items.size() - covered_count, true});
    }
    std::reverse(dagger_segments.begin(), dagger_segments.end());
    covered_count = items.size();
    return *this;
}

QCircuit QCircuit::dagger() const
{
    QCircuit copy(*this);
    copy.apply_dagger();
    return copy;
}

bool QCircuit::is_dagger(size_t index) const
{
    size_t start = 0;
    for (const auto& segment : dagger_segments) {
        if (start <= index && index < start + segment.length) {
            return segment.dagger;
        }
        start += segment.length;
    }
    return false;
}

QCircuit& QCircuit::apply_control(const std::vector<size_t>& qubits_to_add)
{
    // Every qubit is checked before any is applied: a refused list opens no
    // segment and adds no control (the used-qubit cache is refreshed either way).
    const std::vector<size_t> used = qubits();
    for (size_t q : qubits_to_add) {
        if (contains(used, q)) {
            throw std::runtime_error(circuit_messages::illegal_control_qubit(q));
        }
    }
    if (qubits_to_add.empty()) {
        return *this;
    }
    if (control_segments.empty() || control_segments.back().item_count != items.size()) {
        control_segments.push_back(ControlSegment{items.size(), {}});
    }
    for (auto& segment : control_segments) {
        segment.controls.insert(segment.controls.end(), qubits_to_add.begin(), qubits_to_add.end());
    }
    return *this;
}

void QCircuit::_receive_controls(const std::vector<size_t>& qubits_to_add)
{
    const std::vector<size_t> present = control_qubits();
    std::vector<size_t> fresh;
    for (size_t q : qubits_to_add) {
        if (!contains(present, q) && !contains(fresh, q)) {
            fresh.push_back(q);
        }
    }
    if (!fresh.empty()) {
        apply_control(fresh);
    }
}

std::vector<size_t> QCircuit::control_qubits() const
{
    if (control_segments.empty()) {
        return {};
    }
    return control_segments.front().controls;
}

std::vector<QGate> QCircuit::gates(bool two_qubit_only) const
{
    // One copy of the whole tree, resolved level by level in place: every
    // item is copied once, whatever the nesting; the list holds every gate.
    const CircuitFootprint f = circuit_footprint(*this);
    // The working copy's lists, its gates' blocks once resolved (moved into the list),
    // and the list (counted by the caller within a counted copy).
    if (!CountedBulkCopy::active())
        check_circuit_fits(DenseOperation::CircuitGates, f.gates, f.list_bytes + f.gate_bytes);
    QCircuit work = [this] {
        const CheckedCopy counted(nullptr);
        return QCircuit(*this);
    }();
    std::vector<QGate> result;
    result.reserve(static_cast<size_t>(f.gates));
    work._resolve_into(two_qubit_only, result);
    return result;
}

void QCircuit::_resolve_into(bool two_qubit_only, std::vector<QGate>& out)
{
    for (const auto& segment : control_segments) {
        const size_t end = std::min(segment.item_count, items.size());
        for (size_t i = 0; i < end; ++i) {
            visit_node(
                items[i], [&](QGate& gate) { gate.add_controls(segment.controls); },
                [&](QCircuit& circuit) { circuit._receive_controls(segment.controls); });
        }
    }

    size_t start = 0;
    for (const auto& segment : dagger_segments) {
        if (segment.dagger) {
            const size_t end = std::min(start + segment.length, items.size());
            for (size_t i = start; i < end; ++i) {
                visit_node(
                    items[i], [](QGate& gate) { gate.apply_dagger(); },
                    [](QCircuit& circuit) { circuit.apply_dagger(); });
            }
        }
        start += segment.length;
    }

    flatten_items(items, two_qubit_only, out);
}

void QCircuit::flatten_items(std::vector<QCircuitNode>& nodes, bool two_qubit_only, std::vector<QGate>& out)
{
    for (auto& node : nodes) {
        visit_node(
            node,
            [&](QGate& gate) {
                if (!two_qubit_only || gate.qubits_num() == 2) {
                    out.push_back(std::move(gate));
                }
            },
            [&](QCircuit& circuit) { circuit._resolve_into(two_qubit_only, out); });
    }
}

std::vector<size_t> QCircuit::qubits()
{
    update_qubits();
    std::vector<size_t> result = control_qubits();
    result.insert(result.end(), qubit_register.qubits.begin(), qubit_register.qubits.end());
    return result;
}

void QCircuit::update_qubits()
{
    if (qubit_register.qubits_cached) {
        return;
    }
    for (auto& node : items) {
        for (size_t q : circuit_node_qubits(node)) {
            if (!contains(qubit_register.qubits, q)) {
                qubit_register.qubits.push_back(q);
                qubit_register.size = std::max(qubit_register.size, q + 1);
            }
        }
    }
    qubit_register.qubits_cached = true;
}

} // namespace Tavrin3
