// The gate graph every transpiler pass works on: the gates as vertices in program
// order, each with the vertices it depends on and those that depend on it, the
// logical-to-physical qubit mapping found or given so far, and a cached circuit of the
// current gates.
//
// Only gates on one or two qubits take part in the edges; a directive (BARRIER,
// Measure, ECHO, IDLE) or a gate on more than two qubits cuts every qubit's chain.
// Vertices live in a node-based list, so the edge lists and the vertex table hold
// plain pointers that stay valid until their vertex is erased.
#pragma once
#include <cstddef>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

struct DAGVertex;

// Where a vertex sits in its graph's vertex list, so that erasing it by pointer or id
// takes constant time. Set by the graph when it places the vertex; a copy of a vertex
// is not in that list, so copying (or assigning) never carries a position over. A
// position recorded for another list (the graph's list was moved) counts as unknown.
class DAGVertexPosition {
public:
    DAGVertexPosition() = default;
    DAGVertexPosition(const DAGVertexPosition&) {}
    DAGVertexPosition& operator=(const DAGVertexPosition&) { return *this; }

private:
    friend class DAGQCircuit;
    const std::list<DAGVertex>* list_ = nullptr; // the list it_ points into, null while unknown
    std::list<DAGVertex>::iterator it_;
};

// A vertex's neighbours in the order the edges were added; rarely more than two.
using DAGEdgeList = std::vector<DAGVertex*>;

struct DAGVertex {
    size_t id;
    QGate gate;
    DAGEdgeList predecessors;
    DAGEdgeList successors;
    DAGVertexPosition position; // kept by DAGQCircuit

    DAGVertex(QGate g, size_t vertex_id) : id(vertex_id), gate(std::move(g)) {}
};

// A block of collect_2q_blocks: the qubits of its first two-qubit gate and its vertex
// ids in execution order.
using TwoQubitBlock = std::pair<std::vector<size_t>, std::vector<size_t>>;

class DAGQCircuit {
public:
    std::vector<QGate> measure_gates;     // one Measure gate per measurement met by from_prog
    std::list<DAGVertex> vertices;        // program order
    std::vector<DAGVertex*> vertex_table; // slot i: the vertex with id i, null once erased
    size_t next_vertex_id = 0;
    QCircuit cached_circuit;
    bool circuit_stale = true;
    std::unordered_map<int, int> mapping; // logical -> physical qubit
    bool layout_flag = false;

    DAGQCircuit();
    // Copies vertices (ids, gates, edges translated to the copy), the next id, the
    // mapping and the cached circuit; the copy's layout flag is clear and it has no
    // measurement gates.
    DAGQCircuit(const DAGQCircuit& other);
    // Takes the vertices, table and mapping; keeps this graph's layout flag and
    // measurement gates.
    DAGQCircuit& operator=(DAGQCircuit&& other) noexcept;
    DAGQCircuit& operator=(const DAGQCircuit&) = delete;
    ~DAGQCircuit() = default;

    // Filling. Every entry refuses, before it changes the graph, a gate whose qubit
    // labels the transpiler cannot carry (check_qubit_labels).
    void clear();
    void add_gates(const std::vector<QGate>& gates, bool skip_non_gates);
    DAGVertex* append_vertex(const QGate& gate);
    DAGVertex* append_vertex(QGate&& gate);
    // The circuit's gates (segments applied, nested circuits flattened; only two-qubit
    // gates when asked), directives left out. No edges. Refused, with the graph
    // unchanged: a non-finite parameter (std::invalid_argument), a target listed twice
    // or also a control (std::runtime_error, the simulator's text); a control listed
    // twice is taken once.
    void from_circuit(const QCircuit& circuit, bool two_qubit_only);
    // The program's flattened operations; a measurement becomes a Measure gate (its
    // one parameter the classical bit); Kraus operations and branch or loop
    // sub-programs are left out. No edges. Gates are checked as by from_circuit, and
    // a classical bit above 2^53 is refused (std::invalid_argument); the graph is
    // unchanged by a refusal.
    void from_prog(const QProg& prog, bool check_controls);
    void set_mapping(const std::unordered_map<int, int>& new_mapping);

    // Edges and editing.
    void add_edge(DAGVertex* from, DAGVertex* to);
    void build();
    // Splices each entry's gates in directly after the vertex with that id.
    void insert(const std::map<size_t, std::vector<QGate>>& replacements);
    // Erases the vertices (all ids checked first); edges are left for build.
    void remove_vertexs_need_build(const std::vector<size_t>& ids);
    // Erases one vertex, linking each predecessor to each successor sharing a qubit.
    // Constant time apart from the vertex's edges (the first call on a graph whose list
    // was filled from outside takes one walk over it).
    void remove_vertex(DAGVertex* vertex);
    void remove_vertex(size_t id);
    void remove_last_vertex();
    void renumber();

    // Reading.
    std::vector<QGate> gates() const;
    const QCircuit& circuit();
    QProg to_prog() const;
    std::vector<TwoQubitBlock> collect_2q_blocks() const;
    std::vector<std::vector<int>> collect_runs(const std::set<int>& codes) const;

private:
    // Makes room in build's table of each label's last vertex for the highest label,
    // refused (MemoryRefusal naming the label) when it does not fit.
    void reserve_last_vertex_table(std::vector<int>& last) const;
    // A new last vertex with the next id and no edges; the caller has checked the
    // gate's labels.
    DAGVertex* _append(QGate&& gate);
    void _erase(std::list<DAGVertex>::iterator it);
    // The new vertex at it learns its place in the list.
    void _place(std::list<DAGVertex>::iterator it);
    // The place of a vertex of this graph: its stored position when that was recorded
    // for this list, otherwise (a vertex put into the list from outside the graph, or a
    // list moved in from another graph) found by one walk that records the position of
    // every vertex. end() when the vertex is not in the list.
    std::list<DAGVertex>::iterator _position_of(DAGVertex* vertex);
};

} // namespace Tavrin3
