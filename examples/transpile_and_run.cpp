// Using the C++ core directly: build a five-qubit program, transpile it onto a line
// of five qubits (0-1-2-3-4) with the basic gates {CNOT, U3}, run both programs on
// the state-vector simulator and compare the distributions of their measurements.
//
//   transpile_and_run [--runs N]      (-h, --help: the usage)
//
// --runs N transpiles the same program N times more and prints the smallest and
// largest gate count: with a chip topology the layout search and the routing's start
// are not fixed, so the result varies from run to run; the same is done with an
// initial mapping, which fixes the routing. A malformed or unknown argument is
// refused with the usage on stderr and exit status 2.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/TranspilationPass.h"
#include "program_args.h"

using namespace Tavrin3;

namespace {

constexpr size_t kQubits = 5;
constexpr double kPi = 3.141592653589793;

// A few rotations, then the quantum Fourier transform of the five qubits (its
// controlled phases join qubits that are not neighbours on the line), then a
// measurement of every qubit into the classical bit of the same number.
QProg example_program()
{
    QProg prog;
    for (size_t q = 0; q < kQubits; ++q)
        prog << RY(q, 0.3 + 0.4 * static_cast<double>(q));
    prog << CNOT(0, 4) << CNOT(1, 3) << CNOT(2, 0) << CNOT(4, 1) << CNOT(3, 0) << CNOT(0, 2) << CNOT(1, 4);
    for (size_t j = kQubits; j-- > 0;) {
        prog << H(j);
        for (size_t k = 0; k < j; ++k)
            prog << make_gate(GateType::CP, {k, j}, {}, {kPi / std::pow(2.0, static_cast<double>(j - k))});
    }
    for (size_t q = 0; q < kQubits; ++q)
        prog << QMeasure(q, q);
    return prog;
}

// The exact distribution of the classical bits: the final state's probabilities
// summed over the measured qubits. Measurements keep their classical bits through
// the transpiler while their qubits are renamed, so both programs are read the same way.
std::vector<double> measured_distribution(const QProg& prog)
{
    CPUQVM<double> qvm;
    qvm.run(prog, 1, NoiseModel());
    std::vector<std::pair<size_t, size_t>> qubit_to_cbit;
    for (const auto& op : prog.flatten_operations())
        if (const auto* m = std::get_if<QMeasure>(&op))
            qubit_to_cbit.emplace_back(m->qubit(), m->cbit_index);
    std::vector<double> dist(size_t{1} << kQubits, 0.0);
    const auto& state = qvm.result.final_state;
    for (size_t index = 0; index < state.size(); ++index) {
        size_t key = 0;
        for (const auto& [qubit, cbit] : qubit_to_cbit)
            key |= ((index >> qubit) & 1u) << cbit;
        dist[key] += std::norm(state[index]);
    }
    return dist;
}

size_t gate_count(const QProg& prog)
{
    size_t n = 0;
    for (const auto& op : prog.flatten_operations())
        n += std::holds_alternative<QGate>(op) ? 1 : 0;
    return n;
}

// Every two-qubit gate of the program sits on an edge of the line.
bool on_line(const QProg& prog)
{
    for (const auto& op : prog.flatten_operations()) {
        const auto* g = std::get_if<QGate>(&op);
        if (!g || g->qubits_num() != 2)
            continue;
        const std::vector<size_t> q = g->qubits();
        if ((q[0] > q[1] ? q[0] - q[1] : q[1] - q[0]) != 1)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 0;
    cli::Args("Builds a five-qubit program, transpiles it onto a line of five qubits (0-1-2-3-4) with the "
              "basic gates {CNOT, U3}, runs both programs on the state-vector simulator and compares the "
              "distributions of their measurements; exits 1 when they differ.")
        .count("--runs N", runs, 0,
               "then transpile the program N times more, without and with an initial mapping, and print the "
               "smallest and largest gate count of each")
        .parse(argc, argv);

    const std::vector<std::vector<int>> line{{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    const std::vector<std::string> basis{"CNOT", "U3"};
    const int level = 2;
    std::vector<TranspilationPass*> passes = default_pass_list();

    const QProg prog = example_program();
    const std::unordered_map<int, int> no_mapping;
    const QProg out = transpile(passes, prog, line, no_mapping, &level, basis);
    std::printf("input: %zu gates; transpiled onto the line with {CNOT, U3}: %zu gates, two-qubit gates on edges: %s\n",
                gate_count(prog), gate_count(out), on_line(out) ? "yes" : "no");

    const std::vector<double> before = measured_distribution(prog), after = measured_distribution(out);
    double gap = 0.0;
    std::printf("outcome  probability (c4..c0)\n");
    for (size_t key = 0; key < before.size(); ++key) {
        gap = std::max(gap, std::abs(before[key] - after[key]));
        if (before[key] >= 0.05)
            std::printf("  %s   %.4f\n", index_to_bit_string(key, kQubits).c_str(), before[key]);
    }
    const bool same = gap < 1e-9;
    std::printf("same distribution: %s (largest difference %.1e)\n", same ? "yes" : "no", gap);

    if (runs > 0) {
        // An initial mapping skips the layout search and routes on the calling thread.
        const std::unordered_map<int, int> identity = [] {
            std::unordered_map<int, int> m;
            for (int q = 0; q < static_cast<int>(kQubits); ++q)
                m[q] = q;
            return m;
        }();
        for (const auto* mapping : {&no_mapping, &identity}) {
            size_t lo = SIZE_MAX, hi = 0;
            for (int r = 0; r < runs; ++r) {
                const size_t n = gate_count(transpile(passes, prog, line, *mapping, &level, basis));
                lo = std::min(lo, n);
                hi = std::max(hi, n);
            }
            std::printf("%d more transpile calls%s: %zu to %zu gates\n", runs,
                        mapping == &identity ? " with the initial mapping q -> q" : "", lo, hi);
        }
    }
    return same && on_line(out) ? 0 : 1;
}
