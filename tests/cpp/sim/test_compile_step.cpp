// The compile step of a run: which programs are compiled, and that compiling
// changes nothing but a global phase.
#include <gtest/gtest.h>

#include <complex>
#include <new>
#include <vector>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumMachine/CompileStep.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "common/omp_threads.h"
#include "sim/compile_test_util.h"

namespace {

using namespace Tavrin3;
using cd = std::complex<double>;

constexpr double state_tolerance = 1e-9;

std::vector<cd> final_state(const QProg& prog, bool compile, const std::vector<cd>& start = {})
{
    CPUQVM<double> qvm;
    qvm.compile_large_programs = compile;
    qvm.init_state(start);
    qvm.run(prog, 1, NoiseModel());
    return qvm.result.final_state;
}

double phase_free_gap(const std::vector<cd>& a, const std::vector<cd>& b)
{
    if (a.size() != b.size())
        return 1.0;
    cd overlap = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        overlap += std::conj(a[i]) * b[i];
    return std::abs(1.0 - std::abs(overlap));
}

// Deciding whether to compile reads the gates in place, one circuit's at a time: under a
// limit that refuses the list of all the program's gates, the decision is still made.
TEST(CompileStep, DecidingMakesNoListOfAllGates)
{
    QCircuit c;
    for (int i = 0; i < 1000; ++i)
        c << H(i % 11);
    QProg prog;
    prog << c << c;
    // One circuit's gates take about 0.4 MB, the program's 0.8 MB (168 + 32 bytes a gate).
    UsableMemoryForTesting limit(4.0 * 1024 * 1024 + 600000, 0.0);
    EXPECT_THROW(prog.gates(), std::bad_alloc);
    EXPECT_TRUE(compiles_before_run(prog, 11, NoiseModel()));
}

TEST(CompileStep, WhichProgramsAreCompiled)
{
    const auto with = [](QProg prog, auto&& add) {
        add(prog);
        return prog;
    };
    QProg base;
    base << CNOT(0, 10) << H(3);
    EXPECT_TRUE(compiles_before_run(base, 11, NoiseModel()));

    QProg ten;
    ten << CNOT(0, 9);
    EXPECT_FALSE(compiles_before_run(ten, 10, NoiseModel()));

    EXPECT_FALSE(
        compiles_before_run(with(base, [](QProg& p) { p << make_gate(GateType::P0, {2}, {}, {}); }), 11, NoiseModel()));
    EXPECT_FALSE(compiles_before_run(with(base,
                                          [](QProg& p) {
                                              p << make_gate(GateType::X, {0}, {1, 2, 3, 4, 5}, {});
                                          }),
                                     11, NoiseModel()));
    EXPECT_TRUE(compiles_before_run(with(base,
                                         [](QProg& p) {
                                             p << make_gate(GateType::X, {0}, {1, 2, 3, 4}, {});
                                         }),
                                    11, NoiseModel()));
    // Gates are read as a run takes them: a circuit's controls and its nesting count.
    QCircuit four_controls;
    four_controls << make_gate(GateType::X, {0}, {1, 2, 3, 4}, {});
    QCircuit five_controls = four_controls;
    five_controls.apply_control({5});
    EXPECT_TRUE(compiles_before_run(with(base, [&](QProg& p) { p << four_controls; }), 11, NoiseModel()));
    EXPECT_FALSE(compiles_before_run(with(base, [&](QProg& p) { p << five_controls; }), 11, NoiseModel()));
    QProg nested;
    nested << make_gate(GateType::P0, {2}, {}, {});
    EXPECT_FALSE(compiles_before_run(with(base, [&](QProg& p) { p.append_subprogram(nested); }), 11, NoiseModel()));
    // Anything transpile refuses keeps the program as it is.
    EXPECT_FALSE(compiles_before_run(with(base, [](QProg& p) { p << QKarus{{1}, {{1, 0, 0, 1}}}; }), 11, NoiseModel()));
    QProg branch = base;
    branch.kind = QProg::branch_kind;
    EXPECT_FALSE(compiles_before_run(branch, 11, NoiseModel()));
    // An active noise model keys its errors by gate type and qubits.
    NoiseModel noisy;
    noisy.readout_tables[-1] = {{0.9, 0.1}, {0.1, 0.9}};
    EXPECT_FALSE(compiles_before_run(base, 11, noisy));

    const QProg compiled = compile_program(base);
    for (const QGate& g : compiled.gates())
        EXPECT_LE(g.qubits_num(), 4u);
}

// Eleven to fourteen qubits with TOFFOLI, controlled gates and 3- to 5-qubit
// oracles: the compiled run gives the state of the uncompiled one up to phase.
TEST(CompileStep, CompiledRunsKeepTheState)
{
    // Small states: more threads than cores only add waiting on a busy machine.
    const sim_test::ScopedOmpThreads threads(2);
    for (size_t n = 11; n <= 14; ++n) {
        const QProg prog(compile_test::random_large_circuit(n, n, 14));
        QProg copy = prog;
        ASSERT_TRUE(compiles_before_run(prog, copy.qubits_num(), NoiseModel()));
        const std::vector<cd> plain = final_state(prog, false);
        const std::vector<cd> compiled = final_state(prog, true);
        EXPECT_LT(phase_free_gap(plain, compiled), state_tolerance) << n;
    }
}

TEST(CompileStep, MeasurementsKeepTheirPlaceInACompiledRun)
{
    // Mid-circuit measurement of qubit 0 (after X it reads 1) then a CNOT it controls.
    const sim_test::ScopedOmpThreads threads(2);
    QProg prog;
    prog << X(0) << QMeasure(0, 0) << CNOT(0, 11) << H(5) << QMeasure(11, 1);
    CPUQVM<double> qvm;
    qvm.run(prog, 20, NoiseModel());
    ASSERT_EQ(qvm.result.counts.size(), 1u);
    EXPECT_EQ(qvm.result.counts.begin()->first, "11");
    EXPECT_EQ(qvm.result.counts.begin()->second, 20u);
}

// A simulator that records every gate its walk hands to the gate handler, so a
// test sees the program a run actually walked.
class WalkRecordingQVM : public CPUQVM<double> {
public:
    std::vector<QGate> walked;

    void process_gate(const QGate& gate) override
    {
        walked.push_back(gate);
        CPUQVM<double>::process_gate(gate);
    }
};

struct GateShape {
    int type;
    std::vector<size_t> qubits;
    bool operator==(const GateShape& other) const { return type == other.type && qubits == other.qubits; }
};

std::vector<GateShape> shapes(const std::vector<QGate>& gates)
{
    std::vector<GateShape> out;
    for (const QGate& g : gates)
        out.push_back({static_cast<int>(g.gate_type()), g.qubits()});
    return out;
}

std::vector<QGate> walk(const QProg& prog, const NoiseModel& noise = NoiseModel())
{
    WalkRecordingQVM qvm;
    qvm.run(prog, 1, noise);
    return qvm.walked;
}

// CNOTs, a TOFFOLI and one-qubit gates over qubits 0 .. n-1 (every one used).
QProg ladder(size_t n)
{
    QProg prog;
    for (size_t q = 0; q < n; ++q)
        prog << H(q);
    for (size_t q = 0; q + 1 < n; ++q)
        prog << CNOT(q, q + 1) << RZ(q + 1, 0.3 + 0.1 * static_cast<double>(q));
    prog << make_gate(GateType::TOFFOLI, {0, 4, n - 1}, {}, {}) << T(2) << CNOT(n - 1, 3);
    return prog;
}

TEST(CompileStep, ARunWalksTheFusedProgramOnlyAboveTenQubits)
{
    const sim_test::ScopedOmpThreads threads(2);
    // Ten qubits: the walk sees the program's own gates, in order.
    QProg ten = ladder(10);
    EXPECT_EQ(shapes(walk(ten)), shapes(ten.gates()));

    // Eleven: only fused blocks (U4 on one qubit, ORACLE on two to four), and the
    // final state is the uncompiled run's up to a global phase.
    QProg eleven = ladder(11);
    const std::vector<QGate> walked = walk(eleven);
    ASSERT_FALSE(walked.empty());
    EXPECT_LT(walked.size(), eleven.gates().size());
    for (const QGate& g : walked) {
        const size_t k = g.qubits_num();
        EXPECT_TRUE((g.gate_type() == GateType::U4 && k == 1) ||
                    (g.gate_type() == GateType::ORACLE && k >= 2 && k <= 4))
            << g.name << " on " << k << " qubits";
    }
    EXPECT_LT(phase_free_gap(final_state(eleven, false), final_state(eleven, true)), state_tolerance);
}

TEST(CompileStep, ProgramsTheStepSkipsAreWalkedAsGiven)
{
    const sim_test::ScopedOmpThreads threads(2);
    const auto with = [](QProg prog, auto&& add) {
        add(prog);
        return prog;
    };
    struct Case {
        const char* what;
        QProg prog;
    };
    const std::vector<Case> cases = {
        {"projector", with(ladder(11), [](QProg& p) { p << make_gate(GateType::P0, {2}, {}, {}); })},
        {"gate on six qubits", with(ladder(11),
                                    [](QProg& p) {
                                        p << make_gate(GateType::X, {0}, {1, 2, 3, 4, 5}, {});
                                    })},
        // Kraus operations run only shot by shot.
        {"Kraus operation", with(ladder(11),
                                 [](QProg& p) {
                                     p << QKarus{{1}, {{1, 0, 0, 1}}};
                                     p.shot_by_shot = true;
                                 })},
    };
    for (const Case& c : cases) {
        QProg prog = c.prog;
        EXPECT_EQ(shapes(walk(prog)), shapes(prog.gates())) << c.what;
    }

    // An active noise model: the run walks the noise rewrite of the program as given,
    // not of a compiled one (readout errors leave the gates alone).
    NoiseModel noisy;
    noisy.readout_tables[-1] = {{0.9, 0.1}, {0.1, 0.9}};
    QProg measured = with(ladder(11), [](QProg& p) { p << QMeasure(3, 0); });
    ASSERT_TRUE(noisy.is_enabled());
    EXPECT_EQ(shapes(walk(measured, noisy)), shapes(measured.gates()));
}

} // namespace
