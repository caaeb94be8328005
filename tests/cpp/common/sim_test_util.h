#pragma once
// Helpers shared by the simulator and unitary tests.
#include <exception>
#include <string>

namespace sim_test {

// The text of the exception f throws, or "<no exception>".
template <class F>
std::string error_text(F f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

} // namespace sim_test
