// Pieces shared by the benchmark programs: their command line (the parser they share
// with the example programs), timing, and what the ones that write their circuits and
// results for the comparison scripts count.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "program_args.h"

namespace bench_util {

using cli::Args;
using cli::asks_for_help;
using cli::whole_number;

// The number of a field of /proc/self/status ("VmHWM:" in KiB, "Threads:"), or -1.
inline long status_field(const char* name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t len = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, len, name) == 0)
            return std::atol(line.c_str() + len);
    return -1;
}

// Wall time of each of repeat runs of work, in milliseconds, in run order.
template <class F>
std::vector<double> times_ms(int repeat, F&& work)
{
    std::vector<double> ms;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return ms;
}

// The median of a non-empty list (the upper one of an even count).
inline double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median wall time of repeat runs of work, in milliseconds.
template <class F>
double median_ms(int repeat, F&& work)
{
    return median_of(times_ms(repeat, std::forward<F>(work)));
}

// The gates of prog in order (other operations left out).
// A program of n qubits that the simulator runs shot by shot: qubit 0 is measured
// before the last gate, so each shot collapses the state at each measurement.
inline Tavrin3::QProg shot_by_shot_program(size_t n)
{
    Tavrin3::QProg p;
    p << Tavrin3::H(0) << Tavrin3::QMeasure(0, 0) << Tavrin3::X(n - 1) << Tavrin3::QMeasure(n - 1, 1);
    p.shot_by_shot = true;
    return p;
}

inline std::vector<Tavrin3::QGate> gates_of(const Tavrin3::QProg& prog)
{
    std::vector<Tavrin3::QGate> out;
    for (const auto& op : prog.operations)
        if (const auto* g = std::get_if<Tavrin3::QGate>(&op))
            out.push_back(*g);
    return out;
}

// The number of two-qubit gates in gates.
inline size_t two_qubit_count(const std::vector<Tavrin3::QGate>& gates)
{
    return static_cast<size_t>(
        std::count_if(gates.begin(), gates.end(), [](const Tavrin3::QGate& g) { return g.qubits_num() == 2; }));
}

} // namespace bench_util
