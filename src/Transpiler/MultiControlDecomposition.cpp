/*
 * Rewrites multi-controlled gates into sequences of one-qubit gates, CNOTs and singly controlled
 * RZ gates. decompose_mcx uses the fixed Toffoli sequence for two controls and decompose_c3x for
 * three, and otherwise wraps a multi-controlled phase of pi in H gates on the target.
 * decompose_mc_phase peels off one control per level, turning each level into a multi-controlled
 * RZ that decompose_mc_su2 expands. decompose_mc_su2 splits the controls into two halves, builds
 * each half's multi-controlled X with decompose_mcx_ancilla while borrowing controls of the other
 * half as ancillas, and interleaves them with a one-qubit factor. decompose_mc_u reduces a
 * one-qubit unitary to Euler rotations plus a phase and sends each through those routines, and
 * decompose_mcx, decompose_mc_phase and decompose_mc_u pass their result through dagger_after.
 */
#include "Transpiler/MultiControlDecomposition.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>

#include <Eigen/Core>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/SynthesisChecks.h"
#include "Transpiler/SynthesisMessages.h"

namespace Tavrin3 {

namespace {

using cplx = std::complex<double>;

constexpr double pi = 3.141592653589793;
constexpr double determinant_tol = 1e-10; // general SU(2) branch: |det - 1|
constexpr double real_part_tol = 1e-10;   // an imaginary part this small counts as zero
constexpr double angle_drop_tol = 1e-8;   // smaller Euler angles of decompose_mc_u emit no gates

QGate t_dagger(size_t q)
{
    return T(q).dagger();
}

void append(std::vector<QGate>& out, const std::vector<QGate>& gates)
{
    out.insert(out.end(), gates.begin(), gates.end());
}

void append(QCircuit& circuit, const std::vector<QGate>& gates)
{
    for (const auto& g : gates)
        circuit << g;
}

// One pass of the borrowed-ancilla ladder of decompose_mcx_ancilla (k >= 4).
void append_ancilla_pass(QCircuit& circuit, size_t k, const std::vector<size_t>& c, const std::vector<size_t>& a,
                         size_t t)
{
    // Reads controls c[0] .. c[k-1] and the k-2 ancillas a[0] .. a[k-3]; for k = 4 it is a Toffoli
    // on c[3], a[1] and t, a chain on a[1] and then a[0] down to c[0] and c[1], and one step back
    // up through a[1].
    append(circuit, toffoli_gates(c[k - 1], a[k - 3], t));
    for (size_t j = 1; j <= k - 3; ++j) {
        const size_t x = a[k - 2 - j];
        circuit << H(x) << T(x) << CNOT(c[k - 1 - j], x) << t_dagger(x) << CNOT(a[k - 3 - j], x);
    }
    const size_t x = a[0];
    circuit << H(x) << T(x) << CNOT(c[0], x) << t_dagger(x) << CNOT(c[1], x) << T(x) << CNOT(c[0], x) << t_dagger(x)
            << H(x);
    // Runs k-3 times, m from 0 to k-4, retracing the ladder on a[1] .. a[k-3] in rising order.
    for (size_t m = 0; m + 4 <= k; ++m) {
        const size_t y = a[m + 1];
        circuit << CNOT(a[m], y) << T(y) << CNOT(c[m + 2], y) << t_dagger(y) << H(y);
    }
}

std::vector<size_t> slice(const std::vector<size_t>& v, size_t first, size_t last) // [first, last)
{
    // Empty when last does not exceed first; otherwise last must not exceed v.size().
    if (last <= first)
        return {};
    return std::vector<size_t>(v.begin() + static_cast<std::ptrdiff_t>(first),
                               v.begin() + static_cast<std::ptrdiff_t>(last));
}

// The one-qubit gate A of the general SU(2) branch and whether the H frame is used.
QGate general_su2_factor(const QGate& gate, size_t target, bool& h_frame)
{
    // The bare matrix does not ask for the targets: a gate listing them must list
    // as many as its type takes (the target placed is the one given here).
    if (!gate.targets.empty())
        check_target_count(gate);
    // Only a 2x2 unitary with determinant 1 within determinant_tol passes; a matrix such as
    // diag(1, i), whose determinant is i, is rejected.
    const Eigen::MatrixXcd u = gate.matrix(false);
    if (u.rows() != 2 || u.cols() != 2) {
        throw std::invalid_argument("decompose_mc_su2: the gate " + gate.name + " is not a one-qubit gate");
    }
    synthesis_checks::require_unitary(u);
    const cplx u00 = u(0, 0), u01 = u(0, 1), u10 = u(1, 0), u11 = u(1, 1);
    if (std::abs(u00 * u11 - u01 * u10 - 1.0) > determinant_tol) {
        throw std::runtime_error(SynthesisMessages::su2_determinant);
    }

    // Both flags look only at imaginary parts: the gate passes if its main diagonal or its
    // anti-diagonal is real, and when both are, the anti-diagonal branch is taken.
    const bool main_real = std::abs(u00.imag()) < real_part_tol && std::abs(u11.imag()) < real_part_tol;
    const bool anti_real = std::abs(u01.imag()) < real_part_tol && std::abs(u10.imag()) < real_part_tol;
    if (!main_real && !anti_real)
        throw std::runtime_error(SynthesisMessages::su2_real_diagonal);

    cplx x, z;
    if (anti_real) {
        x = u01;
        z = u11;
        h_frame = false;
    } else {
        x = -u01.real();
        z = u11 - cplx(0.0, u01.imag());
        h_frame = true;
    }

    Eigen::Matrix2cd s;
    // With z near -1 the value l below is zero, so the fixed diag(1, i) is used instead of
    // dividing by it.
    if (std::abs(1.0 + z) < real_part_tol) {
        s << 1.0, 0.0, 0.0, cplx(0.0, 1.0);
    } else {
        // S = [[alpha, -conj(beta)], [beta, conj(alpha)]] has the SU(2) form; for the identity, x
        // = 0 and z = 1 give r = 1, l = 4, alpha = 1 and beta = 0, so S is the identity.
        const double r = std::sqrt((1.0 + z.real()) / 2);
        const double l = 2 * std::sqrt((1.0 + z.real()) * (1.0 + r));
        const cplx alpha = cplx(std::sqrt((1.0 + r) / 2), z.imag() / l);
        const cplx beta = x / l;
        s << alpha, -std::conj(beta), beta, std::conj(alpha);
    }
    return U4_from_unitary(target, s);
}

} // namespace

std::vector<QGate> dagger_after(const QGate& input, std::vector<QGate> gates)
{
    // Reversing the order and daggering each gate inverts the sequence; a gate that is not
    // daggered gets its sequence back unchanged.
    if (!input.is_dagger())
        return gates;
    std::reverse(gates.begin(), gates.end());
    for (auto& g : gates)
        g.apply_dagger();
    return gates;
}

std::vector<QGate> toffoli_gates(size_t a, size_t b, size_t c)
{
    // a and b are the controls and c the target: 15 gates, with H on c at both ends of its part.
    return {H(c), CNOT(b, c), t_dagger(c), CNOT(a, c), T(c), CNOT(b, c),  t_dagger(c), CNOT(a, c),
            T(b), T(c),       H(c),        CNOT(a, b), T(a), t_dagger(b), CNOT(a, b)};
}

QCircuit decompose_c3x(const std::vector<size_t>& qubits)
{
    // Only the first four entries are read, as three controls then the target, and they must be
    // distinct.
    if (qubits.size() < 4) {
        throw std::invalid_argument("decompose_c3x: needs three controls and a target, got " +
                                    std::to_string(qubits.size()) + " qubits");
    }
    const size_t a = qubits[0], b = qubits[1], c = qubits[2], t = qubits[3];
    synthesis_checks::require_distinct({a, b, c, t});
    // Every U1 angle is plus or minus pi/8; the CNOT ladder runs first among the controls and then
    // from the controls into t, all inside the H pair on t.
    const double p = pi / 8;
    QCircuit circuit;
    circuit << H(t) << U1(a, p) << U1(b, p) << U1(c, p) << U1(t, p);
    circuit << CNOT(a, b) << U1(b, -p) << CNOT(a, b);
    circuit << CNOT(b, c) << U1(c, -p) << CNOT(a, c) << U1(c, p) << CNOT(b, c) << U1(c, -p) << CNOT(a, c);
    circuit << CNOT(c, t) << U1(t, -p) << CNOT(b, t) << U1(t, p) << CNOT(c, t) << U1(t, -p) << CNOT(a, t);
    circuit << U1(t, p) << CNOT(c, t) << U1(t, -p) << CNOT(b, t) << U1(t, p) << CNOT(c, t) << U1(t, -p);
    circuit << CNOT(a, t) << H(t);
    return circuit;
}

std::vector<QGate> decompose_mcx(const QGate& gate, const std::vector<size_t>& controls, size_t target)
{
    synthesis_checks::require_distinct(controls, {target});
    std::vector<QGate> out;
    // Two and three controls use the fixed sequences; every other count, zero and one included,
    // becomes H, a multi-controlled phase of pi and H on the target.
    if (controls.size() == 2) {
        out = toffoli_gates(controls[0], controls[1], target);
    } else if (controls.size() == 3) {
        std::vector<size_t> qubits = controls;
        qubits.push_back(target);
        out = decompose_c3x(qubits).gates();
    } else {
        out.push_back(H(target));
        // The P gate's own qubit is never read: decompose_mc_phase takes only its angle and dagger
        // state and places gates by the controls and target passed with it.
        append(out, decompose_mc_phase(P(0, pi).control(controls), controls, target));
        out.push_back(H(target));
    }
    return dagger_after(gate, std::move(out));
}

QCircuit decompose_mcx_ancilla(int count, const std::vector<size_t>& controls, const std::vector<size_t>& ancillas,
                               size_t target)
{
    // count must be at least 1 and equal the number of controls; four or more controls also need
    // count - 2 ancillas, and controls, ancillas and target must all differ even when the ancillas
    // go unused.
    if (count < 1 || static_cast<size_t>(count) != controls.size()) {
        throw std::runtime_error(SynthesisMessages::decompose_error);
    }
    const auto k = static_cast<size_t>(count);
    if (k >= 4 && ancillas.size() < k - 2)
        throw std::runtime_error(SynthesisMessages::decompose_error);
    std::vector<size_t> qubits = controls;
    qubits.insert(qubits.end(), ancillas.begin(), ancillas.end());
    synthesis_checks::require_distinct(std::move(qubits), {target});

    QCircuit circuit;
    if (k == 1) {
        circuit << CNOT(controls[0], target);
    } else if (k == 2) {
        append(circuit, toffoli_gates(controls[0], controls[1], target));
    } else if (k == 3) {
        circuit << decompose_c3x({controls[0], controls[1], controls[2], target});
    } else {
        // The ancilla ladder is applied twice in a row.
        append_ancilla_pass(circuit, k, controls, ancillas, target);
        append_ancilla_pass(circuit, k, controls, ancillas, target);
    }
    return circuit;
}

std::vector<QGate> decompose_mc_phase(const QGate& gate, const std::vector<size_t>& controls, size_t target)
{
    // lambda is read before the checks, so a gate without parameters throws from at() first.
    const double lambda = gate.params.at(0);
    synthesis_checks::require_distinct(controls, {target});
    synthesis_checks::require_finite_angles(gate.params);
    const size_t n = controls.size();
    std::vector<size_t> rest = controls;
    size_t s = target;
    std::vector<QGate> out;
    // Each level moves the target up the control list and halves the angle. With controls c0, c1
    // and angle L: RZ(L) on the target controlled by c0 and c1 through decompose_mc_su2, then
    // RZ(L/2) on c1 controlled by c0, then P(L/4) on c0.
    for (size_t i = 0; i < n; ++i) {
        const double d = lambda / std::pow(2.0, static_cast<double>(i));
        if (i + 1 < n) {
            // rest still holds at least two controls here, so decompose_mc_su2 never takes its
            // pass-through branch.
            append(out, decompose_mc_su2(RZ(s, d).control(rest), static_cast<int>(rest.size()), rest, s));
            s = rest.back();
            rest.pop_back();
        } else {
            out.push_back(RZ(s, d).control(rest[0]));
            s = rest[0];
        }
    }
    // With no controls the loop is skipped and this is P(lambda) on the target itself.
    out.push_back(P(s, lambda / std::pow(2.0, static_cast<double>(n))));
    return dagger_after(gate, std::move(out));
}

std::vector<QGate> decompose_mc_su2(const QGate& gate, int count, const std::vector<size_t>& controls, size_t target)
{
    // A negative count or one differing from the controls throws; count 0 or 1 returns the gate
    // unchanged, but only after the distinctness and angle checks.
    if (count < 0 || static_cast<size_t>(count) != controls.size()) {
        throw std::invalid_argument("decompose_mc_su2: control count " + std::to_string(count) + " differs from the " +
                                    std::to_string(controls.size()) + " controls given");
    }
    synthesis_checks::require_distinct(controls, {target});
    synthesis_checks::require_finite_angles(gate.params);
    if (count < 2)
        return {gate};

    bool h_frame = false;
    QGate a;
    // RY and RZ take a quarter of the negated angle as the factor directly; RX uses the RZ factor
    // inside H, and any other type goes through general_su2_factor.
    switch (gate.gate_type()) {
    case GateType::RY:
        a = RY(target, -gate.params.at(0) / 4);
        break;
    case GateType::RZ:
        a = RZ(target, -gate.params.at(0) / 4);
        break;
    case GateType::RX:
        a = RZ(target, -gate.params.at(0) / 4);
        h_frame = true;
        break;
    default:
        a = general_su2_factor(gate, target, h_frame);
        break;
    }

    const auto n = static_cast<size_t>(count);
    // Example: 5 controls give k1 = 3 and k2 = 2, so c0..c2 drive the first X with c3 as a spare
    // ancilla and c3, c4 the second with none; 8 controls give c0..c3 borrowing c4, c5 and c4..c7
    // borrowing c2, c3, the count - 2 ancillas each half of four needs.
    const size_t k1 = (n + 1) / 2;
    const size_t k2 = n / 2;
    const std::vector<size_t> first = slice(controls, 0, k1);
    const std::vector<size_t> first_ancillas = k1 > 2 ? slice(controls, k1, 2 * k1 - 2) : std::vector<size_t>{};
    const std::vector<size_t> second = slice(controls, k1, n);
    const std::vector<size_t> second_ancillas = k2 > 2 ? slice(controls, k1 - k2 + 2, k1) : std::vector<size_t>{};
    // Both halves act on the same target; their ancillas are controls of the other half.
    const QCircuit x1 = decompose_mcx_ancilla(static_cast<int>(k1), first, first_ancillas, target);
    const QCircuit x2 = decompose_mcx_ancilla(static_cast<int>(k2), second, second_ancillas, target);

    QCircuit circuit;
    if (h_frame)
        circuit << H(target);
    circuit << x1 << a << x2.dagger() << a.dagger() << x1 << a << x2 << a.dagger();
    if (h_frame)
        circuit << H(target);
    return circuit.gates(false);
}

std::vector<QGate> decompose_mc_u(const QGate& gate, const std::vector<size_t>& controls, size_t target)
{
    synthesis_checks::require_distinct(controls, {target});
    synthesis_checks::require_finite_angles(gate.params);
    // The matrix must be 2x2 and unitary, otherwise the call throws.
    const Eigen::MatrixXcd u = gate.matrix_expanded();
    if (u.rows() != 2 || u.cols() != 2) {
        throw std::invalid_argument("decompose_mc_u: the gate " + gate.name + " is not a one-qubit gate");
    }
    synthesis_checks::require_unitary(u);
    // U = e^(i g) RZ(phi) RY(theta) RZ(lambda): the angles of its U4 form.
    const std::vector<double> angles = U4_from_unitary(target, Eigen::Matrix2cd(u)).params;
    const double g = angles[0], phi = angles[1], theta = angles[2], lambda = angles[3];
    const int n = static_cast<int>(controls.size());

    std::vector<QGate> out;
    // Every rotation uses all controls and the same target.
    auto rotation = [&](const QGate& g) { append(out, decompose_mc_su2(g.control(controls), n, controls, target)); };
    // Rotations are emitted in circuit order lambda, theta, phi, the reverse of the product
    // written above; an angle no larger than angle_drop_tol in size emits no gates.
    if (std::abs(lambda) > angle_drop_tol)
        rotation(RZ(target, lambda));
    if (std::abs(theta) > angle_drop_tol)
        rotation(RY(target, theta));
    if (std::abs(phi) > angle_drop_tol)
        rotation(RZ(target, phi));
    // The phase comes from a controlled P(2g) and a controlled RZ(-2g): with RZ(t) =
    // diag(e^(-it/2), e^(it/2)) and P(t) = diag(1, e^(it)) their product is e^(ig) times the
    // identity. These gates are placed before the rotations.
    if (std::abs(g) > angle_drop_tol) {
        std::vector<QGate> phase = decompose_mc_phase(P(target, 2 * g).control(controls), controls, target);
        append(phase, decompose_mc_su2(RZ(target, -2 * g).control(controls), n, controls, target));
        phase.insert(phase.end(), out.begin(), out.end());
        out = std::move(phase);
    }
    return dagger_after(gate, std::move(out));
}

} // namespace Tavrin3
