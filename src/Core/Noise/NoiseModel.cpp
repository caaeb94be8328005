// The noise model's queries.
#include "Core/Noise/NoiseModel.h"

#include <algorithm>

#include "Core/QuantumCircuit/GateTable.h"

namespace Tavrin3 {

// Decides whether a gate type counts as single-qubit for noise, whether a model holds any noise at
// all, and whether a gate on given qubits is covered.
bool is_single_qubit_gate_type(int gate_type)
{
    const GateType code = static_cast<GateType>(gate_type);
    // A one-qubit projector is classed as not single-qubit, so its lookups go to the double-qubit
    // tables.
    return gate_qubit_count(code) == 1 && !gate_is_projector(code);
}

bool NoiseModel::is_enabled() const
{
    return !readout_tables.empty() || !single_qubit_errors.empty() || !double_qubit_errors.empty();
}

// A gate type missing from the map is noiseless, and an empty qubit list covers every qubit. For
// two-qubit gates each of the first two qubits is checked separately: the list {0,1,2} covers a
// gate on [2,0].
bool NoiseModel::has_quantum_error(int gate_type, std::vector<size_t> qubits) const
{
    const auto listed = [&](const std::vector<size_t>& list, size_t position) {
        return position < qubits.size() && std::find(list.begin(), list.end(), qubits[position]) != list.end();
    };
    if (is_single_qubit_gate_type(gate_type)) {
        const auto it = single_qubit_gates.find(gate_type);
        if (it == single_qubit_gates.end())
            return false;
        return it->second.empty() || listed(it->second, 0);
    }
    const auto it = double_qubit_gates.find(gate_type);
    if (it == double_qubit_gates.end())
        return false;
    return it->second.empty() || (listed(it->second, 0) && listed(it->second, 1));
}

} // namespace Tavrin3
