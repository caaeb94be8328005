// Multi-controlled X, phase, SU(2) and one-qubit unitaries: circuit unitaries
// against controlled reference matrices (phase included), gate counts, borrowed
// ancillas restored, daggered inputs and the entry errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/MultiControlDecomposition.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"
#include "synthesis/synthesis_refs.h"

using namespace Tavrin3;
using namespace synthesis_test;
using namespace synthesis_refs;

namespace {

// Bound for every matrix comparison in this file; each comparison includes the global phase.
const double kExact = 1e-12;

// Pauli X, the 2x2 reference for all controlled-X checks.
const Mat kX = m2(0, 1, 1, 0);

// Controls 0 .. n-1 in a scrambled order and the target n (n + 1 qubits).
std::vector<size_t> scrambled_controls(size_t n)
{
    // Example for n = 4: iota gives 0 1 2 3, reversing gives 3 2 1 0, and swapping c[0] with c[2]
    // gives 1 2 3 0. n = 2 gives 1 0, and n = 0 gives an empty list.
    std::vector<size_t> c(n);
    std::iota(c.begin(), c.end(), size_t{0});
    std::reverse(c.begin(), c.end());
    // Skipped for n <= 2, because at n = 2 swapping c[0] with c[1] would undo the reversal.
    if (n > 2)
        std::swap(c[0], c[n / 2]);
    return c;
}

// Expects `reversed` to be `plain` backwards with every dagger flag toggled.
void expect_dagger_after(const std::vector<QGate>& plain, const std::vector<QGate>& reversed)
{
    // ASSERT leaves the helper on a length mismatch, so the paired indexing below never runs past
    // either list.
    ASSERT_EQ(plain.size(), reversed.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        // Gate i of the daggered list pairs with gate size - 1 - i of the plain list. Qubits and
        // parameters must match, and the dagger flag must differ.
        const QGate& a = plain[plain.size() - 1 - i];
        const QGate& b = reversed[i];
        EXPECT_EQ(circuit_test::gate_lists(a), circuit_test::gate_lists(b));
        EXPECT_EQ(a.params, b.params);
        EXPECT_NE(a.is_dagger(), b.is_dagger());
    }
}

} // namespace

TEST(MultiControlledX, ExactWithPublishedTwoQubitCounts)
{
    // Two-qubit gate counts for 0 through 6 controls. The entry for two controls equals the six
    // CNOT gates of the Toffoli circuit below.
    const size_t two_qubit[] = {0, 1, 6, 14, 43, 83, 139};
    for (size_t n = 0; n <= 6; ++n) {
        const auto controls = scrambled_controls(n);
        // The target is qubit n, above every control, so the register has n + 1 qubits.
        const auto gates = decompose_mcx(X(n), controls, n);
        EXPECT_LT(max_abs_diff(gates_unitary(gates, n + 1), controlled(controls, {n}, kX, n + 1)), kExact) << n;
        EXPECT_EQ(two_qubit_count(gates), two_qubit[n]) << n;
        for (const auto& g : gates)
            EXPECT_LE(g.qubits_num(), 2u);
    }
    // The total gate count with two controls equals the 15-gate Toffoli circuit; with three
    // controls it is 31.
    EXPECT_EQ(decompose_mcx(X(0), {1, 2}, 0).size(), 15u);
    EXPECT_EQ(decompose_mcx(X(0), {1, 2, 3}, 0).size(), 31u);
    // With no controls, X on qubit 4 comes back as H, P, H on that qubit alone.
    const auto none = decompose_mcx(X(0), {}, 4);
    ASSERT_EQ(none.size(), 3u);
    EXPECT_EQ(none[0].gate_type(), GateType::H);
    EXPECT_EQ(none[1].gate_type(), GateType::P);
    EXPECT_EQ(none[1].targets, (std::vector<size_t>{4}));
    EXPECT_EQ(none[2].gate_type(), GateType::H);
}

TEST(MultiControlledX, ToffoliCircuitIsTheToffoli)
{
    // Controls 2 and 0, target 1: X on qubit 1 when qubits 0 and 2 are set.
    const auto gates = toffoli_gates(2, 0, 1);
    EXPECT_EQ(gates.size(), 15u);
    EXPECT_EQ(type_count(gates, GateType::CNOT), 6u);
    EXPECT_LT(max_abs_diff(gates_unitary(gates, 3), controlled({2, 0}, {1}, kX, 3)), kExact);
}

TEST(MultiControlledX, DaggeredInputReversesAndTogglesEveryGate)
{
    // X is its own inverse, so the daggered circuit must still equal controlled X even though
    // every gate is reversed and flipped.
    for (size_t n : {0, 2, 3, 4}) {
        const auto controls = scrambled_controls(n);
        const auto plain = decompose_mcx(X(n), controls, n);
        const auto daggered = decompose_mcx(X(n).dagger(), controls, n);
        expect_dagger_after(plain, daggered);
        EXPECT_LT(max_abs_diff(gates_unitary(daggered, n + 1), controlled(controls, {n}, kX, n + 1)), kExact);
    }
}

TEST(MultiControlledXWithAncillas, FlipsTargetAndRestoresAncillasInAnyState)
{
    // The check runs on the whole register: equality with (controlled X) (x) I on
    // the ancillas means every ancilla state comes back unchanged.
    for (int k = 1; k <= 5; ++k) {
        const auto uk = static_cast<size_t>(k);
        std::vector<size_t> controls, ancillas;
        // Interleave controls and ancillas over the register, target last.
        size_t next = 0;
        // Example for k = 4: controls 0, 2, 4, 5, ancillas 1 and 3, target 6, n = 7. An ancilla
        // follows control i only while i + 2 < k, which gives k - 2 ancillas for k >= 4 and none
        // below that.
        for (size_t i = 0; i < uk; ++i) {
            controls.push_back(next++);
            if (k >= 4 && i + 2 < uk)
                ancillas.push_back(next++);
        }
        const size_t target = next;
        const size_t n = target + 1;
        const auto gates = decompose_mcx_ancilla(k, controls, ancillas, target).gates();
        EXPECT_LT(max_abs_diff(gates_unitary(gates, n), controlled(controls, {target}, kX, n)), kExact) << k;
        if (k >= 4) {
            // This gives 68 gates with 26 CNOT for k = 4, and 88 with 34 for k = 5. Smaller k are
            // checked only for their unitary.
            EXPECT_EQ(gates.size(), static_cast<size_t>(20 * k - 12));
            EXPECT_EQ(type_count(gates, GateType::CNOT), static_cast<size_t>(8 * k - 6));
        }
    }
}

TEST(MultiControlledXWithAncillas, RefusesMismatchedCountsAndMissingAncillas)
{
    // Every refused case below throws runtime_error with exactly this text.
    const std::string message = "Decompose error!!!!!!!!";
    auto text = [](auto f) { return circuit_test::error_text<std::runtime_error>(f); };
    // The cases are: k = 3 with two controls; k = 0 and k = -1; then k = 4 and k = 5 each with one
    // ancilla fewer than the k - 2 used in the passing layout above.
    EXPECT_EQ(text([] { decompose_mcx_ancilla(3, {0, 1}, {}, 5); }), message);
    EXPECT_EQ(text([] { decompose_mcx_ancilla(0, {}, {}, 5); }), message);
    EXPECT_EQ(text([] { decompose_mcx_ancilla(-1, {}, {}, 5); }), message);
    EXPECT_EQ(text([] { decompose_mcx_ancilla(4, {0, 1, 2, 3}, {6}, 5); }), message);
    EXPECT_EQ(text([] { decompose_mcx_ancilla(5, {0, 1, 2, 3, 4}, {6, 7}, 5); }), message);
    // decompose_c3x given three qubits raises invalid_argument, not the runtime_error above.
    EXPECT_THROW(decompose_c3x({0, 1, 2}), std::invalid_argument);
}

TEST(MultiControlledPhase, ExactForEveryControlCount)
{
    const double lambda = 0.83;
    const Mat p = m2(1, 0, 0, std::polar(1.0, lambda));
    for (size_t n = 0; n <= 5; ++n) {
        const auto controls = scrambled_controls(n);
        // The controls are attached to the gate and also passed beside it.
        const auto gates = decompose_mc_phase(P(n, lambda).control(controls), controls, n);
        EXPECT_LT(max_abs_diff(gates_unitary(gates, n + 1), controlled(controls, {n}, p, n + 1)), kExact) << n;
        const auto daggered = decompose_mc_phase(P(n, lambda).control(controls).dagger(), controls, n);
        expect_dagger_after(gates, daggered);
        // The daggered phase must rebuild the adjoint matrix and mirror the plain list gate by
        // gate.
        EXPECT_LT(max_abs_diff(gates_unitary(daggered, n + 1), controlled(controls, {n}, p.adjoint(), n + 1)), kExact);
    }
    // One control: the controlled RZ on the target, then P(lambda / 2) on the control.
    const auto one = decompose_mc_phase(P(0, lambda).control({1}), {1}, 0);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(circuit_test::gate_lists(one[0]), "RZ t{0} c{1}");
    EXPECT_EQ(circuit_test::gate_lists(one[1]), "P t{1} c{}");
    EXPECT_DOUBLE_EQ(one[1].params[0], lambda / 2);
}

TEST(MultiControlledSU2, RotationsExactWithPublishedCnotCounts)
{
    // CNOT counts indexed by control count. Entries 0 and 1 are never read, since the loop starts
    // at two controls.
    const size_t cnots[] = {0, 0, 4, 14, 24, 40, 56};
    const double angle = 1.234;
    // Pairs a gate factory with the reference matrix of the same rotation, so one loop covers RX,
    // RY and RZ.
    struct Rot {
        QGate (*make)(size_t, double);
        Mat (*ref)(double);
    };
    const Rot rots[] = {{RX, rx}, {RY, ry}, {RZ, rz}};
    for (const auto& r : rots) {
        for (size_t n = 2; n <= 6; ++n) {
            const auto controls = scrambled_controls(n);
            // The control count is given twice, as an int and as the list's length. The
            // invalid_argument cases below show that the two must agree.
            const auto gates = decompose_mc_su2(r.make(n, angle).control(controls), static_cast<int>(n), controls, n);
            EXPECT_LT(max_abs_diff(gates_unitary(gates, n + 1), controlled(controls, {n}, r.ref(angle), n + 1)), kExact)
                << n;
            EXPECT_EQ(type_count(gates, GateType::CNOT), cnots[n]) << n;
        }
    }
    // Below two controls the gate comes back as it is.
    const QGate g = RX(0, 0.4).control({3}).dagger();
    // With one control, the gate comes back with its targets, controls and dagger flag unchanged,
    // not decomposed.
    const auto same = decompose_mc_su2(g, 1, {3}, 0);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(circuit_test::gate_lists(same[0]), "RX t{0} c{3}");
    EXPECT_TRUE(same[0].is_dagger());
}

TEST(MultiControlledSU2, GeneralSpecialUnitariesAndTheirErrors)
{
    // U4(0, b, c, d) = RZ(b) RY(c) RZ(d): anti-diagonal real when b = d, main
    // diagonal real when b = -d.
    const std::vector<QGate> accepted = {make_gate(GateType::U4, {3}, {}, {0, 0.3, 1.1, 0.3}),
                                         make_gate(GateType::U4, {3}, {}, {0, 0.3, 1.1, -0.3}),
                                         make_gate(GateType::U4, {3}, {}, {0, 0.0, 1.1, 0.0})};
    // The three accepted gates cover b = d, b = -d, and b = d = 0, which satisfies both rules.
    for (const auto& g : accepted) {
        for (size_t n : {2, 3}) {
            std::vector<size_t> controls(n);
            std::iota(controls.begin(), controls.end(), size_t{0});
            // Controls are 0 .. n-1 in order, with target 3. At n = 2, qubit 2 sits idle in the
            // 4-qubit register.
            const auto gates = decompose_mc_su2(g, static_cast<int>(n), controls, 3);
            EXPECT_LT(max_abs_diff(gates_unitary(gates, 4), controlled(controls, {3}, g.matrix(false), 4)), kExact);
        }
    }
    auto text = [](auto f) { return circuit_test::error_text<std::runtime_error>(f); };
    // Z has determinant -1, so it is refused on the determinant message.
    EXPECT_EQ(text([] {
                  decompose_mc_su2(make_gate(GateType::Z, {2}, {}, {}), 2, {0, 1}, 2);
              }),
              "Unitary must have determinant 1.");
    EXPECT_EQ(text([] {
                  // b = 0.3 and d = 0.5 match neither b = d nor b = -d, so neither diagonal is
                  // real.
                  decompose_mc_su2(make_gate(GateType::U4, {2}, {}, {0, 0.3, 1.1, 0.5}), 2, {0, 1}, 2);
              }),
              "Matrix must have one real diagonal.");
    // A stated count of 3 or 1 against two listed controls raises invalid_argument, as does -1
    // with no controls.
    EXPECT_THROW(decompose_mc_su2(RZ(2, 0.1), 3, {0, 1}, 2), std::invalid_argument);
    EXPECT_THROW(decompose_mc_su2(RZ(2, 0.1), 1, {0, 1}, 2), std::invalid_argument);
    EXPECT_THROW(decompose_mc_su2(RZ(2, 0.1), -1, {}, 2), std::invalid_argument);
}

TEST(MultiControlledU, ExactForRandomUnitariesDiagonalsAndIdentity)
{
    for (size_t n = 0; n <= 5; ++n) {
        const auto controls = scrambled_controls(n);
        const Mat u = haar_unitary(2, 40 + n);
        // Under the U4 formula above, all-zero parameters give the identity, so its decomposition
        // must be empty for every control count.
        const QGate g = make_gate(GateType::U4, {n}, {}, {0.0, 0.0, 0.0, 0.0});
        QGate oracle = QGate(u, {n});
        const auto gates = decompose_mc_u(oracle.control(controls), controls, n);
        EXPECT_LT(max_abs_diff(gates_unitary(gates, n + 1), controlled(controls, {n}, u, n + 1)), kExact) << n;
        const auto daggered = decompose_mc_u(oracle.control(controls).dagger(), controls, n);
        expect_dagger_after(gates, daggered);
        EXPECT_LT(max_abs_diff(gates_unitary(daggered, n + 1), controlled(controls, {n}, u.adjoint(), n + 1)), kExact);
        EXPECT_TRUE(decompose_mc_u(g, controls, n).empty());
    }
    // A diagonal target should need no RY. This is checked by counting RY gates under two
    // controls, alongside the exact rebuild.
    const Mat d = m2(std::polar(1.0, 0.2), 0, 0, std::polar(1.0, -1.3));
    const auto gates = decompose_mc_u(QGate(d, {2}), {0, 1}, 2);
    EXPECT_EQ(type_count(gates, GateType::RY), 0u);
    EXPECT_LT(max_abs_diff(gates_unitary(gates, 3), controlled({0, 1}, {2}, d, 3)), kExact);
}
