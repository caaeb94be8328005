// Entry checks of the multi-controlled and controlled-gate decompositions: a
// qubit listed twice, an angle that is not finite and a matrix that is not
// unitary are refused with std::invalid_argument before anything is built or
// written, by every routine that would otherwise return some other operation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/ControlledGateDecomposition.h"
#include "Transpiler/MultiControlDecomposition.h"
#include "Transpiler/SynthesisMessages.h"
#include "common/synthesis_test_util.h"
#include "synthesis/synthesis_refs.h"

using namespace Tavrin3;
using namespace synthesis_test;
using namespace synthesis_refs;

namespace {

// Quiet NaN and positive infinity; the tests also negate kInf, so NaN, +inf and -inf are all
// planted.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The gate builders refuse non-finite angles and a target among the controls,
// so the faulty gates are made by editing valid ones.
QGate with_angle(QGate g, double angle)
{
    // Only the first parameter changes, so a U3 or CU keeps its other angles. at(0) throws
    // std::out_of_range on a gate with no parameters, which run() would report as "<other
    // exception: ...>" rather than the expected message.
    g.params.at(0) = angle;
    return g;
}

QGate with_controls(QGate g, std::vector<size_t> controls)
{
    // The control list is replaced, not appended to. This lets a target sit among the controls,
    // e.g. X(1) with controls {0, 1}.
    g.controls = std::move(controls);
    return g;
}

// The matrix gate is built on `qubits` first and its controls are assigned afterwards. A case such
// as qubits {1, 2} with controls {2, 0} therefore reaches the decomposition with the overlap in
// place.
QGate oracle(const Mat& m, std::vector<size_t> qubits, std::vector<size_t> controls = {})
{
    QGate g(m, std::move(qubits));
    g.controls = std::move(controls);
    return g;
}

// The Hadamard matrix. It is scaled or has one entry edited further down to make inputs that are
// slightly non-unitary or non-finite.
const Mat kH = m2(1, 1, 1, -1) / std::sqrt(2.0);
// Determinant 1 with a real main diagonal, so the special-unitary branch's own
// checks pass both.
const Mat kStretch = m2(2, 0, 0, 0.5);
// Like kStretch it has determinant 1 and a real diagonal. The non-unitarity comes only from the
// off-diagonal 1.
const Mat kShear = m2(1, 1, 0, 1);

Mat with_entry(Mat m, cd value)
{
    // Only the lower-left entry is overwritten, so a single bad value is planted in an otherwise
    // unitary matrix.
    m(1, 0) = value;
    return m;
}

// What the call threw (or "<none>") and everything it wrote meanwhile.
struct Outcome {
    std::string thrown;
    // Holds standard output followed by standard error, so one comparison against "" covers both
    // streams.
    std::string written;
};

Outcome run(const std::function<void()>& call)
{
    Outcome out;
    // Both streams are captured before the call and read back whether it returned or threw. Output
    // written just before a throw is still counted.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        call();
        // Reached only when the call returned normally.
        out.thrown = "<none>";
    } catch (const std::invalid_argument& e) {
        out.thrown = e.what();
    } catch (const std::exception& e) {
        out.thrown = std::string("<other exception: ") + e.what() + ">";
    }
    out.written = testing::internal::GetCapturedStdout();
    out.written += testing::internal::GetCapturedStderr();
    return out;
}

// Expects the call to throw std::invalid_argument with `message` and to write
// nothing to standard output or standard error.
void expect_refused(const char* message, const std::string& name, const std::function<void()>& call)
{
    const Outcome o = run(call);
    // The exact SynthesisMessages text is compared, not just the exception type. A refusal with
    // the wrong message still fails.
    EXPECT_EQ(o.thrown, message) << name;
    EXPECT_EQ(o.written, "") << name;
}

} // namespace

// Each routine is given a repeated qubit: the target among the controls, a control listed twice,
// or an ancilla equal to a control, to the target or to another ancilla. Every case expects the
// same message.
TEST(ControlledEntryChecks, RepeatedQubitsAreRefused)
{
    const char* m = SynthesisMessages::repeated_qubits;
    const Mat x = m2(0, 1, 1, 0);
    // The last argument repeats the X gate's target. Here the clash is target 1 against the
    // controls {0, 1}.
    expect_refused(m, "mcx: target among two controls", [] { decompose_mcx(X(1), {0, 1}, 1); });
    expect_refused(m, "mcx: control twice, three controls", [] { decompose_mcx(X(3), {0, 2, 0}, 3); });
    expect_refused(m, "mcx: target among five controls", [] { decompose_mcx(X(4), {0, 1, 2, 3, 4}, 4); });
    expect_refused(m, "mcx: one control equal to the target", [] { decompose_mcx(X(2), {2}, 2); });
    // decompose_c3x takes one list of four qubits. The repeat is either between two controls or
    // between the last entry and a control.
    expect_refused(m, "c3x: control twice", [] { decompose_c3x({0, 1, 1, 3}); });
    expect_refused(m, "c3x: target equal to a control", [] { decompose_c3x({0, 1, 2, 0}); });
    // The first argument equals the number of controls in every call here; the ancilla list is the
    // third argument.
    expect_refused(m, "mcx_ancilla: one control equal to the target", [] { decompose_mcx_ancilla(1, {3}, {}, 3); });
    expect_refused(m, "mcx_ancilla: target among controls", [] { decompose_mcx_ancilla(2, {0, 2}, {}, 2); });
    // Ancilla 1 is also control 1.
    expect_refused(m, "mcx_ancilla: ancilla equal to a control", [] {
        decompose_mcx_ancilla(4, {0, 1, 2, 3}, {4, 1}, 6);
    });
    // Ancilla 6 equals the target 6.
    expect_refused(m, "mcx_ancilla: ancilla equal to the target", [] {
        decompose_mcx_ancilla(4, {0, 1, 2, 3}, {4, 6}, 6);
    });
    expect_refused(m, "mcx_ancilla: ancilla twice", [] { decompose_mcx_ancilla(5, {0, 1, 2, 3, 4}, {5, 6, 5}, 8); });
    expect_refused(m, "mc_phase: target among controls", [] { decompose_mc_phase(P(1, 0.5), {0, 1}, 1); });
    expect_refused(m, "mc_phase: control twice", [] { decompose_mc_phase(P(2, 0.5), {0, 0}, 2); });
    expect_refused(m, "mc_phase: one control equal to the target", [] { decompose_mc_phase(P(2, 0.5), {2}, 2); });
    // The second argument equals the gate's target in each mc_su2 call.
    expect_refused(m, "mc_su2: target among controls", [] { decompose_mc_su2(RZ(1, 0.3), 2, {0, 1}, 1); });
    expect_refused(m, "mc_su2: control twice", [] { decompose_mc_su2(RX(3, 0.3), 3, {0, 2, 2}, 3); });
    expect_refused(m, "mc_su2: one control equal to the target", [] { decompose_mc_su2(RY(0, 0.2), 1, {0}, 0); });
    expect_refused(m, "mc_u: target among controls", [] { decompose_mc_u(H(1), {0, 1}, 1); });
    expect_refused(m, "mc_u: control twice", [] { decompose_mc_u(H(3), {0, 2, 0}, 3); });
    // mcu_decompose takes a single list whose last entry is the target, so {0, 1, 0} puts target 0
    // among the controls. The boolean selects the adjoint.
    expect_refused(m, "mcu: target among controls", [x] { mcu_decompose({0, 1, 0}, x, false); });
    // With {2, 2}, the only control equals the target.
    expect_refused(m, "mcu: two equal qubits", [x] { mcu_decompose({2, 2}, x, true); });
    expect_refused(m, "controlled gate: X target among controls", [] {
        decompose_controlled_gate(with_controls(X(1), {0, 1}));
    });
    expect_refused(m, "controlled gate: RZ control twice", [] {
        decompose_controlled_gate(with_controls(RZ(2, 0.4), {0, 0}));
    });
    // The added control 2 is one of the CNOT's own qubits.
    expect_refused(m, "controlled gate: CNOT target among controls",
                   [] { decompose_controlled_gate(with_controls(CNOT(1, 2), {2})); });
    expect_refused(m, "controlled gate: SWAP on one qubit twice", [] {
        // The repeat is inside the target list {1, 1}; the control 0 is distinct.
        decompose_controlled_gate(make_gate(GateType::SWAP, {1, 1}, {0}, {}));
    });
    // P is decomposed by the Shannon route, so the repeat check is also exercised on that path.
    expect_refused(m, "controlled gate: P (Shannon route) target among controls", [] {
        decompose_controlled_gate(with_controls(P(1, 0.3), {0, 1}));
    });
    expect_refused(m, "controlled gate: oracle qubit among controls", [] {
        decompose_controlled_gate(oracle(haar_unitary(4, 3), {1, 2}, {2, 0}));
    });
}

// Angles are planted after construction. Both the multi-controlled routes and the Shannon route of
// decompose_controlled_gate are covered.
TEST(ControlledEntryChecks, NonFiniteAnglesAreRefused)
{
    const char* m = SynthesisMessages::angle_not_finite;
    expect_refused(m, "mc_phase: NaN, one control", [] { decompose_mc_phase(with_angle(P(1, 0), kNaN), {0}, 1); });
    expect_refused(m, "mc_phase: inf, three controls", [] {
        decompose_mc_phase(with_angle(P(3, 0), kInf), {0, 1, 2}, 3);
    });
    expect_refused(m, "mc_su2: NaN RZ", [] { decompose_mc_su2(with_angle(RZ(2, 0), kNaN), 2, {0, 1}, 2); });
    expect_refused(m, "mc_su2: inf RX", [] { decompose_mc_su2(with_angle(RX(3, 0), kInf), 3, {0, 1, 2}, 3); });
    // With only one control, the refusal cannot depend on a path taken for larger control counts.
    expect_refused(m, "mc_su2: -inf RY below two controls",
                   [] { decompose_mc_su2(with_angle(RY(1, 0), -kInf), 1, {0}, 1); });
    // Only the first of U3's three angles becomes NaN; 0.2 and 0.3 stay finite.
    expect_refused(m, "mc_u: NaN U3 angle", [] { decompose_mc_u(with_angle(U3(2, 0.1, 0.2, 0.3), kNaN), {0, 1}, 2); });
    expect_refused(m, "mc_u: inf RX", [] { decompose_mc_u(with_angle(RX(1, 0), kInf), {0}, 1); });
    expect_refused(m, "controlled gate: NaN RX", [] {
        // The controls are added first, then the angle is replaced on the controlled gate.
        decompose_controlled_gate(with_angle(RX(0, 0).control({1, 2}), kNaN));
    });
    expect_refused(m, "controlled gate: inf CU", [] {
        // CU carries four parameters; only the first becomes inf.
        decompose_controlled_gate(with_angle(make_gate(GateType::CU, {1, 2}, {0}, {0.1, 0.2, 0.3, 0.4}), kInf));
    });
    expect_refused(m, "controlled gate: NaN CP", [] {
        decompose_controlled_gate(with_angle(make_gate(GateType::CP, {1, 2}, {0}, {0.5}), kNaN));
    });
    expect_refused(m, "controlled gate: NaN P (Shannon route)", [] {
        decompose_controlled_gate(with_angle(P(0, 0).control({1, 2}), kNaN));
    });
    expect_refused(m, "controlled gate: -inf RXX (Shannon route)", [] {
        decompose_controlled_gate(with_angle(make_gate(GateType::RXX, {1, 2}, {0}, {0.5}), -kInf));
    });
}

// Non-finite entries must produce matrix_not_finite, while finite non-unitary matrices must
// produce matrix_not_unitary, so the two messages are told apart.
TEST(ControlledEntryChecks, NonUnitaryOrNonFiniteMatricesAreRefused)
{
    const char* unitary = SynthesisMessages::matrix_not_unitary;
    const char* finite = SynthesisMessages::matrix_not_finite;
    // Every column has norm 1.001. This small deviation must still fall outside the unitarity
    // tolerance.
    const Mat slightly_long = 1.001 * kH;
    const Mat nan_entry = with_entry(kH, cd(kNaN, 0));
    const Mat inf_entry = with_entry(kH, cd(0, kInf));
    const Mat big_nan = with_entry(haar_unitary(4, 8), cd(kNaN, kNaN));
    // Adding 0.1 to the diagonal of a Haar unitary breaks unitarity while keeping every entry
    // finite.
    const Mat big_shear = haar_unitary(4, 8) + Mat::Identity(4, 4) * 0.1;
    // Determinant 1 alone would pass a determinant test, so only a full unitarity check rejects
    // this.
    expect_refused(unitary, "mc_su2: stretch (det 1)", [] { decompose_mc_su2(oracle(kStretch, {2}), 2, {0, 1}, 2); });
    expect_refused(unitary, "mc_su2: shear (det 1)", [] { decompose_mc_su2(oracle(kShear, {3}), 3, {0, 1, 2}, 3); });
    // [=] copies the local matrix into the lambda, because expect_refused calls it later.
    expect_refused(finite, "mc_su2: NaN entry", [=] { decompose_mc_su2(oracle(nan_entry, {2}), 2, {0, 1}, 2); });
    expect_refused(unitary, "mc_u: twice H", [] { decompose_mc_u(oracle(2.0 * kH, {2}), {0, 1}, 2); });
    expect_refused(unitary, "mc_u: shear", [] { decompose_mc_u(oracle(kShear, {1}), {0}, 1); });
    // The matrix is checked even when the control list is empty.
    expect_refused(unitary, "mc_u: no controls, stretch", [] { decompose_mc_u(oracle(kStretch, {1}), {}, 1); });
    expect_refused(finite, "mc_u: inf entry", [=] { decompose_mc_u(oracle(inf_entry, {2}), {0, 1}, 2); });
    expect_refused(unitary, "mcu: 1.001 H", [=] { mcu_decompose({0, 1, 2}, slightly_long, false); });
    expect_refused(unitary, "mcu: shear", [] { mcu_decompose({0, 1}, kShear, true); });
    // The zero matrix has determinant 0 and cannot be unitary.
    expect_refused(unitary, "mcu: zero", [] { mcu_decompose({0, 1}, Eigen::Matrix2cd::Zero(), false); });
    // Qubits {1, 0}: control 1, target 0.
    expect_refused(finite, "mcu: NaN entry", [=] { mcu_decompose({1, 0}, nan_entry, false); });
    expect_refused(unitary, "controlled gate: one-qubit oracle, stretch", [] {
        decompose_controlled_gate(oracle(kStretch, {0}, {1, 2}));
    });
    expect_refused(unitary, "controlled gate: two-qubit oracle, not unitary", [=] {
        decompose_controlled_gate(oracle(big_shear, {1, 3}, {0}));
    });
    expect_refused(finite, "controlled gate: two-qubit oracle, NaN entry", [=] {
        decompose_controlled_gate(oracle(big_nan, {1, 3}, {0}));
    });
}

// Valid inputs close to the refused cases must still decompose correctly.
TEST(ControlledEntryChecks, UnitariesWithinRoundingAndValidInputsAreKept)
{
    // Off the unitary group by 1e-9 (far inside the tolerance): accepted, and
    // the circuit is that matrix under the controls to the same order.
    const Mat u = haar_unitary(2, 61) * (1.0 + 1e-9);
    // {2, 0, 1}: controls 2 and 0, target 1, matching the reference controlled({2, 0}, {1}, ...).
    const auto mcu = mcu_decompose({2, 0, 1}, u, false).gates();
    EXPECT_LT(max_abs_diff(gates_unitary(mcu, 3), controlled({2, 0}, {1}, u, 3)), 1e-8);
    const auto mcu_gate = decompose_mc_u(oracle(u, {1}), {2, 0}, 1);
    EXPECT_LT(max_abs_diff(gates_unitary(mcu_gate, 3), controlled({2, 0}, {1}, u, 3)), 1e-8);

    // Distinct qubits in any order, and ancillas disjoint from the rest, pass.
    EXPECT_EQ(decompose_mcx_ancilla(4, {7, 1, 5, 3}, {0, 2}, 6).gates().size(), 68u);
    // Three unsorted controls give 31 gates.
    EXPECT_EQ(decompose_mcx(X(0), {3, 1, 2}, 0).size(), 31u);
    // The gate's own control 4, passed again as the controls argument, is not treated as a repeat.
    // One gate results.
    EXPECT_EQ(decompose_mc_su2(RY(0, 0.2).control({4}), 1, {4}, 0).size(), 1u);
    // Targets are reversed as {2, 1}; the count matches the unswapped case in the other test file.
    EXPECT_EQ(decompose_controlled_gate(make_gate(GateType::SWAP, {2, 1}, {0}, {})).size(), 15u);
}

// A one-qubit gate with controls but no target: decomposing it as if its last
// control were the target would be another operation.
TEST(ControlledEntryChecks, GateWithoutTargetIsRefused)
{
    // Each gate has controls but an empty target list.
    for (const QGate& g : {make_gate(GateType::X, {}, {1, 2}, {}), make_gate(GateType::RX, {}, {0, 3}, {0.4}),
                           make_gate(GateType::U3, {}, {2, 0, 1}, {0.1, 0.2, 0.3})}) {
        try {
            decompose_controlled_gate(g);
            // Reached only if no exception was thrown.
            ADD_FAILURE() << g.name << " was decomposed";
        } catch (const std::runtime_error& e) {
            // Only std::runtime_error is caught. An std::invalid_argument, which derives from
            // logic_error, would escape and fail the test. The message embeds the gate's name.
            EXPECT_EQ(std::string(e.what()), "Gate " + g.name + " needs 1 target qubit(s), but 0 were given.");
        }
    }
}
