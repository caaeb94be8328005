// Where a gate whose targets do not fit its type ends, on every road that takes it:
// a run on ten qubits or fewer, a run over ten (compiled first when the transpiler
// takes the program), the unitary of a circuit, the two matrix forms, transpile on
// every level with and without chip and basic gates, and the gate graph filled from
// a program or a circuit and then built. One row per input and group of routes: the
// exact exception class and text, whether the diagnostic line is written, that a
// simulator which refused a run runs the next program right, and that a graph whose
// entry refused the gate is as it was.
#include <Eigen/Core>
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "QuantumInformation/Unitary.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/TranspilationPass.h"
#include "common/circuit_helpers.h"
#include "common/sim_test_util.h"

namespace {

using namespace Tavrin3;
using circuit_test::gate_lists;
using Mat = Eigen::MatrixXcd;

enum class Route {
    run,              // CPUQVM::run of a program on 4 qubits
    run_over_ten,     // the same program with a gate on qubit 11
    unitary,          // Unitary of the circuit on 4 qubits
    unitary_over_ten, // the same circuit with a gate on qubit 10
    bare_matrix,      // QGate::matrix(false)
    expanded_matrix,  // QGate::matrix(true)
    transpile,        // levels 0 to 3, with and without chip and basic gates
    graph,            // DAGQCircuit::from_prog, from_circuit, then build
};

const char* route_name(Route r)
{
    switch (r) {
    case Route::run:
        return "run";
    case Route::run_over_ten:
        return "run over ten qubits";
    case Route::unitary:
        return "unitary";
    case Route::unitary_over_ten:
        return "unitary over ten qubits";
    case Route::bare_matrix:
        return "matrix(false)";
    case Route::expanded_matrix:
        return "matrix(true)";
    case Route::transpile:
        return "transpile";
    case Route::graph:
        return "graph";
    }
    return "?";
}

const std::string build_text = "DAGQCircuit::build:  Only supports single and double gate";
const std::string no_qubit_text = "gate.qubits_num() == 0.";
const std::string no_qubit_line =
    "QuantumState.cpp 42 Tavrin3::QuantumState<class Tavrin3::QStateCPU<double> >::process_gate " + no_qubit_text +
    "\n";

struct Row {
    const char* what;
    QGate gate;
    std::vector<Route> routes;
    std::string text;        // of the std::runtime_error; empty: none is thrown
    bool diagnostic = false; // the line-42 diagnostic is written first
};

// The class and text of what f throws: "runtime_error: <text>" only for that exact
// class, so that a subclass or another class shows.
std::string thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        const std::string kind = typeid(e) == typeid(std::runtime_error) ? "runtime_error" : typeid(e).name();
        return kind + ": " + e.what();
    }
    return "";
}

std::string expected_thrown(const Row& row)
{
    return row.text.empty() ? "" : "runtime_error: " + row.text;
}

QGate oracle(std::vector<size_t> targets, std::vector<size_t> controls = {})
{
    Mat m = Mat::Zero(4, 4); // CNOT with the first listed qubit as its target
    m(0, 0) = m(2, 2) = m(1, 3) = m(3, 1) = 1.0;
    QGate g(m, {0, 1});
    g.targets = std::move(targets);
    g.controls = std::move(controls);
    return g;
}

QGate gate(GateType type, std::vector<size_t> targets, std::vector<size_t> controls = {},
           std::vector<double> params = {})
{
    return QGate(type, std::move(targets), std::move(controls), std::move(params));
}

QCircuit circuit_with(const QGate& g, bool over_ten)
{
    QCircuit c;
    c << H(0) << CNOT(0, 1) << H(2) << H(3) << g;
    if (over_ten)
        c << H(10);
    return c;
}

QProg program_with(const QGate& g, bool over_ten)
{
    QProg p;
    p << H(0) << CNOT(0, 1) << H(2) << H(3) << g;
    if (over_ten)
        p << H(11);
    return p;
}

std::vector<std::string> listed(const std::vector<QGate>& gates)
{
    std::vector<std::string> out;
    for (const QGate& g : gates)
        out.push_back(gate_lists(g));
    return out;
}

std::vector<std::string> listed(const QProg& prog)
{
    return listed(prog.gates());
}

// Runs one route (stderr captured) and checks the outcome and what the route
// leaves behind in the objects it works on.
void check_route(const Row& row, Route route)
{
    SCOPED_TRACE(std::string(row.what) + ", " + route_name(route));
    const std::string expected = expected_thrown(row);
    const std::string line = row.diagnostic ? no_qubit_line : "";
    switch (route) {
    case Route::run:
    case Route::run_over_ten: {
        const QProg prog = program_with(row.gate, route == Route::run_over_ten);
        CPUQVM<double> qvm = sim_test::simulator_after_known_run();
        testing::internal::CaptureStderr();
        EXPECT_EQ(thrown([&] { qvm.run(prog, 1, NoiseModel()); }), expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        if (!expected.empty())
            EXPECT_EQ(sim_test::refused_run_fault(qvm), "");
        return;
    }
    case Route::unitary:
    case Route::unitary_over_ten: {
        const QCircuit circuit = circuit_with(row.gate, route == Route::unitary_over_ten);
        testing::internal::CaptureStderr();
        EXPECT_EQ(thrown([&] { QuantumInformation::Unitary u(circuit); }), expected);
        // Every column that fails writes the line; at least one does.
        const std::string err = testing::internal::GetCapturedStderr();
        if (line.empty()) {
            EXPECT_EQ(err, "");
        } else {
            ASSERT_FALSE(err.empty());
            for (size_t at = 0; at < err.size(); at += line.size())
                EXPECT_EQ(err.substr(at, line.size()), line);
        }
        return;
    }
    case Route::bare_matrix:
    case Route::expanded_matrix: {
        testing::internal::CaptureStderr();
        EXPECT_EQ(thrown([&] { row.gate.matrix(route == Route::expanded_matrix); }), expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        return;
    }
    case Route::transpile: {
        std::vector<TranspilationPass*> passes = default_pass_list();
        const QProg prog = program_with(row.gate, false);
        const std::vector<std::vector<int>> line_chip{{0, 1}, {1, 2}, {2, 3}};
        for (int level : {0, 1, 2, 3}) {
            for (const auto& chip : {std::vector<std::vector<int>>{}, line_chip}) {
                for (const auto& basic : {std::vector<std::string>{}, std::vector<std::string>{"U3", "CNOT"}}) {
                    SCOPED_TRACE("level " + std::to_string(level) + (chip.empty() ? "" : ", chip") +
                                 (basic.empty() ? "" : ", basic gates"));
                    testing::internal::CaptureStderr();
                    EXPECT_EQ(thrown([&] { transpile(passes, prog, chip, {}, &level, basic); }), expected);
                    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
                }
            }
        }
        return;
    }
    case Route::graph:
        break;
    }
    // The graph takes a gate on no qubit and refuses it when it builds its edges,
    // keeping the gates it took; a gate its entry refuses leaves the graph as it was.
    const QProg prog = program_with(row.gate, false);
    const QCircuit circuit = circuit_with(row.gate, false);
    QProg start;
    start << H(0) << CNOT(0, 1);
    for (bool from_circuit : {false, true}) {
        SCOPED_TRACE(from_circuit ? "from_circuit" : "from_prog");
        DAGQCircuit dag;
        dag.from_prog(start, false);
        const auto before = listed(dag.gates());
        const std::string entry =
            thrown([&] { from_circuit ? dag.from_circuit(circuit, false) : dag.from_prog(prog, false); });
        if (!entry.empty()) {
            EXPECT_EQ(entry, expected);
            EXPECT_EQ(listed(dag.gates()), before);
            continue;
        }
        EXPECT_EQ(listed(dag.gates()), from_circuit ? listed(circuit.gates()) : listed(prog));
        EXPECT_EQ(thrown([&] { dag.build(); }), expected);
        EXPECT_EQ(listed(dag.gates()), from_circuit ? listed(circuit.gates()) : listed(prog));
    }
}

// A gate on no qubit at all: the graph takes it and its build refuses it, on every
// transpiler level and on the simulator's road over ten qubits; ten qubits or fewer
// are run uncompiled and the gate handler reports it.
std::vector<Row> no_qubit_rows()
{
    const std::vector<std::pair<const char*, QGate>> gates = {
        {"H on no qubit", gate(GateType::H, {})},
        {"CNOT on no qubit", gate(GateType::CNOT, {})},
        {"TOFFOLI on no qubit", gate(GateType::TOFFOLI, {})},
        {"U3 on no qubit", gate(GateType::U3, {}, {}, {0.1, 0.2, 0.3})},
        {"ORACLE 4x4 on no qubit", oracle({})},
    };
    std::vector<Row> rows;
    for (const auto& [what, g] : gates) {
        rows.push_back(
            {what, g, {Route::transpile, Route::graph, Route::run_over_ten, Route::unitary_over_ten}, build_text});
        rows.push_back({what, g, {Route::run, Route::unitary}, no_qubit_text, true});
        rows.push_back({what, g, {Route::bare_matrix}, ""});
    }
    return rows;
}

// Targets present in a number the type does not take.
std::vector<Row> target_count_rows()
{
    const std::vector<Route> runs = {Route::run, Route::run_over_ten, Route::unitary, Route::unitary_over_ten};
    const std::vector<Route> runs_here = {Route::run, Route::unitary};
    const std::vector<Route> entries = {Route::transpile, Route::graph, Route::expanded_matrix};
    const std::string x2 = "Gate X needs 1 target qubit(s), but 2 were given.";
    const std::string cnot1 = "Gate CNOT needs 2 target qubit(s), but 1 were given.";
    const std::string toffoli2 = "Gate TOFFOLI needs 3 target qubit(s), but 2 were given.";
    QGate bad_oracle = oracle({0, 1});
    bad_oracle.oracle_matrix = Mat::Identity(3, 3);
    return {
        // The dispatch has no kernel for the code on that many targets and refuses
        // it itself, without a diagnostic line.
        {"X on two targets", gate(GateType::X, {0, 1}), runs, "Error: gate type: 5"},
        {"X on two targets, controlled", gate(GateType::X, {0, 1}, {3}), runs_here, "Error: gate type: 5"},
        {"CNOT on one target", gate(GateType::CNOT, {1}), runs, "Error: gate type: 26"},
        {"CNOT on one target, controlled", gate(GateType::CNOT, {1}, {3}), runs_here, "Error: gate type: 26"},
        {"TOFFOLI on one target", gate(GateType::TOFFOLI, {0}), runs_here, "Error: gate type: 39"},
        {"TOFFOLI on two targets", gate(GateType::TOFFOLI, {0, 1}), runs, "Error: gate type: 39"},
        {"TOFFOLI on two targets, controlled", gate(GateType::TOFFOLI, {0, 1}, {3}), runs_here, "Error: gate type: 39"},
        // The bare matrix does not read the targets.
        {"X on two targets", gate(GateType::X, {0, 1}), {Route::bare_matrix}, ""},
        {"CNOT on one target", gate(GateType::CNOT, {1}), {Route::bare_matrix}, ""},
        {"TOFFOLI on two targets", gate(GateType::TOFFOLI, {0, 1}), {Route::bare_matrix}, ""},
        {"X on three targets", gate(GateType::X, {0, 1, 2}), {Route::bare_matrix}, ""},
        {"ORACLE 4x4 on one target", oracle({0}), {Route::bare_matrix}, ""},
        // The transpiler's entry and the expanded matrix (which places the matrix on
        // the targets, and for CNOT reads a second one) keep refusing.
        {"X on two targets", gate(GateType::X, {0, 1}), entries, x2},
        {"CNOT on one target", gate(GateType::CNOT, {1}), entries, cnot1},
        {"TOFFOLI on two targets", gate(GateType::TOFFOLI, {0, 1}), entries, toffoli2},
        {"X controlled by 3, no target", gate(GateType::X, {}, {3}), entries,
         "Gate X needs 1 target qubit(s), but 0 were given."},
        // The transpiler refuses a gate with qubits but no target, so the simulator
        // runs it uncompiled and its gate handler reports it.
        {"X controlled by 3, no target",
         gate(GateType::X, {}, {3}),
         {Route::run, Route::run_over_ten},
         no_qubit_text,
         true},
        // A kernel would read past the matrix (three targets on a smaller one) or
        // take a part of it (a 4x4 oracle on one target): refused before it runs.
        {"X on three targets", gate(GateType::X, {0, 1, 2}), runs, "Gate X needs 1 target qubit(s), but 3 were given."},
        {"CNOT on three targets, controlled", gate(GateType::CNOT, {0, 1, 2}, {3}), runs_here,
         "Gate CNOT needs 2 target qubit(s), but 3 were given."},
        {"ORACLE 4x4 on one target", oracle({0}), runs, "Gate ORACLE holds a 4x4 matrix for 1 target qubit(s)."},
        {"ORACLE 4x4 on three targets", oracle({0, 1, 2}), runs_here,
         "Gate ORACLE holds a 4x4 matrix for 3 target qubit(s)."},
        {"ORACLE 4x4 on one target, controlled", oracle({0}, {3}), runs_here,
         "Gate ORACLE holds a 4x4 matrix for 1 target qubit(s)."},
        {"ORACLE 3x3 on two targets", bad_oracle, runs_here, "Gate ORACLE holds a 3x3 matrix for 2 target qubit(s)."},
        // The counts the types take run on every road.
        {"X on one target, controlled", gate(GateType::X, {0}, {3}), runs, ""},
        {"CNOT on two targets", gate(GateType::CNOT, {1, 2}), runs, ""},
        {"TOFFOLI on three targets", gate(GateType::TOFFOLI, {2, 0, 1}), runs, ""},
        {"ORACLE 4x4 on two targets, controlled", oracle({2, 1}, {3}), runs, ""},
    };
}

TEST(GateTargetRoutes, EachRouteEndsAsItsTableRowSays)
{
    std::vector<Row> rows = no_qubit_rows();
    for (Row& row : target_count_rows())
        rows.push_back(std::move(row));
    for (const Row& row : rows) {
        for (Route route : row.routes)
            check_route(row, route);
    }
}

// The simulator's compile step asks the transpiler whether it takes a program: it
// does take a gate on no qubit (and then refuses it in the graph), but not a gate
// with qubits and the wrong number of targets.
TEST(GateTargetRoutes, TheCompileStepTakesAGateOnNoQubitOnly)
{
    EXPECT_TRUE(is_transpilable(program_with(gate(GateType::H, {}), true)));
    EXPECT_TRUE(is_transpilable(program_with(oracle({}), true)));
    EXPECT_FALSE(is_transpilable(program_with(gate(GateType::X, {}, {3}), true)));
    EXPECT_FALSE(is_transpilable(program_with(gate(GateType::X, {0, 1}), true)));
    EXPECT_FALSE(is_transpilable(program_with(gate(GateType::CNOT, {1}), true)));
}

// The bare matrix of a type, whatever its targets, against the matrices written out.
TEST(GateTargetRoutes, TheBareMatrixIgnoresTheTargets)
{
    Mat x(2, 2);
    x << 0, 1, 1, 0;
    Mat cnot = Mat::Identity(4, 4); // the control on bit 1
    cnot(2, 2) = cnot(3, 3) = 0;
    cnot(2, 3) = cnot(3, 2) = 1;
    Mat toffoli = Mat::Identity(8, 8);
    toffoli(6, 6) = toffoli(7, 7) = 0;
    toffoli(6, 7) = toffoli(7, 6) = 1;
    for (const std::vector<size_t>& targets :
         {std::vector<size_t>{}, std::vector<size_t>{0}, std::vector<size_t>{0, 1}, std::vector<size_t>{0, 1, 2}}) {
        for (const std::vector<size_t>& controls : {std::vector<size_t>{}, std::vector<size_t>{3}}) {
            SCOPED_TRACE(std::to_string(targets.size()) + " targets, " + std::to_string(controls.size()) + " controls");
            EXPECT_EQ(gate(GateType::X, targets, controls).matrix(false), x);
            EXPECT_EQ(gate(GateType::CNOT, targets, controls).matrix(false), cnot);
            EXPECT_EQ(gate(GateType::TOFFOLI, targets, controls).matrix(false), toffoli);
            EXPECT_EQ(oracle(targets, controls).matrix(false), oracle({0, 1}).oracle_matrix);
        }
    }
}

} // namespace
