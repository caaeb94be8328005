#include "Transpiler/TranslationRules.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/CZDecomposer.h"
#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

namespace {

using Gates = std::vector<QGate>;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPiOver2 = kPi / 2;
constexpr double kPiOver4 = kPi / 4;
constexpr double kThreePiOver2 = 3 * kPi / 2;
constexpr double kThreePiOver4 = 3 * kPi / 4;
constexpr double kFivePiOver2 = 7.853981633974483;
// Reduced angles closer than this to a multiple of pi/2 take the short forms. A
// short form drops the residual angle: rotations below a micro-radian are treated
// as none, at the price of an error of up to half the residual in the matrix
// entries.
constexpr double kAngleTolerance = 1e-6;

// The angle reduced into [0, 2 pi).
double reduce_angle(double x)
{
    const double r = std::fmod(x, kTwoPi);
    return r < 0 ? r + kTwoPi : r;
}

bool near(double x, double v)
{
    return std::abs(x - v) < kAngleTolerance;
}

// Refuses a gate with fewer qubits or parameters than the rule reads.
void require(const QGate& gate, size_t qubits, size_t parameters)
{
    const size_t have_qubits = gate.qubits_num();
    const size_t have_parameters = gate.params.size();
    if (have_qubits < qubits || have_parameters < parameters) {
        throw std::runtime_error(
            TranspilerMessages::rule_operands(gate.gate_type(), qubits, parameters, have_qubits, have_parameters));
    }
}

// The first qubit of a one-qubit source.
size_t one_qubit(const QGate& gate, size_t parameters)
{
    require(gate, 1, parameters);
    return gate.qubits()[0];
}

// The two qubits (a, b) of a two-qubit source; for the controlled forms a is the
// control.
std::pair<size_t, size_t> two_qubits(const QGate& gate, size_t parameters)
{
    require(gate, 2, parameters);
    const std::vector<size_t> q = gate.qubits();
    return {q[0], q[1]};
}

QGate U2(size_t q, double phi, double lambda)
{
    return make_gate(GateType::U2, {q}, {}, {phi, lambda});
}

QGate U4(size_t q, double p0, double p1, double p2, double p3)
{
    return make_gate(GateType::U4, {q}, {}, {p0, p1, p2, p3});
}

QGate CP(size_t a, size_t b, double theta)
{
    return make_gate(GateType::CP, {a, b}, {}, {theta});
}

QGate MS(size_t a, size_t b)
{
    return make_gate(GateType::MS, {a, b}, {}, {});
}

// ---- one-qubit sources ----------------------------------------------------------

// Rule 1: U3 -> RZ, RX.
Gates u3_to_rz_rx(const QGate& g)
{
    const size_t q = one_qubit(g, 3);
    const double t = reduce_angle(g.params[0]), p = reduce_angle(g.params[1]), l = reduce_angle(g.params[2]);
    return {RZ(q, l - kPiOver2), RX(q, t), RZ(q, p + kPiOver2)};
}

// Rule 2: U3 -> RZ, X1.
Gates u3_to_rz_x1(const QGate& g)
{
    if (g.gate_type() != GateType::U3)
        return {};
    const size_t q = one_qubit(g, 3);
    const double t = reduce_angle(g.params[0]), p = reduce_angle(g.params[1]), l = reduce_angle(g.params[2]);
    if (near(t, 0))
        return {RZ(q, l + p)};
    if (near(t, kPiOver2))
        return {RZ(q, l - kPiOver2), X1(q), RZ(q, p + kPiOver2)};
    if (near(t, kPi))
        return {RZ(q, l), X1(q), X1(q), RZ(q, p + kPi)};
    if (near(t, kThreePiOver2))
        return {RZ(q, l + kPiOver2), X1(q), RZ(q, p - kPiOver2)};
    return {RZ(q, l), X1(q), RZ(q, t + kPi), X1(q), RZ(q, p + kPi)};
}

// Rule 3: U3 -> U4.
Gates u3_to_u4(const QGate& g)
{
    const size_t q = one_qubit(g, 3);
    return {U4(q, 0, g.params[1], g.params[0], g.params[2])};
}

// Rule 4: H -> RZ, X1.
Gates h_to_rz_x1(const QGate& g)
{
    const size_t q = one_qubit(g, 0);
    return {RZ(q, kPiOver2), X1(q), RZ(q, kPiOver2)};
}

// Rules 5 and 14: S and Z1 -> RZ.
Gates s_to_rz(const QGate& g)
{
    return {RZ(one_qubit(g, 0), kPiOver2)};
}

// Rule 6: T -> RZ.
Gates t_to_rz(const QGate& g)
{
    return {RZ(one_qubit(g, 0), kPiOver4)};
}

// Rule 7: P -> RZ.
Gates p_to_rz(const QGate& g)
{
    const size_t q = one_qubit(g, 1);
    return {RZ(q, g.params[0])};
}

// Rule 8: X -> X1.
Gates x_to_x1(const QGate& g)
{
    const size_t q = one_qubit(g, 0);
    return {X1(q), X1(q)};
}

// Rule 9: Y -> RZ, X1.
Gates y_to_rz_x1(const QGate& g)
{
    const size_t q = one_qubit(g, 0);
    return {RZ(q, -kPi), X1(q), X1(q)};
}

// Rule 10: Z -> RZ.
Gates z_to_rz(const QGate& g)
{
    return {RZ(one_qubit(g, 0), -kPi)};
}

// Rule 11: I -> U1.
Gates i_to_u1(const QGate& g)
{
    return {U1(one_qubit(g, 0), 0)};
}

// Rule 12: U3 -> RPHI, RZ.
Gates u3_to_rphi_rz(const QGate& g)
{
    const size_t q = one_qubit(g, 3);
    const double t = reduce_angle(g.params[0]), p = reduce_angle(g.params[1]), l = reduce_angle(g.params[2]);
    if (near(t, 0))
        return {RZ(q, l + p)};
    if (near(t, kPiOver2))
        return {RZ(q, l - kPiOver2), RPHI(q, kPiOver2, 0), RZ(q, p + kPiOver2)};
    if (near(t, kPi))
        return {RZ(q, l), RPHI(q, kPi, 0), RZ(q, p + kPi)};
    if (near(t, kThreePiOver2))
        return {RZ(q, l + kPiOver2), RPHI(q, kPiOver2, 0), RZ(q, p - kPiOver2)};
    return {RZ(q, l), RPHI(q, kPiOver2, 0), RZ(q, t + kPi), RPHI(q, kPiOver2, 0), RZ(q, p + kPi)};
}

// Rule 13: Y1 -> RZ, X1.
Gates y1_to_rz_x1(const QGate& g)
{
    const size_t q = one_qubit(g, 0);
    return {RZ(q, -kPiOver2), X1(q), RZ(q, kPiOver2)};
}

// Rule 15: RX -> RZ, X1.
Gates rx_to_rz_x1(const QGate& g)
{
    const size_t q = one_qubit(g, 1);
    const double d = reduce_angle(g.params[0]);
    if (near(d, 0))
        return {};
    if (near(d, kPiOver2))
        return {X1(q)};
    if (near(d, kPi))
        return {X1(q), X1(q)};
    if (near(d, kThreePiOver2))
        return {RZ(q, -kPi), X1(q), RZ(q, -kPi)};
    return {RZ(q, kPiOver2), X1(q), RZ(q, d + kPi), X1(q), RZ(q, kFivePiOver2)};
}

// Rule 16: RY -> RZ, X1.
Gates ry_to_rz_x1(const QGate& g)
{
    const size_t q = one_qubit(g, 1);
    const double d = reduce_angle(g.params[0]);
    if (near(d, 0))
        return {};
    if (near(d, kPiOver2))
        return {RZ(q, -kPiOver2), X1(q), RZ(q, kPiOver2)};
    if (near(d, kPi))
        return {RZ(q, -kPi), X1(q), X1(q)};
    if (near(d, kThreePiOver2))
        return {RZ(q, kPiOver2), X1(q), RZ(q, -kPiOver2)};
    return {RZ(q, -kPi), X1(q), RZ(q, kPi - d), X1(q)};
}

// Rule 17: RPHI -> U3, read off the gate's matrix.
Gates rphi_to_u3(const QGate& g)
{
    const size_t q = one_qubit(g, 2);
    check_target_count(g); // the bare matrix does not ask for the target
    return {U3_from_unitary(q, Eigen::Matrix2cd(g.matrix(false)))};
}

// Rules 18 and 21: RZ and P -> U1.
Gates rz_to_u1(const QGate& g)
{
    const size_t q = one_qubit(g, 1);
    return {U1(q, g.params[0])};
}

// Rule 19: Z -> U1.
Gates z_to_u1(const QGate& g)
{
    return {U1(one_qubit(g, 0), kPi)};
}

// Rule 20: T -> U1.
Gates t_to_u1(const QGate& g)
{
    return {U1(one_qubit(g, 0), kPiOver4)};
}

// Rule 22: S -> U1.
Gates s_to_u1(const QGate& g)
{
    return {U1(one_qubit(g, 0), kPiOver2)};
}

// Rule 23: U1 -> U3.
Gates u1_to_u3(const QGate& g)
{
    const size_t q = one_qubit(g, 1);
    return {U3(q, 0, 0, g.params[0])};
}

// Rule 24: U2 -> U3.
Gates u2_to_u3(const QGate& g)
{
    const size_t q = one_qubit(g, 2);
    return {U3(q, kPiOver2, g.params[0], g.params[1])};
}

// Rule 25: U4 -> U3.
Gates u4_to_u3(const QGate& g)
{
    const size_t q = one_qubit(g, 4);
    return {U3(q, g.params[2], g.params[1], g.params[3])};
}

// Rule 26: Y -> U3.
Gates y_to_u3(const QGate& g)
{
    return {U3(one_qubit(g, 0), kPi, kPiOver2, kPiOver2)};
}

// Rule 27: RY -> U3.
Gates ry_to_u3(const QGate& g)
{
    const size_t q = one_qubit(g, 1);
    return {U3(q, g.params[0], 0, 0)};
}

// Rule 28: X -> U3.
Gates x_to_u3(const QGate& g)
{
    return {U3(one_qubit(g, 0), kPi, 0, kPi)};
}

// Rule 29: RX -> U3.
Gates rx_to_u3(const QGate& g)
{
    const size_t q = one_qubit(g, 1);
    return {U3(q, g.params[0], -kPiOver2, kPiOver2)};
}

// Rule 30: H -> U2.
Gates h_to_u2(const QGate& g)
{
    return {U2(one_qubit(g, 0), 0, kPi)};
}

// Rule 31: X -> RX.
Gates x_to_rx(const QGate& g)
{
    return {RX(one_qubit(g, 0), kPi)};
}

// Rule 32: X1 -> RX.
Gates x1_to_rx(const QGate& g)
{
    return {RX(one_qubit(g, 0), kPiOver2)};
}

// Rule 33: Y -> RY.
Gates y_to_ry(const QGate& g)
{
    return {RY(one_qubit(g, 0), kPi)};
}

// Rule 34: H -> RX, RY.
Gates h_to_rx_ry(const QGate& g)
{
    const size_t q = one_qubit(g, 0);
    return {RY(q, kPiOver2), RX(q, kPi)};
}

// ---- two-qubit sources (a, b; a is the control of the controlled forms) --------

// Rule 35: CH -> CNOT, H, P.
Gates ch_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {P(b, kPiOver2), H(b), P(b, kPiOver4), CNOT(a, b), P(b, -kPiOver4), H(b), P(b, -kPiOver2)};
}

// Rule 36: CU1 -> CNOT, U1.
Gates cu1_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 1);
    const double t = g.params[0];
    return {U1(a, t / 2), CNOT(a, b), U1(b, -t / 2), CNOT(a, b), U1(b, t / 2)};
}

// The controlled U3(theta, phi, lambda) on (a, b).
Gates controlled_u3(size_t a, size_t b, double theta, double phi, double lambda)
{
    return {U1(a, (phi + lambda) / 2),
            U1(b, (lambda - phi) / 2),
            CNOT(a, b),
            U3(b, -theta / 2, 0, -(phi + lambda) / 2),
            CNOT(a, b),
            U3(b, theta / 2, phi, 0)};
}

// Rule 37: CU2 -> CNOT, U1, U3 (as CU3 with theta = pi/2).
Gates cu2_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 2);
    return controlled_u3(a, b, kPiOver2, g.params[0], g.params[1]);
}

// Rule 38: CU3 -> CNOT, U1, U3.
Gates cu3_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 3);
    return controlled_u3(a, b, g.params[0], g.params[1], g.params[2]);
}

// Rule 39: CU -> CNOT, P, U3.
Gates cu_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 4);
    const double p0 = g.params[0], p1 = g.params[1], p2 = g.params[2], p3 = g.params[3];
    const double m = (p1 + p3) / 2;
    return {P(a, p0 - m),          P(a, m),    P(b, (p3 - p1) / 2), CNOT(a, b),
            U3(b, -p2 / 2, 0, -m), CNOT(a, b), U3(b, p2 / 2, p1, 0)};
}

// Rules 40-42: CP, CT and CS -> CNOT, P.
Gates cp_to_cnot(const QGate& g)
{
    const int type = g.gate_type();
    const bool fixed = type == GateType::CT || type == GateType::CS;
    const auto [a, b] = two_qubits(g, fixed ? 0 : 1);
    const double t = type == GateType::CT ? kPiOver4 : type == GateType::CS ? kPiOver2 : g.params[0];
    return {P(a, t / 2), CNOT(a, b), P(b, -t / 2), CNOT(a, b), P(b, t / 2)};
}

// Rule 43: CY -> CNOT, P.
Gates cy_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {P(b, -kPiOver2), CNOT(a, b), P(b, kPiOver2)};
}

// Rule 44: CZ -> CNOT, H.
Gates cz_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {H(b), CNOT(a, b), H(b)};
}

// Rules 45 and 46: CRX and CX1 -> CNOT, U1, U3.
Gates crx_to_cnot(const QGate& g)
{
    const bool fixed = g.gate_type() == GateType::CX1;
    const auto [a, b] = two_qubits(g, fixed ? 0 : 1);
    const double t = fixed ? kPiOver2 : g.params[0];
    return {U1(b, kPiOver2), CNOT(a, b), U3(b, -t / 2, 0, 0), CNOT(a, b), U3(b, t / 2, -kPiOver2, 0)};
}

// Rules 47 and 48: CRY and CY1 -> CNOT, RY.
Gates cry_to_cnot(const QGate& g)
{
    const bool fixed = g.gate_type() == GateType::CY1;
    const auto [a, b] = two_qubits(g, fixed ? 0 : 1);
    const double t = fixed ? kPiOver2 : g.params[0];
    return {RY(b, t / 2), CNOT(a, b), RY(b, -t / 2), CNOT(a, b)};
}

// Rules 49 and 50: CRZ and CZ1 -> CNOT, RZ.
Gates crz_to_cnot(const QGate& g)
{
    const bool fixed = g.gate_type() == GateType::CZ1;
    const auto [a, b] = two_qubits(g, fixed ? 0 : 1);
    const double t = fixed ? kPiOver2 : g.params[0];
    return {RZ(b, t / 2), CNOT(a, b), RZ(b, -t / 2), CNOT(a, b)};
}

// Rule 51: CRPHI -> ORACLE. The controlled gate's expanded matrix has the smaller
// qubit on the low bit, so the oracle lists the two qubits in ascending order.
Gates crphi_to_oracle(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 2);
    const QGate controlled = RPHI(b, g.params[0], g.params[1]).control(a);
    return {QGate(std::vector<size_t>{std::min(a, b), std::max(a, b)}, controlled.matrix(true))};
}

// Rule 52: RXX -> CNOT, RZ, H.
Gates rxx_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 1);
    return {H(a), H(b), CNOT(a, b), RZ(b, g.params[0]), CNOT(a, b), H(b), H(a)};
}

// Rule 53: RYY -> CNOT, RX, RZ.
Gates ryy_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 1);
    return {RX(a, kPiOver2), RX(b, kPiOver2),  CNOT(a, b),      RZ(b, g.params[0]),
            CNOT(a, b),      RX(a, -kPiOver2), RX(b, -kPiOver2)};
}

// Rule 54: RZX -> CNOT, RZ, H.
Gates rzx_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 1);
    return {H(b), CNOT(a, b), RZ(b, g.params[0]), CNOT(a, b), H(b)};
}

// Rule 55: RZZ -> CNOT, RZ.
Gates rzz_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 1);
    return {CNOT(a, b), RZ(b, g.params[0]), CNOT(a, b)};
}

// Rule 56: MS -> CZ, U3.
Gates ms_to_cz(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {U3(a, kPiOver2, -kPiOver4, -kPi), U3(b, kPiOver2, -kThreePiOver4, 0), CZ(a, b),
            U3(a, kPiOver2, 0, kThreePiOver4), U3(b, kPiOver2, -kPi, -kThreePiOver4)};
}

// Rule 57: CZ -> MS, U3: rule 56 solved for CZ, its outer layers inverted.
Gates cz_to_ms_u3(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {U3(a, -kPiOver2, kPi, kPiOver4), U3(b, -kPiOver2, 0, kThreePiOver4), MS(a, b),
            U3(a, -kPiOver2, -kThreePiOver4, 0), U3(b, -kPiOver2, kThreePiOver4, kPi)};
}

// Rule 58: CZ -> MS, RPHI.
Gates cz_to_ms_rphi(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {RPHI(a, kPiOver2, kPiOver2), RPHI(b, kPiOver2, kPiOver2), MS(a, b),
            RPHI(a, -kPiOver2, 0),       RPHI(b, -kPiOver2, 0),       RPHI(a, -kPiOver2, kPiOver2),
            RPHI(b, -kPiOver2, kPiOver2)};
}

// Rule 59: ISWAP -> CNOT, S, H.
Gates iswap_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {S(a), S(b), H(a), CNOT(a, b), CNOT(b, a), H(b)};
}

// Rule 60: SQISWAP -> CZ, RZ, X1 with two CZ, the fewest for its interaction
// exp(i pi/8 (XX + YY)). Between the CZ gates each qubit turns by pi/4 about an
// axis in the XY plane (X1 RZ(pi/4) X1); the outer layers are Clifford.
Gates sqiswap_to_cz(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {X1(a), RZ(a, kPiOver2), RZ(b, -kPiOver2), X1(b), RZ(b, -kPiOver2), CZ(a, b),         X1(a), RZ(a, kPiOver4),
            X1(a), X1(b),           RZ(b, kPiOver4),  X1(b), CZ(a, b),         RZ(a, -kPiOver2), X1(a), RZ(b, kPiOver2),
            X1(b), RZ(b, kPiOver2)};
}

// Rule 61: SWAP -> CNOT.
Gates swap_to_cnot(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {CNOT(a, b), CNOT(b, a), CNOT(a, b)};
}

// Rule 62: CNOT -> CZ, RZ, X1.
Gates cnot_to_cz(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {RZ(b, kPiOver2), X1(b), RZ(b, kPiOver2), CZ(a, b), RZ(b, kPiOver2), X1(b), RZ(b, kPiOver2)};
}

// Rule 63: CNOT -> CP, U3.
Gates cnot_to_cp(const QGate& g)
{
    const auto [a, b] = two_qubits(g, 0);
    return {U3(b, kPiOver2, 0, kPi), CP(a, b, kPi), U3(b, kPiOver2, 0, kPi)};
}

} // namespace

size_t GateTypeSetHash::operator()(const GateTypeSet& set) const noexcept
{
    size_t h = 0;
    for (int code : set)
        h ^= static_cast<size_t>(code);
    return h;
}

void TranslationRules::add_rule(int source, GateTypeSet targets, RuleFunction rule)
{
    rules[GateTypeSet{source}].push_back(TranslationRule{std::move(targets), std::move(rule), ++rule_count});
}

const std::vector<TranslationRule>* TranslationRules::find(int source) const
{
    const auto it = rules.find(GateTypeSet{source});
    return it == rules.end() ? nullptr : &it->second;
}

std::vector<QGate> translate_oracle_to_cx_u4(const QGate& gate)
{
    const std::vector<size_t> qubits = gate.qubits();
    if (qubits.size() > 2) {
        throw std::runtime_error(TranspilerMessages::oracle_two_qubits);
    }
    check_target_count(gate); // the bare matrix does not ask for the targets
    return shared_cz_decomposer().decompose(gate.matrix(false), qubits).gates();
}

TranslationRules make_translation_rules()
{
    using G = GateType;
    TranslationRules t;
    t.add_rule(G::U3, {G::RZ, G::RX}, u3_to_rz_rx);                   // 1
    t.add_rule(G::U3, {G::RZ, G::X1}, u3_to_rz_x1);                   // 2
    t.add_rule(G::U3, {G::U4}, u3_to_u4);                             // 3
    t.add_rule(G::H, {G::RZ, G::X1}, h_to_rz_x1);                     // 4
    t.add_rule(G::S, {G::RZ}, s_to_rz);                               // 5
    t.add_rule(G::T, {G::RZ}, t_to_rz);                               // 6
    t.add_rule(G::P, {G::RZ}, p_to_rz);                               // 7
    t.add_rule(G::X, {G::X1}, x_to_x1);                               // 8
    t.add_rule(G::Y, {G::RZ, G::X1}, y_to_rz_x1);                     // 9
    t.add_rule(G::Z, {G::RZ}, z_to_rz);                               // 10
    t.add_rule(G::I, {G::U1}, i_to_u1);                               // 11
    t.add_rule(G::U3, {G::RPHI, G::RZ}, u3_to_rphi_rz);               // 12
    t.add_rule(G::Y1, {G::RZ, G::X1}, y1_to_rz_x1);                   // 13
    t.add_rule(G::Z1, {G::RZ}, s_to_rz);                              // 14
    t.add_rule(G::RX, {G::RZ, G::X1}, rx_to_rz_x1);                   // 15
    t.add_rule(G::RY, {G::RZ, G::X1}, ry_to_rz_x1);                   // 16
    t.add_rule(G::RPHI, {G::U3}, rphi_to_u3);                         // 17
    t.add_rule(G::RZ, {G::U1}, rz_to_u1);                             // 18
    t.add_rule(G::Z, {G::U1}, z_to_u1);                               // 19
    t.add_rule(G::T, {G::U1}, t_to_u1);                               // 20
    t.add_rule(G::P, {G::U1}, rz_to_u1);                              // 21
    t.add_rule(G::S, {G::U1}, s_to_u1);                               // 22
    t.add_rule(G::U1, {G::U3}, u1_to_u3);                             // 23
    t.add_rule(G::U2, {G::U3}, u2_to_u3);                             // 24
    t.add_rule(G::U4, {G::U3}, u4_to_u3);                             // 25
    t.add_rule(G::Y, {G::U3}, y_to_u3);                               // 26
    t.add_rule(G::RY, {G::U3}, ry_to_u3);                             // 27
    t.add_rule(G::X, {G::U3}, x_to_u3);                               // 28
    t.add_rule(G::RX, {G::U3}, rx_to_u3);                             // 29
    t.add_rule(G::H, {G::U2}, h_to_u2);                               // 30
    t.add_rule(G::X, {G::RX}, x_to_rx);                               // 31
    t.add_rule(G::X1, {G::RX}, x1_to_rx);                             // 32
    t.add_rule(G::Y, {G::RY}, y_to_ry);                               // 33
    t.add_rule(G::H, {G::RX, G::RY}, h_to_rx_ry);                     // 34
    t.add_rule(G::CH, {G::CNOT, G::H, G::P}, ch_to_cnot);             // 35
    t.add_rule(G::CU1, {G::CNOT, G::U1}, cu1_to_cnot);                // 36
    t.add_rule(G::CU2, {G::CNOT, G::U1, G::U3}, cu2_to_cnot);         // 37
    t.add_rule(G::CU3, {G::CNOT, G::U1, G::U3}, cu3_to_cnot);         // 38
    t.add_rule(G::CU, {G::CNOT, G::P, G::U3}, cu_to_cnot);            // 39
    t.add_rule(G::CP, {G::CNOT, G::P}, cp_to_cnot);                   // 40
    t.add_rule(G::CT, {G::CNOT, G::P}, cp_to_cnot);                   // 41
    t.add_rule(G::CS, {G::CNOT, G::P}, cp_to_cnot);                   // 42
    t.add_rule(G::CY, {G::CNOT, G::P}, cy_to_cnot);                   // 43
    t.add_rule(G::CZ, {G::CNOT, G::H}, cz_to_cnot);                   // 44
    t.add_rule(G::CRX, {G::CNOT, G::U1, G::U3}, crx_to_cnot);         // 45
    t.add_rule(G::CX1, {G::CNOT, G::U1, G::U3}, crx_to_cnot);         // 46
    t.add_rule(G::CRY, {G::CNOT, G::RY}, cry_to_cnot);                // 47
    t.add_rule(G::CY1, {G::CNOT, G::RY}, cry_to_cnot);                // 48
    t.add_rule(G::CRZ, {G::CNOT, G::RZ}, crz_to_cnot);                // 49
    t.add_rule(G::CZ1, {G::CNOT, G::RZ}, crz_to_cnot);                // 50
    t.add_rule(G::CRPHI, {G::ORACLE}, crphi_to_oracle);               // 51
    t.add_rule(G::RXX, {G::CNOT, G::RZ, G::H}, rxx_to_cnot);          // 52
    t.add_rule(G::RYY, {G::CNOT, G::RX, G::RZ}, ryy_to_cnot);         // 53
    t.add_rule(G::RZX, {G::CNOT, G::RZ, G::H}, rzx_to_cnot);          // 54
    t.add_rule(G::RZZ, {G::CNOT, G::RZ}, rzz_to_cnot);                // 55
    t.add_rule(G::MS, {G::CZ, G::U3}, ms_to_cz);                      // 56
    t.add_rule(G::CZ, {G::MS, G::U3}, cz_to_ms_u3);                   // 57
    t.add_rule(G::CZ, {G::MS, G::RPHI}, cz_to_ms_rphi);               // 58
    t.add_rule(G::ISWAP, {G::CNOT, G::S, G::H}, iswap_to_cnot);       // 59
    t.add_rule(G::SQISWAP, {G::CZ, G::RZ, G::X1}, sqiswap_to_cz);     // 60
    t.add_rule(G::SWAP, {G::CNOT}, swap_to_cnot);                     // 61
    t.add_rule(G::CNOT, {G::CZ, G::RZ, G::X1}, cnot_to_cz);           // 62
    t.add_rule(G::CNOT, {G::CP, G::U3}, cnot_to_cp);                  // 63
    t.add_rule(G::ORACLE, {G::CZ, G::U4}, translate_oracle_to_cx_u4); // 64
    return t;
}

} // namespace Tavrin3
