// Basis translation: gate normalisation, rule ranking and chains, the graph pass
// on the serial and parallel paths, the translation stage with and without fusion,
// the translation at the end of transpile (unitaries against the input up to phase),
// and the failures that must leave the graph or the program untouched.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/BasicTranslationPass.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/TranspilationPass.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"
#include "transpiler/transpiler_test_util.h"

using namespace Tavrin3;
using namespace synthesis_test;
using circuit_test::expect_error;

namespace {

const double kTol = 1e-9;
const double kPi = 3.141592653589793;
const std::vector<int> kCnotU3 = {GateType::CNOT, GateType::U3};
const std::vector<int> kCzRzX1 = {GateType::CZ, GateType::RZ, GateType::X1};

TranspilationParameter parameter_with(std::vector<int> basic)
{
    return TranspilationParameter({}, "default", "default", "default", "default", "default", "default", 0,
                                  std::move(basic));
}

DAGQCircuit graph_of(const std::vector<QGate>& gates)
{
    DAGQCircuit dag;
    dag.add_gates(gates, false);
    return dag;
}

std::vector<int> types_of(const std::vector<QGate>& gates)
{
    std::vector<int> t;
    for (const auto& g : gates)
        t.push_back(g.gate_type());
    return t;
}

// Same gates in the same order: type, qubit lists, dagger flag and parameters.
bool same_gates(const std::vector<QGate>& a, const std::vector<QGate>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].gate_type() != b[i].gate_type() || a[i].targets != b[i].targets || a[i].controls != b[i].controls ||
            a[i].is_dagger() != b[i].is_dagger() || a[i].params != b[i].params) {
            return false;
        }
    }
    return true;
}

// A random one- or two-qubit gate on [0, n), some with one control, some daggered.
// Oracles (and controlled RPHI, translated through one) go through the shared
// decomposer, whose local factors may differ from call to call; without them the
// translation is the same gate for gate every time.
QGate random_small_gate(std::mt19937_64& rng, size_t n, bool with_oracles)
{
    std::uniform_real_distribution<double> angle(-7.0, 7.0);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const GateType one[] = {GateType::I,  GateType::X,  GateType::Y,  GateType::Z,  GateType::X1,
                                   GateType::Y1, GateType::Z1, GateType::H,  GateType::T,  GateType::S,
                                   GateType::P,  GateType::RX, GateType::RY, GateType::RZ, GateType::RPHI,
                                   GateType::U1, GateType::U2, GateType::U3, GateType::U4};
    static const GateType two[] = {GateType::CNOT, GateType::CZ,    GateType::CU,      GateType::CP,
                                   GateType::MS,   GateType::RYY,   GateType::RXX,     GateType::RZZ,
                                   GateType::RZX,  GateType::ISWAP, GateType::SQISWAP, GateType::SWAP};
    const auto q = transpiler_test::pick(rng, n, 2);
    auto params_of = [&](GateType t) {
        std::vector<double> p;
        for (int i = 0; i < gate_parameter_count(t); ++i)
            p.push_back(angle(rng));
        return p;
    };
    QGate g;
    const int kind = uniform(0, with_oracles ? 9 : 8);
    if (kind <= 3) {
        const GateType t = one[uniform(0, 18)];
        g = make_gate(t, {q[0]}, {}, params_of(t));
    } else if (kind <= 6) {
        GateType t = one[uniform(0, 18)];
        // A controlled RPHI becomes an oracle too.
        if (!with_oracles && t == GateType::RPHI)
            t = GateType::RX;
        g = make_gate(t, {q[0]}, {q[1]}, params_of(t));
    } else if (kind <= 8) {
        const GateType t = two[uniform(0, 11)];
        g = make_gate(t, {q[0], q[1]}, {}, params_of(t));
    } else {
        g = Oracle({q[0], q[1]}, haar_unitary(4, rng()));
    }
    if (uniform(0, 3) == 0)
        g.apply_dagger();
    return g;
}

std::vector<QGate> random_small_gates(uint64_t seed, size_t n, size_t count, bool with_oracles = true)
{
    std::mt19937_64 rng(seed);
    std::vector<QGate> gates;
    for (size_t i = 0; i < count; ++i)
        gates.push_back(random_small_gate(rng, n, with_oracles));
    return gates;
}

// The translation stage's inputs as transpile computes them.
struct StageInput {
    std::vector<QGate> gates;
    GateTypeSet present;
    size_t max_qubit = 0;
    size_t wide = 0;
};

StageInput stage_input(const BasicTranslationPass& pass, std::vector<QGate> gates)
{
    StageInput in;
    for (QGate& g : gates) {
        pass.normalize_controlled_gate(g);
        in.present.insert(g.gate_type());
        if (g.gate_type() > 27)
            ++in.wide;
        for (size_t q : g.qubits())
            in.max_qubit = std::max(in.max_qubit, q);
    }
    in.gates = std::move(gates);
    return in;
}

QProg translate_stage(const BasicTranslationPass& pass, const StageInput& in, int level, std::vector<int> basic)
{
    QProg out;
    translate_gates(pass, in.gates, out, in.present, in.max_qubit, in.wide, &level, std::move(basic));
    return out;
}

void expect_only_basic(const std::vector<QGate>& gates, const std::vector<int>& basic)
{
    const std::set<int> allowed(basic.begin(), basic.end());
    for (const auto& g : gates) {
        ASSERT_TRUE(allowed.count(g.gate_type())) << "gate code " << g.gate_type() << " is not basic";
    }
}

} // namespace

TEST(BasicTranslation, NormalizeControlledGate)
{
    const BasicTranslationPass pass("default", 1);
    // X with control 3 and target 5: a new CNOT on (3, 5), dagger flag kept.
    QGate cx = make_gate(GateType::X, {5}, {3}, {});
    cx.set_dagger(true);
    pass.normalize_controlled_gate(cx);
    EXPECT_EQ(cx.gate_type(), GateType::CNOT);
    EXPECT_EQ(cx.targets, (std::vector<size_t>{3, 5}));
    EXPECT_TRUE(cx.controls.empty());
    EXPECT_TRUE(cx.is_dagger());
    EXPECT_EQ(cx.name, "CNOT");

    // Each relabelled gate keeps its unitary (the reference is the controlled
    // original); rules read the relabelled types.
    struct Case {
        GateType type;
        int expected;
    };
    const std::vector<Case> cases = {
        {GateType::Z, GateType::CZ},   {GateType::P, GateType::CP},       {GateType::U4, GateType::CU},
        {GateType::Y, GateType::CY},   {GateType::X1, GateType::CX1},     {GateType::Y1, GateType::CY1},
        {GateType::Z1, GateType::CZ1}, {GateType::H, GateType::CH},       {GateType::T, GateType::CT},
        {GateType::S, GateType::CS},   {GateType::RX, GateType::CRX},     {GateType::RY, GateType::CRY},
        {GateType::RZ, GateType::CRZ}, {GateType::RPHI, GateType::CRPHI}, {GateType::U1, GateType::CU1},
        {GateType::U2, GateType::CU2}, {GateType::U3, GateType::CU3},     {GateType::I, GateType::I}};
    for (const auto& c : cases) {
        std::vector<double> p(static_cast<size_t>(gate_parameter_count(c.type)), 0.4);
        QGate g = make_gate(c.type, {0}, {2}, p);
        pass.normalize_controlled_gate(g);
        EXPECT_EQ(g.gate_type(), c.expected) << c.type;
        EXPECT_EQ(g.qubits(), (std::vector<size_t>{2, 0})) << c.type;
    }
    for (int code : {int(GateType::Z), int(GateType::P), int(GateType::U4)}) {
        std::vector<double> p(static_cast<size_t>(gate_parameter_count(static_cast<GateType>(code))), 0.9);
        const QGate original = make_gate(static_cast<GateType>(code), {0}, {2}, p).dagger();
        QGate g = original;
        pass.normalize_controlled_gate(g);
        EXPECT_LT(max_abs_diff(gates_unitary({g}, 3), gates_unitary({original}, 3)), 1e-14) << code;
    }
    // Uncontrolled gates are not touched.
    QGate h = H(1);
    pass.normalize_controlled_gate(h);
    EXPECT_EQ(h.gate_type(), GateType::H);
    // More than two qubits with a control.
    QGate ccx = make_gate(GateType::X, {0}, {1, 2}, {});
    expect_error<std::runtime_error>([&] { pass.normalize_controlled_gate(ccx); },
                                     "BasicTranslationPass only supports one and two qubit gates.");
    QGate cswap = make_gate(GateType::SWAP, {0, 1}, {2}, {});
    expect_error<std::runtime_error>([&] { pass.normalize_controlled_gate(cswap); },
                                     "BasicTranslationPass only supports one and two qubit gates.");
}

TEST(BasicTranslation, RankingAndChains)
{
    const TranslationRules rules = make_translation_rules();
    auto ids = [](const std::vector<TranslationRule>& list) {
        std::vector<int> out;
        for (const auto& r : list)
            out.push_back(r.id);
        return out;
    };
    // H under {CNOT, U3}: every candidate scores 0, registration order stays.
    EXPECT_EQ(ids(rank_rules(*rules.find(GateType::H), {GateType::CNOT, GateType::U3})), (std::vector<int>{4, 30, 34}));
    // CZ under {MS, U3}: 57 (2) before 58 (1) before 44 (0).
    EXPECT_EQ(ids(rank_rules(*rules.find(GateType::CZ), {GateType::MS, GateType::U3})), (std::vector<int>{57, 58, 44}));
    // CNOT counts 100: rule 63 (CP) wins over 62 when CP is basic.
    EXPECT_EQ(ids(rank_rules(*rules.find(GateType::CNOT), {GateType::CP, GateType::RZ})), (std::vector<int>{63, 62}));

    // The chain for H under {CNOT, U3}: rules 4, 18, 23, 32, 29 (the last two in
    // either order of the set {RZ, X1}); each H becomes three U3 gates.
    SearchMarks marks;
    RuleChain chain;
    ASSERT_TRUE(search_rule_chain(rules, {GateType::H}, {GateType::CNOT, GateType::U3}, marks, chain));
    std::multiset<int> chain_ids;
    for (const auto& s : chain)
        chain_ids.insert(s.rule_id);
    EXPECT_EQ(chain_ids, (std::multiset<int>{4, 18, 23, 32, 29}));
    EXPECT_EQ(chain.front().rule_id, 4);
    for (const auto& m : marks)
        EXPECT_FALSE(m.second);

    const TranslationPlan plan = plan_translation(rules, {GateType::H, GateType::CNOT}, kCnotU3);
    EXPECT_EQ(plan.count(GateType::CNOT), 0u);
    ASSERT_EQ(plan.count(GateType::H), 1u);
    const std::vector<QGate> h = expand_gate(plan, H(0));
    EXPECT_EQ(types_of(h), (std::vector<int>{GateType::U3, GateType::U3, GateType::U3}));
    EXPECT_LT(phase_distance(gates_unitary(h, 1), gates_unitary({H(0)}, 1)), kTol);
    // CNOT is basic: unchanged; a lookup of an absent type adds nothing.
    EXPECT_TRUE(same_gates(expand_gate(plan, CNOT(1, 0)), {CNOT(1, 0)}));
    EXPECT_EQ(plan.size(), 1u);
}

TEST(BasicTranslation, DaggeredGatesExpandToTheInverse)
{
    const TranslationRules rules = make_translation_rules();
    // T under {RZ}: one daggered RZ(pi/4).
    const TranslationPlan rz_plan = plan_translation(rules, {GateType::T}, {GateType::RZ});
    const std::vector<QGate> t = expand_gate(rz_plan, T(0).dagger());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].gate_type(), GateType::RZ);
    EXPECT_TRUE(t[0].is_dagger());
    EXPECT_LT(phase_distance(gates_unitary(t, 1), gates_unitary({T(0).dagger()}, 1)), kTol);
    // H under {RZ, X1}: RZ, X1, RZ reversed and each daggered.
    const TranslationPlan h_plan = plan_translation(rules, {GateType::H}, {GateType::RZ, GateType::X1});
    const std::vector<QGate> h = expand_gate(h_plan, H(0).dagger());
    EXPECT_EQ(types_of(h), (std::vector<int>{GateType::RZ, GateType::X1, GateType::RZ}));
    for (const auto& g : h)
        EXPECT_TRUE(g.is_dagger());
    EXPECT_LT(phase_distance(gates_unitary(h, 1), gates_unitary({H(0)}, 1)), kTol);
    // An asymmetric case: a daggered CU3 through a chain of several steps.
    const QGate cu3 = make_gate(GateType::U3, {0}, {1}, {0.3, 1.1, -0.8}).dagger();
    QGate normalized = cu3;
    BasicTranslationPass("default", 1).normalize_controlled_gate(normalized);
    const TranslationPlan cz_plan = plan_translation(rules, {normalized.gate_type()}, kCzRzX1);
    const std::vector<QGate> out = expand_gate(cz_plan, normalized);
    expect_only_basic(out, kCzRzX1);
    EXPECT_LT(phase_distance(gates_unitary(out, 2), gates_unitary({cu3}, 2)), kTol);
}

TEST(BasicTranslation, PlanningFailures)
{
    const TranslationRules rules = make_translation_rules();
    // No chain from CNOT to {H}.
    expect_error<std::runtime_error>([&] { plan_translation(rules, {GateType::CNOT}, {GateType::H}); },
                                     "Cannot convert to the current basic gates");
    // A type without rules met in the search.
    expect_error<std::runtime_error>([&] { plan_translation(rules, {GateType::ECHO}, kCnotU3); },
                                     "gate typeECHO cannot convert to the current basic gates");
    expect_error<std::runtime_error>([&] { plan_translation(rules, {GateType::TOFFOLI}, kCnotU3); },
                                     "gate typeTOFFOLI cannot convert to the current basic gates");
}

TEST(BasicTranslation, RunTranslatesTheGraph)
{
    BasicTranslationPass pass("default", 1);
    EXPECT_THROW(pass.operate(QCircuit(), parameter_with(kCnotU3)), std::runtime_error);
    expect_error<std::runtime_error>([&] { pass.operate(QCircuit(), parameter_with(kCnotU3)); },
                                     "DAGQCircuit BasicTranslationPass::operate() has been deprecated");
    const std::vector<QGate> input = random_small_gates(7, 4, 60);

    // An empty basic list leaves the graph alone.
    DAGQCircuit untouched = graph_of(input);
    pass.run(untouched, parameter_with({}));
    EXPECT_TRUE(same_gates(untouched.gates(), input));

    for (const auto& basic : {kCnotU3, kCzRzX1}) {
        DAGQCircuit dag = graph_of(input);
        dag.add_gates({make_gate(GateType::BARRIER, {0, 1}, {}, {})}, false);
        pass.run(dag, parameter_with(basic));
        std::vector<QGate> out = dag.gates();
        ASSERT_EQ(out.back().gate_type(), GateType::BARRIER);
        out.pop_back();
        expect_only_basic(out, basic);
        EXPECT_LT(phase_distance(gates_unitary(out, 4), gates_unitary(input, 4)), kTol);
        // Vertices renumbered in order, no edges.
        size_t id = 0;
        for (const auto& v : dag.vertices) {
            EXPECT_EQ(v.id, id++);
            EXPECT_TRUE(v.predecessors.empty() && v.successors.empty());
        }
        EXPECT_EQ(dag.next_vertex_id, id);
    }

    // ECHO is not basic for the graph pass.
    DAGQCircuit with_echo = graph_of({H(0), make_gate(GateType::ECHO, {0}, {}, {})});
    expect_error<std::runtime_error>([&] { pass.run(with_echo, parameter_with(kCnotU3)); },
                                     "gate typeECHO cannot convert to the current basic gates");
    EXPECT_EQ(with_echo.gates().size(), 2u);
}

TEST(BasicTranslation, ChunkSizes)
{
    auto sizes = [](size_t n, size_t tasks) {
        std::vector<size_t> s;
        size_t next = 0;
        for (const auto& [b, e] : translation_chunks(n, tasks)) {
            EXPECT_EQ(b, next);
            next = e;
            s.push_back(e - b);
        }
        EXPECT_EQ(next, n);
        return s;
    };
    std::vector<size_t> run_chunks(9, 201);
    run_chunks.push_back(192);
    EXPECT_EQ(sizes(2001, 10), run_chunks);
    std::vector<size_t> stage_chunks(19, 1001);
    stage_chunks.push_back(982);
    EXPECT_EQ(sizes(20001, 20), stage_chunks);
    EXPECT_EQ(sizes(20, 20), std::vector<size_t>(20, 1));
}

// The graph pass above 2000 gates works in ten tasks; its result is the serial
// expansion of every gate in order.
TEST(BasicTranslation, RunParallelPathMatchesSerial)
{
    BasicTranslationPass pass("default", 1);
    for (size_t count : {size_t{2000}, size_t{2001}}) {
        const std::vector<QGate> input = random_small_gates(11 + count, 4, count, false);
        std::vector<QGate> normalized = input;
        GateTypeSet present;
        for (auto& g : normalized) {
            pass.normalize_controlled_gate(g);
            present.insert(g.gate_type());
        }
        std::vector<int> basic = kCzRzX1;
        const TranslationPlan plan = plan_translation(
            pass.rules, present, {GateType::CZ, GateType::RZ, GateType::X1, GateType::Measure, GateType::BARRIER});
        std::vector<QGate> expected;
        for (const auto& g : normalized) {
            for (auto& e : expand_gate(plan, g))
                expected.push_back(e);
        }
        DAGQCircuit dag = graph_of(input);
        pass.run(dag, parameter_with(basic));
        const std::vector<QGate> out = dag.gates();
        EXPECT_TRUE(same_gates(out, expected)) << count;
        EXPECT_LT(phase_distance(gates_unitary(out, 4), gates_unitary(input, 4)), 1e-8) << count;
        expect_only_basic(out, basic);
    }
}

TEST(BasicTranslation, TaskCountsAtTheThresholds)
{
    struct Case {
        size_t gates, wide, tasks;
    };
    // The graph pass: ten tasks above 2000 gates.
    for (const Case& c : {Case{0, 0, 1}, Case{2000, 0, 1}, Case{2001, 0, 10}, Case{20001, 0, 10}}) {
        EXPECT_EQ(translation_run_tasks(c.gates), c.tasks) << c.gates;
    }
    // The stage: twenty tasks above 2000 wide gates or above 20000 gates.
    for (const Case& c : {Case{0, 0, 1}, Case{2002, 2000, 1}, Case{2001, 2001, 20}, Case{20000, 2000, 1},
                          Case{20000, 2001, 20}, Case{20000, 0, 1}, Case{20001, 0, 20}, Case{20001, 2001, 20}}) {
        EXPECT_EQ(translation_stage_tasks(c.gates, c.wide), c.tasks) << c.gates << " gates, " << c.wide << " wide";
    }
}

// The stage's thresholds seen from outside: a run of H and T on qubit 2 whose two
// gates sit at the two ends of the input fuses into one gate on the calling thread,
// while in parallel each end closes at its chunk's boundary.
TEST(BasicTranslation, StageThresholdsSplitFusedRunsAtChunkEnds)
{
    const BasicTranslationPass pass("default", 1);
    const QGate swap = make_gate(GateType::SWAP, {0, 1}, {}, {});
    struct Case {
        size_t wide;  // SWAP gates (code 37)
        size_t other; // CNOT gates (code 26)
        size_t gates_on_2;
    };
    for (const Case& c : {Case{2000, 0, 1}, Case{2001, 0, 2}, Case{0, 19998, 1}, Case{0, 19999, 2}}) {
        std::vector<QGate> input = {H(2)};
        input.insert(input.end(), c.wide, swap);
        input.insert(input.end(), c.other, CNOT(0, 1));
        input.push_back(T(2));
        const StageInput in = stage_input(pass, input);
        ASSERT_EQ(in.wide, c.wide);
        const QProg out = translate_stage(pass, in, 1, kCnotU3);
        std::vector<QGate> on_2;
        for (const QGate& g : transpiler_test::program_gates(out)) {
            if (g.qubits() == std::vector<size_t>{2})
                on_2.push_back(g);
        }
        const std::string label = std::to_string(input.size()) + " gates, " + std::to_string(c.wide) + " wide";
        EXPECT_EQ(on_2.size(), c.gates_on_2) << label;
        expect_only_basic(on_2, kCnotU3);
        EXPECT_LT(phase_distance(gates_unitary(on_2, 3), gates_unitary({H(2), T(2)}, 3)), kTol) << label;
    }
}

// More than 2000 wide gates among fewer than 20000: twenty tasks whose output is
// the calling thread's, gate for gate, with and without fusion, measurements
// included. Every chunk ends with a CNOT on both qubits, so no fused run crosses a
// chunk boundary.
TEST(BasicTranslation, StageWideParallelPathMatchesSerial)
{
    const BasicTranslationPass pass("default", 1);
    const size_t patterns = 680; // 4080 gates, 2040 wide; chunks of 204 = 34 patterns
    std::vector<QGate> input;
    for (size_t i = 0; i < patterns; ++i) {
        const double angle = 0.01 * static_cast<double>(i) - 3.0;
        input.push_back(H(0));
        input.push_back(T(1).dagger());
        input.push_back(make_gate(GateType::RZZ, {0, 1}, {}, {angle}));
        input.push_back(make_gate(GateType::Measure, {i % 2}, {}, {static_cast<double>(i % 7)}));
        input.push_back(make_gate(GateType::P, {0}, {1}, {angle}));
        input.push_back(CNOT(1, 0));
    }
    const StageInput in = stage_input(pass, input);
    ASSERT_EQ(in.wide, 3 * patterns);
    ASSERT_EQ(translation_stage_tasks(in.gates.size(), in.wide), kStageTasks);
    ASSERT_EQ(in.gates.size() % kStageTasks, 0u);
    ASSERT_EQ(in.gates.size() / kStageTasks % 6, 0u);
    for (int level : {0, 1}) {
        const QProg parallel = translate_stage(pass, in, level, kCnotU3);
        QProg serial;
        translate_gates(pass, in.gates, serial, in.present, in.max_qubit, 0, &level, kCnotU3);
        ASSERT_EQ(parallel.operations.size(), serial.operations.size()) << level;
        size_t measurements = 0;
        for (size_t i = 0; i < parallel.operations.size(); ++i) {
            const auto& p = parallel.operations[i];
            const auto& s = serial.operations[i];
            ASSERT_EQ(p.index(), s.index()) << "level " << level << " operation " << i;
            if (const auto* m = std::get_if<QMeasure>(&p)) {
                const size_t pattern = measurements++;
                EXPECT_EQ(m->qubit(), pattern % 2);
                EXPECT_EQ(m->cbit(), pattern % 7);
                EXPECT_EQ(std::get<QMeasure>(s).qubit(), pattern % 2);
                EXPECT_EQ(std::get<QMeasure>(s).cbit(), pattern % 7);
            } else {
                ASSERT_TRUE(same_gates({std::get<QGate>(p)}, {std::get<QGate>(s)}))
                    << "level " << level << " operation " << i;
            }
        }
        EXPECT_EQ(measurements, patterns) << level;
        std::vector<QGate> gates;
        for (const auto& op : serial.operations) {
            if (const auto* g = std::get_if<QGate>(&op))
                gates.push_back(*g);
        }
        expect_only_basic(gates, kCnotU3);
    }
}

// A rule failing inside a task (a gate lacking its parameter) leaves the graph as
// it was, on both paths.
TEST(BasicTranslation, FailedRunLeavesTheGraph)
{
    BasicTranslationPass pass("default", 1);
    for (size_t count : {size_t{50}, size_t{2500}}) {
        std::vector<QGate> input = random_small_gates(3, 3, count);
        QGate broken = RX(0, 0.5);
        broken.params.clear();
        input[count * 3 / 4] = broken;
        DAGQCircuit dag = graph_of(input);
        dag.build();
        // Each vertex's id and the ids of its predecessors, through the vertex table.
        auto shape = [&] {
            std::vector<std::vector<size_t>> out;
            for (const DAGVertex* v : dag.vertex_table) {
                out.push_back({v->id});
                for (const DAGVertex* p : v->predecessors)
                    out.back().push_back(p->id);
            }
            return out;
        };
        const auto before = shape();
        EXPECT_THROW(pass.run(dag, parameter_with(kCnotU3)), std::runtime_error) << count;
        EXPECT_TRUE(same_gates(dag.gates(), input)) << count;
        EXPECT_EQ(dag.next_vertex_id, count);
        EXPECT_EQ(shape(), before) << count;
        EXPECT_EQ(&dag.vertices.front(), dag.vertex_table.front()) << count;
    }
}

TEST(BasicTranslation, StageFusesOneQubitRuns)
{
    const BasicTranslationPass pass("default", 1);
    // H H on one qubit is the identity up to phase: nothing at level 1.
    const QProg hh = translate_stage(pass, stage_input(pass, {H(0), H(0)}), 1, kCnotU3);
    EXPECT_TRUE(hh.operations.empty());
    // H, T on qubit 0, then CNOT(0, 1): one U3, then the CNOT.
    const std::vector<QGate> input = {H(0), T(0), CNOT(0, 1)};
    const QProg fused = translate_stage(pass, stage_input(pass, input), 1, kCnotU3);
    const auto fused_gates = transpiler_test::program_gates(fused);
    EXPECT_EQ(types_of(fused_gates), (std::vector<int>{GateType::U3, GateType::CNOT}));
    EXPECT_LT(phase_distance(gates_unitary(fused_gates, 2), gates_unitary(input, 2)), kTol);
    // Level 0: each gate on its own (H three U3, T one U3).
    const QProg plain = translate_stage(pass, stage_input(pass, input), 0, kCnotU3);
    const auto plain_gates = transpiler_test::program_gates(plain);
    EXPECT_EQ(types_of(plain_gates),
              (std::vector<int>{GateType::U3, GateType::U3, GateType::U3, GateType::U3, GateType::CNOT}));
    EXPECT_LT(phase_distance(gates_unitary(plain_gates, 2), gates_unitary(input, 2)), kTol);
    // A run left open at the end comes after everything else, by ascending qubit.
    const QProg tail = translate_stage(pass, stage_input(pass, {T(2), CNOT(0, 1), H(0)}), 2, kCnotU3);
    const auto tail_gates = transpiler_test::program_gates(tail);
    ASSERT_EQ(tail_gates.size(), 3u);
    EXPECT_EQ(tail_gates[0].gate_type(), GateType::CNOT);
    EXPECT_EQ(tail_gates[1].targets, std::vector<size_t>{0});
    EXPECT_EQ(tail_gates[2].targets, std::vector<size_t>{2});
}

TEST(BasicTranslation, StageKeepsDirectivesAndMeasurements)
{
    const BasicTranslationPass pass("default", 1);
    const QGate measure = make_gate(GateType::Measure, {1}, {}, {3.0});
    const std::vector<QGate> input = {H(1),    make_gate(GateType::ECHO, {1}, {}, {}), RX(1, 0.3),
                                      measure, make_gate(GateType::IDLE, {0}, {}, {}), X(0)};
    for (int level : {0, 1}) {
        const QProg out = translate_stage(pass, stage_input(pass, input), level, kCzRzX1);
        std::vector<int> kinds; // 0 gate, 1 measurement
        size_t measurements = 0;
        std::vector<int> directives;
        for (const auto& op : out.operations) {
            if (const auto* m = std::get_if<QMeasure>(&op)) {
                ++measurements;
                EXPECT_EQ(m->qubit(), 1u);
                EXPECT_EQ(m->cbit(), 3u);
            } else if (const auto* g = std::get_if<QGate>(&op)) {
                if (g->gate_type() >= GateType::BARRIER)
                    directives.push_back(g->gate_type());
            }
        }
        EXPECT_EQ(measurements, 1u) << level;
        EXPECT_EQ(directives, (std::vector<int>{GateType::ECHO, GateType::IDLE})) << level;
    }
}

// Above 20000 gates the stage works in twenty chunks whose fused runs end at the
// chunk boundary: the result is the serial stage applied to each chunk in turn.
TEST(BasicTranslation, StageParallelPathMatchesChunkwiseSerial)
{
    const BasicTranslationPass pass("default", 1);
    std::mt19937_64 rng(99);
    std::vector<QGate> input;
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    for (size_t i = 0; i < 20001; ++i) {
        const auto q = transpiler_test::pick(rng, 3, 2);
        switch (i % 5) {
        case 0:
            input.push_back(RZ(q[0], angle(rng)));
            break;
        case 1:
            input.push_back(H(q[0]));
            break;
        case 2:
            input.push_back(make_gate(GateType::U3, {q[0]}, {q[1]}, {angle(rng), angle(rng), angle(rng)}));
            break;
        case 3:
            input.push_back(i == 10003 ? make_gate(GateType::Measure, {q[0]}, {}, {5.0}) : CNOT(q[0], q[1]));
            break;
        default:
            input.push_back(make_gate(GateType::RZZ, {q[0], q[1]}, {}, {angle(rng)}));
        }
    }
    const StageInput in = stage_input(pass, input);
    for (int level : {0, 1}) {
        const QProg parallel = translate_stage(pass, in, level, kCzRzX1);
        QProg serial;
        for (const auto& [b, e] : translation_chunks(in.gates.size(), kStageTasks)) {
            const std::vector<QGate> chunk(in.gates.begin() + static_cast<std::ptrdiff_t>(b),
                                           in.gates.begin() + static_cast<std::ptrdiff_t>(e));
            translate_gates(pass, chunk, serial, in.present, in.max_qubit, 0, &level, kCzRzX1);
        }
        ASSERT_EQ(parallel.operations.size(), serial.operations.size()) << level;
        size_t measurements = 0;
        for (size_t i = 0; i < parallel.operations.size(); ++i) {
            const auto& p = parallel.operations[i];
            const auto& s = serial.operations[i];
            ASSERT_EQ(p.index(), s.index()) << i;
            if (const auto* m = std::get_if<QMeasure>(&p)) {
                ++measurements;
                EXPECT_EQ(m->qubit(), std::get<QMeasure>(s).qubit());
                EXPECT_EQ(m->cbit(), 5u);
            } else {
                ASSERT_TRUE(same_gates({std::get<QGate>(p)}, {std::get<QGate>(s)})) << i;
            }
        }
        EXPECT_EQ(measurements, 1u);
    }
    // Without the measurement the translation equals the input up to phase.
    std::vector<QGate> no_measure = input;
    no_measure[10003] = CNOT(0, 1);
    const QProg out = translate_stage(pass, stage_input(pass, no_measure), 1, kCzRzX1);
    const auto gates = transpiler_test::program_gates(out);
    expect_only_basic(gates, kCzRzX1);
    EXPECT_LT(phase_distance(gates_unitary(gates, 3), gates_unitary(no_measure, 3)), 1e-8);
}

TEST(BasicTranslation, FailedStageWritesNothing)
{
    const BasicTranslationPass pass("default", 1);
    for (size_t count : {size_t{100}, size_t{20001}}) {
        std::vector<QGate> input = random_small_gates(5, 3, count);
        QGate broken = make_gate(GateType::RZZ, {0, 1}, {}, {0.5});
        broken.params.clear();
        input[count / 2] = broken;
        QProg out;
        out << H(0);
        const StageInput in = stage_input(pass, input);
        int level = 0;
        EXPECT_THROW(translate_gates(pass, in.gates, out, in.present, in.max_qubit, in.wide, &level, kCnotU3),
                     std::runtime_error);
        EXPECT_EQ(out.operations.size(), 1u) << count;
    }
    QProg out;
    expect_error<std::runtime_error>([&] { translate_gates(pass, {H(0)}, out, {GateType::H}, 0, 0, nullptr, kCnotU3); },
                                     "translate_gates: optimization_level must not be a null pointer");
}

// transpile with basic gates: the result uses only them and equals the input up to
// phase at every level.
TEST(BasicTranslation, TranspileTranslatesAtTheEnd)
{
    std::vector<TranspilationPass*> passes = default_pass_list();
    const std::vector<std::pair<std::vector<std::string>, std::vector<int>>> bases = {{{"CNOT", "U3"}, kCnotU3},
                                                                                      {{"CZ", "RZ", "X1"}, kCzRzX1}};
    for (uint64_t seed : {1u, 2u}) {
        const QProg prog = transpiler_test::random_program(seed, 5, 15);
        const Eigen::MatrixXcd expected = transpiler_test::program_unitary(prog, 5);
        for (int level : {0, 1, 2}) {
            for (const auto& [names, codes] : bases) {
                const QProg out = transpile(passes, prog, {}, {}, &level, names);
                const auto gates = transpiler_test::program_gates(out);
                expect_only_basic(gates, codes);
                EXPECT_LT(phase_distance(gates_unitary(gates, 5), expected), 1e-8)
                    << "seed " << seed << " level " << level << " " << names[0];
            }
        }
    }
    // A measurement survives translation; the empty list still gives the graph.
    QProg measured;
    measured << H(0) << CNOT(0, 1) << QMeasure(1, 0);
    int level = 1;
    const QProg out = transpile(passes, measured, {}, {}, &level, {"CNOT", "U3"});
    ASSERT_FALSE(out.operations.empty());
    EXPECT_TRUE(std::holds_alternative<QMeasure>(out.operations.back()));
    const QProg untranslated = transpile(passes, measured, {}, {}, &level, {});
    EXPECT_TRUE(std::holds_alternative<QMeasure>(untranslated.operations.back()));
}

// The process-wide translation pass: built with the others, in no pass list.
TEST(BasicTranslation, DefaultTranslationPass)
{
    EXPECT_EQ(default_translation_pass.name, "default");
    EXPECT_EQ(default_translation_pass.value, 1);
    EXPECT_EQ(default_translation_pass.rules.rule_count, 64);
    for (TranspilationPass* pass : default_pass_list()) {
        EXPECT_NE(pass, static_cast<TranspilationPass*>(&default_translation_pass));
    }
}

// After layout and routing onto a line, the translation keeps every two-qubit gate
// on an edge (a SWAP becomes three CNOTs on its own pair) and uses only basic gates.
TEST(BasicTranslation, TranslationAfterRouting)
{
    std::vector<TranspilationPass*> passes = default_pass_list();
    const std::vector<std::vector<int>> line = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    const std::set<std::pair<size_t, size_t>> edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    QProg prog;
    prog << H(0) << CNOT(0, 4) << make_gate(GateType::CP, {1, 3}, {}, {0.4})
         << make_gate(GateType::SWAP, {0, 2}, {}, {}) << CNOT(4, 1);
    for (int level : {0, 2}) {
        const QProg out = transpile(passes, prog, line, {}, &level, {"CNOT", "U3"});
        const auto gates = transpiler_test::program_gates(out);
        expect_only_basic(gates, kCnotU3);
        size_t two_qubit = 0;
        for (const auto& g : gates) {
            if (g.qubits_num() != 2)
                continue;
            ++two_qubit;
            const auto q = g.qubits();
            EXPECT_TRUE(edges.count({std::min(q[0], q[1]), std::max(q[0], q[1])})) << q[0] << "," << q[1];
        }
        EXPECT_GE(two_qubit, 7u) << level;
    }
}

// Concurrent transpile calls with basic gates share only the read-only rule
// functions and the CZ decomposer.
TEST(BasicTranslation, ConcurrentTranspileCalls)
{
    std::vector<TranspilationPass*> passes = default_pass_list();
    const QProg prog = transpiler_test::random_program(17, 5, 12);
    const Eigen::MatrixXcd expected = transpiler_test::program_unitary(prog, 5);
    std::vector<double> errors(4, 1.0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < errors.size(); ++t) {
        threads.emplace_back([&, t] {
            try {
                const int level = static_cast<int>(t % 3);
                const QProg out = transpile(passes, prog, {}, {}, &level, {"CZ", "RZ", "X1"});
                errors[t] = phase_distance(gates_unitary(transpiler_test::program_gates(out), 5), expected);
            } catch (const std::exception&) {
                errors[t] = 2.0;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (double e : errors)
        EXPECT_LT(e, 1e-8);
}
