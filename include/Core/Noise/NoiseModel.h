// NoiseModel: which gates are followed by errors, and how measurements are misread.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "Core/Noise/QuantumError.h"

namespace Tavrin3 {

struct SingleQubitErrorEntry {
    int gate_type = 0;
    int qubit = -1; // -1 matches every qubit
    std::vector<QuantumError> errors;
};

struct DoubleQubitErrorEntry {
    int gate_type = 0;
    int qubit0 = -1; // the pair matches the gate's first two qubits in either
    int qubit1 = -1; // order; (-1, -1) matches every pair
    std::vector<QuantumError> errors;
};

// The one-qubit gate types of the noise model: I, X, Y, Z, X1, Y1, Z1, H, T, S,
// P, RX, RY, RZ, RPHI, U1, U2, U3, U4. Every other code counts as two-qubit.
bool is_single_qubit_gate_type(int gate_type);

class NoiseModel {
public:
    // Gate type -> qubits on which its errors apply (empty: every qubit).
    std::map<int, std::vector<size_t>> single_qubit_gates;
    std::map<int, std::vector<size_t>> double_qubit_gates;
    // Qubit -> read-out table; key -1 serves every qubit without its own key.
    std::map<int, std::vector<std::vector<double>>> readout_tables;
    std::vector<SingleQubitErrorEntry> single_qubit_errors;
    std::vector<DoubleQubitErrorEntry> double_qubit_errors;

    // True when there is a read-out table or an error entry.
    bool is_enabled() const;
    // Whether the gate type, on these qubits (controls then targets), is listed.
    bool has_quantum_error(int gate_type, std::vector<size_t> qubits) const;
};

} // namespace Tavrin3
