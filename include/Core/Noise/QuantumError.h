// QuantumError: an error that follows a gate, either one Pauli string drawn per
// application (error_kind 2) or a Kraus operation resolved by the simulator.
#pragma once

#include <complex>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"

namespace Tavrin3 {

// Kinds of Kraus-operator noise.
enum KrausOperatorType : int {
    BITFLIP_KRAUS_OPERATOR = 0,
    BIT_PHASE_FLIP_OPRATOR = 1,
    DAMPING_KRAUS_OPERATOR = 2,
    DECOHERENCE_KRAUS_OPERATOR = 3,
    DEPHASING_KRAUS_OPERATOR = 4,
    DEPOLARIZING_KRAUS_OPERATOR = 5,
    PHASE_DAMPING_OPRATOR = 6,
};

// Kind number -> name, built at load.
extern const std::map<int, std::string> kraus_operator_type_names;

class QuantumError {
public:
    static constexpr int pauli_error_kind = 2;

    // Number of qubits the error is defined on (1 or 2).
    size_t qubit_count = 1;
    // 2: Pauli-string error; any other value: Kraus error.
    int error_kind = 0;
    // Kraus operators, each flat column-major (entry c * 2^k + r is element (r, c)).
    std::vector<std::vector<std::complex<double>>> kraus_matrices;
    // Pauli string -> probability; character i acts on the i-th qubit of the
    // gate ('X', 'Y', 'Z'; anything else is the identity).
    std::unordered_map<std::string, double> pauli_probabilities;

    QuantumError() = default;

    // One drawn Pauli string as a circuit of X, Y and Z gates on the gate's qubits.
    QCircuit error_circuit(const std::vector<size_t>& qubits) const;
    // A Kraus operation on the gate's qubits with a copy of the operators.
    QKarus karus_operation(const std::vector<size_t>& qubits) const;
    // Every key x of a followed by every key y of b, with probability p_a(x) p_b(y); a
    // table that does not fit in memory is refused (MemoryRefusal) before it is made.
    static std::unordered_map<std::string, double>
    combine_probabilities(const std::unordered_map<std::string, double>& a,
                          const std::unordered_map<std::string, double>& b);
};

} // namespace Tavrin3
