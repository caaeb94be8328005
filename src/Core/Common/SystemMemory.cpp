#include "Core/Common/SystemMemory.h"

#include <unistd.h>

#include <cmath>

namespace Tavrin3 {

namespace {

// Bytes of one complex entry of a dense state or matrix.
constexpr double kComplexEntryBytes = 16.0;

std::string does_not_fit(const char* what, size_t qubits)
{
    return std::string("a ") + what + " of " + std::to_string(qubits) +
           " qubits does not fit in the memory of this machine";
}

} // namespace

double physical_memory_bytes()
{
    // The memory of the machine does not change while the process runs.
    static const double bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page_size = sysconf(_SC_PAGE_SIZE);
        if (pages <= 0 || page_size <= 0)
            return 0.0;
        return static_cast<double>(pages) * static_cast<double>(page_size);
    }();
    return bytes;
}

bool fits_in_memory(double bytes)
{
    if (!std::isfinite(bytes))
        return false;
    const double memory = physical_memory_bytes();
    return memory <= 0.0 || bytes <= memory;
}

MemoryRefusal::MemoryRefusal(const std::string& text) : text_(std::make_shared<const std::string>(text))
{
}

const char* MemoryRefusal::what() const noexcept
{
    return text_->c_str();
}

void check_qubits_fit_in_memory(const char* what, size_t qubits, unsigned index_bits_per_qubit)
{
    // Compared before multiplying, so that the product of the two cannot wrap.
    const bool countable = qubits <= max_countable_index_bits &&
                           qubits * index_bits_per_qubit <= max_countable_index_bits;
    if (!countable ||
        !fits_in_memory(std::ldexp(kComplexEntryBytes, static_cast<int>(qubits * index_bits_per_qubit))))
        throw MemoryRefusal(does_not_fit(what, qubits));
}

} // namespace Tavrin3
