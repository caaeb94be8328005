#pragma once
// The unitary of a short gate list, and the run of such a list on a small state: what
// fusion makes its blocks from, and what synthesis and the tests compare against.
#include <cstddef>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>

#include "Core/Common/Complex.h"

namespace Tavrin3 {

class QGate;

// The unitary of `gates` applied in order, over `qubits` (ascending, no repeats): bit b
// of a row or column index belongs to qubits[b]; column i is the image of basis state i.
// Each gate acts on its targets and controls (its expanded matrix, dagger applied); a
// gate on a qubit outside the list throws std::out_of_range. Meant for a few qubits:
// the matrix has 4^qubits entries; a list of qubits whose matrix this machine cannot
// hold is refused before allocating (MemoryRefusal, a std::bad_alloc).
Eigen::MatrixXcd gate_list_unitary(const std::vector<QGate>& gates, const std::vector<size_t>& qubits);

// Applies `gates` (one- or two-qubit gates on the given qubits), in order, to the
// state of 2^qubits.size() amplitudes. Bit table.at(q) of an amplitude index
// belongs to qubit q; a bit outside the state throws std::out_of_range.
void get_circuit_state(std::vector<cplx>& state, const std::vector<QGate>& gates, const std::vector<size_t>& qubits,
                       const std::unordered_map<size_t, int>& table);

} // namespace Tavrin3
