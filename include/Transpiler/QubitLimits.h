// Limits on the qubit labels the transpiler takes. Labels index per-qubit tables of
// the gate graph and the passes (sized highest label + 1) and travel as int in
// mappings and chip topologies, so a label is refused up front, before any table is
// sized, when it does not fit an int or its tables could not be held in memory.
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

// The largest qubit label, logical or physical, the transpiler carries.
inline constexpr size_t max_qubit_label = 2147483647;

// Bytes the passes keep per qubit label up to the highest one (a 2x2 complex
// accumulator, neighbour and gate lists, last-vertex and layout entries), rounded up.
inline constexpr double bytes_per_qubit_slot = 128.0;

// Bytes a chip topology keeps per pair of qubit numbers up to the highest one: the
// hop-count matrix of the parameter block and the layout search's copy of it.
inline constexpr double bytes_per_topology_pair = 8.0;

// A table sized by a qubit label that this machine could not hold, refused before
// anything is allocated; unlike a plain std::bad_alloc it says which label.
class QubitTableTooLarge : public std::bad_alloc {
public:
    explicit QubitTableTooLarge(const std::string& text);
    const char* what() const noexcept override;

private:
    std::shared_ptr<const std::string> m_text; // shared, so copies cannot throw
};

// Refuses a gate with a qubit label above max_qubit_label (std::invalid_argument) or
// one whose per-qubit tables would not fit in memory (QubitTableTooLarge). Both name
// the gate and the label.
void check_qubit_labels(const QGate& gate);

// Refuses, with QubitTableTooLarge naming the node, a chip topology whose highest
// qubit number makes its all-pairs tables too large for memory.
void check_topology_size(int highest_node);

} // namespace Tavrin3
