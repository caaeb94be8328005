// The simulator's walk checks the gates it is sure to reach before it runs any:
// a refused walk leaves the register as it was, refuses with the gate handler's
// own exception, and never refuses a gate the walk would not reach.
#include <gtest/gtest.h>

#include <complex>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "common/sim_test_util.h"

using namespace Tavrin3;
using cd = std::complex<double>;
using Qubits = std::vector<size_t>;

namespace {

// Three qubits, every amplitude different.
const std::vector<cd> kStart = {0.5, cd(0.0, 0.25), -0.125, cd(0.3, -0.1), cd(1.0, 1.0), 2.0, 0.7, cd(0.0, -3.0)};

CPUQVM<double> walker_on_start(const Qubits& walker_controls)
{
    CPUQVM<double> qvm;
    qvm.init_state(kStart);
    qvm.reset_walker();
    qvm.set_terminal_measure(false);
    qvm.controls = walker_controls;
    return qvm;
}

// "<type> <text>" of what f throws, "" when it throws nothing; the diagnostic
// lines it writes are kept out of the test's output.
template <class F>
std::string outcome(F f)
{
    std::ostringstream sink;
    std::streambuf* old = std::cerr.rdbuf(sink.rdbuf());
    std::string result;
    try {
        f();
    } catch (const std::exception& e) {
        result = std::string(typeid(e).name()) + " " + e.what();
    }
    std::cerr.rdbuf(old);
    return result;
}

QGate raw_gate(int code, Qubits targets, Qubits controls, std::vector<double> params)
{
    QGate g;
    g.type = static_cast<GateType>(code);
    g.targets = std::move(targets);
    g.controls = std::move(controls);
    g.params = std::move(params);
    return g;
}

// Gates of every code (and codes outside the table) on target lists of every
// shape, with and without controls and parameters, and oracles whose matrix
// fits their targets or not.
std::vector<QGate> gate_grid()
{
    const std::vector<Qubits> target_lists = {{}, {0}, {1}, {0, 1}, {1, 0}, {1, 1}, {0, 1, 2}, {2, 0, 1}};
    const std::vector<Qubits> control_lists = {{}, {2}, {0}};
    const std::vector<std::vector<double>> param_lists = {{}, {0.3, -0.2, 0.1, 0.4}};
    std::vector<QGate> grid;
    for (int code = -2; code <= 61; ++code)
        for (const auto& t : target_lists)
            for (const auto& c : control_lists)
                for (const auto& p : param_lists)
                    grid.push_back(raw_gate(code, t, c, p));
    for (Eigen::Index side : {1, 2, 4, 8})
        for (const auto& t : target_lists)
            for (const auto& c : control_lists) {
                QGate g = raw_gate(GateType::ORACLE, t, c, {});
                g.oracle_matrix = Eigen::MatrixXcd::Identity(side, side);
                grid.push_back(g);
            }
    return grid;
}

std::string label(const QGate& g, const Qubits& walker_controls)
{
    std::ostringstream out;
    out << "code " << static_cast<int>(g.type) << " targets";
    for (size_t q : g.targets)
        out << " " << q;
    out << " controls";
    for (size_t q : g.controls)
        out << " " << q;
    out << " params " << g.params.size() << " oracle " << g.oracle_matrix.rows() << " walker controls "
        << walker_controls.size();
    return out.str();
}

} // namespace

// For every gate of the grid: a walk of H(0), H(1) and the gate refuses with
// exactly what the gate handler throws for the gate alone, and a refused walk
// leaves the register as it was. A check ahead that missed one of the handler's
// refusals (or the dispatch's) would leave the two H applied.
TEST(WalkChecks, RefusedWalksLeaveTheRegisterAndRefuseAsTheHandler)
{
    size_t refused = 0, accepted = 0;
    for (const Qubits& walker_controls : {Qubits{}, Qubits{2}}) {
        for (const QGate& gate : gate_grid()) {
            SCOPED_TRACE(label(gate, walker_controls));
            CPUQVM<double> alone = walker_on_start(walker_controls);
            const std::string handler = outcome([&] { alone.process_gate(gate); });

            CPUQVM<double> walked = walker_on_start(walker_controls);
            const std::string walk = outcome([&] { walked.process_operations({H(0), H(1), gate}); });
            EXPECT_EQ(walk, handler);
            if (walk.empty()) {
                ++accepted;
                continue;
            }
            ++refused;
            EXPECT_EQ(walked.qstate.state, kStart);
            EXPECT_EQ(walked.controls, walker_controls);
        }
    }
    // The grid holds both kinds, so neither check passed for want of cases.
    EXPECT_GT(refused, 1000u);
    EXPECT_GT(accepted, 500u);
}

// Operations the walk reaches only through the run (a Kraus operation, a branch
// or loop, a measurement that may be refused) end the check ahead: a gate
// behind them is refused only when reached, and an operation before it that
// refuses keeps its own refusal.
TEST(WalkChecks, StopAtOperationsThatOnlyTheRunDecides)
{
    const QGate twice(GateType::CNOT, {1, 1}, {});
    const std::string repeated = std::string(typeid(std::runtime_error).name()) + " Repeated qubit positions found.";

    // A Kraus operation without operators comes first: its refusal, not the gate's.
    {
        CPUQVM<double> qvm = walker_on_start({});
        EXPECT_EQ(outcome([&] {
                      qvm.process_operations({X(0), QKarus{{0}, {}}, twice});
                  }),
                  std::string(typeid(std::runtime_error).name()) + " Kraus operation without operators.");
    }
    // A branch whose condition does not hold never runs its body: the walk passes.
    {
        QProg body;
        body << twice;
        QProg branch;
        branch.kind = QProg::branch_kind;
        branch.branch_data = BranchData{{CbitCondition{{5}, false, 0}}, std::nullopt};
        branch.append_subprogram(body);
        CPUQVM<double> qvm = walker_on_start({});
        EXPECT_EQ(outcome([&] { qvm.process_operations({X(0), QProgNode(branch)}); }), "");
        CPUQVM<double> x0 = walker_on_start({});
        x0.process_gate(X(0));
        EXPECT_EQ(qvm.qstate.state, x0.qstate.state);

        // Taken, the branch's own walk is checked before its first gate.
        qvm.result.set_cbit_value(5, true);
        QProg taken_body;
        taken_body << H(2) << twice;
        branch.operations.clear();
        branch.append_subprogram(taken_body);
        const auto before = qvm.qstate.state;
        EXPECT_EQ(outcome([&] { qvm.process_prog(branch); }), repeated);
        EXPECT_EQ(qvm.qstate.state, before);
    }
    // A measurement whose read-out table has one row: the gate after it is only
    // reached, and refused, when the outcome is 0. |0> on qubit 0 measures 0.
    {
        QMeasure one_row(0, 0);
        one_row.set_readout_probabilities({{1.0, 0.0}});
        CPUQVM<double> qvm;
        qvm.init_state({1.0, 0.0, 0.0, 0.0});
        qvm.reset_walker();
        qvm.set_terminal_measure(false);
        EXPECT_EQ(outcome([&] { qvm.process_operations({X(1), one_row, twice}); }), repeated);
        EXPECT_EQ(qvm.qstate.state, (std::vector<cd>{0.0, 0.0, 1.0, 0.0})); // X(1) ran
    }
}
