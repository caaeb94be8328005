// One run of the CPU simulator, or one of its results, for bench/memory_trial.py, which
// starts this program in a memory-limited control group and reads how it ended:
//
//   bench_memory_trial first  --qubits N   a shot-by-shot run, the simulator's first
//   bench_memory_trial second --qubits N   the same run twice: the second holds the
//                                          first one's final state while it makes its
//                                          register
//   bench_memory_trial run    --qubits N   one run whose measurements are all terminal
//   bench_memory_trial sample --qubits N --measured M --shots S
//                                          a run of S shots whose M measurements of
//                                          qubits in |+> are all terminal: the final
//                                          state is sampled through the probability
//                                          table of M qubits, and the counts take up to
//                                          min(S, 2^M) outcomes
//   bench_memory_trial shots  --qubits N --measured M --shots S
//                                          the same program run shot by shot
//   bench_memory_trial probs  --qubits N --measured M
//                                          the probability table of M qubits of the
//                                          final state of a run on N qubits
//   bench_memory_trial readout --qubits N  a shot-by-shot run whose measurement has a
//                                          read-out row for one outcome only: the
//                                          state before the collapse is kept
//   bench_memory_trial kraus  --qubits N   a run with a Kraus operation on one qubit:
//                                          each operator's weight is read from a copy
//                                          of the register
//   bench_memory_trial expanded --qubits N the matrix of a daggered X on qubit 0
//                                          controlled by qubits 1 .. N-1, over all of them
//   bench_memory_trial oracle --qubits N --measured M
//                                          a run on N qubits of an oracle gate on M
//   bench_memory_trial noisy_oracle --qubits N --measured M
//                                          the same under a noise model (a read-out
//                                          table for every qubit), shot by shot
//   bench_memory_trial transpile --label Q --level L [--hold MIB]
//                                          the transpilation (no topology, to CNOT and
//                                          U3) of a program of four gates on qubits 0
//                                          and Q at optimisation level L, with MIB MiB
//                                          held (written) beside it
//   bench_memory_trial circuit_gates --gates G [--label-kind K]
//   bench_memory_trial circuit_copy --gates G  QCircuit::gates() of a circuit of G gates
//                                          (H on qubits 0 to 19), or a copy of it
//   bench_memory_trial program_copy --gates G [--items K]
//   bench_memory_trial program_expand|program_flatten|program_gates --gates G [--items K]
//                                          a copy of a program of G operations, its
//                                          expand_operations(), flatten() or gates(): K
//                                          gates (H on qubits 0 to 19, appended one by
//                                          one), circuits (of 1000 such gates each) or
//                                          measures (of qubits 0 to 19)
//   ... --counted 1                        in place of the operation's peak, the smallest
//                                          usable memory at which it is not refused (the
//                                          process's own holding read as none)
//
// A shot-by-shot program measures a qubit before its last gate, so the simulator
// collapses the state at each measurement rather than sampling one final state.
// Status: 0 when the runs finished, 3 when one was refused (MemoryRefusal) or its
// memory could not be allocated (std::bad_alloc), 4 on any other error. A run that
// finishes prints the process's peak resident set, and what it held before the
// operation measured (its inputs made) and the peak above that.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <new>
#include <string>

#include <Eigen/Core>

#include "Core/Common/SystemMemory.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/TranspilationPass.h"
#include "bench_util.h"

using namespace Tavrin3;

namespace {

struct Trial {
    std::string mode = "run";
    size_t qubits = 24;
    size_t measured = 0; // 0: every qubit
    size_t shots = 100;
    size_t label = 4000000;
    int level = 1;
    size_t hold_mib = 0;
    size_t gates = 1000000;
    std::string items = "gates";
    size_t counted = 0;
};

// Resident set before the measured operation, in KiB (set by start_measuring).
long held_kib = 0;

// Resets the peak resident set to the resident set now, so the peak read at the end
// belongs to what follows.
void start_measuring()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    held_kib = bench_util::status_field("VmRSS:");
}

QProg terminal_program(size_t n)
{
    QProg p;
    p << H(0) << X(n - 1) << QMeasure(0, 0);
    return p;
}

// |+> on each of the first m qubits, X on the last, and a measurement of each of the
// first m qubits into the classical bit of its index.
QProg plus_program(size_t n, size_t m, bool shot_by_shot)
{
    QProg p;
    for (size_t q = 0; q < m; ++q)
        p << H(q);
    p << X(n - 1);
    for (size_t q = 0; q < m; ++q)
        p << QMeasure(q, q);
    p.shot_by_shot = shot_by_shot;
    return p;
}

// Qubit 0 stays |0>, measured with a read-out table of that one row.
QProg one_row_readout_program(size_t n)
{
    QMeasure measure(0, 0);
    measure.set_readout_probabilities({{1.0, 0.0}});
    QProg p;
    p << X(n - 1) << measure << X(n - 1);
    p.shot_by_shot = true;
    return p;
}

QProg kraus_program(size_t n)
{
    const double keep = 0.8, flip = 0.6; // keep^2 + flip^2 = 1
    QProg p;
    p << H(0) << QKarus{{0}, {{keep, 0.0, 0.0, keep}, {0.0, flip, flip, 0.0}}} << X(n - 1) << QMeasure(0, 0);
    p.shot_by_shot = true;
    return p;
}

QProg oracle_program(size_t n, size_t k)
{
    std::vector<size_t> qubits(k);
    for (size_t q = 0; q < k; ++q)
        qubits[q] = q;
    const Eigen::Index d = Eigen::Index{1} << k;
    QProg p;
    p << X(n - 1) << Oracle(qubits, Eigen::MatrixXcd::Identity(d, d));
    return p;
}

// H on qubit 0, a CNOT from it to qubit q, a rotation and H on q.
QProg wide_label_program(size_t q)
{
    QProg p;
    p << H(0) << CNOT(0, q) << RZ(q, 0.3) << H(q);
    return p;
}

void transpiles(const Trial& t)
{
    std::vector<char> held(t.hold_mib << 20, 1);
    const QProg p = wide_label_program(t.label);
    std::vector<TranspilationPass*> passes = default_pass_list();
    start_measuring();
    transpile(passes, p, {}, {}, &t.level, {"CNOT", "U3"});
}

void circuit_copies(const Trial& t)
{
    QCircuit c;
    for (size_t i = 0; i < t.gates; ++i)
        c << H(i % 20);
    start_measuring();
    if (t.mode == "circuit_gates") {
        const std::vector<QGate> gates = c.gates();
    } else {
        const QCircuit copy(c);
    }
}

QProg program_of(const Trial& t)
{
    QProg p;
    if (t.items == "circuits") {
        QCircuit c;
        for (size_t i = 0; i < 1000; ++i)
            c << H(i % 20);
        for (size_t i = 0; i < t.gates / 1000; ++i)
            p << c;
    } else {
        for (size_t i = 0; i < t.gates; ++i) {
            if (t.items == "measures")
                p << QMeasure(i % 20, i % 20);
            else
                p << H(i % 20);
        }
    }
    return p;
}

void program_operation(const Trial& t, const QProg& p)
{
    if (t.mode == "program_copy") {
        const QProg copy(p);
    } else if (t.mode == "program_expand") {
        p.expand_operations();
    } else if (t.mode == "program_flatten") {
        p.flatten();
    } else {
        p.gates();
    }
}

// The smallest usable memory, to 64 KiB, at which the operation is not refused.
void print_counted_boundary(const Trial& t, const QProg& p)
{
    double low = 0.0, high = 64.0 * 1024 * 1024 * 1024;
    while (high - low > 65536.0) {
        const double mid = (low + high) / 2;
        UsableMemoryForTesting limit(mid, 0.0);
        try {
            program_operation(t, p);
            high = mid;
        } catch (const MemoryRefusal&) {
            low = mid;
        }
    }
    const double counted = (high - 4.0 * 1024 * 1024) / (1.0 + 1.0 / 128.0);
    std::printf("boundary %.2f MiB, counted %.2f MiB, %.1f bytes an operation\n", high / 1048576.0,
                counted / 1048576.0, counted / static_cast<double>(t.gates));
}

void program_copies(const Trial& t)
{
    const QProg p = program_of(t);
    if (t.counted) {
        print_counted_boundary(t, p);
        return;
    }
    start_measuring();
    program_operation(t, p);
}

void runs(const Trial& t)
{
    if (t.mode.rfind("program_", 0) == 0) {
        program_copies(t);
        return;
    }
    if (t.mode == "transpile") {
        transpiles(t);
        return;
    }
    if (t.mode == "circuit_gates" || t.mode == "circuit_copy") {
        circuit_copies(t);
        return;
    }
    const size_t n = t.qubits;
    const size_t m = t.measured == 0 ? n : std::min(t.measured, n);
    CPUQVM<double> qvm;
    if (t.mode == "run") {
        qvm.run(terminal_program(n), 100, NoiseModel());
    } else if (t.mode == "sample" || t.mode == "shots") {
        const QProg p = plus_program(n, m, t.mode == "shots");
        start_measuring();
        qvm.run(p, t.shots, NoiseModel());
    } else if (t.mode == "probs") {
        qvm.run(plus_program(n, 0, false), 1, NoiseModel());
        std::vector<size_t> listed(m);
        for (size_t q = 0; q < m; ++q)
            listed[q] = q;
        start_measuring();
        qvm.result.get_prob_list(listed);
    } else if (t.mode == "readout" || t.mode == "kraus") {
        const QProg p = t.mode == "readout" ? one_row_readout_program(n) : kraus_program(n);
        start_measuring();
        qvm.run(p, 1, NoiseModel());
    } else if (t.mode == "expanded") {
        std::vector<size_t> controls(n - 1);
        for (size_t q = 1; q < n; ++q)
            controls[q - 1] = q;
        const QGate gate = X(0).control(controls).dagger();
        start_measuring();
        gate.matrix(true);
    } else if (t.mode == "oracle" || t.mode == "noisy_oracle") {
        const QProg p = oracle_program(n, m);
        NoiseModel noise;
        if (t.mode == "noisy_oracle")
            noise.readout_tables[-1] = {{1.0, 0.0}, {0.0, 1.0}};
        start_measuring();
        qvm.run(p, 1, noise);
    } else {
        qvm.run(bench_util::shot_by_shot_program(n), 1, NoiseModel());
        if (t.mode == "second")
            qvm.run(bench_util::shot_by_shot_program(n), 1, NoiseModel());
    }
}

} // namespace

int main(int argc, char** argv)
{
    Trial t;
    bench_util::Args args("One run of the CPU simulator on N qubits, or one of its results, for the memory trial\n"
                          "(bench/memory_trial.py): first: a shot-by-shot run on a new simulator; second: that run\n"
                          "twice; run: one run whose measurements are all terminal; sample: a run of S shots\n"
                          "sampling M measured qubits in |+>; shots: the same shot by shot; probs: the probability\n"
                          "table of M qubits of a final state; readout: a measurement with one read-out row;\n"
                          "kraus: a Kraus operation; expanded: the matrix of an X with N-1 controls; oracle: a run\n"
                          "of an oracle gate on M qubits; noisy_oracle: the same under a noise model; transpile: a\n"
                          "program on qubits 0 and Q transpiled at level L; circuit_gates, circuit_copy: the gates\n"
                          "of a circuit of G gates, a copy of it; program_copy, program_expand, program_flatten,\n"
                          "program_gates: a copy of a program of G operations, its expansion, flattening, gates.\n"
                          "Status 3\n"
                          "when a run is refused for memory.");
    args.choice("MODE", t.mode,
                {"first", "second", "run", "sample", "shots", "probs", "readout", "kraus", "expanded", "oracle",
                 "noisy_oracle", "transpile", "circuit_gates", "circuit_copy", "program_copy", "program_expand",
                 "program_flatten", "program_gates"},
                "which runs (run when absent)")
        .count("--qubits N", t.qubits, 2, 40, "qubits of the program")
        .count("--measured M", t.measured, 0, 40, "measured (or listed, or oracle) qubits; 0: all N")
        .count("--shots S", t.shots, 0, "shots of sample and shots")
        .count("--label Q", t.label, 1, 2147483647, "highest qubit label of transpile")
        .count("--level L", t.level, 0, 2, "optimisation level of transpile")
        .count("--hold MIB", t.hold_mib, 0, 16384, "MiB transpile holds beside its work")
        .count("--gates G", t.gates, 1, "gates of circuit_gates and circuit_copy, operations of the program modes")
        .choice("--items K", t.items, {"gates", "circuits", "measures"}, "what the program modes' program holds")
        .count("--counted 1", t.counted, 0, 1, "print the program modes' smallest usable memory instead");
    args.parse(argc, argv);
    try {
        runs(t);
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
    const long peak_kib = bench_util::status_field("VmHWM:");
    std::printf("ran: peak resident %.1f MiB\n", static_cast<double>(peak_kib) / 1024.0);
    if (held_kib > 0)
        std::printf("held before the operation %.1f MiB, peak above it %.1f MiB\n",
                    static_cast<double>(held_kib) / 1024.0, static_cast<double>(peak_kib - held_kib) / 1024.0);
    return 0;
}
