/*
 * Builds and edits a dependency graph over a circuit's gates. Vertices live in the `vertices`
 * list, whose element addresses stay fixed, and `vertex_table` maps each id to its vertex, or to
 * nullptr once it is erased. Ids come from `next_vertex_id` and are not reused until `renumber`.
 * Gates enter through `from_circuit`, `from_prog`, `append_vertex` or `add_gates`, and `build`
 * then links each gate to the latest earlier gate on its qubits. `insert` and
 * `remove_vertexs_need_build` leave edges untouched, so `build` must run again before edges are
 * read. `circuit()` rebuilds its cached copy only after an edit has set `circuit_stale`.
 */
#include "Transpiler/DAGQCircuit.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <variant>

#include "Core/QuantumCircuit/GateTable.h"
#include "Transpiler/EntryChecks.h"
#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

namespace {

// Pointer slots reserved up front by the default constructor.
constexpr size_t initial_table_slots = 5000;
// `from_circuit` reserves this many table slots before appending.
constexpr size_t circuit_table_slots = 5000000;
// Starting size of the per-qubit table in `build`; `cover` grows it on demand.
constexpr size_t initial_qubit_slots = 100;
constexpr size_t block_buffer_slots = 32;
// With `check_controls`, `from_prog` refuses a gate with more than this many controls, counted
// after duplicates are dropped.
constexpr size_t max_checked_controls = 5;

// Directives (BARRIER, Measure, ECHO, IDLE) and codes above them.
bool is_directive(const QGate& gate)
{
    return gate_is_directive(gate.gate_type());
}

// Qubit i of the gate in QGate::qubits order (controls, then targets), without
// building that list: the hot loops below ask for one or two qubits per gate.
size_t qubit_at(const QGate& gate, size_t i)
{
    // Controls {3} and targets {5, 7} give 3 for i = 0, 5 for i = 1 and 7 for i = 2; i must be
    // below `qubits_num()`.
    const size_t c = gate.controls.size();
    return i < c ? gate.controls[i] : gate.targets[i - c];
}

bool acts_on(const QGate& gate, size_t q)
{
    return std::find(gate.controls.begin(), gate.controls.end(), q) != gate.controls.end() ||
           std::find(gate.targets.begin(), gate.targets.end(), q) != gate.targets.end();
}

// Whether the two gates act on a common qubit.
bool share_qubit(const QGate& a, const QGate& b)
{
    // Quadratic in the qubit count, which stays small for the gates compared here.
    for (size_t i = 0; i < a.qubits_num(); ++i) {
        if (acts_on(b, qubit_at(a, i)))
            return true;
    }
    return false;
}

void unlink(DAGEdgeList& list, const DAGVertex* vertex)
{
    // Erase-remove drops every copy of the pointer, not just the first.
    list.erase(std::remove(list.begin(), list.end(), vertex), list.end());
}

// A gate of a caller's circuit or program as the graph takes it: labels the
// transpiler can carry, finite parameters, and nothing the simulator refuses. A
// control listed more than once is one control, as in the simulator, and is kept once
// so that no pass reads it as a further qubit.
void admit_entry_gate(QGate& gate)
{
    check_entry_gate(gate);
    auto& controls = gate.controls;
    // Keeps the first copy of each control and preserves order, so {2, 4, 2} becomes {2, 4}; a
    // control counts as a duplicate if it already appears in [begin, it).
    for (auto it = controls.begin(); it != controls.end();) {
        if (std::find(controls.begin(), it, *it) != it)
            it = controls.erase(it);
        else
            ++it;
    }
}

// The Measure gate standing for a measurement: its classical bit must survive the
// trip through the gate's double parameter.
QGate measure_gate(const QMeasure& measure)
{
    check_entry_measure(measure.qubit(), measure.cbit());
    // `to_prog` reads this parameter back as the classical bit.
    return QGate(GateType::Measure, {measure.qubit()}, {static_cast<double>(measure.cbit())});
}

} // namespace

DAGQCircuit::DAGQCircuit()
{
    vertex_table.reserve(initial_table_slots);
}

// Vertices are copied with their ids, and then every neighbour pointer is remapped through the new
// table by id. The source's pointers point into the source's list. Slots of erased ids stay
// nullptr.
DAGQCircuit::DAGQCircuit(const DAGQCircuit& other)
    : next_vertex_id(other.next_vertex_id), cached_circuit(other.cached_circuit), circuit_stale(other.circuit_stale),
      mapping(other.mapping)
{
    vertex_table.assign(next_vertex_id, nullptr);
    for (const auto& v : other.vertices) {
        vertices.emplace_back(v.gate, v.id);
        _place(std::prev(vertices.end()));
        vertex_table[v.id] = &vertices.back();
    }
    // Relies on both lists holding the vertices in the same order.
    auto copy = vertices.begin();
    for (const auto& v : other.vertices) {
        for (const DAGVertex* p : v.predecessors)
            copy->predecessors.push_back(vertex_table[p->id]);
        for (const DAGVertex* s : v.successors)
            copy->successors.push_back(vertex_table[s->id]);
        ++copy;
    }
}

// Moving a std::list keeps element addresses, so the moved table's pointers still point at the
// right vertices.
DAGQCircuit& DAGQCircuit::operator=(DAGQCircuit&& other) noexcept
{
    if (this == &other)
        return *this;
    vertices = std::move(other.vertices);
    vertex_table = std::move(other.vertex_table);
    mapping = std::move(other.mapping);
    next_vertex_id = other.next_vertex_id;
    cached_circuit = other.cached_circuit;
    circuit_stale = other.circuit_stale;
    return *this;
}

// Ids restart at 0. `mapping` and `measure_gates` are kept.
void DAGQCircuit::clear()
{
    vertex_table.clear();
    vertices.clear();
    circuit_stale = true;
    next_vertex_id = 0;
}

DAGVertex* DAGQCircuit::append_vertex(const QGate& gate)
{
    check_qubit_label_limits(gate);
    return _append(QGate(gate));
}

DAGVertex* DAGQCircuit::append_vertex(QGate&& gate)
{
    check_qubit_label_limits(gate);
    return _append(std::move(gate));
}

// Every gate is checked before any is appended, so a refusal leaves the graph unchanged.
// Directives are dropped only when `skip_non_gates` is set.
void DAGQCircuit::add_gates(const std::vector<QGate>& gates, bool skip_non_gates)
{
    for (const auto& gate : gates)
        check_qubit_label_limits(gate);
    vertex_table.reserve(vertex_table.size() + gates.size());
    for (const auto& gate : gates) {
        if (!(skip_non_gates && is_directive(gate)))
            _append(QGate(gate));
    }
}

// Ids are handed out densely on append, so `vertex_table[id]` is the vertex with that id.
DAGVertex* DAGQCircuit::_append(QGate&& gate)
{
    vertices.emplace_back(std::move(gate), next_vertex_id);
    _place(std::prev(vertices.end()));
    DAGVertex* vertex = &vertices.back();
    vertex_table.push_back(vertex);
    ++next_vertex_id;
    return vertex;
}

// All gates are admitted before the graph is cleared, so a refusal keeps the old graph. Directives
// are left out, and no edges are made until `build`.
void DAGQCircuit::from_circuit(const QCircuit& circuit, bool two_qubit_only)
{
    std::vector<QGate> taken = circuit.gates(two_qubit_only);
    for (auto& gate : taken)
        admit_entry_gate(gate);
    clear();
    vertex_table.reserve(circuit_table_slots);
    for (QGate& gate : taken) {
        if (!is_directive(gate))
            _append(std::move(gate));
    }
}

void DAGQCircuit::from_prog(const QProg& prog, bool check_controls)
{
    // Everything is checked before the graph is touched: a refusal leaves it as it was.
    std::vector<QGate> taken;
    std::vector<QGate> measures;
    for (const auto& operation : prog.flatten_operations()) {
        if (const auto* gate = std::get_if<QGate>(&operation)) {
            QGate checked = *gate;
            admit_entry_gate(checked);
            // One gate over the limit refuses the whole program.
            if (check_controls && checked.controls.size() > max_checked_controls) {
                throw std::runtime_error(TranspilerMessages::too_many_controls);
            }
            taken.push_back(std::move(checked));
        } else if (const auto* measure = std::get_if<QMeasure>(&operation)) {
            // A measurement goes both into the graph and into `measure_gates`. That list is
            // appended to and is not emptied by `clear`.
            QGate gate = measure_gate(*measure);
            measures.push_back(gate);
            taken.push_back(std::move(gate));
        }
        // Kraus operations and branch or loop sub-programs have no place in the graph.
    }
    clear();
    measure_gates.insert(measure_gates.end(), measures.begin(), measures.end());
    vertex_table.reserve(taken.size());
    for (QGate& gate : taken)
        _append(std::move(gate));
}

void DAGQCircuit::set_mapping(const std::unordered_map<int, int>& new_mapping)
{
    // Guards against assigning the map to itself.
    if (&new_mapping != &mapping)
        mapping = new_mapping;
}

// Adds no duplicate check; callers test for an existing edge first.
void DAGQCircuit::add_edge(DAGVertex* from, DAGVertex* to)
{
    from->successors.push_back(to);
    to->predecessors.push_back(from);
}

// Finds the highest qubit label and the first gate that reaches it, and passes that gate's name to
// the size check before the table grows. With labels up to 150 and a table of 100, the check runs
// and then 151 slots are reserved; below 100 nothing happens.
void DAGQCircuit::reserve_last_vertex_table(std::vector<int>& last) const
{
    size_t highest = 0;
    const QGate* bringing = nullptr;
    for (const auto& v : vertices) {
        for (size_t i = 0; i < v.gate.qubits_num(); ++i) {
            const size_t q = qubit_at(v.gate, i);
            if (bringing == nullptr || q > highest) {
                highest = q;
                bringing = &v.gate;
            }
        }
    }
    if (bringing == nullptr || highest < last.size())
        return;
    check_label_tables(DenseOperation::GateGraphTables, bringing->name, highest);
    last.reserve(highest + 1);
}

void DAGQCircuit::build()
{
    for (auto& v : vertices) {
        v.predecessors.clear();
        v.successors.clear();
    }
    // -1 marks a qubit that no gate has touched yet.
    std::vector<int> last(initial_qubit_slots, -1);
    reserve_last_vertex_table(last);
    auto cover = [&](size_t q) {
        if (q >= last.size())
            last.resize(q + 1, -1);
    };
    for (auto& v : vertices) {
        const QGate& g = v.gate;
        const size_t count = g.qubits_num();
        // A directive or a gate on more than two qubits clears the whole table and gets no edges.
        // Later gates therefore link to nothing before it.
        if (is_directive(g) || count > 2) {
            for (size_t i = 0; i < count; ++i)
                cover(qubit_at(g, i));
            std::fill(last.begin(), last.end(), -1);
            continue;
        }
        if (count == 0) {
            throw std::runtime_error(TranspilerMessages::build_gate_size);
        }
        size_t a = qubit_at(g, 0);
        bool has_b = false;
        size_t b = 0;
        // On two qubits, a is the first target and b is the control or the second target. CNOT
        // with controls {1} and targets {4} gives a = 4 and b = 1. With no targets, a is the
        // second control.
        if (count == 2) {
            has_b = true;
            if (g.targets.empty()) {
                a = qubit_at(g, 1);
                b = qubit_at(g, 0);
            } else {
                a = g.targets[0];
                b = g.controls.empty() ? g.targets[1] : g.controls[0];
            }
        }
        cover(a);
        if (has_b)
            cover(b);
        // One edge per distinct previous gate on a or b.
        const int prev_a = last[a];
        if (prev_a != -1)
            add_edge(vertex_table[static_cast<size_t>(prev_a)], &v);
        if (has_b && last[b] != -1 && last[b] != prev_a)
            add_edge(vertex_table[static_cast<size_t>(last[b])], &v);
        last[a] = static_cast<int>(v.id);
        if (has_b)
            last[b] = static_cast<int>(v.id);
    }
}

// Each entry's gates go right after the vertex with that id, in their given order, and get fresh
// ids. All labels are checked first. A pass over the list can use several entries when their
// vertices appear in map order; otherwise the loop repeats the pass. A pass that uses none means
// the id is absent, which refuses. No edges are added.
void DAGQCircuit::insert(const std::map<size_t, std::vector<QGate>>& replacements)
{
    for (const auto& entry : replacements) {
        for (const auto& gate : entry.second)
            check_qubit_label_limits(gate);
    }
    auto entry = replacements.begin();
    while (entry != replacements.end()) {
        bool consumed = false;
        for (auto pos = vertices.begin(); pos != vertices.end() && entry != replacements.end();) {
            auto following = std::next(pos);
            if (pos->id == entry->first) {
                for (const auto& gate : entry->second) {
                    // Each gate is placed before the same `following`, so the gates keep their
                    // given order, and the pass skips over them.
                    auto added = vertices.emplace(following, gate, next_vertex_id);
                    _place(added);
                    vertex_table.push_back(&*added);
                    ++next_vertex_id;
                }
                ++entry;
                consumed = true;
            }
            pos = following;
        }
        if (!consumed && entry != replacements.end()) {
            throw std::runtime_error(TranspilerMessages::insert_out_of_range);
        }
    }
    circuit_stale = true;
}

// Every id is checked before any vertex is erased. Edges of the remaining vertices still point at
// the erased ones until `build` relinks them.
void DAGQCircuit::remove_vertexs_need_build(const std::vector<size_t>& ids)
{
    std::vector<char> doomed(next_vertex_id, 0);
    for (size_t id : ids) {
        if (id >= next_vertex_id || vertex_table[id] == nullptr) {
            throw std::runtime_error(TranspilerMessages::vertex_not_found);
        }
        doomed[id] = 1;
    }
    for (auto it = vertices.begin(); it != vertices.end();) {
        auto following = std::next(it);
        if (doomed[it->id]) {
            vertex_table[it->id] = nullptr;
            vertices.erase(it);
        }
        it = following;
    }
    circuit_stale = true;
}

// The nulled slot makes later lookups by this id refuse it; the id is not handed out again.
void DAGQCircuit::_erase(std::list<DAGVertex>::iterator it)
{
    vertex_table[it->id] = nullptr;
    vertices.erase(it);
}

void DAGQCircuit::_place(std::list<DAGVertex>::iterator it)
{
    it->position.list_ = &vertices;
    it->position.it_ = it;
}

// If the recorded list is not this graph's list, as after the move assignment, it scans the list,
// re-records each position and returns the match or end().
std::list<DAGVertex>::iterator DAGQCircuit::_position_of(DAGVertex* vertex)
{
    if (vertex->position.list_ == &vertices)
        return vertex->position.it_;
    auto found = vertices.end();
    for (auto it = vertices.begin(); it != vertices.end(); ++it) {
        _place(it);
        if (&*it == vertex)
            found = it;
    }
    return found;
}

// Links each predecessor to each successor that shares a qubit with it and is not already linked,
// which keeps the order that ran through the removed gate. Sorting by id makes the order in which
// new edges are added follow the ids.
void DAGQCircuit::remove_vertex(DAGVertex* vertex)
{
    auto by_id = [](const DAGVertex* x, const DAGVertex* y) { return x->id < y->id; };
    std::vector<DAGVertex*> preds(vertex->predecessors.begin(), vertex->predecessors.end());
    std::vector<DAGVertex*> succs(vertex->successors.begin(), vertex->successors.end());
    std::sort(preds.begin(), preds.end(), by_id);
    std::sort(succs.begin(), succs.end(), by_id);
    for (DAGVertex* p : preds) {
        for (DAGVertex* s : succs) {
            if (!share_qubit(p->gate, s->gate))
                continue;
            if (std::find(p->successors.begin(), p->successors.end(), s) != p->successors.end())
                continue;
            add_edge(p, s);
        }
    }
    for (DAGVertex* p : preds)
        unlink(p->successors, vertex);
    for (DAGVertex* s : succs)
        unlink(s->predecessors, vertex);
    const auto it = _position_of(vertex);
    if (it != vertices.end())
        _erase(it);
    circuit_stale = true;
}

void DAGQCircuit::remove_vertex(size_t id)
{
    if (id >= vertex_table.size() || vertex_table[id] == nullptr) {
        throw std::runtime_error(TranspilerMessages::vertex_not_found);
    }
    remove_vertex(vertex_table[id]);
}

// Unlike `remove_vertex`, it leaves neighbours' edge lists and `circuit_stale` as they are.
void DAGQCircuit::remove_last_vertex()
{
    if (vertices.empty())
        return;
    _erase(std::prev(vertices.end()));
}

// Ids become 0..n-1 in list order and erased slots disappear. Ids saved before the call no longer
// name the same vertices.
void DAGQCircuit::renumber()
{
    next_vertex_id = 0;
    vertex_table.clear();
    vertex_table.reserve(vertices.size());
    for (auto& v : vertices) {
        v.id = next_vertex_id++;
        vertex_table.push_back(&v);
    }
}

std::vector<QGate> DAGQCircuit::gates() const
{
    std::vector<QGate> out;
    out.reserve(vertices.size());
    for (const auto& v : vertices)
        out.push_back(v.gate);
    return out;
}

const QCircuit& DAGQCircuit::circuit()
{
    if (circuit_stale) {
        QCircuit fresh;
        for (const auto& v : vertices)
            fresh << v.gate;
        cached_circuit = std::move(fresh);
        circuit_stale = false;
    }
    return cached_circuit;
}

// A Measure with a target and a non-negative first parameter becomes a measurement again, with the
// bit truncated from the double. Any other gate is copied as is.
QProg DAGQCircuit::to_prog() const
{
    QProg prog;
    prog.operations.reserve(vertex_table.size());
    for (const auto& v : vertices) {
        const QGate& g = v.gate;
        if (g.gate_type() == GateType::Measure && !g.targets.empty() && !g.params.empty() && g.params[0] >= 0.0) {
            prog << QMeasure(g.targets[0], static_cast<size_t>(g.params[0]));
        } else {
            prog << g;
        }
    }
    return prog;
}

// Each unvisited two-qubit gate, in list order, seeds a block on its qubit pair. A backward search
// gathers single-qubit predecessors, and a forward search gathers single-qubit successors and
// those two-qubit gates that stay within the block. Tables are indexed by id, so ids must be below
// the table size.
std::vector<TwoQubitBlock> DAGQCircuit::collect_2q_blocks() const
{
    std::vector<TwoQubitBlock> blocks;
    const size_t slots = vertex_table.size();
    blocks.reserve(slots);
    std::vector<char> visited(slots, 0);
    // in_block[id]: number + 1 of the block whose buffer holds the vertex.
    std::vector<size_t> in_block(slots, 0);
    std::vector<size_t> buffer;
    buffer.reserve(block_buffer_slots);
    std::deque<const DAGVertex*> queue;

    auto take = [&](const DAGVertex* x, size_t stamp) {
        if (visited[x->id])
            return;
        buffer.push_back(x->id);
        visited[x->id] = 1;
        in_block[x->id] = stamp;
    };

    for (const auto& seed : vertices) {
        if (is_directive(seed.gate)) {
            visited[seed.id] = 1;
            continue;
        }
        if (visited[seed.id] || seed.gate.qubits_num() != 2)
            continue;
        // Stamp 0 means no block, so block k carries stamp k + 1.
        const size_t stamp = blocks.size() + 1;
        const std::vector<size_t> seed_qubits = seed.gate.qubits();
        auto on_seed_qubit = [&](size_t q) {
            return std::find(seed_qubits.begin(), seed_qubits.end(), q) != seed_qubits.end();
        };
        buffer.clear();

        queue.push_back(&seed);
        while (!queue.empty()) {
            const DAGVertex* x = queue.front();
            queue.pop_front();
            take(x, stamp);
            for (const DAGVertex* p : x->predecessors) {
                if (is_directive(p->gate)) {
                    visited[p->id] = 1;
                } else if (!visited[p->id] && p->gate.qubits_num() == 1) {
                    queue.push_back(p);
                }
            }
        }
        // Seed S with predecessor H, whose predecessor is X, fills [S, H, X]; reversing gives [X,
        // H, S], earliest first.
        std::reverse(buffer.begin(), buffer.end());

        queue.push_back(&seed);
        while (!queue.empty()) {
            const DAGVertex* x = queue.front();
            queue.pop_front();
            take(x, stamp);
            for (const DAGVertex* s : x->successors) {
                const QGate& g = s->gate;
                if (is_directive(g)) {
                    visited[s->id] = 1;
                } else if (g.qubits_num() == 1) {
                    queue.push_back(s);
                } else if (g.qubits_num() != 2) {
                    // Gates on more than two qubits cannot sit inside a block, so they refuse.
                    throw std::runtime_error(TranspilerMessages::block_gate_size);
                } else if (x->successors.size() == 1) {
                    const bool on_seed = std::all_of(g.controls.begin(), g.controls.end(), on_seed_qubit) &&
                                         std::all_of(g.targets.begin(), g.targets.end(), on_seed_qubit);
                    const bool preds_taken = std::all_of(s->predecessors.begin(), s->predecessors.end(),
                                                         [&](const DAGVertex* p) { return in_block[p->id] == stamp; });
                    if (on_seed && preds_taken)
                        queue.push_back(s);
                }
            }
        }
        blocks.emplace_back(seed_qubits, buffer);
    }
    return blocks;
}

// Follows chains of gates whose codes are in `codes`, stepping to a vertex's sole successor while
// that successor's code is also in the set. Each vertex lands in at most one run.
std::vector<std::vector<int>> DAGQCircuit::collect_runs(const std::set<int>& codes) const
{
    std::vector<std::vector<int>> runs;
    std::vector<char> visited(vertex_table.size(), 0);
    for (const auto& v : vertices) {
        if (!codes.count(static_cast<int>(v.gate.gate_type())))
            continue;
        // A chain is followed the same way from wherever it is entered, so from a
        // vertex an earlier run collected on, every further one is collected too:
        // stopping there keeps the work linear and the result unchanged.
        std::vector<int> run;
        const DAGVertex* x = &v;
        while (true) {
            if (visited[x->id])
                break;
            run.push_back(static_cast<int>(x->id));
            visited[x->id] = 1;
            // A branch or a join ends the run at this vertex.
            if (x->successors.size() != 1)
                break;
            x = x->successors.front();
            if (!codes.count(static_cast<int>(x->gate.gate_type())))
                break;
        }
        if (!run.empty())
            runs.push_back(std::move(run));
    }
    return runs;
}

} // namespace Tavrin3
