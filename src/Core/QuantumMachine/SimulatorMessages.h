/*
 * Holds the message texts as constants and, where a count or code belongs in the text, as inline
 * builders that format it with std::to_string. Being constexpr or inline, each definition may
 * appear in every unit that includes the header without clashing at link time.
 */
#pragma once
// The simulator's texts for its errors: state store, kernels, program walker, results
// and noise. A diagnostic line's position (file, line, function) is written where the
// check is; only the message comes from here.
#include <cstddef>
#include <string>

namespace Tavrin3 {
namespace simulator_messages {

// State store and kernels.
constexpr const char* init_state_qubits = "init_state qubits num error.";
constexpr const char* init_state_size = "Error: init_state size.";
constexpr const char* expectation_qubits = "get_expectation_value error";
constexpr const char* matrix_not_square = "Matrix size is not a perfect square.";
constexpr const char* avx2_unavailable = "The AVX2/FMA kernels need a processor with AVX2 and FMA.";
// Formats the gate code in decimal, e.g. 7 gives "Error: gate type: 7".
inline std::string unknown_gate_type(int code)
{
    return "Error: gate type: " + std::to_string(code);
}

// Gates, measurements and Kraus operations of a run.
constexpr const char* repeated_qubits = "Repeated qubit positions found.";
constexpr const char* gate_without_qubits = "gate.qubits_num() == 0.";
inline std::string readout_row_missing(size_t row)
{
    return "Measure readout table has no row for the measured value " + std::to_string(row) + ".";
}
constexpr const char* kraus_without_operators = "Kraus operation without operators.";
constexpr const char* kraus_size_mismatch = "Kraus operator size does not match its qubits.";
constexpr const char* kraus_last_weight = "Kraus operation: the remaining weight of the last operator is not positive.";

// Program walker.
constexpr const char* subclass_must_implement = "must be implemented by subclass.";
constexpr const char* invalid_node = "invalid node.";
constexpr const char* invalid_vector_subscript = "invalid vector subscript";
// Embeds the loop cap, e.g. 1000 gives "...max_loop_times(1000).".
inline std::string loop_limit_reached(size_t max_loop_times)
{
    return "Warrning: The loop body of qwhile node has been processed max_loop_times(" +
           std::to_string(max_loop_times) + ").";
}

// Results.
constexpr const char* invalid_stoull_argument = "invalid stoull argument";
constexpr const char* counts_keys_differ = "QResult::get_prob_list: counts keys differ in length.";
constexpr const char* counts_keys_too_long = "QResult::get_prob_list: counts keys are too long.";
constexpr const char* qubits_list_error = "qubits_list arg error.";
// Each *_beyond_memory builder puts the requested size into a fixed sentence, and only the noun
// changes.
inline std::string sample_beyond_memory(size_t shots)
{
    return "a sample of " + std::to_string(shots) + " shots does not fit in the memory of this machine";
}
inline std::string bit_string_beyond_memory(size_t bits)
{
    return "a bit string of " + std::to_string(bits) + " bits does not fit in the memory of this machine";
}
// The count arrives as a double and is cast to unsigned long long so the text shows a whole
// number: 1024.0 gives "1024", where std::to_string(double) would give "1024.000000".
inline std::string pauli_table_beyond_memory(double pairs)
{
    return "a Pauli table of " + std::to_string(static_cast<unsigned long long>(pairs)) +
           " strings does not fit in the memory of this machine";
}
// Here the number is a bound, hence "more than".
inline std::string counts_beyond_memory(size_t outcomes)
{
    return "the counts of more than " + std::to_string(outcomes) + " outcomes do not fit in the memory of this machine";
}

// Noise.
constexpr const char* single_gate_error_qubits = "single gate quantum error qubits != 1.";
constexpr const char* error_ops_and_qubits = "error_ops and qubits error.";
constexpr const char* no_quantum_error = "get_quantum_error";

} // namespace simulator_messages
} // namespace Tavrin3
