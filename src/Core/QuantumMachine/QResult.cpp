// Result of a simulator run and its probability tables.
#include "Core/QuantumMachine/QResult.h"

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumMachine/SimulatorMessages.h"

#include <cmath>
#include <stdexcept>

namespace Tavrin3 {

namespace {

// A counts key read as an unsigned base-2 number, its first character the most
// significant bit. Keys of this system hold only '0' and '1'.
size_t parse_key(const std::string& key)
{
    // An empty key is refused here, so it is never read as outcome zero.
    if (key.empty())
        throw std::invalid_argument(simulator_messages::invalid_stoull_argument);
    size_t value = 0;
    for (char ch : key) {
        if (ch != '0' && ch != '1')
            throw std::invalid_argument(simulator_messages::invalid_stoull_argument);
        // Each character shifts the value up one bit and adds itself: "101" gives 1, then 2, then
        // 5.
        value = (value << 1) | static_cast<size_t>(ch - '0');
    }
    return value;
}

// The table of 2^qubits outcomes is refused (MemoryRefusal) before it is made when it
// does not fit beside the final state.
void check_table_fits(size_t qubits, const std::vector<std::complex<double>>& final_state)
{
    check_operation_fits(DenseOperation::ProbabilityTable, qubits, static_cast<double>(final_state.capacity()));
}

std::vector<double> prob_list_from_counts(const std::unordered_map<std::string, size_t>& counts, size_t shots,
                                          const std::vector<std::complex<double>>& final_state)
{
    // Only reached with counts non-empty. Every key must share the length of the first one, since
    // the whole key is the table index.
    const size_t length = counts.begin()->first.size();
    for (const auto& entry : counts)
        if (entry.first.size() != length)
            throw std::runtime_error(simulator_messages::counts_keys_differ);
    // Below 31 bits the table has at most 2^30 entries.
    if (length >= 31)
        throw std::runtime_error(simulator_messages::counts_keys_too_long);
    check_table_fits(length, final_state);
    // Outcomes never counted stay 0.0, and each counted one gets its share of the shots: 3 of 4
    // shots gives 0.75.
    std::vector<double> table(size_t{1} << length, 0.0);
    for (const auto& entry : counts)
        table[parse_key(entry.first)] = static_cast<double>(entry.second) / static_cast<double>(shots);
    return table;
}

} // namespace

// The final state is kept.
void QResult::clear()
{
    shots = 0;
    cbit_values.clear();
    counts.clear();
}

void QResult::set_state(std::vector<std::complex<double>>&& state)
{
    // Moving the stored vector onto itself is skipped, so handing it back cannot empty it.
    if (&state != &final_state)
        final_state = std::move(state);
}

void QResult::set_cbit_value(size_t cbit, bool value)
{
    cbit_values[cbit] = value;
}

std::vector<double> QResult::get_prob_list(const std::vector<size_t>& qubits_list) const
{
    // Once counts exist they decide the table, and qubits_list is not read.
    if (!counts.empty())
        return prob_list_from_counts(counts, shots, final_state);

    // The qubit count from the amplitude count: 8 amplitudes give 3. Fewer than two give 0, so any
    // listed qubit is refused.
    const size_t n =
        final_state.size() < 2 ? 0 : static_cast<size_t>(std::log2(static_cast<double>(final_state.size())));
    for (size_t q : qubits_list)
        if (q >= n)
            fail_with_diagnostic("QResult.cpp", 88, "Tavrin3::QResult::get_prob_list",
                                 simulator_messages::qubits_list_error);

    std::vector<size_t> listed = qubits_list;
    // An empty list means every qubit in ascending order.
    if (listed.empty())
        for (size_t q = 0; q < n; ++q)
            listed.push_back(q);
    check_table_fits(listed.size(), final_state);
    std::vector<double> table(size_t{1} << listed.size(), 0.0);
    for (size_t i = 0; i < final_state.size(); ++i) {
        size_t index = 0;
        for (size_t j = 0; j < listed.size(); ++j)
            index |= ((i >> listed[j]) & 1) << j;
        const std::complex<double>& a = final_state[i];
        table[index] += a.real() * a.real() + a.imag() * a.imag();
    }
    return table;
}

std::string index_to_bit_string(size_t index, size_t length)
{
    if (!operation_fits(DenseOperation::BitString, static_cast<double>(length)))
        throw MemoryRefusal(simulator_messages::bit_string_beyond_memory(length));
    std::string bits(length, '0');
    // Bit k goes to character length-1-k, most significant first as parse_key reads. Bits past 63
    // stay '0'.
    for (size_t k = 0; k < length && k < 64; ++k)
        if ((index >> k) & 1)
            bits[length - 1 - k] = '1';
    return bits;
}

} // namespace Tavrin3
