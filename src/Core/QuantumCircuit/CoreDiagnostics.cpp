#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/CircuitMessages.h"

#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>

namespace Tavrin3 {

std::string base_file_name(const char* path)
{
    if (path == nullptr) {
        return std::string();
    }
    const char* slash = std::strrchr(path, '/');
    if (slash != nullptr) {
        return std::string(slash + 1);
    }
    const char* backslash = std::strrchr(path, '\\');
    if (backslash != nullptr) {
        return std::string(backslash + 1);
    }
    return std::string(path);
}

void write_diagnostic_line(const char* file, int line, const char* function, const std::string& message)
{
    try {
        // One write per line: tasks failing at once (the columns of a unitary) must
        // not interleave their lines.
        const std::string text = base_file_name(file) + " " + std::to_string(line) + " " +
                                 (function ? function : "") + " " + message + "\n";
        std::cerr << text << std::flush;
    } catch (...) {
        // A failure to report must not replace the error being reported.
    }
}

namespace {

// Next number per prefix. Held in 64 bits so that the last 32-bit number can be
// handed out and the one after it refused without overflow. Built on first use,
// so that other globals may draw names while the program starts.
std::map<std::string, std::int64_t>& name_counters()
{
    static std::map<std::string, std::int64_t> counters;
    return counters;
}

std::mutex name_counters_mutex; // constant-initialised

} // namespace

std::string make_unique_name(const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(name_counters_mutex);
    std::int64_t& counter = name_counters()[prefix];
    const std::int64_t n = counter;
    if (n > std::numeric_limits<std::int32_t>::max()) {
        throw std::overflow_error(circuit_messages::name_counter_exhausted(prefix));
    }
    counter = n + 1;
    return prefix + "_" + std::to_string(n);
}

namespace detail {

void set_unique_name_counter(const std::string& prefix, std::int64_t next)
{
    std::lock_guard<std::mutex> lock(name_counters_mutex);
    name_counters()[prefix] = next;
}

} // namespace detail

} // namespace Tavrin3
