// QCircuit: construction, lazy dagger and control, resolution into gates, the
// used-qubit cache.

#include <algorithm>
#include <climits>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "common/circuit_helpers.h"

namespace {

using namespace Tavrin3;
using Qubits = std::vector<size_t>;

// "RZ t{2} c{5,6} [0.5] dag": everything a consumer reads of a gate.
std::string describe(const QGate& g)
{
    std::ostringstream out;
    out << circuit_test::gate_lists(g) << " [";
    for (size_t i = 0; i < g.params.size(); ++i)
        out << (i ? "," : "") << g.params[i];
    out << "]" << (g.is_dagger() ? " dag" : "") << " type " << static_cast<int>(g.gate_type());
    return out.str();
}

std::vector<std::string> describe(const std::vector<QGate>& gates)
{
    std::vector<std::string> out;
    for (const auto& g : gates)
        out.push_back(describe(g));
    return out;
}

QGate dag(QGate g)
{
    return g.apply_dagger();
}
QGate ctl(QGate g, const Qubits& extra)
{
    for (size_t q : extra)
        g.controls.push_back(q);
    return g;
}

const QGate g1 = X(0);
const QGate g2 = H(1);
const QGate g3 = RZ(2, 0.5);
const QGate g4 = CNOT(0, 3);

std::vector<std::string> item_names(const QCircuit& c)
{
    std::vector<std::string> out;
    for (const auto& item : c.items) {
        out.push_back(item.index() == 0 ? describe(std::get<QGate>(item)) : std::get<QCircuit>(item).name);
    }
    return out;
}

std::vector<std::pair<size_t, bool>> segments(const QCircuit& c)
{
    std::vector<std::pair<size_t, bool>> out;
    for (const auto& s : c.dagger_segments)
        out.emplace_back(s.length, s.dagger);
    return out;
}

long long number_of(const std::string& name)
{
    return circuit_test::name_number(name, "QCircuit");
}

TEST(QCircuitTest, NewCircuitIsEmptyAndNamed)
{
    QCircuit a;
    QCircuit b;
    EXPECT_TRUE(a.gates().empty());
    EXPECT_TRUE(a.qubits().empty());
    EXPECT_FALSE(a.is_dagger(0));
    EXPECT_TRUE(a.control_qubits().empty());
    EXPECT_EQ(a.covered_count, 0u);
    EXPECT_EQ(number_of(b.name), number_of(a.name) + 1);

    a << g1;
    QCircuit copy(a);
    QCircuit assigned;
    assigned = a;
    EXPECT_EQ(copy.name, a.name);
    EXPECT_EQ(assigned.name, a.name);
    QCircuit moved(std::move(copy));
    EXPECT_EQ(moved.name, a.name);
    EXPECT_EQ(describe(moved.gates()), describe(std::vector<QGate>{g1}));
}

TEST(QCircuitTest, SizedCircuitReportsItsQubitsAndGrows)
{
    QCircuit c(3);
    EXPECT_EQ(c.qubits(), (Qubits{0, 1, 2}));
    EXPECT_EQ(c.qubit_register.size, 3u);
    EXPECT_GE(c.items.capacity(), 300u);
    c << X(5);
    EXPECT_FALSE(c.qubit_register.qubits_cached);
    EXPECT_EQ(c.qubits(), (Qubits{0, 1, 2, 5}));
    EXPECT_EQ(c.qubit_register.size, 6u);
    EXPECT_TRUE(c.qubit_register.qubits_cached);
}

TEST(QCircuitTest, QubitsListControlsThenUsedQubitsInFirstSeenOrder)
{
    QCircuit c;
    c << CNOT(3, 1) << make_gate(GateType::X, {0}, {4}, {}) << H(1);
    EXPECT_EQ(c.qubits(), (Qubits{3, 1, 4, 0}));
    EXPECT_EQ(c.qubit_register.size, 5u);
    c.apply_control({7});
    // A control that an item appended later also uses is listed twice.
    c << X(7);
    EXPECT_EQ(c.qubits(), (Qubits{7, 3, 1, 4, 0, 7}));

    QCircuit outer;
    outer << c << X(9);
    EXPECT_EQ(outer.qubits(), (Qubits{7, 3, 1, 4, 0, 9}));
}

TEST(QCircuitTest, AppendedItemsAreCopies)
{
    QGate g = RX(0, 0.5);
    QCircuit inner;
    inner << H(2);
    QCircuit c;
    c << g << inner;
    g.params[0] = 9.0;
    inner << X(3);
    inner.apply_dagger();
    EXPECT_EQ(describe(c.gates()), describe(std::vector<QGate>{RX(0, 0.5), H(2)}));

    // A circuit appended to itself is a copy of its former self.
    c << c;
    EXPECT_EQ(describe(c.gates()), describe(std::vector<QGate>{RX(0, 0.5), H(2), RX(0, 0.5), H(2)}));
}

// Dagger chains: stored items, segments and the resolved gates. "D" is
// apply_dagger, a digit appends that gate.
TEST(QCircuitTest, DaggerChainsStoreTheAdjointOrder)
{
    const std::vector<QGate> g = {g1, g2, g3, g4};
    struct Case {
        std::string ops;
        std::vector<int> items;                    // stored order, 1-based gate numbers
        std::vector<std::pair<size_t, bool>> segs; // dagger segments
        std::vector<QGate> expected;               // gates()
    };
    const std::vector<Case> cases = {
        {"123D", {3, 2, 1}, {{3, true}}, {dag(g3), dag(g2), dag(g1)}},
        {"123DD", {1, 2, 3}, {{3, false}}, {g1, g2, g3}},
        {"12D3", {2, 1, 3}, {{2, true}}, {dag(g2), dag(g1), g3}},
        {"12D3D", {3, 1, 2}, {{1, true}, {2, false}}, {dag(g3), g1, g2}},
        {"12D3D4D", {4, 2, 1, 3}, {{1, true}, {2, true}, {1, false}}, {dag(g4), dag(g2), dag(g1), g3}},
        {"D", {}, {}, {}},
        {"1DD2D", {2, 1}, {{1, true}, {1, true}}, {dag(g2), dag(g1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ops);
        QCircuit circuit;
        for (char op : c.ops) {
            if (op == 'D') {
                circuit.apply_dagger();
            } else {
                circuit << g[op - '1'];
            }
        }
        std::vector<std::string> stored;
        for (int i : c.items)
            stored.push_back(describe(g[i - 1]));
        EXPECT_EQ(item_names(circuit), stored);
        EXPECT_EQ(segments(circuit), c.segs);
        EXPECT_EQ(describe(circuit.gates()), describe(c.expected));
        EXPECT_EQ(circuit.is_dagger(0), !c.segs.empty() && c.segs[0].second);
        EXPECT_FALSE(circuit.is_dagger(circuit.covered_count));
    }
}

TEST(QCircuitTest, DaggerCopyLeavesSourceAndTogglesDaggeredGates)
{
    QCircuit c;
    c << g1 << dag(g2) << g3;
    const QCircuit d = c.dagger();
    EXPECT_EQ(describe(d.gates()), describe(std::vector<QGate>{dag(g3), g2, dag(g1)}));
    EXPECT_EQ(describe(c.gates()), describe(std::vector<QGate>{g1, dag(g2), g3}));
    EXPECT_TRUE(c.dagger_segments.empty());
    EXPECT_EQ(c.covered_count, 0u);
    EXPECT_EQ(d.name, c.name);
}

TEST(QCircuitTest, ControlCoversTheItemsPresentWhenApplied)
{
    const QGate z2 = make_gate(GateType::Z, {2}, {}, {});
    QCircuit c;
    c << X(0) << H(1);
    c.apply_control({5});
    c << z2;
    EXPECT_EQ(describe(c.gates()), describe(std::vector<QGate>{ctl(X(0), {5}), ctl(H(1), {5}), z2}));
    EXPECT_EQ(c.control_qubits(), (Qubits{5}));

    // Controls the gate already has are not repeated; order of application kept.
    c.apply_control({6, 7});
    EXPECT_EQ(describe(c.gates()),
              describe(std::vector<QGate>{ctl(X(0), {5, 6, 7}), ctl(H(1), {5, 6, 7}), ctl(z2, {6, 7})}));
    EXPECT_EQ(c.control_qubits(), (Qubits{5, 6, 7}));
    EXPECT_EQ(c.qubits(), (Qubits{5, 6, 7, 0, 1, 2}));

    // Gates with controls of their own keep them first.
    QCircuit d;
    d << make_gate(GateType::X, {0}, {3}, {});
    d.apply_control({4});
    EXPECT_EQ(describe(d.gates()), describe(std::vector<QGate>{make_gate(GateType::X, {0}, {3, 4}, {})}));
}

TEST(QCircuitTest, IllegalControlQubitsAreRefused)
{
    struct Case {
        const char* label;
        Qubits first;  // applied first (must succeed)
        Qubits second; // refused
        std::string message;
    };
    const std::vector<Case> cases = {
        {"target in use", {}, {1}, "You have set an illegal control qubit 1."},
        {"control of an item", {}, {4}, "You have set an illegal control qubit 4."},
        {"already a control", {2}, {2}, "You have set an illegal control qubit 2."},
        {"refused after others", {}, {8, 9, 0}, "You have set an illegal control qubit 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QCircuit circuit;
        circuit << X(0) << make_gate(GateType::H, {1}, {4}, {});
        circuit.apply_control(c.first);
        testing::internal::CaptureStderr();
        try {
            circuit.apply_control(c.second);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // Qubits before the refused one are not applied either, and no segment is opened.
    QCircuit circuit;
    circuit << X(0);
    EXPECT_THROW(circuit.apply_control({8, 9, 0}), std::runtime_error);
    EXPECT_EQ(circuit.control_qubits(), Qubits{});
    EXPECT_TRUE(circuit.control_segments.empty());
    EXPECT_EQ(describe(circuit.gates()), describe(std::vector<QGate>{X(0)}));
}

TEST(QCircuitTest, ControlOnEmptyCircuitIsRecordedButControlsNothing)
{
    QCircuit c;
    c.apply_control({3});
    c.apply_control({});
    EXPECT_EQ(c.control_qubits(), (Qubits{3}));
    EXPECT_EQ(c.qubits(), (Qubits{3}));
    c << X(0);
    EXPECT_EQ(describe(c.gates()), describe(std::vector<QGate>{X(0)}));
    EXPECT_THROW(c.apply_control({3}), std::runtime_error);
    c.apply_dagger();
    EXPECT_EQ(c.control_qubits(), (Qubits{3}));
    EXPECT_EQ(describe(c.gates()), describe(std::vector<QGate>{dag(X(0))}));
}

// Controlled then daggered: the controls stay on the gates they were applied
// to, daggers are toggled, adjoint order.
TEST(QCircuitTest, DaggeredControlledCircuitsResolveToGates)
{
    QCircuit full;
    full << g1 << g2 << g3;
    full.apply_control({5});
    full.apply_dagger();
    EXPECT_EQ(describe(full.gates()),
              describe(std::vector<QGate>{ctl(dag(g3), {5}), ctl(dag(g2), {5}), ctl(dag(g1), {5})}));
    EXPECT_EQ(full.control_qubits(), (Qubits{5}));

    // A control applied to the first two items only keeps controlling exactly
    // those two after the reversal (they now come last), not g3.
    QCircuit partial;
    partial << g1 << g2;
    partial.apply_control({5});
    partial << g3;
    partial.apply_dagger();
    EXPECT_EQ(describe(partial.gates()), describe(std::vector<QGate>{dag(g3), ctl(dag(g2), {5}), ctl(dag(g1), {5})}));
    // The control is still known as used.
    const Qubits used = partial.qubits();
    EXPECT_NE(std::find(used.begin(), used.end(), 5), used.end());
    EXPECT_THROW(partial.apply_control({5}), std::runtime_error);
    // A second dagger gives back the controlled original.
    partial.apply_dagger();
    EXPECT_EQ(describe(partial.gates()), describe(std::vector<QGate>{ctl(g1, {5}), ctl(g2, {5}), g3}));

    // Two partial controls and one over everything, then the copying dagger.
    QCircuit mixed;
    mixed << g1;
    mixed.apply_control({5});
    mixed << g2;
    mixed.apply_control({6});
    mixed << g3;
    mixed.apply_control({7});
    const QCircuit adj = mixed.dagger();
    EXPECT_EQ(describe(adj.gates()),
              describe(std::vector<QGate>{ctl(dag(g3), {7}), ctl(dag(g2), {6, 7}), ctl(dag(g1), {5, 6, 7})}));
    EXPECT_EQ(describe(mixed.gates()), describe(std::vector<QGate>{ctl(g1, {5, 6, 7}), ctl(g2, {6, 7}), ctl(g3, {7})}));
}

// A nested circuit covered by several control segments receives each control
// qubit once, like a gate.
TEST(QCircuitTest, NestedCircuitControlledTwiceReceivesEachQubitOnce)
{
    QCircuit inner;
    inner << g1 << g2;
    QCircuit outer;
    outer << inner;
    outer.apply_control({5});
    outer << X(3);
    outer.apply_control({6});
    EXPECT_EQ(describe(outer.gates()), describe(std::vector<QGate>{ctl(g1, {5, 6}), ctl(g2, {5, 6}), ctl(X(3), {6})}));

    // With its own control and dagger, nested twice.
    QCircuit mid;
    mid << g3 << inner;
    mid.apply_control({8});
    mid.apply_dagger();
    QCircuit top;
    top << mid;
    top.apply_control({9});
    top << X(4);
    top.apply_control({10});
    top.apply_dagger();
    // top is daggered once, mid twice in all: mid comes back as built.
    EXPECT_EQ(describe(top.gates()), describe(std::vector<QGate>{
                                         ctl(dag(X(4)), {10}),
                                         ctl(g3, {8, 9, 10}),
                                         ctl(g1, {8, 9, 10}),
                                         ctl(g2, {8, 9, 10}),
                                     }));
    EXPECT_EQ(describe(top.gates(true)), describe(std::vector<QGate>{ctl(dag(X(4)), {10})}));
}

TEST(QCircuitTest, TwoQubitFilterCountsControlsAtEveryDepth)
{
    QCircuit inner;
    inner << X(0) << CNOT(1, 2) << make_gate(GateType::TOFFOLI, {0, 1, 2}, {}, {});
    QCircuit c;
    c << H(3) << CZ(3, 4) << inner;
    c << make_gate(GateType::RX, {6}, {7}, {0.5});
    EXPECT_EQ(describe(c.gates(true)),
              describe(std::vector<QGate>{CZ(3, 4), CNOT(1, 2), make_gate(GateType::RX, {6}, {7}, {0.5})}));

    // Under one circuit control a one-qubit gate counts as two qubits.
    inner.apply_control({5});
    QCircuit d;
    d << inner;
    EXPECT_EQ(describe(d.gates(true)), describe(std::vector<QGate>{ctl(X(0), {5})}));
}

TEST(QCircuitTest, ClearEmptiesItemsAndSegmentsButKeepsTheRegister)
{
    QCircuit c;
    c << g1 << g2;
    c.apply_control({5});
    c.apply_dagger();
    c << g3;
    EXPECT_EQ(c.qubits(), (Qubits{5, 0, 1, 2}));
    c.clear();
    EXPECT_TRUE(c.items.empty());
    EXPECT_TRUE(c.dagger_segments.empty());
    EXPECT_TRUE(c.control_segments.empty());
    EXPECT_EQ(c.covered_count, 0u);
    EXPECT_TRUE(c.gates().empty());
    EXPECT_EQ(c.qubits(), (Qubits{0, 1, 2}));
    c << g4;
    EXPECT_EQ(describe(c.gates()), describe(std::vector<QGate>{g4}));
    EXPECT_EQ(c.qubits(), (Qubits{0, 1, 2, 3}));
}

// ---------------------------------------------------------------- random chains

// Independent model: a circuit is a list of blocks (a gate, or a nested
// circuit's gates); dagger reverses the blocks and each block and flips every
// flag; control appends the qubit to every gate present.
struct Model {
    std::vector<std::vector<QGate>> blocks;
    std::set<size_t> controls_applied;

    void dagger()
    {
        std::reverse(blocks.begin(), blocks.end());
        for (auto& b : blocks) {
            std::reverse(b.begin(), b.end());
            for (auto& g : b)
                g.dagger_flag = !g.dagger_flag;
        }
    }
    void control(size_t q)
    {
        controls_applied.insert(q);
        for (auto& b : blocks)
            for (auto& g : b)
                g.controls.push_back(q);
    }
    std::vector<QGate> flat(bool two_qubit_only) const
    {
        std::vector<QGate> out;
        for (const auto& b : blocks)
            for (const auto& g : b)
                if (!two_qubit_only || g.targets.size() + g.controls.size() == 2)
                    out.push_back(g);
        return out;
    }
};

QGate random_gate(std::mt19937& rng)
{
    std::uniform_int_distribution<int> kind(0, 4), qubit(0, 3), coin(0, 1);
    size_t a = qubit(rng), b = qubit(rng);
    if (a == b)
        b = (a + 1) % 4;
    QGate g = X(a);
    switch (kind(rng)) {
    case 0:
        g = H(a);
        break;
    case 1:
        g = RZ(a, 0.25 * (1 + qubit(rng)));
        break;
    case 2:
        g = CNOT(a, b);
        break;
    case 3:
        g = make_gate(GateType::Y, {a}, {b}, {});
        break;
    default:
        g = U3(a, 0.1, 0.2, 0.3);
        break;
    }
    if (coin(rng))
        g.apply_dagger();
    return g;
}

void check_invariants(const QCircuit& c)
{
    size_t total = 0;
    for (const auto& s : c.dagger_segments) {
        EXPECT_GE(s.length, 1u);
        total += s.length;
    }
    EXPECT_EQ(total, c.covered_count);
    EXPECT_LE(c.covered_count, c.items.size());
    for (size_t i = 0; i < c.control_segments.size(); ++i) {
        EXPECT_LE(c.control_segments[i].item_count, c.items.size());
        if (i > 0) {
            EXPECT_LT(c.control_segments[i - 1].item_count, c.control_segments[i].item_count);
        }
    }
}

void build_random(std::mt19937& rng, int depth, size_t& next_control, QCircuit& circuit, Model& model)
{
    std::uniform_int_distribution<int> length(0, 9), op(0, 9);
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
        const int o = op(rng);
        if (o <= 4) {
            QGate g = random_gate(rng);
            circuit << g;
            model.blocks.push_back({g});
        } else if (o == 5 && depth < 2) {
            QCircuit sub;
            Model sub_model;
            build_random(rng, depth + 1, next_control, sub, sub_model);
            circuit << sub;
            model.blocks.push_back(sub_model.flat(false));
            model.controls_applied.insert(sub_model.controls_applied.begin(), sub_model.controls_applied.end());
        } else if (o <= 7) {
            circuit.apply_dagger();
            model.dagger();
        } else if (o == 8) {
            circuit = circuit.dagger();
            model.dagger();
        } else {
            const size_t q = next_control++;
            circuit.apply_control({q});
            model.control(q);
        }
        check_invariants(circuit);
    }
}

TEST(QCircuitTest, RandomDaggerAndControlChainsMatchTheModel)
{
    std::mt19937 rng(20261214);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        size_t next_control = 10;
        QCircuit circuit;
        Model model;
        build_random(rng, 0, next_control, circuit, model);
        EXPECT_EQ(describe(circuit.gates(false)), describe(model.flat(false)));
        EXPECT_EQ(describe(circuit.gates(true)), describe(model.flat(true)));

        // Every qubit a gate uses is reported; nothing else but applied controls.
        std::set<size_t> reported;
        for (size_t q : circuit.qubits())
            reported.insert(q);
        std::set<size_t> expected = model.controls_applied;
        for (const auto& g : model.flat(false)) {
            for (size_t q : g.qubits()) {
                EXPECT_TRUE(reported.count(q)) << q;
                expected.insert(q);
            }
        }
        for (size_t q : reported)
            EXPECT_TRUE(expected.count(q)) << q;
        if (HasFailure())
            break;
    }
}

} // namespace

// QCircuit(2^62 + 5) reported the qubits 0..4 and QCircuit(2^62) an empty
// register: 100 * n wrapped and n was cut to the register's int. Such sizes
// are refused; a size that fits the int but whose reservation cannot be held
// gives std::bad_alloc.
TEST(QCircuitTest, RegisterSizesBeyondTheIndexTypeOrMemoryAreRefused)
{
    const size_t too_wide[] = {(size_t{1} << 62) + 5, size_t{1} << 62, size_t{1} << 32,
                               static_cast<size_t>(INT_MAX) + 1, ~size_t{0}};
    for (size_t n : too_wide) {
        EXPECT_THROW(QCircuit{n}, std::length_error) << n;
    }
    EXPECT_THROW(QCircuit{static_cast<size_t>(INT_MAX)}, std::bad_alloc);
}

// A one-gate circuit nested 2000 deep overflowed the stack in the copy
// constructor, and gates() needed memory growing with the square of the depth.
// Nesting is limited to QCircuit::kMaxNesting levels; up to the limit a chain
// resolves to its gate, daggered once per daggered level.
TEST(QCircuitTest, NestingBeyondTheLimitIsRefusedAndTheChainStillResolves)
{
    QCircuit chain;
    chain << RX(0, 0.25);
    size_t levels = 1;
    while (levels < QCircuit::kMaxNesting) {
        QCircuit outer;
        outer << chain;
        if (levels % 3 == 0) {
            outer.apply_dagger();
        }
        chain = std::move(outer);
        ++levels;
    }
    const size_t daggers = (QCircuit::kMaxNesting - 1) / 3;
    const std::vector<QGate> gates = chain.gates();
    ASSERT_EQ(gates.size(), 1u);
    EXPECT_EQ(gates[0].is_dagger(), daggers % 2 == 1);
    EXPECT_EQ(chain.qubits(), Qubits{0});

    QCircuit too_deep;
    too_deep << X(1);
    try {
        too_deep << chain;
        FAIL() << "no error";
    } catch (const std::length_error& e) {
        EXPECT_NE(std::string(e.what()).find("limit of " + std::to_string(QCircuit::kMaxNesting)), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(too_deep.items.size(), 1u); // unchanged
    // The deepest circuit allowed copies like any other.
    const QCircuit copy = chain;
    EXPECT_EQ(copy.gates().size(), 1u);
}
