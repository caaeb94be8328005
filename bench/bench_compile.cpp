// The simulator's compile step: random circuits of depth 20 at n = 12, 16, 20, 24
// run with and without it, and the unitary of a 12-qubit random circuit of 100
// gates (compiled once for all columns).
//
//   bench_compile [--repeat R] [--max-qubits N]
//
// A layer of the random circuits: one random rotation (RX, RY or RZ) on every
// qubit, then CNOTs on a random perfect matching. The unitary circuit mixes
// rotations, CNOTs, TOFFOLIs and three-qubit oracles. Times are medians of R runs
// (default 3); "compile" is the time of the compile step alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/CompileStep.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "QuantumInformation/Unitary.h"
#include "bench_util.h"
#include "common/synthesis_test_util.h"

using namespace Tavrin3;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs f repeat times, sorts the times and takes the element at index size/2. Three runs give
// index 1, the true median; an even count picks the upper middle. repeat must be at least 1, which
// main enforces.
template <class F>
double median_seconds(int repeat, F&& f)
{
    std::vector<double> times;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        f();
        times.push_back(seconds_since(t0));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Each layer draws one rotation per qubit with kind = rng() % 3 and an angle in [-3, 3). Shuffling
// order and pairing neighbours gives a random matching; an odd n leaves the last qubit unpaired.
// At n 12 a layer has 12 rotations and 6 CNOTs, so depth 20 gives 360 gates.
QProg layered_circuit(size_t n, size_t depth, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    QProg prog;
    for (size_t layer = 0; layer < depth; ++layer) {
        for (size_t q = 0; q < n; ++q) {
            const int kind = static_cast<int>(rng() % 3);
            prog << (kind == 0 ? RX(q, angle(rng)) : kind == 1 ? RY(q, angle(rng)) : RZ(q, angle(rng)));
        }
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i = 0; i + 1 < n; i += 2)
            prog << CNOT(order[i], order[i + 1]);
    }
    return prog;
}

// kind = rng() % 10 picks a TOFFOLI for 0, an oracle with an 8 × 8 Haar matrix for 1, a CNOT for 2
// to 5 and an RY for 6 to 9. distinct shuffles all n qubits and keeps the first k, so no qubit
// repeats within a gate; n must be at least 3.
QCircuit unitary_circuit(size_t n, size_t count, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    auto distinct = [&](size_t k) {
        std::vector<size_t> all(n);
        for (size_t i = 0; i < n; ++i)
            all[i] = i;
        std::shuffle(all.begin(), all.end(), rng);
        all.resize(k);
        return all;
    };
    QCircuit circuit;
    for (size_t i = 0; i < count; ++i) {
        const int kind = static_cast<int>(rng() % 10);
        if (kind == 0) {
            const auto q = distinct(3);
            circuit << make_gate(GateType::TOFFOLI, {q[0], q[1], q[2]}, {}, {});
        } else if (kind == 1) {
            circuit << Oracle(distinct(3), synthesis_test::haar_unitary(8, rng()));
        } else if (kind <= 5) {
            const auto q = distinct(2);
            circuit << CNOT(q[0], q[1]);
        } else {
            circuit << RY(distinct(1)[0], angle(rng));
        }
    }
    return circuit;
}

// A fresh CPUQVM is made in every run, so its construction is part of each timed figure; only the
// compile_large_programs flag differs between the plain and compiled columns.
double run_seconds(const QProg& prog, bool compile, int repeat)
{
    return median_seconds(repeat, [&] {
        CPUQVM<double> qvm;
        qvm.compile_large_programs = compile;
        qvm.run(prog, 1, NoiseModel());
    });
}

} // namespace

int main(int argc, char** argv)
{
    int repeat = 3;
    size_t max_qubits = 24;
    bench_util::Args args("The simulator with and without its compile step on random circuits of depth 20\n"
                          "at 12, 16, 20 and 24 qubits, and the unitary of a 12-qubit random circuit of\n"
                          "100 gates.");
    args.count("--repeat R", repeat, 1, "runs per figure, the median printed")
        .count("--max-qubits N", max_qubits, 0, "random circuits up to N qubits");
    args.parse(argc, argv);

    std::printf("Random circuits of depth 20 (median of %d runs)\n", repeat);
    std::printf("%6s %8s %8s %12s %12s %12s %9s\n", "qubits", "gates", "blocks", "plain s", "compiled s", "compile s",
                "speed-up");
    // Sizes ascend, so break ends the loop at the first size above --max-qubits.
    for (size_t n : {12, 16, 20, 24}) {
        if (n > max_qubits)
            break;
        // The seed equals n, so each size always gets the same circuit.
        const QProg prog = layered_circuit(n, 20, n);
        // The compile step is timed on its own; the block count comes from one further untimed
        // call.
        const double compile = median_seconds(repeat, [&] { compile_program(prog); });
        const size_t blocks = compile_program(prog).operations.size();
        const double plain = run_seconds(prog, false, repeat);
        const double compiled = run_seconds(prog, true, repeat);
        std::printf("%6zu %8zu %8zu %12.4f %12.4f %12.4f %8.2fx\n", n, prog.operations.size(), blocks, plain, compiled,
                    compile, plain / compiled);
    }

    const QCircuit circuit = unitary_circuit(12, 100, 12);
    const double compile = median_seconds(repeat, [&] { compile_program(QProg(circuit)); });
    // The Unitary is built and discarded; only its construction is timed.
    const double build = median_seconds(repeat, [&] { QuantumInformation::Unitary{circuit}; });
    std::printf("\nUnitary of a 12-qubit random circuit of 100 gates: %.3f s (one compile step: %.4f s); "
                "%d threads available\n",
                build, compile, static_cast<int>(std::thread::hardware_concurrency()));
    return 0;
}
