// Basis-translation rules: every rule's output against the unitary of its source
// gate (up to phase) for random angles and the angle cases, the output types
// against the declared targets, registration order, the refusal of gates lacking
// qubits or parameters, and the oracle rule.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/TranslationRules.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"

using namespace Tavrin3;
using namespace synthesis_test;

namespace {

// Largest phase distance between a rule's output and its source gate that counts as a match.
const double kRuleTol = 1e-9;
// Rotations below a micro-radian count as none in the rules with angle cases.
const double kAngleTolerance = 1e-6;
// Every placement below uses qubits 0 to 2, so a three-qubit register holds them all.
const double kPi = 3.141592653589793;
const size_t kRegister = 3;

// Rule number -> source code, in number order; rule n is the n-th registration.
const std::vector<int> kRuleSources = {
    GateType::U3,   GateType::U3,   GateType::U3,    GateType::H,     GateType::S,     GateType::T,
    GateType::P,    GateType::X,    GateType::Y,     GateType::Z,     GateType::I,     GateType::U3,
    GateType::Y1,   GateType::Z1,   GateType::RX,    GateType::RY,    GateType::RPHI,  GateType::RZ,
    GateType::Z,    GateType::T,    GateType::P,     GateType::S,     GateType::U1,    GateType::U2,
    GateType::U4,   GateType::Y,    GateType::RY,    GateType::X,     GateType::RX,    GateType::H,
    GateType::X,    GateType::X1,   GateType::Y,     GateType::H,     GateType::CH,    GateType::CU1,
    GateType::CU2,  GateType::CU3,  GateType::CU,    GateType::CP,    GateType::CT,    GateType::CS,
    GateType::CY,   GateType::CZ,   GateType::CRX,   GateType::CX1,   GateType::CRY,   GateType::CY1,
    GateType::CRZ,  GateType::CZ1,  GateType::CRPHI, GateType::RXX,   GateType::RYY,   GateType::RZX,
    GateType::RZZ,  GateType::MS,   GateType::CZ,    GateType::CZ,    GateType::ISWAP, GateType::SQISWAP,
    GateType::SWAP, GateType::CNOT, GateType::CNOT,  GateType::ORACLE};

// The one-qubit code a one-control form 40-54 controls; -1 for any other code.
int controlled_base(int code)
{
    // Reads the controlled base from the gate table, mapping GATE_UNDEFINED to -1 so callers can
    // test with base >= 0.
    const GateType base = gate_descriptor(static_cast<GateType>(code)).controlled_base;
    return base == GateType::GATE_UNDEFINED ? -1 : base;
}

bool is_two_qubit_source(int code)
{
    // ORACLE counts as two-qubit here whatever the gate table says about it.
    return code == GateType::ORACLE || gate_qubit_count(static_cast<GateType>(code)) == 2;
}

// A gate of the source code on qubits (a, b) (one-qubit codes: on a) and a gate of
// named codes with the same unitary, for the reference.
struct Source {
    // The gate handed to the rule.
    QGate gate;
    // The gate whose unitary the rule's output must match.
    QGate reference;
};

// Three cases. An oracle gets a Haar-random 4x4 matrix drawn from the seed and is its own
// reference. A one-control form becomes its base gate on target b with control a, relabelled to
// the controlled code, so the rule sees, for example, CRY while the reference unitary is a
// controlled RY. Any other code is built directly on (a, b) or on a alone.
Source make_source(int code, size_t a, size_t b, const std::vector<double>& params, uint64_t seed)
{
    if (code == GateType::ORACLE) {
        QGate g(std::vector<size_t>{a, b}, haar_unitary(4, seed));
        return {g, g};
    }
    const int base = controlled_base(code);
    if (base >= 0) {
        QGate reference(static_cast<GateType>(base), {b}, {a}, params);
        QGate g = reference;
        g.type = static_cast<GateType>(code);
        return {g, reference};
    }
    const auto type = static_cast<GateType>(code);
    QGate g = is_two_qubit_source(code) ? QGate(type, {a, b}, params) : QGate(type, {a}, params);
    return {g, g};
}

const TranslationRule& rule_number(const TranslationRules& table, int number)
{
    // Finds the list under the rule's source code and scans it for the number. A miss throws
    // logic_error, marking an error in the test tables rather than in a rule.
    const auto* list = table.find(kRuleSources.at(static_cast<size_t>(number - 1)));
    if (list == nullptr)
        throw std::logic_error("no rules for the source");
    for (const auto& r : *list) {
        if (r.id == number)
            return r;
    }
    throw std::logic_error("rule not found");
}

size_t parameter_count(int code)
{
    return static_cast<size_t>(gate_parameter_count(static_cast<GateType>(code)));
}

// Angles the reduction and the short forms must get right, in radians.
std::vector<double> angle_cases()
{
    // Multiples of pi/2 and 2 pi, values 1e-7 either side of them (inside the 1e-6 tolerance),
    // tiny angles near 0, and angles beyond plus or minus 2 pi that must first be reduced.
    return {0.0,
            kPi / 2,
            kPi,
            3 * kPi / 2,
            -kPi / 2,
            -kPi,
            2 * kPi,
            2 * kPi + 1e-7,
            -2 * kPi - 1e-7,
            4 * kPi,
            kPi / 2 + 1e-7,
            1e-12,
            -1e-12,
            7 * kPi / 2,
            -3 * kPi / 2,
            6 * kPi - 1e-13};
}

// Parameter lists for a rule: random ones, then each parameter in turn through
// the angle cases with the others random.
std::vector<std::vector<double>> parameter_sets(size_t count, std::mt19937_64& engine)
{
    // The range runs past plus or minus 2 pi, so random angles also go through reduction.
    std::uniform_real_distribution<double> angle(-7.0, 7.0);
    auto random_list = [&] {
        std::vector<double> p(count);
        for (double& x : p)
            x = angle(engine);
        return p;
    };
    std::vector<std::vector<double>> sets;
    // Six random lists, then 16 per parameter. A three-parameter gate gets 6 + 3 * 16 = 54 lists,
    // and a gate with no parameters gets six empty ones.
    for (int i = 0; i < 6; ++i)
        sets.push_back(random_list());
    for (size_t k = 0; k < count; ++k) {
        for (double c : angle_cases()) {
            auto p = random_list();
            p[k] = c;
            sets.push_back(p);
        }
    }
    if (sets.empty())
        sets.emplace_back();
    return sets;
}

// Rules 2, 12, 15 and 16 take a short form when their first angle, reduced, lies
// within 1e-6 of a multiple of pi/2, dropping the residual: there they are exact
// only up to it.
double rule_tolerance(int number, const std::vector<double>& params)
{
    // Only rules 2, 12, 15 and 16 widen the tolerance, and the first angle is measured in quarter
    // turns. For pi/2 + 1e-7, x is just above 1 and the residual is 1e-7, so the bound is 1e-9 +
    // 1e-7. For 0.7 the residual is far above 1e-6, so the bound stays 1e-9. Since 2 pi is four
    // quarters, reducing first would not change the residual.
    if (number != 2 && number != 12 && number != 15 && number != 16)
        return kRuleTol;
    const double quarter = kPi / 2;
    const double x = params.at(0) / quarter;
    const double residual = std::abs(x - std::round(x)) * quarter;
    return residual < kAngleTolerance ? kRuleTol + residual : kRuleTol;
}

std::string describe(int number, const std::vector<double>& params, size_t a, size_t b)
{
    // Failure label naming the rule, its placement and its parameters.
    std::string s = "rule " + std::to_string(number) + " on (" + std::to_string(a) + ", " + std::to_string(b) + ")";
    for (double p : params)
        s += " " + std::to_string(p);
    return s;
}

} // namespace

TEST(TranslationRules, EveryRuleReproducesItsSourceUpToPhase)
{
    const TranslationRules table = make_translation_rules();
    std::mt19937_64 engine(2026);
    // The control sits above the target in one placement and below it in the other.
    const std::vector<std::pair<size_t, size_t>> placements = {{0, 2}, {2, 1}};
    for (int number = 1; number <= 64; ++number) {
        const TranslationRule& rule = rule_number(table, number);
        const int code = kRuleSources[static_cast<size_t>(number - 1)];
        // The seed restarts for each rule and is bumped once per source, so oracle matrices differ
        // within a rule.
        uint64_t seed = 100;
        for (const auto& params : parameter_sets(parameter_count(code), engine)) {
            for (const auto& [a, b] : placements) {
                const Source src = make_source(code, a, b, params, ++seed);
                const std::vector<QGate> out = rule.rule(src.gate);
                const double err =
                    phase_distance(gates_unitary(out, kRegister), gates_unitary({src.reference}, kRegister));
                ASSERT_LT(err, rule_tolerance(number, params)) << describe(number, params, a, b);
                for (const QGate& g : out) {
                    // Every emitted gate must be one of the types the rule declares as targets,
                    // and must carry no controls and no dagger flag.
                    ASSERT_TRUE(rule.targets.count(g.gate_type()))
                        << describe(number, params, a, b) << ": emits " << g.gate_type();
                    ASSERT_TRUE(g.controls.empty() && !g.is_dagger()) << describe(number, params, a, b);
                }
            }
        }
    }
}

namespace {

// One gate a rule is expected to emit.
struct Emitted {
    // Gate code.
    int type;
    // Qubits in the order the gate lists them.
    std::vector<size_t> qubits;
    // Expected angles; ignored for an ORACLE.
    std::vector<double> params;
};

Emitted gate(int type, std::vector<size_t> qubits, std::vector<double> params = {})
{
    return {type, std::move(qubits), std::move(params)};
}

// A rule applied to its source with the given parameters, and the gates it must
// emit in order.
struct SequenceCase {
    // Rule number, 1-based as in kRuleSources.
    int rule;
    std::vector<double> params;
    // Gates in emission order.
    std::vector<Emitted> expected;
};

std::vector<SequenceCase> sequence_cases()
{
    using G = GateType;
    // Sources: a one-qubit gate on q, a two-qubit gate on (a, b), a the control.
    const size_t q = 2, a = 2, b = 0;
    // th, ph and la are arbitrary angles, with ph negative so that it must be reduced.
    const double pi = kPi, h = kPi / 2, qt = kPi / 4, two_pi = 2 * kPi;
    const double th = 0.7, ph = -1.3, la = 2.1;
    // The reduced angles of U3(th, ph, la): in [0, 2 pi).
    const double t = th, p = two_pi + ph, l = la;
    const std::vector<double> u3 = {th, ph, la};
    const std::vector<double> u4 = {0.4, -0.9, 1.6, 2.5};
    // Mean of the U4 gate's second and fourth angles: (-0.9 + 2.5) / 2 = 0.8.
    const double m = (u4[1] + u4[3]) / 2;
    // Expected expansion of a controlled U3 with control a and target b. Rule 38 uses it as given,
    // and rule 37 (CU2) uses it with theta fixed at pi/2.
    auto controlled_u3 = [&](double theta, double phi, double lambda) {
        return std::vector<Emitted>{gate(G::U1, {a}, {(phi + lambda) / 2}),
                                    gate(G::U1, {b}, {(lambda - phi) / 2}),
                                    gate(G::CNOT, {a, b}),
                                    gate(G::U3, {b}, {-theta / 2, 0, -(phi + lambda) / 2}),
                                    gate(G::CNOT, {a, b}),
                                    gate(G::U3, {b}, {theta / 2, phi, 0})};
    };
    // Shared by CP (rule 40), CT (41, pi/4) and CS (42, pi/2).
    auto cp_form = [&](double theta) {
        return std::vector<Emitted>{gate(G::P, {a}, {theta / 2}), gate(G::CNOT, {a, b}), gate(G::P, {b}, {-theta / 2}),
                                    gate(G::CNOT, {a, b}), gate(G::P, {b}, {theta / 2})};
    };
    // Shared by CRX (45) and CX1 (46, pi/2); rows 47 to 50 pair the Y and Z forms the same way.
    auto crx_form = [&](double theta) {
        return std::vector<Emitted>{gate(G::U1, {b}, {h}), gate(G::CNOT, {a, b}), gate(G::U3, {b}, {-theta / 2, 0, 0}),
                                    gate(G::CNOT, {a, b}), gate(G::U3, {b}, {theta / 2, -h, 0})};
    };
    auto cry_form = [&](double theta) {
        return std::vector<Emitted>{gate(G::RY, {b}, {theta / 2}), gate(G::CNOT, {a, b}),
                                    gate(G::RY, {b}, {-theta / 2}), gate(G::CNOT, {a, b})};
    };
    auto crz_form = [&](double theta) {
        return std::vector<Emitted>{gate(G::RZ, {b}, {theta / 2}), gate(G::CNOT, {a, b}),
                                    gate(G::RZ, {b}, {-theta / 2}), gate(G::CNOT, {a, b})};
    };
    // The one-qubit sources act on q, so these building blocks are placed there.
    const Emitted x1 = gate(G::X1, {q});
    const Emitted rphi_h = gate(G::RPHI, {q}, {h, 0});
    auto rz = [&](double angle) { return gate(G::RZ, {q}, {angle}); };
    // theta = 2 pi + 1e-7 counts as 0, -pi/2 as 3 pi / 2.
    const double near_zero = two_pi + 1e-7, three_h = -h;
    // Rows follow rule numbers, and rules 2, 12, 15 and 16 appear once with a general angle and
    // once for each short-form case. In the rule 2 row with theta = 2 pi + 1e-7 the whole gate
    // collapses to one RZ by l + p = 2.1 + (2 pi - 1.3), about 7.08. The rule 15 row at -th shows
    // -0.7 reduced to 2 pi - 0.7 before pi is added.
    return {
        {1, u3, {rz(l - h), gate(G::RX, {q}, {t}), rz(p + h)}},
        {2, u3, {rz(l), x1, rz(t + pi), x1, rz(p + pi)}},
        {2, {near_zero, ph, la}, {rz(l + p)}},
        {2, {h, ph, la}, {rz(l - h), x1, rz(p + h)}},
        {2, {pi, ph, la}, {rz(l), x1, x1, rz(p + pi)}},
        {2, {three_h, ph, la}, {rz(l + h), x1, rz(p - h)}},
        {3, u3, {gate(G::U4, {q}, {0, ph, th, la})}},
        {4, {}, {rz(h), x1, rz(h)}},
        {5, {}, {rz(h)}},
        {6, {}, {rz(qt)}},
        {7, {th}, {rz(th)}},
        {8, {}, {x1, x1}},
        {9, {}, {rz(-pi), x1, x1}},
        {10, {}, {rz(-pi)}},
        {11, {}, {gate(G::U1, {q}, {0})}},
        {12, u3, {rz(l), rphi_h, rz(t + pi), rphi_h, rz(p + pi)}},
        {12, {near_zero, ph, la}, {rz(l + p)}},
        {12, {h, ph, la}, {rz(l - h), rphi_h, rz(p + h)}},
        {12, {pi, ph, la}, {rz(l), gate(G::RPHI, {q}, {pi, 0}), rz(p + pi)}},
        {12, {three_h, ph, la}, {rz(l + h), rphi_h, rz(p - h)}},
        {13, {}, {rz(-h), x1, rz(h)}},
        {14, {}, {rz(h)}},
        {15, {th}, {rz(h), x1, rz(th + pi), x1, rz(5 * h)}},
        {15, {-th}, {rz(h), x1, rz(two_pi - th + pi), x1, rz(5 * h)}},
        {15, {-two_pi + 1e-7}, {}},
        {15, {h}, {x1}},
        {15, {pi}, {x1, x1}},
        {15, {three_h}, {rz(-pi), x1, rz(-pi)}},
        {16, {th}, {rz(-pi), x1, rz(pi - th), x1}},
        {16, {4 * pi}, {}},
        {16, {h}, {rz(-h), x1, rz(h)}},
        {16, {pi}, {rz(-pi), x1, x1}},
        {16, {three_h}, {rz(h), x1, rz(-h)}},
        {18, {th}, {gate(G::U1, {q}, {th})}},
        {19, {}, {gate(G::U1, {q}, {pi})}},
        {20, {}, {gate(G::U1, {q}, {qt})}},
        {21, {th}, {gate(G::U1, {q}, {th})}},
        {22, {}, {gate(G::U1, {q}, {h})}},
        {23, {th}, {gate(G::U3, {q}, {0, 0, th})}},
        {24, {ph, la}, {gate(G::U3, {q}, {h, ph, la})}},
        {25, u4, {gate(G::U3, {q}, {u4[2], u4[1], u4[3]})}},
        {26, {}, {gate(G::U3, {q}, {pi, h, h})}},
        {27, {th}, {gate(G::U3, {q}, {th, 0, 0})}},
        {28, {}, {gate(G::U3, {q}, {pi, 0, pi})}},
        {29, {th}, {gate(G::U3, {q}, {th, -h, h})}},
        {30, {}, {gate(G::U2, {q}, {0, pi})}},
        {31, {}, {gate(G::RX, {q}, {pi})}},
        {32, {}, {gate(G::RX, {q}, {h})}},
        {33, {}, {gate(G::RY, {q}, {pi})}},
        {34, {}, {gate(G::RY, {q}, {h}), gate(G::RX, {q}, {pi})}},
        {35,
         {},
         {gate(G::P, {b}, {h}), gate(G::H, {b}), gate(G::P, {b}, {qt}), gate(G::CNOT, {a, b}), gate(G::P, {b}, {-qt}),
          gate(G::H, {b}), gate(G::P, {b}, {-h})}},
        {36,
         {th},
         {gate(G::U1, {a}, {th / 2}), gate(G::CNOT, {a, b}), gate(G::U1, {b}, {-th / 2}), gate(G::CNOT, {a, b}),
          gate(G::U1, {b}, {th / 2})}},
        {37, {ph, la}, controlled_u3(h, ph, la)},
        {38, u3, controlled_u3(th, ph, la)},
        {39,
         u4,
         {gate(G::P, {a}, {u4[0] - m}), gate(G::P, {a}, {m}), gate(G::P, {b}, {(u4[3] - u4[1]) / 2}),
          gate(G::CNOT, {a, b}), gate(G::U3, {b}, {-u4[2] / 2, 0, -m}), gate(G::CNOT, {a, b}),
          gate(G::U3, {b}, {u4[2] / 2, u4[1], 0})}},
        {40, {th}, cp_form(th)},
        {41, {}, cp_form(qt)},
        {42, {}, cp_form(h)},
        {43, {}, {gate(G::P, {b}, {-h}), gate(G::CNOT, {a, b}), gate(G::P, {b}, {h})}},
        {44, {}, {gate(G::H, {b}), gate(G::CNOT, {a, b}), gate(G::H, {b})}},
        {45, {th}, crx_form(th)},
        {46, {}, crx_form(h)},
        {47, {th}, cry_form(th)},
        {48, {}, cry_form(h)},
        {49, {th}, crz_form(th)},
        {50, {}, crz_form(h)},
        // The oracle lists its qubits in ascending order, as its matrix reads them.
        {51, {th, ph}, {gate(G::ORACLE, {b, a})}},
        {52,
         {th},
         {gate(G::H, {a}), gate(G::H, {b}), gate(G::CNOT, {a, b}), gate(G::RZ, {b}, {th}), gate(G::CNOT, {a, b}),
          gate(G::H, {b}), gate(G::H, {a})}},
        {53,
         {th},
         {gate(G::RX, {a}, {h}), gate(G::RX, {b}, {h}), gate(G::CNOT, {a, b}), gate(G::RZ, {b}, {th}),
          gate(G::CNOT, {a, b}), gate(G::RX, {a}, {-h}), gate(G::RX, {b}, {-h})}},
        {54,
         {th},
         {gate(G::H, {b}), gate(G::CNOT, {a, b}), gate(G::RZ, {b}, {th}), gate(G::CNOT, {a, b}), gate(G::H, {b})}},
        {55, {th}, {gate(G::CNOT, {a, b}), gate(G::RZ, {b}, {th}), gate(G::CNOT, {a, b})}},
        {56,
         {},
         {gate(G::U3, {a}, {h, -qt, -pi}), gate(G::U3, {b}, {h, -3 * qt, 0}), gate(G::CZ, {a, b}),
          gate(G::U3, {a}, {h, 0, 3 * qt}), gate(G::U3, {b}, {h, -pi, -3 * qt})}},
        {58,
         {},
         {gate(G::RPHI, {a}, {h, h}), gate(G::RPHI, {b}, {h, h}), gate(G::MS, {a, b}), gate(G::RPHI, {a}, {-h, 0}),
          gate(G::RPHI, {b}, {-h, 0}), gate(G::RPHI, {a}, {-h, h}), gate(G::RPHI, {b}, {-h, h})}},
        {59,
         {},
         {gate(G::S, {a}), gate(G::S, {b}), gate(G::H, {a}), gate(G::CNOT, {a, b}), gate(G::CNOT, {b, a}),
          gate(G::H, {b})}},
        {61, {}, {gate(G::CNOT, {a, b}), gate(G::CNOT, {b, a}), gate(G::CNOT, {a, b})}},
        {62,
         {},
         {gate(G::RZ, {b}, {h}), gate(G::X1, {b}), gate(G::RZ, {b}, {h}), gate(G::CZ, {a, b}), gate(G::RZ, {b}, {h}),
          gate(G::X1, {b}), gate(G::RZ, {b}, {h})}},
        {63, {}, {gate(G::U3, {b}, {h, 0, pi}), gate(G::CP, {a, b}, {pi}), gate(G::U3, {b}, {h, 0, pi})}},
    };
}

} // namespace

// Each rule emits the gates of its table row in order: types, qubits and
// parameters (rules 17, 57, 60 and 64 build theirs from a matrix or by choice and
// are checked by their unitary only).
TEST(TranslationRules, RulesEmitTheirTabledSequences)
{
    // The sources are built with a = 2 and b = 0, matching the qubits the rows expect.
    const TranslationRules table = make_translation_rules();
    std::set<int> covered;
    for (const SequenceCase& c : sequence_cases()) {
        // Records every rule that has a row, for the coverage check at the end.
        covered.insert(c.rule);
        const int code = kRuleSources.at(static_cast<size_t>(c.rule - 1));
        const QGate source = make_source(code, 2, 0, c.params, 1).gate;
        const std::vector<QGate> out = rule_number(table, c.rule).rule(source);
        const std::string label = describe(c.rule, c.params, 2, 0);
        // Stops before indexing when the lengths differ.
        ASSERT_EQ(out.size(), c.expected.size()) << label;
        for (size_t i = 0; i < out.size(); ++i) {
            const Emitted& e = c.expected[i];
            EXPECT_EQ(out[i].gate_type(), e.type) << label << ", gate " << i;
            EXPECT_EQ(out[i].qubits(), e.qubits) << label << ", gate " << i;
            // An ORACLE carries a matrix rather than angles, so only its type and qubits are
            // compared.
            if (e.type == GateType::ORACLE)
                continue;
            ASSERT_EQ(out[i].params.size(), e.params.size()) << label << ", gate " << i;
            for (size_t k = 0; k < e.params.size(); ++k)
                EXPECT_NEAR(out[i].params[k], e.params[k], 1e-12) << label << ", gate " << i << ", parameter " << k;
        }
    }
    std::set<int> expected;
    // Every rule except the four checked only by unitary must have a row. A missing row or a row
    // for one of those four fails here.
    for (int number = 1; number <= 64; ++number) {
        if (number != 17 && number != 57 && number != 60 && number != 64)
            expected.insert(number);
    }
    EXPECT_EQ(covered, expected);
}

// A rule ignores the dagger flag (the pass inverts the expansion itself): a
// daggered source gives exactly the undaggered source's gates.
TEST(TranslationRules, DaggerFlagIsNotRead)
{
    const TranslationRules table = make_translation_rules();
    // The sample covers U3, RPHI, the controlled and rotation forms, and the oracle.
    for (int number : {1, 2, 17, 38, 51, 60, 64}) {
        const int code = kRuleSources[static_cast<size_t>(number - 1)];
        // Every parameter is set to 0.7 and the placement is (1, 0), so a two-qubit register holds
        // every source.
        std::vector<double> params(parameter_count(code), 0.7);
        const Source src = make_source(code, 1, 0, params, 5);
        const auto plain = rule_number(table, number).rule(src.gate);
        const auto daggered = rule_number(table, number).rule(src.gate.dagger());
        // The comparison is on full unitaries, not up to phase: the two outputs must be the same
        // gates.
        EXPECT_LT(max_abs_diff(gates_unitary(plain, 2), gates_unitary(daggered, 2)), 1e-12) << "rule " << number;
    }
}

TEST(TranslationRules, AngleCasesTakeTheShortForms)
{
    const TranslationRules table = make_translation_rules();
    auto types = [](const std::vector<QGate>& gates) {
        std::vector<int> t;
        for (const auto& g : gates)
            t.push_back(g.gate_type());
        return t;
    };
    const int rz = GateType::RZ, x1 = GateType::X1, rphi = GateType::RPHI;
    // RX and RY by a multiple of 2 pi: nothing at all.
    for (double theta : {0.0, 2 * kPi, -2 * kPi, 4 * kPi}) {
        // RX and RY at a multiple of 2 pi give no gates at all.
        EXPECT_TRUE(rule_number(table, 15).rule(RX(0, theta)).empty()) << theta;
        EXPECT_TRUE(rule_number(table, 16).rule(RY(0, theta)).empty()) << theta;
    }
    // RX(-pi/2) reduces to 3 pi/2.
    EXPECT_EQ(types(rule_number(table, 15).rule(RX(0, -kPi / 2))), (std::vector<int>{rz, x1, rz}));
    // A quarter turn needs only X1.
    EXPECT_EQ(types(rule_number(table, 15).rule(RX(0, kPi / 2))), (std::vector<int>{x1}));
    // U3 with theta a multiple of 2 pi: one RZ under rules 2 and 12.
    EXPECT_EQ(types(rule_number(table, 2).rule(U3(0, 2 * kPi, 0.3, 0.4))), (std::vector<int>{rz}));
    EXPECT_EQ(types(rule_number(table, 12).rule(U3(0, -4 * kPi, 0.3, 0.4))), (std::vector<int>{rz}));
    // Theta = pi under rule 12 still gives three gates, with a single RPHI(pi, 0).
    EXPECT_EQ(types(rule_number(table, 12).rule(U3(0, kPi, 0.3, 0.4))), (std::vector<int>{rz, rphi, rz}));
    // A residual below a micro-radian counts as none: theta = 2 pi + 1e-7 is theta = 0.
    for (int number : {2, 12}) {
        const std::vector<QGate> out = rule_number(table, number).rule(U3(0, 2 * kPi + 1e-7, 0.3, 0.4));
        ASSERT_EQ(types(out), (std::vector<int>{rz})) << number;
        // The lone RZ angle is lambda + phi: 0.4 + 0.3 = 0.7.
        EXPECT_NEAR(out[0].params[0], 0.7, 1e-12) << number;
    }
    // One above it keeps the general form.
    EXPECT_EQ(types(rule_number(table, 2).rule(U3(0, 2 * kPi + 2e-6, 0.3, 0.4))).size(), 5u);
    EXPECT_EQ(types(rule_number(table, 15).rule(RX(0, kPi / 2 + 2e-6))).size(), 5u);
    // Rule 1 has no short form: even at theta = 0 it emits three gates.
    EXPECT_EQ(types(rule_number(table, 1).rule(U3(0, 0, 0.3, 0.4))).size(), 3u);
    // Rule 2 answers only for U3.
    EXPECT_TRUE(rule_number(table, 2).rule(RZ(0, 0.5)).empty());
}

TEST(TranslationRules, TableKeepsRegistrationOrder)
{
    const TranslationRules table = make_translation_rules();
    // rule_count counts every registration, across all sources.
    EXPECT_EQ(table.rule_count, 64);
    auto ids = [&](int source) {
        std::vector<int> out;
        if (const auto* list = table.find(source)) {
            for (const auto& r : *list)
                out.push_back(r.id);
        }
        return out;
    };
    // Each list holds its source's rule numbers in the order they were registered.
    EXPECT_EQ(ids(GateType::U3), (std::vector<int>{1, 2, 3, 12}));
    EXPECT_EQ(ids(GateType::H), (std::vector<int>{4, 30, 34}));
    EXPECT_EQ(ids(GateType::X), (std::vector<int>{8, 28, 31}));
    EXPECT_EQ(ids(GateType::Y), (std::vector<int>{9, 26, 33}));
    EXPECT_EQ(ids(GateType::CZ), (std::vector<int>{44, 57, 58}));
    EXPECT_EQ(ids(GateType::CNOT), (std::vector<int>{62, 63}));
    EXPECT_EQ(ids(GateType::ORACLE), (std::vector<int>{64}));
    // Every rule sits under its source, each list in increasing order.
    size_t total = 0;
    // Every key is a one-member gate-type set, the source code, and each rule number must map back
    // to that source in kRuleSources.
    for (const auto& [key, list] : table.rules) {
        ASSERT_EQ(key.size(), 1u);
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(kRuleSources.at(static_cast<size_t>(list[i].id - 1)), *key.begin());
            if (i > 0) {
                EXPECT_LT(list[i - 1].id, list[i].id);
            }
        }
        total += list.size();
    }
    EXPECT_EQ(total, 64u);
    // Sources without rules have no entry, and looking them up adds none.
    const size_t keys = table.rules.size();
    // find on these codes must return null, and the key count checked next shows the lookup
    // inserted nothing.
    for (int code : {47, int(GateType::P0), int(GateType::P11), int(GateType::TOFFOLI), int(GateType::BARRIER),
                     int(GateType::Measure), int(GateType::ECHO), int(GateType::IDLE)}) {
        EXPECT_EQ(table.find(code), nullptr) << code;
    }
    EXPECT_EQ(table.rules.size(), keys);
}

TEST(TranslationRules, AddRuleAppendsWithoutChecks)
{
    // A default-built table starts empty.
    TranslationRules table;
    EXPECT_TRUE(table.rules.empty());
    auto none = [](const QGate&) { return std::vector<QGate>{}; };
    // Rule numbers count up from 1 across all sources in add order: the two H rules get 1 and 2,
    // and the T rule gets 3. An empty target set is accepted.
    table.add_rule(GateType::H, {GateType::H}, none);
    table.add_rule(GateType::H, {GateType::RZ, GateType::X1}, none);
    table.add_rule(GateType::T, {}, none);
    ASSERT_NE(table.find(GateType::H), nullptr);
    ASSERT_EQ(table.find(GateType::H)->size(), 2u);
    EXPECT_EQ((*table.find(GateType::H))[0].targets, GateTypeSet{GateType::H});
    EXPECT_EQ((*table.find(GateType::H))[1].id, 2);
    EXPECT_EQ((*table.find(GateType::T))[0].id, 3);
    // Copies are independent.
    TranslationRules copy = table;
    // Adding to the copy leaves the original's T list at one rule.
    copy.add_rule(GateType::T, {}, none);
    EXPECT_EQ(table.find(GateType::T)->size(), 1u);
    EXPECT_EQ(copy.find(GateType::T)->size(), 2u);
}

TEST(TranslationRules, GateTypeSetHashIsOrderFree)
{
    const GateTypeSetHash hash;
    EXPECT_EQ(hash(GateTypeSet{}), 0u);
    // The hash is the XOR of the members: 26 ^ 22 = 0b11010 ^ 0b10110 = 12. XOR ignores order, and
    // the empty set hashes to 0.
    EXPECT_EQ(hash(GateTypeSet{26, 22}), size_t{26 ^ 22});
    GateTypeSet a, b;
    for (int c : {3, 18, 26, 40, 54})
        a.insert(c);
    for (int c : {54, 40, 26, 18, 3})
        b.insert(c);
    EXPECT_EQ(a, b);
    EXPECT_EQ(hash(a), hash(b));
}

// A gate without the qubits or parameters its rule reads is refused, whatever
// the rule.
TEST(TranslationRules, MissingOperandsAreRefused)
{
    const TranslationRules table = make_translation_rules();
    // Rule 64 is left out because the oracle takes a matrix, not a parameter list.
    for (int number = 1; number <= 63; ++number) {
        const int code = kRuleSources[static_cast<size_t>(number - 1)];
        const size_t count = parameter_count(code);
        const RuleFunction& rule = rule_number(table, number).rule;
        // With one parameter dropped, the rule must throw before reading the missing angle.
        if (count > 0) {
            Source src = make_source(code, 0, 1, std::vector<double>(count, 0.3), 1);
            src.gate.params.pop_back();
            EXPECT_THROW(rule(src.gate), std::runtime_error) << "rule " << number;
        }
        if (is_two_qubit_source(code)) {
            // A two-qubit source cut down to a single target on qubit 0, with no controls.
            QGate lone = make_source(code, 0, 1, std::vector<double>(count, 0.3), 1).gate;
            lone.controls.clear();
            lone.targets = {0};
            EXPECT_THROW(rule(lone), std::runtime_error) << "rule " << number;
        }
        // A gate with no qubits at all must be refused by every rule.
        QGate empty = make_source(code, 0, 1, std::vector<double>(count, 0.3), 1).gate;
        empty.targets.clear();
        empty.controls.clear();
        EXPECT_THROW(rule(empty), std::runtime_error) << "rule " << number;
    }
    // A CU3 with one angle instead of three gives the message naming both counts.
    const std::string text = circuit_test::error_text<std::runtime_error>(
        [&] { rule_number(table, 38).rule(make_source(GateType::CU3, 0, 1, {0.1}, 1).gate); });
    EXPECT_EQ(text, "basis translation: the rule for gate code 54 reads 2 qubits and 3 parameters, "
                    "the gate has 2 qubits and 1 parameters");
}

TEST(TranslationRules, OracleRule)
{
    // Three qubits: refused before anything is decomposed.
    const QGate three(std::vector<size_t>{0, 1, 2}, haar_unitary(8, 3));
    // A three-qubit oracle is refused by the rule itself, with a runtime_error.
    circuit_test::expect_error<std::runtime_error>([&] { translate_oracle_to_cx_u4(three); },
                                                   "translate_oracle_to_cx_u4 only support two qubits oracle");
    // One qubit: the decomposer refuses the 2x2 matrix.
    const QGate one(std::vector<size_t>{4}, haar_unitary(2, 3));
    // A one-qubit oracle gets past that check and is refused by the decomposer with
    // invalid_argument.
    circuit_test::expect_error<std::invalid_argument>([&] { translate_oracle_to_cx_u4(one); },
                                                      "Expected a 4x4 matrix for target.");
}

// The shared decomposer behind the oracle rule is read from many threads at once.
TEST(TranslationRules, OracleRuleOnManyThreads)
{
    const TranslationRules table = make_translation_rules();
    // One copy of the rule function is shared by all six threads.
    const RuleFunction rule = rule_number(table, 64).rule;
    // Failures are counted in an atomic so that every thread can record them, and the count is
    // checked once all threads have joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 5; ++k) {
                // Distinct seeds, 1000 + 10 t + k, give each thread its own five matrices.
                const Eigen::MatrixXcd u = haar_unitary(4, static_cast<uint64_t>(1000 + 10 * t + k));
                // The qubits are listed in descending order, (1, 0).
                const QGate g(std::vector<size_t>{1, 0}, u);
                if (phase_distance(gates_unitary(rule(g), 2), gates_unitary({g}, 2)) > kRuleTol)
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

// RPHI read off its matrix: a gate with controls but no target is refused, not
// rotated on its first control.
TEST(TranslationRules, RphiWithoutTargetIsRefused)
{
    const TranslationRules table = make_translation_rules();
    // An RPHI gate given controls 1 and 2 and no target.
    const QGate g = make_gate(GateType::RPHI, {}, {1, 2}, {0.3, 0.4});
    try {
        // Passing means an exception with the exact message below. Returning at all, with any
        // gates, is a failure.
        rule_number(table, 17).rule(g);
        ADD_FAILURE() << "rule 17 translated a gate without target";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Gate RPHI needs 1 target qubit(s), but 0 were given.");
    }
}
