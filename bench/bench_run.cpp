// What a run of the CPU simulator costs: time and heap allocations per run of a
// small program run again and again on one simulator, and the peak resident memory
// of runs of wide programs, in states of the register (2^n amplitudes of 16 bytes).
//
//   bench_run repeat [--qubits N] [--shots S] [--runs R] [--rounds K]
//   bench_run peak [--qubits N]
//
// Each memory case runs in a child process whose peak (VmHWM) is reset just before
// the runs it measures.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "Core/Common/SystemMemory.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "bench_util.h"

namespace {
std::atomic<unsigned long long> allocations{0};
} // namespace

// Every allocation of the program is counted (the simulator's libraries are linked in).
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace Tavrin3;

namespace {

// A layer of H, a chain of CNOTs, RZ on every qubit and a measurement of each qubit.
QProg small_program(size_t n)
{
    QProg p;
    for (size_t q = 0; q < n; ++q)
        p << H(q);
    for (size_t q = 0; q + 1 < n; ++q)
        p << CNOT(q, q + 1);
    for (size_t q = 0; q < n; ++q)
        p << RZ(q, 0.25 * static_cast<double>(q + 1));
    for (size_t q = 0; q < n; ++q)
        p << QMeasure(q, q);
    return p;
}

void repeat(size_t n, size_t shots, size_t runs, size_t rounds)
{
    const QProg program = small_program(n);
    CPUQVM<double> qvm;
    qvm.run(program, shots, NoiseModel()); // warm-up: the simulator's lists take their capacity
    std::vector<double> us;
    unsigned long long allocated = 0;
    for (size_t r = 0; r < rounds; ++r) {
        const unsigned long long before = allocations.load();
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < runs; ++i)
            qvm.run(program, shots, NoiseModel());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        allocated = allocations.load() - before;
        us.push_back(seconds * 1e6 / static_cast<double>(runs));
        std::printf("round %zu: %8.3f us per run  %8.2f allocations per run\n", r + 1, us.back(),
                    static_cast<double>(allocated) / static_cast<double>(runs));
    }
    std::printf("median: %.3f us per run (%zu qubits, %zu shots, %zu runs a round)\n", bench_util::median_of(us), n,
                shots, runs);
}

// The cost of one memory check of a register of n qubits: below the size from which
// a check reads what the process holds, and above it (one read of /proc/self/status).
void check_cost(size_t n, size_t runs, size_t rounds)
{
    std::vector<double> ns;
    for (size_t r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < runs; ++i)
            check_operation_fits(DenseOperation::SimulatorRegister, n);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ns.push_back(seconds * 1e9 / static_cast<double>(runs));
    }
    const bool reads = std::ldexp(16.0, static_cast<int>(n)) >= resident_counted_from_bytes;
    std::printf("check of a register of %2zu qubits (%s): median %.1f ns\n", n,
                reads ? "reads what the process holds" : "counts only its own bytes", bench_util::median_of(ns));
}

void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs case_body in a child process and prints its peak in states of n qubits.
template <class F>
void peak_case(const char* name, size_t n, F case_body)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        case_body();
        const double state_kib = std::ldexp(16.0, static_cast<int>(n)) / 1024.0;
        std::printf("%-58s n=%2zu  peak %8.1f MiB = %5.2f states\n", name, n,
                    bench_util::status_field("VmHWM:") / 1024.0,
                    static_cast<double>(bench_util::status_field("VmHWM:")) / state_kib);
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%s n=%zu failed (status %d)\n", name, n, status);
}

void peak(size_t n)
{
    // Built in each child that needs it, so that the others do not count it.
    const auto start = [n] {
        std::vector<std::complex<double>> amplitudes(size_t{1} << n);
        amplitudes[1] = 1.0;
        return amplitudes;
    };
    peak_case("init_state, then run X(0) once (peak of the run)", n, [&] {
        CPUQVM<double> qvm;
        qvm.init_state(start());
        reset_peak();
        qvm.run(QProg() << X(0), 1, NoiseModel());
    });
    peak_case("init_state, then a shot-by-shot run of 3 shots", n, [&] {
        CPUQVM<double> qvm;
        qvm.init_state(start());
        reset_peak();
        qvm.run(bench_util::shot_by_shot_program(n), 3, NoiseModel());
    });
    for (size_t shots : {1, 3})
        peak_case(shots == 1 ? "shot-by-shot program, 1 shot, run twice (peak of both)"
                             : "shot-by-shot program, 3 shots, run twice (peak of both)",
                  n, [&] {
                      CPUQVM<double> qvm;
                      reset_peak();
                      qvm.run(bench_util::shot_by_shot_program(n), shots, NoiseModel());
                      qvm.run(bench_util::shot_by_shot_program(n), shots, NoiseModel());
                  });
    peak_case("terminal measurements, run twice (peak of both)", n, [&] {
        CPUQVM<double> qvm;
        QProg p;
        p << H(0) << X(n - 1) << QMeasure(0, 0);
        reset_peak();
        qvm.run(p, 100, NoiseModel());
        qvm.run(p, 100, NoiseModel());
    });
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = "repeat";
    size_t qubits = 0, shots = 1, runs = 100000, rounds = 5;
    bench_util::Args args(
        "repeat: a program of N qubits (H on each, a CNOT chain, RZ on each, every qubit measured) run R\n"
        "times on one simulator, K rounds: time and heap allocations per run. peak: the peak resident\n"
        "memory of runs of N qubits (start state, shot-by-shot and terminal runs), each case in a child\n"
        "process, in states of the register. check: the time of one memory check of a register of 4 and\n"
        "of 24 qubits (N when given), R checks a round, K rounds.");
    args.choice("MODE", mode, {"repeat", "peak", "check"}, "what to measure (repeat when absent)")
        .count("--qubits N", qubits, 0, 30, "qubits of the program (0: 4 for repeat, 24 for peak)")
        .count("--shots S", shots, 1, 1000000, "shots of each run (repeat)")
        .count("--runs R", runs, 1, 100000000, "runs a round (repeat)")
        .count("--rounds K", rounds, 1, 1000, "rounds (repeat)");
    args.parse(argc, argv);
    if (mode == "check") {
        for (size_t n : {size_t{4}, qubits == 0 ? size_t{24} : qubits})
            check_cost(n, runs, rounds);
        return 0;
    }
    if (mode == "peak") {
        peak(qubits == 0 ? 24 : std::max<size_t>(qubits, 2));
        return 0;
    }
    repeat(qubits == 0 ? 4 : qubits, shots, runs, rounds);
    return 0;
}
