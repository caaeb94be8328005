#pragma once
// Helpers shared by the simulator and unitary tests.
#include <complex>
#include <exception>
#include <string>
#include <vector>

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

// Sum of |a|^2 over the amplitudes.
inline double norm2(const std::vector<std::complex<double>>& v)
{
    double s = 0;
    for (const auto& a : v)
        s += std::norm(a);
    return s;
}

} // namespace sim_test
