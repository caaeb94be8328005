#pragma once
// Gate fusion (QProg::collect_nq_blocks): the fusion of one block into a gate. The
// layering and dependencies of a gate list live in GateDependencyGraph.h, the run of
// a block's gates on a small state and its unitary in GateListUnitary.h.

#include <cstddef>
#include <vector>

#include "Core/QuantumCircuit/GateDependencyGraph.h"
#include "Core/QuantumCircuit/GateListUnitary.h"

namespace Tavrin3 {

class QGate;

// One gate for a block of gates acting on `qubits` (sorted ascending in place):
// U4 for a single qubit, ORACLE over the sorted qubits otherwise.
QGate fuse_block(const std::vector<QGate>& gates, std::vector<size_t>& qubits);

} // namespace Tavrin3
