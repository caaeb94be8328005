#pragma once
// What a run of the CPU simulator leaves behind: shots, final state, classical bits
// and the shot count of every outcome key.
#include <complex>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tavrin3 {

class QResult {
public:
    size_t shots = 0;
    std::vector<size_t> qubits;
    std::vector<std::complex<double>> final_state;
    std::map<size_t, bool> cbit_values;
    std::unordered_map<std::string, size_t> counts;

    // shots to 0, cbit_values and counts emptied; qubits and final_state kept.
    void clear();
    void set_state(std::vector<std::complex<double>>&& state);
    void set_cbit_value(size_t cbit, bool value);

    // Probability table: from the counts when there are any (the list is then ignored;
    // keys read as base-2 numbers, first character most significant), otherwise from the
    // final state over qubits_list (all qubits when empty), bit j of an index standing
    // for the j-th listed qubit. A table that does not fit beside the final state is
    // refused (MemoryRefusal "a probability table of N qubits ...") before it is made.
    std::vector<double> get_prob_list(const std::vector<size_t>& qubits_list) const;
};

// The m low bits of index as '0'/'1' characters, most significant first. A string that
// does not fit in memory is refused (MemoryRefusal) before it is made.
std::string index_to_bit_string(size_t index, size_t length);

} // namespace Tavrin3
