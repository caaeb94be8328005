// The program walker: terminal-measurement pre-pass, circuits, branches and loops.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Core/QuantumCircuit/QProgProcessor.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "common/sim_test_util.h"

using namespace Tavrin3;
using sim_test::error_text;

namespace {

struct SeenGate {
    int type;
    std::vector<size_t> targets;
    std::vector<size_t> controls;
    bool dagger;
};

// Records what reaches the handlers; classical bits come from `cbits`. When
// `stop_after` gates have been seen, classical bit `stop_cbit` is cleared.
class RecordingWalker : public QProgProcessor {
public:
    std::vector<SeenGate> gates;
    std::vector<size_t> measured;
    std::map<size_t, bool> cbits;
    size_t stop_after = 0;
    size_t stop_cbit = 0;

    void process_gate(const QGate& gate) override
    {
        std::vector<size_t> c = gate.control_qubits();
        c.insert(c.end(), controls.begin(), controls.end());
        gates.push_back({gate.gate_type(), gate.target_qubits(), c, gate.is_dagger() != dagger});
        if (stop_after && gates.size() == stop_after)
            cbits[stop_cbit] = false;
    }
    void process_measure(const QMeasure& m) override { measured.push_back(m.qubit()); }
    std::vector<bool> get_cbit_vals(const std::vector<size_t>& list) override
    {
        std::vector<bool> v;
        for (size_t c : list)
            v.push_back(cbits.count(c) ? cbits[c] : false);
        return v;
    }
};

// A walker that keeps the base's failing Kraus and classical-bit handlers.
class BareWalker : public QProgProcessor {
public:
    void process_gate(const QGate&) override {}
    void process_measure(const QMeasure&) override {}
};

QProg plain(std::initializer_list<QGate> gates)
{
    QProg p;
    for (const auto& g : gates)
        p << g;
    return p;
}

QProg branch_program(std::vector<CbitCondition> conditions, std::vector<QProg> branches)
{
    QProg p;
    p.kind = QProg::branch_kind;
    p.branch_data = BranchData{std::move(conditions), std::nullopt};
    for (const auto& b : branches)
        p.append_subprogram(b);
    return p;
}

} // namespace

TEST(WalkerPrePass, EmptyListStaysTerminal)
{
    RecordingWalker w;
    w.reset_walker();
    w.pre_process_operations({});
    EXPECT_TRUE(w.is_terminal_measure());
    EXPECT_TRUE(w.measure_qubits.empty());
    EXPECT_TRUE(w.measure_cbits.empty());
}

TEST(WalkerPrePass, LaterGatesOnMeasuredQubitsClearTheFlag)
{
    QCircuit controlled_by_0;
    controlled_by_0 << X(1);
    controlled_by_0.apply_control({0});

    struct Case {
        const char* name;
        QProgNode later;
        bool terminal;
    };
    const std::vector<Case> cases = {
        {"gate on another qubit", X(1), true},
        {"gate on the measured qubit", H(0), false},
        {"gate controlled by it", make_gate(GateType::X, {1}, {0}, {}), false},
        {"circuit controlled by it", controlled_by_0, false},
    };
    for (const auto& c : cases) {
        RecordingWalker w;
        w.reset_walker();
        // A measurement after the deciding operation is recorded only while the flag holds.
        w.pre_process_operations({QMeasure(0, 2), c.later, QMeasure(3, 4)});
        EXPECT_EQ(w.is_terminal_measure(), c.terminal) << c.name;
        EXPECT_EQ(w.measure_qubits.size(), c.terminal ? 2u : 1u) << c.name;
        EXPECT_EQ(w.measure_cbits[0], 2u) << c.name;
    }
}

TEST(WalkerPrePass, RecordsMeasurementsByClassicalBit)
{
    RecordingWalker w;
    w.reset_walker();
    // Same classical bit twice: one entry with the later qubit; same qubit into two bits: two entries.
    w.pre_process_operations({QMeasure(0, 1), QMeasure(2, 1), QMeasure(2, 5)});
    EXPECT_EQ(w.measure_qubits, (std::vector<size_t>{2, 2}));
    EXPECT_EQ(w.measure_cbits, (std::vector<size_t>{1, 5}));
}

TEST(WalkerPrePass, SubProgramsAndKrausOperations)
{
    // A plain sub-program is looked into; a branch program is passed over.
    QProg inner;
    inner << QMeasure(0, 0) << X(0);
    RecordingWalker w;
    w.reset_walker();
    w.pre_process_operations({inner});
    EXPECT_FALSE(w.is_terminal_measure());

    QProg body;
    body << QMeasure(1, 0) << X(1);
    QProg loop;
    loop.kind = QProg::qwhile_kind;
    loop.append_subprogram(body);
    w.reset_walker();
    w.pre_process_operations({loop});
    EXPECT_TRUE(w.is_terminal_measure());
    EXPECT_TRUE(w.measure_qubits.empty());

    const QKarus karus{{0}, {{1, 0, 0, 1}}};
    w.reset_walker();
    EXPECT_EQ(error_text([&] { w.pre_process_operations({karus}); }), "invalid node.");
    // Once the flag is false the pre-pass stops before the Kraus operation.
    w.reset_walker();
    w.pre_process_operations({QMeasure(0, 0), X(0), karus});
    EXPECT_FALSE(w.is_terminal_measure());
}

TEST(WalkerCircuit, DaggeredAndControlledCircuitsReachGatesResolved)
{
    QCircuit c;
    c << H(0) << S(1) << CNOT(0, 1);
    c.apply_control({3});
    const QCircuit d = c.dagger();

    RecordingWalker w;
    w.reset_walker();
    w.controls = {7};
    w.process_circuit(d);
    // Adjoint order: CNOT, S^dagger, H^dagger, each controlled by 3 (and the walker's 7).
    ASSERT_EQ(w.gates.size(), 3u);
    EXPECT_EQ(w.gates[0].type, GateType::CNOT);
    EXPECT_EQ(w.gates[1].type, GateType::S);
    EXPECT_TRUE(w.gates[1].dagger);
    EXPECT_EQ(w.gates[2].type, GateType::H);
    for (const auto& g : w.gates) {
        EXPECT_NE(std::find(g.controls.begin(), g.controls.end(), 3u), g.controls.end());
        EXPECT_NE(std::find(g.controls.begin(), g.controls.end(), 7u), g.controls.end());
    }
    // The walk leaves the walker's own dagger and controls as it found them.
    EXPECT_FALSE(w.dagger);
    EXPECT_EQ(w.controls, std::vector<size_t>{7});
}

TEST(WalkerBase, UnimplementedHandlersFail)
{
    BareWalker w;
    EXPECT_EQ(error_text([&] { w.process_karus(QKarus{{0}, {{1, 0, 0, 1}}}); }), "must be implemented by subclass.");
    EXPECT_EQ(error_text([&] { w.get_cbit_vals({0}); }), "must be implemented by subclass.");
    // A branch reaching such a walker fails through get_cbit_vals.
    const QProg b = branch_program({CbitCondition{{0}, false, 0}}, {plain({X(0)})});
    EXPECT_EQ(error_text([&] { w.process_prog(b); }), "must be implemented by subclass.");
}

TEST(WalkerBranch, RunsTheFirstBranchWhoseConditionHolds)
{
    struct Case {
        const char* name;
        std::vector<CbitCondition> conditions;
        std::map<size_t, bool> cbits;
        int expected_type; // -1: nothing runs
    };
    const std::vector<Case> cases = {
        {"flag set runs branch 0 with bits false", {{{0}, true, 0}, {{}, false, 0}}, {}, GateType::X},
        {"empty bit list always holds", {{{0}, false, 0}, {{}, false, 0}}, {}, GateType::H},
        {"all listed bits true", {{{0, 1}, false, 0}, {{}, false, 0}}, {{0, true}, {1, true}}, GateType::X},
        {"one bit false skips", {{{0, 1}, false, 0}, {{1}, false, 0}}, {{0, false}, {1, true}}, GateType::H},
        {"nothing holds", {{{0}, false, 0}, {{1}, false, 0}}, {}, -1},
    };
    for (const auto& c : cases) {
        RecordingWalker w;
        w.cbits = c.cbits;
        w.process_prog(branch_program(c.conditions, {plain({X(0)}), plain({H(0)})}));
        if (c.expected_type < 0) {
            EXPECT_TRUE(w.gates.empty()) << c.name;
        } else {
            ASSERT_EQ(w.gates.size(), 1u) << c.name;
            EXPECT_EQ(w.gates[0].type, c.expected_type) << c.name;
        }
    }
}

TEST(WalkerBranch, MalformedBranchPrograms)
{
    RecordingWalker w;
    QProg no_data;
    no_data.kind = QProg::branch_kind;
    EXPECT_EQ(error_text([&] { w.process_prog(no_data); }),
              "The prog is not branch qprog. Shouldn't use branch_exps()");

    // A condition without a matching operation.
    const QProg short_branch = branch_program({{{}, false, 0}, {{}, false, 0}}, {});
    EXPECT_THROW(
        {
            try {
                w.process_prog(short_branch);
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "invalid vector subscript");
                throw;
            }
        },
        std::out_of_range);

    // A branch that is not a sub-program.
    QProg gate_branch;
    gate_branch.kind = QProg::branch_kind;
    gate_branch.branch_data = BranchData{{{{}, false, 0}}, std::nullopt};
    gate_branch << X(0);
    EXPECT_THROW(w.process_prog(gate_branch), std::bad_variant_access);
}

TEST(WalkerLoop, RunsWhileTheConditionHolds)
{
    QProg loop;
    loop.kind = QProg::qwhile_kind;
    loop.loop_condition = CbitCondition{{4}, false, 0};
    loop.append_subprogram(plain({X(0)}));

    // Condition cleared by the third run of the body.
    RecordingWalker w;
    w.cbits[4] = true;
    w.stop_after = 3;
    w.stop_cbit = 4;
    w.process_prog(loop);
    EXPECT_EQ(w.gates.size(), 3u);

    // Condition false from the start: the body never runs.
    RecordingWalker idle;
    idle.process_prog(loop);
    EXPECT_TRUE(idle.gates.empty());

    // A loop without operations does nothing.
    QProg empty_loop;
    empty_loop.kind = QProg::qwhile_kind;
    RecordingWalker w2;
    w2.cbits[4] = true;
    w2.process_prog(empty_loop);
    EXPECT_TRUE(w2.gates.empty());
}

TEST(WalkerLoop, LimitOfTenThousandRuns)
{
    QProg loop;
    loop.kind = QProg::qwhile_kind;
    loop.loop_condition = CbitCondition{{0}, false, 0};
    loop.append_subprogram(plain({X(0)}));

    // The condition never clears: failure after exactly 10000 runs.
    RecordingWalker forever;
    forever.cbits[0] = true;
    EXPECT_EQ(error_text([&] { forever.process_prog(loop); }),
              "Warrning: The loop body of qwhile node has been processed max_loop_times(10000).");
    EXPECT_EQ(forever.gates.size(), 10000u);

    // A loop that ends on its 10000th run is not a failure.
    RecordingWalker exact;
    exact.cbits[0] = true;
    exact.stop_after = 10000;
    exact.stop_cbit = 0;
    EXPECT_NO_THROW(exact.process_prog(loop));
    EXPECT_EQ(exact.gates.size(), 10000u);

    // A loop without a condition (empty list) always holds.
    QProg unconditioned = loop;
    unconditioned.loop_condition.reset();
    RecordingWalker w;
    EXPECT_THROW(w.process_prog(unconditioned), std::runtime_error);
}
