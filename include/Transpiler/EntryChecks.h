// What the transpiler takes from a caller, checked where gates enter it (the driver's
// entry check and the gate graph's filling entries), before any work.
//
// Qubit labels index per-qubit tables of the gate graph and the passes (sized highest
// label + 1) and travel as int in mappings and chip topologies, so a label is refused
// up front, before any table is sized, when it does not fit an int or its tables
// could not be held in memory.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

// The largest qubit label, logical or physical, the transpiler carries.
inline constexpr size_t max_qubit_label = 2147483647;

// Bytes a chip topology keeps per pair of qubit numbers up to the highest one: the
// hop-count matrix of the parameter block and the layout search's copy of it.
inline constexpr double bytes_per_topology_pair = 8.0;

// Refuses a gate with a qubit label above max_qubit_label (std::invalid_argument) or
// one whose gate graph tables (DenseOperation::GateGraphTables) would not fit in
// memory beside what the process holds (MemoryRefusal). Both name the gate and the
// label.
void check_qubit_labels(const QGate& gate);

// The first refusal only (std::invalid_argument): for the graph's editing entries,
// whose labels were admitted once (the graph's tables are checked where build makes
// them, the passes' where they make theirs).
void check_qubit_label_limits(const QGate& gate);

// A Measure gate keeps its classical bit in a double, exact up to 2^53.
inline constexpr size_t max_measure_cbit = size_t{1} << 53;

// Refuses what the transpiler cannot carry with the same meaning: the labels as by
// check_qubit_labels; a NaN or infinite parameter (std::invalid_argument naming the
// gate and the parameter's index); an oracle matrix holding a NaN or an infinity
// (std::invalid_argument with synthesis' text for a non-finite target); on a gate
// that is no directive and acts on some qubit, a target count its type does not
// take, none included (std::runtime_error with the circuit model's text, as
// check_target_count gives it), and a target listed twice or also listed as a
// control (std::runtime_error with the simulator's text). A gate on no qubit at all
// (no target, no control) is taken; DAGQCircuit::build refuses it.
// A control listed twice is taken (the simulator merges it).
void check_entry_gate(const QGate& gate);

// Refuses a measurement whose qubit label check_qubit_labels refuses, or whose
// classical bit is above max_measure_cbit (std::invalid_argument).
void check_entry_measure(size_t qubit, size_t cbit);

// Refuses, with MemoryRefusal naming the label and the gate of `gates` that brings
// it, a pass's per-label tables up to `highest_label`, `tables` times (`operation`:
// the translation stage's, one a task, or the level-1 optimisation's), when they do
// not fit.
void check_label_tables(DenseOperation operation, const std::vector<QGate>& gates, size_t highest_label,
                        size_t tables = 1);
// The same, naming `gate`.
void check_label_tables(DenseOperation operation, const std::string& gate, size_t highest_label, size_t tables = 1);

// Refuses, with MemoryRefusal naming the node, a chip topology whose highest
// qubit number makes its all-pairs tables too large for memory.
void check_topology_size(int highest_node);

} // namespace Tavrin3
