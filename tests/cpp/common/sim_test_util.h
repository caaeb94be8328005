#pragma once
// Helpers shared by the simulator and unitary tests.
#include <complex>
#include <cstddef>
#include <exception>
#include <map>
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

// A simulator that has run X(0), CNOT(0, 1) and a measurement of qubit 1 into
// bit 0, three shots: the program refused_run_fault checks against.
inline Tavrin3::CPUQVM<double> simulator_after_known_run()
{
    using namespace Tavrin3;
    CPUQVM<double> qvm;
    qvm.run(QProg() << X(0) << CNOT(0, 1) << QMeasure(1, 0), 3, NoiseModel());
    return qvm;
}

// What is wrong with a simulator_after_known_run() that has since refused a run, or
// "" when nothing is: the refused run must leave the known run's result, the empty
// register and the walker's lists as they were, and the next run (the known
// program again) must end right.
inline std::string refused_run_fault(Tavrin3::CPUQVM<double>& qvm)
{
    using namespace Tavrin3;
    const std::vector<std::complex<double>> eleven = {0.0, 0.0, 0.0, 1.0};
    const auto known_run_left = [&]() -> std::string {
        const QResult& r = qvm.result;
        if (r.shots != 3 || r.qubits != std::vector<size_t>{0, 1})
            return "shots or qubits of the result changed";
        if (r.final_state != eleven)
            return "final state is not |11>";
        if (r.cbit_values != std::map<size_t, bool>{{0, true}} ||
            r.counts != std::unordered_map<std::string, size_t>{{"1", 3}})
            return "classical bits or counts are not bit 0 = 1, {1: 3}";
        if (!qvm.qstate.state.empty() || qvm.qstate.qubits_num != 2)
            return "the register changed";
        if (qvm.dagger || !qvm.controls.empty() || !qvm.terminal_measure ||
            qvm.measure_qubits != std::vector<size_t>{1} || qvm.measure_cbits != std::vector<size_t>{0})
            return "the walker's lists changed";
        return "";
    };
    if (const std::string fault = known_run_left(); !fault.empty())
        return "after the refusal: " + fault;
    const std::string refused =
        error_text([&] { qvm.run(QProg() << X(0) << CNOT(0, 1) << QMeasure(1, 0), 3, NoiseModel()); });
    if (refused != "<no exception>")
        return "next run refused: " + refused;
    if (const std::string fault = known_run_left(); !fault.empty())
        return "after the next run: " + fault;
    return "";
}

} // namespace sim_test
