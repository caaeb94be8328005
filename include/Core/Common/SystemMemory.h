// What this machine can hold: used to refuse, before allocating, objects whose
// size comes from outside and cannot fit (a circuit's register, a unitary, dense
// channel forms and views at the Python boundary, the transpiler's per-qubit tables).
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <string>

namespace Tavrin3 {

// Index bits of the largest dense object whose bytes a 64-bit count can hold: 2^60
// entries of 16 bytes are 2^64 bytes.
inline constexpr size_t max_countable_index_bits = 59;

// Physical memory of the machine in bytes, or 0 when the system does not say.
double physical_memory_bytes();

// Whether `bytes` fit in this machine's physical memory (true when the system
// does not say how much it has). A NaN or infinite count does not fit.
bool fits_in_memory(double bytes);

// A size refused before anything was allocated, because this machine could not hold
// it: a std::bad_alloc (MemoryError in Python) whose text says what was refused.
class MemoryRefusal : public std::bad_alloc {
public:
    explicit MemoryRefusal(const std::string& text);
    const char* what() const noexcept override;

private:
    std::shared_ptr<const std::string> text_; // shared, so copies cannot throw
};

// Refuses, before anything is allocated, a dense object of `qubits` qubits whose
// 2^(qubits * index_bits_per_qubit) complex entries (16 bytes each) this machine
// cannot hold or a 64-bit byte count cannot count: a state vector takes one index
// bit per qubit, a density matrix or a unitary two. Throws MemoryRefusal
// "a <what> of N qubits does not fit in the memory of this machine", `what`
// naming the object ("state", "unitary").
void check_qubits_fit_in_memory(const char* what, size_t qubits, unsigned index_bits_per_qubit);

} // namespace Tavrin3
