// Pieces of the OpenQASM 2 text the benchmarks write for the comparison scripts.
#pragma once
#include <cstddef>
#include <sstream>
#include <string>

namespace bench_qasm {

// A parameter with all 17 significant digits, so that a peer reads the same double.
inline std::string num(double x)
{
    std::ostringstream out;
    out.precision(17);
    out << x;
    return out.str();
}

// Qubit i of the register q.
inline std::string q(size_t i)
{
    return "q[" + std::to_string(i) + "]";
}

} // namespace bench_qasm
