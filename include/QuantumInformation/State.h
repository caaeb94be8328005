#ifndef TAVRIN3_QUANTUMINFORMATION_STATE_H
#define TAVRIN3_QUANTUMINFORMATION_STATE_H

// Abstract quantum state: the qubit list and the labelling convention shared by
// StateVector, DensityMatrix and Unitary. The numbers of a state live in its
// Matrix base (each concrete state derives from Matrix first, State second).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QuantumInformation/MatrixInterface.h"

namespace Tavrin3 {
namespace QuantumInformation {

class State {
public:
    // Labelling of basis states: in a label such as "10" the leftmost
    // character belongs to the highest qubit, the rightmost to qubit 0.
    enum SystemType : std::int32_t { Q2Q1Q0 = 1 };

    // Kind codes answered by get_state_type().
    static constexpr int kDensityMatrixKind = 0;
    static constexpr int kStateVectorKind = 1;
    static constexpr int kUnitaryKind = 2;

    State() = default;
    State(const State& other) = default;
    State(State&& other) noexcept = default;
    State& operator=(const State& other) = default;
    State& operator=(State&& other) noexcept = default;
    virtual ~State() = default;

    // Grows the matrix to the size its qubit list calls for.
    virtual void repair_dim() = 0;
    // A copy of the Matrix part.
    virtual CMatrix get_matrix() const = 0;
    // The state as a density matrix (|psi><psi| for a state vector).
    virtual CMatrix get_density_matrix() const = 0;
    // 0 density matrix, 1 state vector, 2 unitary.
    virtual int get_state_type() const = 0;

    // Qubit indices, highest first: n-1, ..., 0.
    const std::vector<size_t>& qubits() const { return m_qubits; }
    size_t qubit_total() const { return m_qubits.size(); }
    SystemType system_type() const { return m_system_type; }
    // Makes the qubit list n-1, ..., 0 (the matrix is not touched); for code
    // that builds a state's matrix itself, such as a channel's evolve.
    void set_qubit_total(size_t n) { m_qubits = descending_qubits(n); }

protected:
    // n-1, n-2, ..., 0.
    static std::vector<size_t> descending_qubits(size_t n);
    // Smallest n with 2^n >= length. Throws std::invalid_argument, an error
    // block with the given "\t<Code Pos> ...\n" line, when length is 0 (no
    // data) or when 2^n does not fit in size_t.
    static size_t qubits_for_length(size_t length, const char* code_pos_line);
    // 2^n; throws std::invalid_argument as above when it does not fit in size_t.
    static size_t dimension_for_qubits(size_t n, const char* code_pos_line);

    std::vector<size_t> m_qubits;
    SystemType m_system_type = Q2Q1Q0;
};

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
