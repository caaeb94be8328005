/*
 * Converts between amplitude counts and qubit counts, refusing empty data and sizes past 2^63 with
 * an invalid_argument whose error block carries the caller's <Code Pos> line.
 */
#include "QuantumInformation/State.h"

#include <stdexcept>

#include "Messages.h"
#include "QuantumInformation/Errors.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace {

constexpr size_t kMaxQubitsInSizeT = 63; // 2^63 is the largest power of two in size_t

[[noreturn]] void throw_too_large(const char* code_pos_line)
{
    throw std::invalid_argument(error_block({messages::error_nl, code_pos_line, messages::state_too_large}));
}

} // namespace

// Example: n = 3 gives {2, 1, 0}; n = 0 gives an empty list.
std::vector<size_t> State::descending_qubits(size_t n)
{
    std::vector<size_t> qubits(n);
    for (size_t i = 0; i < n; ++i) {
        qubits[i] = n - 1 - i;
    }
    return qubits;
}

size_t State::qubits_for_length(size_t length, const char* code_pos_line)
{
    if (length == 0) {
        throw std::invalid_argument(error_block({messages::error_nl, code_pos_line, messages::state_data_empty}));
    }
    // Integer search instead of a floating-point log2: exact for every size.
    size_t n = 0;
    // Finds the smallest n with 2^n >= length, so other lengths round up: length 5 passes 1, 2 and
    // 4 and stops at n = 3; testing n before the next shift keeps it below 64, so lengths above
    // 2^63 are refused.
    while ((size_t{1} << n) < length) {
        if (n == kMaxQubitsInSizeT) {
            throw_too_large(code_pos_line);
        }
        ++n;
    }
    return n;
}

size_t State::dimension_for_qubits(size_t n, const char* code_pos_line)
{
    if (n > kMaxQubitsInSizeT) {
        throw_too_large(code_pos_line);
    }
    return size_t{1} << n;
}

} // namespace QuantumInformation
} // namespace Tavrin3
