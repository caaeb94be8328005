// QCircuit: an ordered list of gates and nested circuits with lazily applied
// dagger and control.
//
// apply_dagger and apply_control never rewrite gates: they record segments that
// gates() resolves on a copy. A daggered circuit stores its items already in the
// order of the adjoint (the item added last comes first), so whoever walks
// `items` itself takes them front to back and must not reverse them again; an
// item is daggered when the dagger segment covering it says so, and controlled
// by every control segment whose item_count exceeds its position.
//
// The layout is shared with the companion Python module: keep the field order
// and types below as they are.
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumRegister.h"

namespace Tavrin3 {

class QCircuit;

// Alternative 0: a gate; alternative 1: a whole nested circuit.
using QCircuitNode = std::variant<QGate, QCircuit>;

struct DaggerSegment {
    size_t length = 0;   // number of items in the segment
    bool dagger = false; // whether those items are pending a dagger
};

struct ControlSegment {
    size_t item_count = 0;        // the segment covers items 0 .. item_count-1
    std::vector<size_t> controls; // control qubits, in the order applied
};

class QCircuit {
public:
    // Most levels of circuits nested in one another (a circuit without nested
    // circuits is one level). Appending a circuit that would go deeper is
    // refused with std::length_error, so copying, resolving and destroying a
    // circuit never recurse deeper than this.
    static constexpr size_t kMaxNesting = 200;

    // Consecutive segments tiling items [0, covered_count), in item order.
    std::vector<DaggerSegment> dagger_segments;
    // Cache of the used qubits (first-seen order; size = highest + 1).
    QuantumRegister qubit_register;
    // "QCircuit_<n>" for a new circuit; copies keep the source's name.
    std::string name;
    // Pending controls, oldest first; item_count strictly increases.
    std::vector<ControlSegment> control_segments;
    // The content, in the order of application.
    std::vector<QCircuitNode> items;
    // Leading items covered by dagger_segments (item count at the last apply_dagger).
    size_t covered_count = 0;

    // Empty circuit; draws its name from make_unique_name("QCircuit").
    QCircuit();
    // As above, with room for 100*n items and a register of qubits 0 .. n-1.
    // An n beyond the register's int size gives std::length_error, one whose
    // reservation cannot be held in this machine's memory MemoryRefusal (a
    // std::bad_alloc) "QCircuit: a register of n qubits does not fit in the memory
    // of this machine".
    explicit QCircuit(size_t n);

    // A copy is refused, before anything is allocated, when it does not fit beside
    // what the process holds (MemoryRefusal "a circuit of N gates does not fit in the
    // memory of this machine", N its gates at every depth); nested circuits are
    // counted with the circuit that holds them, not again.
    QCircuit(const QCircuit&);
    QCircuit(QCircuit&&) noexcept;
    QCircuit& operator=(const QCircuit&);
    QCircuit& operator=(QCircuit&&) noexcept;
    ~QCircuit();

    // Append a copy as the last item; the new item is neither daggered nor
    // controlled by earlier requests. A circuit nested kMaxNesting levels deep
    // already is refused (std::length_error, nothing changes), as is a copy, or a
    // list of items grown to a new capacity, that does not fit in memory
    // (MemoryRefusal, nothing changes; the list's growth is checked where it
    // reallocates, the new list beside the old).
    QCircuit& operator<<(QGate gate);
    QCircuit& operator<<(const QCircuit& circuit);
    QCircuit& operator<<(QCircuit&& circuit);

    // Removes every item and both segment lists; name and used-qubit cache stay.
    void clear();

    // In place: the circuit becomes its adjoint. A control applied while only
    // some of the present items existed is first pushed down onto those items,
    // so it keeps controlling exactly them.
    QCircuit& apply_dagger();
    // A daggered copy; this circuit is unchanged.
    QCircuit dagger() const;
    // Dagger flag of the segment covering the item; false when none does.
    bool is_dagger(size_t index) const;

    // In place: every item present now is controlled by each qubit. A qubit the
    // circuit already uses (or already has as a control) is refused with
    // std::runtime_error "You have set an illegal control qubit <q>."; every
    // qubit is checked first, so a refused list applies none of its qubits and
    // opens no segment. Qubits of the list are not checked against each other.
    QCircuit& apply_control(const std::vector<size_t>& qubits);
    // Controls of the first control segment (every control ever applied).
    std::vector<size_t> control_qubits() const;

    // The gates the circuit stands for, in order of application: segments
    // resolved, nested circuits expanded. With two_qubit_only, only gates on
    // exactly two qubits (targets plus controls) are kept, at every depth.
    // Refused (MemoryRefusal, as a copy) when its working copy and the list do
    // not fit.
    std::vector<QGate> gates(bool two_qubit_only = false) const;

    // control_qubits(), then the used qubits in first-seen order (cache
    // refreshed first). A control that an item also uses is listed twice.
    std::vector<size_t> qubits();
    // Rescans the items when the cache is marked stale.
    void update_qubits();

private:
    // Marks a copy whose size was checked (see the copy constructor).
    struct CheckedCopy;
    QCircuit(const QCircuit& other, const CheckedCopy&);
    // What one more item adds when it makes the list reallocate (list_growth_bytes).
    double _growth_bytes() const;
    // Refuses (MemoryRefusal) that growth when it does not fit.
    void _check_growth() const;
    // Makes room for one more item (the list doubles, as it would by itself).
    void _reserve_one_more();
    // Refuses (std::length_error) a circuit whose nesting would go beyond kMaxNesting.
    void _check_nesting(const QCircuit& circuit) const;
    // Resolves the segments of this (working) circuit onto its items and moves
    // the gates, nested circuits expanded, into out; the items are consumed.
    void _resolve_into(bool two_qubit_only, std::vector<QGate>& out);
    // Moves the gates of resolved items into out, in order: a gate item is kept
    // unless two_qubit_only asks for exactly two qubits, a nested circuit is
    // resolved and flattened in turn. The items are consumed.
    static void flatten_items(std::vector<QCircuitNode>& items, bool two_qubit_only, std::vector<QGate>& out);
    // Gives a nested circuit each control qubit once: qubits it already has as
    // controls are skipped, the rest go through apply_control.
    void _receive_controls(const std::vector<size_t>& qubits);
    // Moves the controls of segments covering only a prefix of the items onto
    // those items and drops such segments.
    void _push_down_partial_controls();
};

// What bulk copies of a circuit allocate, counted from its items.
struct CircuitFootprint {
    double gates = 0.0;          // gates at every depth, as gates() gives them
    double list_bytes = 0.0;     // the circuits' own heap blocks: their lists of items,
                                 // segments, registers and long names
    double stored_gate_bytes = 0.0; // the gates' own heap blocks as stored (their qubit
                                    // lists, parameters, long names, oracle matrices)
    double gate_bytes = 0.0;     // the same once resolved (with the controls segments add)
    double dense_entries = 0.0;  // entries of the gates' oracle matrices
    double copy_bytes() const { return list_bytes + stored_gate_bytes; }
};
CircuitFootprint circuit_footprint(const QCircuit& circuit);

// Bytes the allocator takes for a block of `bytes` (glibc's malloc: an 8-byte header,
// rounded up to 16, at least 32; 0 for none).
double heap_block_bytes(size_t bytes);

// heap_block_bytes of a block the process holds already (so that its bytes, plus the
// header, cannot wrap): computed inline, as the walks that count a copy take it for
// every gate.
inline size_t held_block_bytes(size_t bytes)
{
    const size_t block = (bytes + 8 + 15) & ~size_t{15};
    return bytes == 0 ? 0 : (block < 32 ? 32 : block);
}

// A gate's own heap blocks as stored: its qubit lists, parameters, long name, oracle matrix.
inline size_t stored_gate_block_bytes(const QGate& g)
{
    const size_t word = sizeof(size_t);
    size_t bytes = held_block_bytes(word * g.targets.size()) + held_block_bytes(word * g.controls.size()) +
                   held_block_bytes(word * g.extra_indices.size()) +
                   held_block_bytes(sizeof(double) * g.params.size());
    if (g.name.size() > 15) // longer names than the string's inline buffer
        bytes += held_block_bytes(g.name.size() + 1);
    if (g.oracle_matrix.size() != 0)
        bytes += held_block_bytes(sizeof(std::complex<double>) * static_cast<size_t>(g.oracle_matrix.size()));
    return bytes;
}
inline double stored_gate_bytes(const QGate& gate)
{
    return static_cast<double>(stored_gate_block_bytes(gate));
}

// While one is alive on a thread, the bulk copies made on it (copies of circuits and
// programs, QCircuit::gates()) are counted by whoever made it and not checked again.
class CountedBulkCopy {
public:
    CountedBulkCopy();
    ~CountedBulkCopy();
    CountedBulkCopy(const CountedBulkCopy&) = delete;
    CountedBulkCopy& operator=(const CountedBulkCopy&) = delete;
    // Whether one is alive on this thread.
    static bool active();

private:
    bool outermost_;
};

// What a full list of `size` slots of `slot_bytes` adds when one more item doubles it:
// the new list beside the old, which is freed once its items are moved (while the new
// list's second half is still untouched), peaks at the old list's bytes more than
// what the process holds. 0 below resident_counted_from_bytes (not checked there, so
// that items appended one by one cost no more than a comparison).
double list_growth_bytes(size_t slot_bytes, size_t size);

// Refuses (MemoryRefusal "a circuit of N gates ...", N the items it would hold) that
// growth when it does not fit beside what the process holds.
void check_items_growth(double items, double growth_bytes);

// Refuses, before anything is allocated, statekit_core's list of a circuit's gates
// (DenseOperation::CircuitGatesList) when it does not fit: MemoryRefusal "a circuit of
// N gates does not fit in the memory of this machine".
void check_gate_list_fits(const QCircuit& circuit);

} // namespace Tavrin3
