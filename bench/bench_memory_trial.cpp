// One run of the CPU simulator for bench/memory_trial.py, which starts this program in
// a memory-limited control group and reads how it ended:
//
//   bench_memory_trial first  --qubits N   a shot-by-shot run, the simulator's first
//   bench_memory_trial second --qubits N   the same run twice: the second holds the
//                                          first one's final state while it makes its
//                                          register
//   bench_memory_trial run    --qubits N   one run whose measurements are all terminal
//
// A shot-by-shot program measures a qubit before its last gate, so the simulator
// collapses the state at each measurement rather than sampling one final state.
// Status: 0 when the runs finished, 3 when one was refused (MemoryRefusal) or its
// memory could not be allocated (std::bad_alloc), 4 on any other error.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "Core/Common/SystemMemory.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "bench_util.h"

using namespace Tavrin3;

namespace {

QProg terminal_program(size_t n)
{
    QProg p;
    p << H(0) << X(n - 1) << QMeasure(0, 0);
    return p;
}

void runs(const std::string& mode, size_t n)
{
    CPUQVM<double> qvm;
    if (mode == "run") {
        qvm.run(terminal_program(n), 100, NoiseModel());
        return;
    }
    qvm.run(bench_util::shot_by_shot_program(n), 1, NoiseModel());
    if (mode == "second")
        qvm.run(bench_util::shot_by_shot_program(n), 1, NoiseModel());
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = "run";
    size_t qubits = 24;
    bench_util::Args args("One run of the CPU simulator on N qubits, for the memory trial (bench/memory_trial.py):\n"
                          "first: a shot-by-shot run on a new simulator; second: that run twice; run: one run\n"
                          "whose measurements are all terminal. Status 3 when a run is refused for memory.");
    args.choice("MODE", mode, {"first", "second", "run"}, "which runs (run when absent)")
        .count("--qubits N", qubits, 2, 40, "qubits of the program");
    args.parse(argc, argv);
    try {
        runs(mode, qubits);
    } catch (const MemoryRefusal& e) {
        std::printf("refused: %s\n", e.what());
        return 3;
    } catch (const std::bad_alloc& e) {
        std::printf("bad_alloc: %s\n", e.what());
        return 3;
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        return 4;
    }
    std::printf("ran: peak resident %.1f MiB\n", static_cast<double>(bench_util::status_field("VmHWM:")) / 1024.0);
    return 0;
}
