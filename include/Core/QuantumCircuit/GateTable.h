#pragma once
// The gate descriptor table: one row per gate code 0-58 with everything the rest of
// the system asks about a code (name, qubit and parameter counts, matrix builder,
// flags, the structure a kernel may exploit, and for the one-control forms 40-54 the
// one-qubit code they control). The name tables, the gate matrices, the simulator's
// dispatch, the noise rewrite and fusion all read it; no other place tests code ranges.
//
// Codes outside 0-58 have no row of their own: a code above 58 reads as a directive
// (nothing to apply, no control, no name), a negative code as no gate at all.
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "Core/QuantumCircuit/GateType.h"

namespace Tavrin3 {

// The structure of a code's matrix that a state-vector kernel may exploit.
enum class GateForm : std::uint8_t {
    none,             // no kernel: the dispatch refuses the code
    identity,         // leaves the state unchanged (I, and BARRIER and ECHO when dispatched)
    general,          // a dense matrix
    pauli_x,          // X
    pauli_y,          // Y
    pauli_z,          // Z
    hadamard,         // H
    phase_s,          // S: i on |1>
    phase,            // diag(1, e): only |1> changes (T, P, U1)
    diagonal,         // diag(a, b) (Z1, RZ)
    controlled_x,     // CNOT
    controlled_z,     // CZ
    controlled_phase, // CP: only |11> changes
    controlled_u,     // CU: a 2x2 block on |10>, |11> of the native order
    swap,             // SWAP
    iswap,            // ISWAP: i |10> <-> i |01>
    swap_rotation,    // SQISWAP: a 2x2 block on |01>, |10>
};

// Where the first target of a two-target code sits in its native matrix (a 4x4 index
// is 2 b1 + b0).
enum class GateTargetOrder : std::uint8_t {
    symmetric,  // the matrix is the same with the targets exchanged (or one target)
    first_high, // first target on b1 (CNOT and CU: the control)
    first_low,  // first target on b0 (RZX)
};

namespace gate_flags {
constexpr unsigned directive = 1u << 0;    // no matrix, nothing to apply: BARRIER, Measure, ECHO, IDLE
constexpr unsigned projector = 1u << 1;    // P0, P1, P00, P11
constexpr unsigned diagonal = 1u << 2;     // diagonal matrix
constexpr unsigned self_inverse = 1u << 3; // the gate is its own inverse
} // namespace gate_flags

// Native-order matrix of a code from its leading parameters (their count checked by
// the caller).
using GateMatrixBuilder = Eigen::MatrixXcd (*)(const std::vector<double>& parameters);

// Native-order matrix of a code that is computed from one angle.
using GateAngleMatrixBuilder = Eigen::MatrixXcd (*)(double angle);

struct GateDescriptor {
    GateType code;
    const char* name;         // the name in the tables; nullptr for 14, 40-54 and above 58
    int qubits;               // of the code's own unitary: 1, 2 or 3; 2 for 40-54; -1 for ORACLE (any)
                              // and for codes without a unitary
    int parameters;           // angles the unitary is computed from (front of the parameter list)
    bool has_matrix;          // 2-13, 15-39 (ORACLE's matrix is held by the gate)
    GateMatrixBuilder matrix; // nullptr for ORACLE and for codes without a matrix
    unsigned flags;           // gate_flags
    GateForm form;
    GateType controlled_base; // 40-54: the one-qubit code controlled; GATE_UNDEFINED otherwise
    GateTargetOrder target_order = GateTargetOrder::symmetric; // fixed codes; ORACLE holds its own matrix
    // The one-angle codes (P, RX, RY, RZ, U1, CP, RYY, RXX, RZZ, RZX): the same matrix as
    // `matrix`, from the angle alone; nullptr otherwise.
    GateAngleMatrixBuilder angle_matrix = nullptr;
};

// One row per gate code 0-58.
constexpr int kGateCodeCount = 59;

namespace gate_table_detail {
extern const GateDescriptor rows[kGateCodeCount]; // in code order
extern const GateDescriptor no_gate;              // negative codes
extern const GateDescriptor beyond_table;         // codes above 58
} // namespace gate_table_detail

// The row of a code (see above for codes outside 0-58). Inline: every gate
// matrix and every dispatch asks for it.
inline const GateDescriptor& gate_descriptor(GateType code)
{
    const int c = code;
    if (c < 0)
        return gate_table_detail::no_gate;
    if (c >= kGateCodeCount)
        return gate_table_detail::beyond_table;
    return gate_table_detail::rows[c];
}

// The 59 rows, in code order.
const std::vector<GateDescriptor>& gate_descriptors();

inline bool gate_has_flag(GateType code, unsigned flag)
{
    return (gate_descriptor(code).flags & flag) != 0;
}

// BARRIER, Measure, ECHO, IDLE and codes above 58: nothing to apply.
inline bool gate_is_directive(GateType code)
{
    return gate_has_flag(code, gate_flags::directive);
}

// P0, P1, P00, P11.
inline bool gate_is_projector(GateType code)
{
    return gate_has_flag(code, gate_flags::projector);
}

// Codes with a unitary of their own: 2-13, 15-39.
inline bool gate_has_matrix(GateType code)
{
    return gate_descriptor(code).has_matrix;
}

} // namespace Tavrin3
