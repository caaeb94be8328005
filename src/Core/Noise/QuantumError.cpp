// Errors of the noise model: Pauli strings drawn per application, or Kraus operations.
#include "Core/Noise/QuantumError.h"

#include <algorithm>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumCircuit/StringMemory.h"
#include "Core/QuantumMachine/RandomEngine.h"
#include "Core/QuantumMachine/SimulatorMessages.h"

namespace Tavrin3 {

// Maps each Kraus operator kind to its printable name. A Pauli error draws one Pauli string from
// its probability table on every call to error_circuit, using the shared Pauli random engine, and
// turns its letters into X, Y and Z gates. A one-qubit error on a two-qubit gate uses the product
// table from combine_probabilities, which is first checked against available memory.
// karus_operation pairs the stored Kraus matrices with the target qubits.
const std::map<int, std::string> kraus_operator_type_names = {
    {BITFLIP_KRAUS_OPERATOR, "BITFLIP_KRAUS_OPERATOR"},
    {BIT_PHASE_FLIP_OPRATOR, "BIT_PHASE_FLIP_OPRATOR"},
    {DAMPING_KRAUS_OPERATOR, "DAMPING_KRAUS_OPERATOR"},
    {DECOHERENCE_KRAUS_OPERATOR, "DECOHERENCE_KRAUS_OPERATOR"},
    {DEPHASING_KRAUS_OPERATOR, "DEPHASING_KRAUS_OPERATOR"},
    {DEPOLARIZING_KRAUS_OPERATOR, "DEPOLARIZING_KRAUS_OPERATOR"},
    {PHASE_DAMPING_OPRATOR, "PHASE_DAMPING_OPRATOR"},
};

namespace {

size_t longest_key(const std::unordered_map<std::string, double>& table)
{
    // An empty table gives 0.
    size_t longest = 0;
    for (const auto& entry : table)
        longest = std::max(longest, entry.first.size());
    return longest;
}

// The joined table of a and b (a key for each pair) is refused (MemoryRefusal) before
// it is made when it does not fit beside them.
void check_combined_table_fits(const std::unordered_map<std::string, double>& a,
                               const std::unordered_map<std::string, double>& b)
{
    // The pair count is computed in double so a huge product cannot wrap around. For example, two
    // 4-entry tables give 16 keys.
    const double pairs = static_cast<double>(a.size()) * static_cast<double>(b.size());
    // x + y copies x and appends y to it: a block of at most twice the longer of
    // them, or of the joined key's grown capacity.
    const size_t la = longest_key(a), lb = longest_key(b);
    const double text = string_block_units(std::max(grown_string_capacity(la + lb), 2 * la));
    const double per_key = operation_peak_entries(DenseOperation::CombinedPauliTable, 1.0, text);
    // The entries of a and b are held during the build, each costed at the per-entry peak.
    const double held = static_cast<double>(a.size() + b.size()) * per_key;
    if (!operation_fits(DenseOperation::CombinedPauliTable, pairs, pairs * text, held))
        throw MemoryRefusal(simulator_messages::pauli_table_beyond_memory(pairs));
}

} // namespace

std::unordered_map<std::string, double>
QuantumError::combine_probabilities(const std::unordered_map<std::string, double>& a,
                                    const std::unordered_map<std::string, double>& b)
{
    check_combined_table_fits(a, b);
    std::unordered_map<std::string, double> combined;
    for (const auto& [x, px] : a)
        for (const auto& [y, py] : b)
            combined[x + y] = px * py;
    return combined;
}

QCircuit QuantumError::error_circuit(const std::vector<size_t>& qubits) const
{
    std::unordered_map<std::string, double> table;
    // A one-qubit gate needs a one-qubit error. A two-qubit gate takes a two-qubit table as is, or
    // squares a one-qubit table.
    if (qubits.size() == 1) {
        if (qubit_count != 1)
            fail_with_diagnostic("QuantumError.cpp", 278, "Tavrin3::QuantumError::error_circuit",
                                 simulator_messages::single_gate_error_qubits);
        table = pauli_probabilities;
    } else if (qubits.size() == 2) {
        if (qubit_count == 1)
            table = combine_probabilities(pauli_probabilities, pauli_probabilities);
        else if (qubit_count == 2)
            table = pauli_probabilities;
        else
            fail_with_diagnostic("QuantumError.cpp", 296, "Tavrin3::QuantumError::error_circuit",
                                 simulator_messages::single_gate_error_qubits);
    }
    // A gate on more qubits forms no table: nothing can be drawn for it.
    if (table.empty())
        fail_with_diagnostic("QuantumError.cpp", 315, "Tavrin3::QuantumError::error_circuit",
                             simulator_messages::error_ops_and_qubits);

    // Keys are pointers into table, which stays unchanged and alive until chosen is used. The
    // weights share their order, so the drawn index selects the matching string.
    std::vector<const std::string*> keys;
    std::vector<double> weights;
    keys.reserve(table.size());
    weights.reserve(table.size());
    for (const auto& [key, p] : table) {
        keys.push_back(&key);
        weights.push_back(p);
    }
    const std::string& chosen = *keys[random_discrete_index(pauli_random_engine(), weights)];
    // Each letter must correspond to one target qubit. For example, a squared one-qubit table
    // yields two-letter strings for a two-qubit gate.
    if (chosen.size() != qubits.size())
        fail_with_diagnostic("QuantumError.cpp", 315, "Tavrin3::QuantumError::error_circuit",
                             simulator_messages::error_ops_and_qubits);

    QCircuit circuit;
    for (size_t i = 0; i < chosen.size(); ++i) {
        // Any other letter, such as an identity, adds no gate on that qubit. A string of only such
        // letters yields an empty circuit.
        switch (chosen[i]) {
        case 'X':
            circuit << make_gate(GateType::X, {qubits[i]}, {}, {});
            break;
        case 'Y':
            circuit << make_gate(GateType::Y, {qubits[i]}, {}, {});
            break;
        case 'Z':
            circuit << make_gate(GateType::Z, {qubits[i]}, {}, {});
            break;
        default:
            break;
        }
    }
    return circuit;
}

QKarus QuantumError::karus_operation(const std::vector<size_t>& qubits) const
{
    // The operation holds the target qubits and every stored Kraus matrix, with no sampling.
    return QKarus{qubits, kraus_matrices};
}

} // namespace Tavrin3
