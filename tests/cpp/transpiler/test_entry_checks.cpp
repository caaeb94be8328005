// What the transpiler refuses where gates enter it: qubit labels its tables and int
// mappings cannot carry, gates the simulator refuses (a qubit used twice), non-finite
// angles or oracle matrices and classical bits a double cannot hold. Every refusal comes before any work,
// the same at every level and on every path, and leaves the caller's objects as they
// were.
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/ChipTopology.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/TranspilationPass.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"
#include "transpiler/transpiler_test_util.h"

using namespace Tavrin3;
using circuit_test::error_text;
using circuit_test::gate_lists;

namespace {

constexpr size_t top_label = std::numeric_limits<size_t>::max();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

enum class Refusal { value, runtime, memory };

struct BadInput {
    const char* what;
    std::function<QProg()> make;
    Refusal refusal;
    std::string text;
};

std::string refusal_text(Refusal refusal, const std::function<void()>& f)
{
    switch (refusal) {
    case Refusal::value:
        return error_text<std::invalid_argument>(f);
    case Refusal::runtime:
        return error_text<std::runtime_error>(f);
    case Refusal::memory:
        return error_text<std::bad_alloc>(f);
    }
    return {};
}

QProg with_gate(const QGate& gate)
{
    QProg prog;
    prog << H(0) << CNOT(0, 1) << gate << H(1);
    return prog;
}

QProg with_measure(size_t cbit)
{
    QProg prog;
    prog << H(0) << QMeasure(0, cbit);
    return prog;
}

// The memory the tests of bad inputs run under: 4 GiB, which no gate graph of qubit
// 2^31 - 1 fits in.
constexpr double test_memory = 4.0 * (1 << 30);

// One case per cause; `text` is the exact message.
std::vector<BadInput> bad_inputs()
{
    const std::string repeated = "Repeated qubit positions found.";
    std::vector<BadInput> cases{
        {"CNOT on 0 twice",
         [] {
             return with_gate(QGate(GateType::CNOT, {0, 0}, {}));
         },
         Refusal::runtime, repeated},
        {"SWAP on 0 twice",
         [] {
             return with_gate(QGate(GateType::SWAP, {0, 0}, {}));
         },
         Refusal::runtime, repeated},
        {"RZZ on 3 twice",
         [] {
             return with_gate(QGate(GateType::RZZ, {3, 3}, {0.3}));
         },
         Refusal::runtime, repeated},
        {"X on 1 controlled by 1", [] { return with_gate(QGate(GateType::X, {1}, {1}, {})); }, Refusal::runtime,
         repeated},
        {"TOFFOLI with a target twice",
         [] {
             return with_gate(QGate(GateType::TOFFOLI, {0, 2, 0}, {}));
         },
         Refusal::runtime, repeated},
        // A gate with qubits but without its targets, or with too many, under a control
        // or not. (A gate on no qubit at all is taken: the graph's build refuses it.)
        {"X controlled by 1, no target", [] { return with_gate(QGate(GateType::X, {}, {1}, {})); }, Refusal::runtime,
         "Gate X needs 1 target qubit(s), but 0 were given."},
        {"RPHI controlled by 0 and 1, no target",
         [] {
             return with_gate(QGate(GateType::RPHI, {}, {0, 1}, {0.3, 0.7}));
         },
         Refusal::runtime, "Gate RPHI needs 1 target qubit(s), but 0 were given."},
        {"X on two targets",
         [] {
             return with_gate(QGate(GateType::X, {0, 2}, {}));
         },
         Refusal::runtime, "Gate X needs 1 target qubit(s), but 2 were given."},
        {"CNOT on one target", [] { return with_gate(QGate(GateType::CNOT, {2}, {})); }, Refusal::runtime,
         "Gate CNOT needs 2 target qubit(s), but 1 were given."},
        {"RX(nan)", [] { return with_gate(QGate(GateType::RX, {0}, {nan})); }, Refusal::value,
         "gate RX: parameter 0 is nan, but gate parameters must be finite"},
        {"a two-qubit block with RZZ(inf)",
         [] {
             QProg prog;
             prog << CNOT(0, 1) << QGate(GateType::RZZ, {0, 1}, {inf}) << CNOT(0, 1);
             return prog;
         },
         Refusal::value, "gate RZZ: parameter 0 is inf, but gate parameters must be finite"},
        {"U3 with -inf last",
         [] {
             return with_gate(QGate(GateType::U3, {1}, {0.1, 0.2, -inf}));
         },
         Refusal::value, "gate U3: parameter 2 is -inf, but gate parameters must be finite"},
        {"X on 2^64 - 1", [] { return with_gate(QGate(GateType::X, {top_label}, {})); }, Refusal::value,
         "transpiler: the gate X acts on qubit 18446744073709551615, above the largest qubit label the transpiler "
         "takes (2147483647)"},
        {"CNOT controlled from 2^31",
         [] {
             return with_gate(QGate(GateType::CNOT, {0, size_t{1} << 31}, {}));
         },
         Refusal::value,
         "transpiler: the gate CNOT acts on qubit 2147483648, above the largest qubit label the transpiler takes "
         "(2147483647)"},
        {"measurement into bit 2^64 - 1", [] { return with_measure(top_label); }, Refusal::value,
         "DAGQCircuit::from_prog: the measurement of qubit 0 names classical bit 18446744073709551615, above the "
         "largest bit the graph carries (2^53 = 9007199254740992)"},
        {"measurement into bit 2^53 + 1", [] { return with_measure((size_t{1} << 53) + 1); }, Refusal::value,
         "DAGQCircuit::from_prog: the measurement of qubit 0 names classical bit 9007199254740993, above the "
         "largest bit the graph carries (2^53 = 9007199254740992)"},
    };
    // An oracle with one non-finite entry, in a real or an imaginary part, on one to
    // three qubits; the rest of its matrix is unitary. Synthesis refuses it with
    // this text, so every level and path does, with or without basic gates.
    struct BadEntry {
        const char* what;
        std::vector<size_t> qubits;
        Eigen::Index row, col;
        std::complex<double> value;
    };
    const std::vector<BadEntry> oracle_entries{
        {"oracle on 1, NaN real part", {1}, 0, 1, {nan, 0.0}},
        {"oracle on 0 1, NaN imaginary part", {0, 1}, 3, 2, {0.5, nan}},
        {"oracle on 2 1, +inf real part", {2, 1}, 1, 1, {inf, 0.0}},
        {"oracle on 0 2 1, +inf imaginary part", {0, 2, 1}, 7, 0, {0.0, inf}},
        {"oracle on 0, -inf real part", {0}, 1, 0, {-inf, 0.25}},
        {"oracle on 1 3, -inf imaginary part", {1, 3}, 0, 3, {0.0, -inf}},
    };
    for (const auto& entry : oracle_entries) {
        cases.push_back({entry.what,
                         [entry] {
                             Eigen::MatrixXcd m = synthesis_test::haar_unitary(size_t{1} << entry.qubits.size(), 7);
                             m(entry.row, entry.col) = entry.value;
                             // The plain gate: the Oracle factory would refuse it as not unitary.
                             return with_gate(QGate(m, entry.qubits));
                         },
                         Refusal::value, "Expected a finite matrix for target."});
    }
    // A label that fits an int but whose gate graph tables (4 bytes a label: 8 GiB)
    // do not fit in test_memory.
    cases.push_back({"X on 2^31 - 1", [] { return with_gate(QGate(GateType::X, {2147483647}, {})); },
                     Refusal::memory,
                     "transpiler: the per-qubit tables up to qubit 2147483647 of the gate X would not fit in "
                     "memory"});
    return cases;
}

struct Route {
    int level;
    std::vector<std::vector<int>> chip;
    std::vector<std::string> basic;
};

std::vector<Route> routes()
{
    const std::vector<std::vector<int>> line{{0, 1}, {1, 2}, {2, 3}};
    const std::vector<std::string> basic{"U3", "CNOT"};
    std::vector<Route> out;
    for (int level : {0, 1, 2}) {
        out.push_back({level, {}, {}});
        out.push_back({level, {}, basic});
        out.push_back({level, line, {}});
        out.push_back({level, line, basic});
    }
    return out;
}

std::vector<std::string> listed(const DAGQCircuit& dag)
{
    std::vector<std::string> out;
    for (const auto& g : dag.gates())
        out.push_back(gate_lists(g));
    for (const auto& g : dag.measure_gates)
        out.push_back("measure " + gate_lists(g));
    out.push_back("next id " + std::to_string(dag.next_vertex_id));
    return out;
}

} // namespace

TEST(TranspileEntry, RefusesBadGatesTheSameOnEveryLevelAndPath)
{
    const UsableMemoryForTesting limit(test_memory);
    std::vector<TranspilationPass*> passes = default_pass_list();
    for (const auto& bad : bad_inputs()) {
        const QProg prog = bad.make();
        // The simulator's compile step asks first and then runs such a program itself.
        EXPECT_FALSE(is_transpilable(prog)) << bad.what;
        for (const auto& route : routes()) {
            SCOPED_TRACE(std::string(bad.what) + ", level " + std::to_string(route.level) +
                         (route.chip.empty() ? ", no chip" : ", chip") + (route.basic.empty() ? "" : ", basic gates"));
            EXPECT_EQ(
                refusal_text(bad.refusal, [&] { transpile(passes, prog, route.chip, {}, &route.level, route.basic); }),
                bad.text);
        }
    }
}

// The graph's entries from a program and from a circuit refuse with the graph as it
// was: its vertices, its measurement gates and its next id.
TEST(GateGraphEntry, RefusalsLeaveTheGraphUnchanged)
{
    const UsableMemoryForTesting limit(test_memory);
    QProg start;
    start << H(0) << CNOT(0, 1) << QMeasure(1, 4);
    for (const auto& bad : bad_inputs()) {
        SCOPED_TRACE(bad.what);
        DAGQCircuit dag;
        dag.from_prog(start, false);
        const auto before = listed(dag);
        const QProg prog = bad.make();
        EXPECT_EQ(refusal_text(bad.refusal, [&] { dag.from_prog(prog, true); }), bad.text);
        EXPECT_EQ(listed(dag), before);

        QCircuit circuit;
        bool gates_only = true;
        for (const auto& op : prog.flatten_operations()) {
            if (const auto* g = std::get_if<QGate>(&op))
                circuit << *g;
            else
                gates_only = false;
        }
        if (gates_only) {
            EXPECT_EQ(refusal_text(bad.refusal, [&] { dag.from_circuit(circuit, false); }), bad.text);
            EXPECT_EQ(listed(dag), before);
        }
    }
}

// The entries the passes use take no label the tables cannot carry either, and a
// refused batch adds nothing.
TEST(GateGraphEntry, EditingEntriesRefuseHugeLabelsWithNothingAdded)
{
    const QGate huge(GateType::CNOT, {1, top_label}, {});
    const std::string text = "transpiler: the gate CNOT acts on qubit 18446744073709551615, above the largest qubit "
                             "label the transpiler takes (2147483647)";
    QProg start;
    start << H(0) << CNOT(0, 1);
    DAGQCircuit dag;
    dag.from_prog(start, false);
    const auto before = listed(dag);
    EXPECT_EQ(error_text<std::invalid_argument>([&] { dag.add_gates({X(0), huge}, false); }), text);
    EXPECT_EQ(listed(dag), before);
    EXPECT_EQ(error_text<std::invalid_argument>([&] { dag.append_vertex(huge); }), text);
    EXPECT_EQ(listed(dag), before);
    EXPECT_EQ(error_text<std::invalid_argument>([&] { dag.insert({{0, {X(0)}}, {1, {huge}}}); }), text);
    EXPECT_EQ(listed(dag), before);
    EXPECT_EQ(dag.vertex_table.size(), 2u);
}

// The simulator takes a control listed twice as one control: so must every pass, and
// the gate keeps that meaning (X on 0 controlled by 1 is CNOT(1, 0)), never CNOT(1, 1).
TEST(TranspileEntry, RepeatedControlsKeepTheSimulatorsMeaning)
{
    using transpiler_test::program_unitary;
    using transpiler_test::unitary_of;
    std::vector<TranspilationPass*> passes = default_pass_list();
    QProg prog;
    prog << H(0) << QGate(GateType::X, {0}, {1, 1}, {}) << RY(1, 0.4) << QGate(GateType::X, {2}, {0, 1, 0}, {})
         << QGate(GateType::RZ, {1}, {2, 2}, {0.7});
    QProg same;
    same << H(0) << CNOT(1, 0) << RY(1, 0.4) << QGate(GateType::X, {2}, {0, 1}, {})
         << QGate(GateType::RZ, {1}, {2}, {0.7});
    const Eigen::MatrixXcd expected = program_unitary(same, 3);
    for (int level : {0, 1, 2}) {
        for (const std::vector<std::string>& basic : {std::vector<std::string>{}, {"U3", "CNOT"}}) {
            SCOPED_TRACE("level " + std::to_string(level) + (basic.empty() ? "" : ", basic gates"));
            const QProg out = transpile(passes, prog, {}, {}, &level, basic);
            EXPECT_LT(synthesis_test::phase_distance(program_unitary(out, 3), expected), 1e-8);
        }
    }
}

// A classical bit up to 2^53 survives the trip through the Measure gate's double.
TEST(GateGraphEntry, ClassicalBitsUpTo2To53RoundTrip)
{
    for (size_t cbit : {size_t{0}, size_t{5}, (size_t{1} << 53) - 1, size_t{1} << 53}) {
        DAGQCircuit dag;
        dag.from_prog(with_measure(cbit), false);
        const QProg back = dag.to_prog();
        ASSERT_EQ(back.operations.size(), 2u);
        EXPECT_EQ(std::get<QMeasure>(back.operations[1]).cbit(), cbit);
    }
}

namespace {

constexpr double kReserve = 4.0 * 1024 * 1024;

// The limit at which `bytes` just fit: the check counts them, what the process holds
// (set to none here) and its reserve.
double limit_for(double bytes)
{
    return bytes + kReserve + bytes / 128.0;
}

// A program of `extra` RZ gates on qubits 1, 2, ... (which no pass merges), then H,
// CNOT and RZ reaching `label`.
QProg labelled_program(size_t label, size_t extra)
{
    QProg prog;
    for (size_t i = 0; i < extra; ++i)
        prog << RZ(1 + i, 0.3);
    prog << H(0) << CNOT(0, label) << RZ(label, 0.3);
    return prog;
}

struct TablesCase {
    const char* what;
    int level;
    std::vector<std::string> basic;
    size_t extra_gates;
    double bytes_a_label; // what the route's tables count, up to the highest label
};

} // namespace

// Each route's per-label tables are counted as measured: the gate graph's 4 bytes a
// label; the level-1 optimisation's 65; with basic gates at a level that fuses, the
// translation stage's 64.125 bytes a label and task beside the graph's (one task up
// to 20000 gates, twenty beyond).
TEST(TranspileEntry, PerLabelTablesAreCheckedForTheirPeak)
{
    const size_t label = 100000;
    const std::vector<std::string> basic{"CNOT", "U3"};
    const std::vector<TablesCase> cases{
        {"level 0, basic gates", 0, basic, 0, 4.0},
        {"level 1, no basic gates", 1, {}, 0, 65.0},
        {"level 2, no basic gates", 2, {}, 0, 4.0},
        {"level 1, basic gates", 1, basic, 0, 68.125},
        {"level 2, basic gates", 2, basic, 0, 68.125},
        {"level 1, basic gates, twenty tasks", 1, basic, 20001, 20 * 64.125 + 4.0},
    };
    const std::string text =
        "transpiler: the per-qubit tables up to qubit 100000 of the gate CNOT would not fit in memory";
    std::vector<TranspilationPass*> passes = default_pass_list();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QProg prog = labelled_program(label, c.extra_gates);
        const double bytes = c.bytes_a_label * (label + 1);
        {
            const UsableMemoryForTesting limit(limit_for(bytes) - 1.0, 0.0);
            EXPECT_EQ(error_text<std::bad_alloc>([&] { transpile(passes, prog, {}, {}, &c.level, c.basic); }), text);
        }
        const UsableMemoryForTesting limit(limit_for(bytes), 0.0);
        EXPECT_NO_THROW(transpile(passes, prog, {}, {}, &c.level, c.basic));
    }
}

// The graph's own entries count its tables beside what the process holds.
TEST(GateGraphEntry, TablesAreCheckedBesideWhatTheProcessHolds)
{
    const size_t label = 2000000;
    const double bytes = 4.0 * (label + 1);
    const double held = 64.0 * 1024 * 1024;
    const QProg prog = labelled_program(label, 0);
    {
        const UsableMemoryForTesting limit(limit_for(bytes) + held - 1.0, held);
        DAGQCircuit dag;
        EXPECT_EQ(error_text<std::bad_alloc>([&] { dag.from_prog(prog, false); }),
                  "transpiler: the per-qubit tables up to qubit 2000000 of the gate CNOT would not fit in memory");
        EXPECT_EQ(dag.vertex_table.size(), 0u);
    }
    const UsableMemoryForTesting limit(limit_for(bytes) + held, held);
    DAGQCircuit dag;
    dag.from_prog(prog, false);
    EXPECT_EQ(dag.gates().size(), 3u);
}

// The editing entries take labels the graph admitted once; build checks its table of
// each label's last vertex where it makes it.
TEST(GateGraphEntry, BuildChecksItsTableWhereItMakesIt)
{
    const size_t label = 2000000;
    const double bytes = 4.0 * (label + 1);
    DAGQCircuit dag;
    {
        const UsableMemoryForTesting limit(limit_for(bytes) - 1.0, 0.0);
        dag.append_vertex(H(0));
        dag.append_vertex(RZ(label, 0.3));
        EXPECT_EQ(error_text<std::bad_alloc>([&] { dag.build(); }),
                  "transpiler: the per-qubit tables up to qubit 2000000 of the gate RZ would not fit in memory");
    }
    const UsableMemoryForTesting limit(limit_for(bytes), 0.0);
    EXPECT_NO_THROW(dag.build());
}
