// Pieces shared by the benchmarks that write their circuits and results for the comparison scripts.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Core/QuantumCircuit/QProg.h"

namespace bench_util {

struct OutAndRepeat {
    std::string out_dir;
    int repeat = 1;
};

// --out DIR and --repeat R (at least 1) over the given defaults; DIR is created.
inline OutAndRepeat out_and_repeat(int argc, char** argv, std::string out_dir, int repeat)
{
    OutAndRepeat args{std::move(out_dir), repeat};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--out"))
            args.out_dir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--repeat"))
            args.repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    std::filesystem::create_directories(args.out_dir);
    return args;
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
