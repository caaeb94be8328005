// What this machine can hold: used to refuse, before allocating, objects whose
// size comes from outside and cannot fit (a circuit's register, a unitary, dense
// channel forms and views at the Python boundary, the transpiler's per-qubit tables).
#pragma once
#include <memory>
#include <new>
#include <string>

namespace Tavrin3 {

// Physical memory of the machine in bytes, or 0 when the system does not say.
double physical_memory_bytes();

// A size refused before anything was allocated, because this machine could not hold
// it: a std::bad_alloc (MemoryError in Python) whose text says what was refused.
class MemoryRefusal : public std::bad_alloc {
public:
    explicit MemoryRefusal(const std::string& text);
    const char* what() const noexcept override;

private:
    std::shared_ptr<const std::string> text_; // shared, so copies cannot throw
};

} // namespace Tavrin3
