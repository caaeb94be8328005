// QuantumRegister: a named list of qubit indices with a size.
//
// Every QCircuit and QProg embeds one as the cache of the qubits it uses. The
// layout is shared with the companion Python module: keep the field order and
// types below as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tavrin3 {

class QuantumRegister {
public:
    std::string name;           // never empty after construction
    size_t size = 0;            // as a cache: highest used qubit + 1 (0 when none)
    std::vector<size_t> qubits; // as a cache: each used qubit once, first use first
    bool qubits_cached = false; // true when qubits and size cover every operation of the owner
    size_t scanned_count = 0;   // operations of the owner already folded in (programs only)

    // An empty name draws "QuantumRegister<k>" from a process-wide atomic
    // counter; an empty list becomes 0 .. size-1. A non-empty list whose length
    // differs from size, or a negative size, writes the diagnostic line and
    // throws std::runtime_error "error number of qubits provided." (nothing is
    // drawn from the counter then). A list 0 .. size-1 that does not fit in memory is
    // refused (MemoryRefusal "a register of N qubits ...") before it is made.
    QuantumRegister(int size, std::string name, std::vector<size_t> qubits);

    // Copies keep the source's name and draw nothing.
    QuantumRegister(const QuantumRegister&) = default;
    QuantumRegister(QuantumRegister&&) noexcept = default;
    QuantumRegister& operator=(const QuantumRegister&) = default;
    QuantumRegister& operator=(QuantumRegister&&) noexcept = default;
    ~QuantumRegister() = default;
};

} // namespace Tavrin3
