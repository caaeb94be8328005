/*
 * Holds the error texts of the circuit model. Fixed texts are constexpr C strings, and texts with
 * fields are inline functions that build a std::string from their size, code or name arguments by
 * std::to_string and concatenation. No function keeps state between calls: each one only formats
 * what it is given.
 */
#pragma once
// Message texts of the circuit model, in one place. Texts with fields are functions of
// the field values. (The file, line and function of a diagnostic line stay at the
// check that writes it.)
#include <cmath>
#include <cstddef>
#include <string>

namespace Tavrin3 {
namespace circuit_messages {

// Gates.
constexpr const char* oracle_arg_error = "Oracle gate arg error.";
constexpr const char* control_error = "Control error!!!!";
constexpr const char* matrix_of_gate_error = "QGate::matrix() error gate identifier.";
// The code is printed in decimal after the fixed text, for example code 99 gives "QGate::matrix()
// error gate identifier : 99".
inline std::string matrix_of_code_error(int code)
{
    return "QGate::matrix() error gate identifier : " + std::to_string(code);
}
inline std::string not_support_control(const std::string& name)
{
    return "Gate " + name + " not support control.";
}
inline std::string same_control_and_target(size_t qubit)
{
    // The qubit index is appended with no closing punctuation.
    return "You have set same control and target qubit " + std::to_string(qubit);
}
// `gate` is the gate's name, or "of type <code>" for a code without one.
inline std::string non_finite_parameter(const std::string& gate, size_t index, double value)
{
    // The text assumes a non-finite value: nan when isnan holds, otherwise the sign alone chooses
    // between inf and -inf. For example, index 1 with -INFINITY gives "gate RX: parameter 1 is
    // -inf, but gate parameters must be finite".
    return "gate " + gate + ": parameter " + std::to_string(index) + " is " +
           (std::isnan(value) ? "nan"
            : value > 0       ? "inf"
                              : "-inf") +
           ", but gate parameters must be finite";
}

// Gate matrices.
inline std::string invalid_gate_type(int code)
{
    return "invalid gate type : " + std::to_string(code);
}
inline std::string missing_parameters(const std::string& name, size_t needed, size_t given)
{
    // Counts are printed as given, for example U3 with two values gives "Gate U3 needs 3
    // parameter(s), but 2 were given."
    return "Gate " + name + " needs " + std::to_string(needed) + " parameter(s), but " + std::to_string(given) +
           " were given.";
}
inline std::string wrong_target_count(const std::string& name, size_t needed, size_t given)
{
    return "Gate " + name + " needs " + std::to_string(needed) + " target qubit(s), but " + std::to_string(given) +
           " were given.";
}
inline std::string oracle_matrix_mismatch(long rows, long cols, size_t targets)
{
    // Rows and columns come as long so that Eigen::Index values print without a cast at the call.
    // For example, a 4x8 matrix on two targets gives "Gate ORACLE holds a 4x8 matrix for 2 target
    // qubit(s)."
    return "Gate ORACLE holds a " + std::to_string(rows) + "x" + std::to_string(cols) + " matrix for " +
           std::to_string(targets) + " target qubit(s).";
}
constexpr const char* one_arg_function_missing = "invalid type for gate_with_one_arg_functions.";
constexpr const char* swap_needs_4x4 = "swap_two_qubits: the matrix must be 4x4.";
constexpr const char* matrix_not_square = "matrix U not square";
inline std::string too_many_dense_qubits(size_t n)
{
    return "too many qubits for a dense gate matrix: " + std::to_string(n);
}
inline std::string matrix_misfits_targets(long rows, long cols, size_t targets)
{
    // Same fields as the oracle text, for a general matrix U, for example "matrix U does not fit
    // the target qubits: 4x4 for 1 target(s)".
    return "matrix U does not fit the target qubits: " + std::to_string(rows) + "x" + std::to_string(cols) + " for " +
           std::to_string(targets) + " target(s)";
}

// Oracles.
constexpr const char* oracle_not_unitary = "Non-unitary matrix for QOracle-gate.";
constexpr const char* oracle_matrix_size = "Error: QOracle matrix size";
constexpr const char* oracle_duplicate_qubits = "the QOracle qubit_vector has duplicate members";

// Circuits, programs and registers.
inline std::string illegal_control_qubit(size_t qubit)
{
    return "You have set an illegal control qubit " + std::to_string(qubit) + ".";
}
constexpr const char* not_branch_program = "The prog is not branch qprog. Shouldn't use branch_exps()";
constexpr const char* register_qubit_count = "error number of qubits provided.";
inline std::string name_counter_exhausted(const std::string& prefix)
{
    // The prefix is quoted so that an empty or spaced prefix stays visible in the text.
    return "make_unique_name: the name counter of prefix \"" + prefix + "\" is exhausted";
}
inline std::string control_patterns_beyond_memory(size_t open_controls)
{
    return "the control patterns of " + std::to_string(open_controls) +
           " open controls do not fit in the memory of this machine";
}
inline std::string circuit_beyond_memory(double gates)
{
    // The count arrives as a double and is printed after conversion to unsigned long long, so any
    // fraction is dropped: 3.7e9 prints as 3700000000.
    return "a circuit of " + std::to_string(static_cast<unsigned long long>(gates)) +
           " gates does not fit in the memory of this machine";
}
inline std::string program_beyond_memory(double operations)
{
    // Same conversion as circuit_beyond_memory: the double count loses its fraction when printed.
    return "a program of " + std::to_string(static_cast<unsigned long long>(operations)) +
           " operations does not fit in the memory of this machine";
}
inline std::string register_beyond_memory(size_t qubits)
{
    return "QCircuit: a register of " + std::to_string(qubits) + " qubits does not fit in the memory of this machine";
}

// Fusion and the run of a gate list on a small state.
constexpr const char* fusion_block_size = "QProg::collect_nq_blocks needs blocks of at least two qubits";
constexpr const char* fusion_gate_too_wide = "QProg::collect_nq_blocks not support circuits with more than two qubits";
constexpr const char* fusion_repeated_qubit = "QProg::collect_nq_blocks does not support a gate on a repeated qubit";
constexpr const char* fusion_blocks_cycle = "QProg::collect_nq_blocks found blocks that wait for each other";
// The text spells out the failed condition itself rather than the sizes involved.
constexpr const char* small_state_size = "init_state.size() != std::pow(2, qubits.size())";
constexpr const char* small_state_gate_too_wide = "get_circuit_state not support circuits with more than two qubits";
constexpr const char* small_state_matrix_mismatch = "get_circuit_state gate matrix does not match its qubits";
constexpr const char* gate_list_no_qubit = "gate_list_unitary: a gate acts on no qubit";
inline std::string small_state_no_bit(size_t qubit)
{
    return "get_circuit_state: qubit " + std::to_string(qubit) + " has no bit in the state";
}

} // namespace circuit_messages
} // namespace Tavrin3
