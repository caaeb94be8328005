#pragma once
// Helpers shared by the simulator and unitary tests.
#include <complex>
#include <cstddef>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QuantumState.h"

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

// What is wrong with the next run of a simulator that has just refused one, or ""
// when it is right: X(0), CNOT(0, 1) and a measurement of qubit 1 into bit 0, three
// shots, end in |11> with bit 0 read as 1 every time.
inline std::string next_run_fault(Tavrin3::CPUQVM<double>& qvm)
{
    using namespace Tavrin3;
    QProg p;
    p << X(0) << CNOT(0, 1) << QMeasure(1, 0);
    const std::string refused = error_text([&] { qvm.run(p, 3, NoiseModel()); });
    if (refused != "<no exception>")
        return "refused: " + refused;
    const std::vector<std::complex<double>> eleven = {0.0, 0.0, 0.0, 1.0};
    if (qvm.result.final_state != eleven)
        return "final state is not |11>";
    if (qvm.result.counts != std::unordered_map<std::string, size_t>{{"1", 3}})
        return "counts are not {1: 3}";
    return "";
}

} // namespace sim_test
