// Cost of asking a gate for its matrix: the bare form (what the simulator asks
// for every gate) and the expanded form over controls (gate fusion).
#include <benchmark/benchmark.h>

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "gbench_main.h"

using namespace Tavrin3;

static void BM_BareFixed(benchmark::State& state)
{
    // H on qubit 0: a fixed matrix with no angle, asked for in bare form.
    QGate g(GateType::H, {0}, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(g.matrix(false));
}
BENCHMARK(BM_BareFixed);

static void BM_BareOneAngle(benchmark::State& state)
{
    // One-angle rotation, so the matrix must be computed from the angle on each call.
    QGate g(GateType::RX, {0}, {0.3});
    for (auto _ : state)
        benchmark::DoNotOptimize(g.matrix(false));
}
BENCHMARK(BM_BareOneAngle);

static void BM_BareCU(benchmark::State& state)
{
    // Two-qubit gate with four parameters, still asked for in bare form.
    QGate g(GateType::CU, {1, 0}, {0.1, 0.2, 0.3, 0.4});
    for (auto _ : state)
        benchmark::DoNotOptimize(g.matrix(false));
}
BENCHMARK(BM_BareCU);

static void BM_ExpandedOneAngle(benchmark::State& state)
{
    // matrix(true) asks for the expanded form of a two-qubit, one-angle gate.
    QGate g(GateType::RZX, {1, 0}, {0.3});
    for (auto _ : state)
        benchmark::DoNotOptimize(g.matrix(true));
}
BENCHMARK(BM_ExpandedOneAngle);

static void BM_ExpandedControlled(benchmark::State& state)
{
    // Arguments 0, 2 and 4 add that many controls on qubits 2 upward; 2 gives {2, 3}.
    const size_t controls = static_cast<size_t>(state.range(0));
    std::vector<size_t> c;
    for (size_t k = 0; k < controls; ++k)
        c.push_back(k + 2);
    QGate g(GateType::CNOT, {0, 1}, c, {});
    // Setting the dagger makes the expanded form also account for the adjoint flag.
    g.set_dagger(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(g.matrix(true));
}
BENCHMARK(BM_ExpandedControlled)->Arg(0)->Arg(2)->Arg(4);

int main(int argc, char** argv)
{
    return bench_util::gbench_main(argc, argv,
                                   "Cost of asking a gate for its matrix: the bare form (what the simulator asks for\n"
                                   "every gate) and the expanded form over controls (gate fusion).");
}
