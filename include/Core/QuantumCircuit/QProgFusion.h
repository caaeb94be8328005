#pragma once
// Helpers of gate fusion (QProg::collect_nq_blocks): layering of a gate list,
// the small-state run of a block's gates and the fusion of one block into a gate.

#include <complex>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace Tavrin3 {

class QGate;

// Layers of a list of qubit lists: every non-empty entry lands in the first layer
// after every earlier entry that shares a qubit with it. Each layer is an
// ascending list of entry indices; empty entries land in no layer.
std::vector<std::vector<size_t>> layer_qubit_groups(const std::vector<std::vector<size_t>>& lists);

// Applies `gates` (one- or two-qubit gates on the given qubits), in order, to the
// state of 2^qubits.size() amplitudes. Bit table.at(q) of an amplitude index
// belongs to qubit q; a bit outside the state throws std::out_of_range.
void get_circuit_state(std::vector<std::complex<double>>& state, const std::vector<QGate>& gates,
                       const std::vector<size_t>& qubits, const std::unordered_map<size_t, int>& table);

// One gate for a block of gates acting on `qubits` (sorted ascending in place):
// U4 for a single qubit, ORACLE over the sorted qubits otherwise.
QGate fuse_block(const std::vector<QGate>& gates, std::vector<size_t>& qubits);

}  // namespace Tavrin3
