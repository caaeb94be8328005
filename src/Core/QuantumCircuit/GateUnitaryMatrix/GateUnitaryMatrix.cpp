/*
 * Builds the unitary matrices of gate types. Fixed matrices are made once into a static table,
 * parametrised ones come from angle formulas, and two-qubit matrices can be reordered by
 * exchanging their qubits. get_unitary_matrix finds the type's descriptor and refuses a type
 * without a matrix or with too few parameters. It then uses the one-angle generator map for
 * one-angle types and the row's matrix function for the rest. get_unitary_matrix_order does the
 * same for a QGate, also checks its target count, and exchanges the two qubits of a two-target
 * matrix when the targets' order disagrees with the row's target order.
 */
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_map>

#include "Core/Common/Complex.h"
#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

namespace {

constexpr double kPiOver2 = 1.5707963267948966;
constexpr double kPiOver4 = 0.7853981633974483;

// e^{ix} as cos x + i sin x of the one angle x.
inline cplx phase(double x)
{
    // For example, phase(kPiOver2) is (cos pi/2, sin pi/2), which is i up to rounding.
    return cplx(std::cos(x), std::sin(x));
}

std::string type_label(GateType type)
{
    const auto& names = gate_type_to_name_table();
    auto it = names.find(type);
    // A code without a name prints as its number, so CY (code 40) gives "40".
    return it != names.end() ? it->second : std::to_string(static_cast<int>(type));
}

[[noreturn]] void missing_parameters(GateType type, size_t needed, size_t given)
{
    throw std::runtime_error(circuit_messages::missing_parameters(type_label(type), needed, given));
}

// The parameters the type's matrix reads (row.parameters) must be present.
inline void check_parameter_count(GateType type, const GateDescriptor& row, const std::vector<double>& parameters)
{
    const size_t needed = static_cast<size_t>(row.parameters);
    // Only too few parameters are refused; extra values are accepted and ignored.
    if (parameters.size() < needed) {
        missing_parameters(type, needed, parameters.size());
    }
}

// Type code -> the generator of that type's matrix from one angle.
using OneArgFunctions = std::unordered_map<int, std::function<Eigen::MatrixXcd(double)>>;

// The ten one-angle types, with their generators from the gate table. With more
// buckets than the largest code every type has a bucket of its own, so a lookup
// compares one entry.
OneArgFunctions build_one_arg_functions()
{
    using G = GateTypeCodes::GateType;
    // The largest of these codes is RZX, 34, so the table asks for 35 buckets.
    constexpr GateType codes[] = {G::P, G::RX, G::RY, G::RZ, G::U1, G::RXX, G::RYY, G::RZZ, G::RZX, G::CP};
    OneArgFunctions table(static_cast<size_t>(*std::max_element(std::begin(codes), std::end(codes))) + 1);
    for (GateType code : codes) {
        // Each of these rows is built by one_angle_row, so angle_matrix holds that row's
        // generator.
        table.emplace(code, gate_descriptor(code).angle_matrix);
    }
    return table;
}

GateMatrixTable build_fixed_gate_matrices()
{
    const double r = kInvSqrt2;
    const cplx one(1, 0), zero(0, 0), i(0, 1);
    const cplx ri(0, r), mri(0, -r);

    GateMatrixTable m;
    // The comma initialiser fills row by row, so P0 is [[1,0],[0,0]].
    m.P0 << one, zero, zero, zero;
    m.P1 << zero, zero, zero, one;
    m.P00 = Eigen::Matrix4cd::Zero();
    m.P00(0, 0) = m.P00(1, 1) = m.P00(2, 2) = one;
    m.P11 = Eigen::Matrix4cd::Zero();
    m.P11(3, 3) = one;
    m.I << one, zero, zero, one;
    m.X << zero, one, one, zero;
    m.Y << zero, -i, i, zero;
    m.Z << one, zero, zero, -one;
    m.X1 << cplx(r, 0), mri, mri, cplx(r, 0);
    m.Y1 << cplx(r, 0), cplx(-r, 0), cplx(r, 0), cplx(r, 0);
    m.Z1 << cplx(r, -r), zero, zero, cplx(r, r);
    m.H << one, one, one, -one;
    m.H *= cplx(r, 0);
    m.T << one, zero, zero, cplx(std::cos(kPiOver4), std::sin(kPiOver4));
    m.S << one, zero, zero, i;
    m.CZ = Eigen::Matrix4cd::Identity();
    m.CZ(3, 3) = -one;
    m.CNOT = Eigen::Matrix4cd::Zero();
    // Exchanging indices 2 and 3 flips the low bit when the high bit is set: the control is the
    // high bit of the index, which matches CNOT's first_high target order.
    m.CNOT(0, 0) = m.CNOT(1, 1) = m.CNOT(2, 3) = m.CNOT(3, 2) = one;
    m.MS = Eigen::Matrix4cd::Zero();
    m.MS(0, 0) = m.MS(1, 1) = m.MS(2, 2) = m.MS(3, 3) = cplx(r, 0);
    m.MS(0, 3) = m.MS(1, 2) = m.MS(2, 1) = m.MS(3, 0) = mri;
    m.SWAP = Eigen::Matrix4cd::Zero();
    m.SWAP(0, 0) = m.SWAP(1, 2) = m.SWAP(2, 1) = m.SWAP(3, 3) = one;
    m.ISWAP = Eigen::Matrix4cd::Zero();
    m.ISWAP(0, 0) = m.ISWAP(3, 3) = one;
    m.ISWAP(1, 2) = m.ISWAP(2, 1) = i;
    m.SQISWAP = Eigen::Matrix4cd::Zero();
    m.SQISWAP(0, 0) = m.SQISWAP(3, 3) = one;
    m.SQISWAP(1, 1) = m.SQISWAP(2, 2) = cplx(r, 0);
    m.SQISWAP(1, 2) = m.SQISWAP(2, 1) = ri;
    m.TOFFOLI = Eigen::MatrixXcd::Identity(8, 8);
    // Indices 6 and 7 (binary 110 and 111) are exchanged: the lowest bit flips only when both
    // higher bits are set.
    m.TOFFOLI(6, 6) = m.TOFFOLI(7, 7) = zero;
    m.TOFFOLI(6, 7) = m.TOFFOLI(7, 6) = one;
    return m;
}

} // namespace

const GateMatrixTable& fixed_gate_matrices()
{
    // Built on the first call and shared by every later call.
    static const GateMatrixTable table = build_fixed_gate_matrices();
    return table;
}

const int* qubit_order_permutations()
{
    // The permutation {0,2,1,3} exchanges indices 1 and 2 (binary 01 and 10), which swaps the two
    // bits of a two-qubit index.
    static const int permutation[4] = {0, 2, 1, 3};
    return permutation;
}

Eigen::Matrix2cd p_matrix(double theta)
{
    Eigen::Matrix2cd m;
    // diag(1, e^{i theta}), so theta = pi gives diag(1, -1).
    m << cplx(1, 0), cplx(0, 0), cplx(0, 0), phase(theta);
    return m;
}

Eigen::Matrix2cd u1_matrix(double lambda)
{
    return p_matrix(lambda);
}

Eigen::Matrix2cd rx_matrix(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix2cd m;
    m << cplx(c, 0), cplx(0, -s), cplx(0, -s), cplx(c, 0);
    return m;
}

Eigen::Matrix2cd ry_matrix(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix2cd m;
    m << cplx(c, 0), cplx(-s, 0), cplx(s, 0), cplx(c, 0);
    return m;
}

Eigen::Matrix2cd rz_matrix(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix2cd m;
    // diag(e^{-i theta/2}, e^{i theta/2}); cos and sin of half the angle build both entries.
    m << cplx(c, -s), cplx(0, 0), cplx(0, 0), cplx(c, s);
    return m;
}

Eigen::Matrix2cd rphi_matrix(double theta, double phi)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    const double cp = std::cos(phi), sp = std::sin(phi);
    Eigen::Matrix2cd m;
    m << cplx(c, 0), cplx(-s * sp, -s * cp), cplx(s * sp, -s * cp), cplx(c, 0);
    return m;
}

Eigen::Matrix2cd u3_matrix(double theta, double phi, double lambda)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix2cd m;
    m << cplx(c, 0), -phase(lambda) * s, phase(phi) * s, phase(phi + lambda) * c;
    return m;
}

Eigen::Matrix2cd u2_matrix(double phi, double lambda)
{
    // U2 is U3 with theta fixed at pi/2, so both off-diagonal entries have magnitude sin(pi/4).
    return u3_matrix(kPiOver2, phi, lambda);
}

Eigen::Matrix2cd u4_matrix(double alpha, double beta, double gamma, double delta)
{
    const double c = std::cos(gamma / 2), s = std::sin(gamma / 2);
    Eigen::Matrix2cd m;
    // Each entry is a phase built from alpha and half-sums of beta and delta, times cos or sin of
    // gamma/2.
    m << phase(alpha - beta / 2 - delta / 2) * c, -phase(alpha - beta / 2 + delta / 2) * s,
        phase(alpha + beta / 2 - delta / 2) * s, phase(alpha + beta / 2 + delta / 2) * c;
    return m;
}

Eigen::Matrix4cd cp_matrix(double theta)
{
    return controlled_high(p_matrix(theta));
}

Eigen::Matrix4cd cu_matrix(double alpha, double beta, double gamma, double delta)
{
    return controlled_high(u4_matrix(alpha, beta, gamma, delta));
}

Eigen::Matrix4cd rxx_matrix(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(0, 0) = m(1, 1) = m(2, 2) = m(3, 3) = cplx(c, 0);
    m(0, 3) = m(1, 2) = m(2, 1) = m(3, 0) = cplx(0, -s);
    return m;
}

Eigen::Matrix4cd ryy_matrix(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(0, 0) = m(1, 1) = m(2, 2) = m(3, 3) = cplx(c, 0);
    m(0, 3) = m(3, 0) = cplx(0, s);
    m(1, 2) = m(2, 1) = cplx(0, -s);
    return m;
}

Eigen::Matrix4cd rzz_matrix(double theta)
{
    const cplx minus = phase(-theta / 2), plus = phase(theta / 2);
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(0, 0) = m(3, 3) = minus;
    m(1, 1) = m(2, 2) = plus;
    return m;
}

Eigen::Matrix4cd rzx_matrix(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(0, 0) = m(1, 1) = m(2, 2) = m(3, 3) = cplx(c, 0);
    m(0, 2) = m(2, 0) = cplx(0, -s);
    m(1, 3) = m(3, 1) = cplx(0, s);
    return m;
}

Eigen::MatrixXcd swap_two_qubits(const Eigen::MatrixXcd& m)
{
    // The exchange of qubits is defined only for two qubits, so a matrix of any other size is
    // refused.
    if (m.rows() != 4 || m.cols() != 4) {
        throw std::runtime_error(circuit_messages::swap_needs_4x4);
    }
    const int* p = qubit_order_permutations();
    Eigen::MatrixXcd r(4, 4);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Rows and columns are moved by the same permutation. For example, m(1,0) lands at
            // r(2,0), and indices 0 and 3 stay in place.
            r(p[i], p[j]) = m(i, j);
        }
    }
    return r;
}

void check_target_count(const QGate& gate)
{
    const GateType type = gate.type;
    const size_t have = gate.targets.size();
    if (type == GateType::ORACLE) {
        const Eigen::Index side = gate.oracle_matrix.rows();
        const bool fits =
            have < 31 && gate.oracle_matrix.cols() == side && side == static_cast<Eigen::Index>(size_t{1} << have);
        if (!fits) {
            throw std::runtime_error(circuit_messages::oracle_matrix_mismatch(
                static_cast<long>(gate.oracle_matrix.rows()), static_cast<long>(gate.oracle_matrix.cols()), have));
        }
        return;
    }
    // A qubit count of -1 marks a variable-width type, and such a type skips this check.
    const int needed = gate_descriptor(type).qubits;
    if (needed >= 0 && have != static_cast<size_t>(needed)) {
        throw std::runtime_error(
            circuit_messages::wrong_target_count(type_label(type), static_cast<size_t>(needed), have));
    }
}

namespace {

// The refusals of get_unitary_matrix, in its order; the generator of a one-angle
// type, nullptr for the others.
const std::function<Eigen::MatrixXcd(double)>* checked_generator(GateType type, const GateDescriptor& row,
                                                                 const std::vector<double>& parameters)
{
    // Built on the first call. get_unitary_matrix_order keeps its own copy of the same map.
    static const OneArgFunctions gate_with_one_arg_functions = build_one_arg_functions();
    if (!row.matrix) {
        // The order of refusals is a type without a matrix first, then too few parameters, then a
        // one-angle type missing from the map.
        fail_with_diagnostic("GateUnitaryMatrix.cpp", 491, "Tavrin3::get_unitary_matrix",
                             circuit_messages::invalid_gate_type(static_cast<int>(type)));
    }
    check_parameter_count(type, row, parameters);
    if (!row.angle_matrix) {
        // nullptr tells the caller to use the row's own matrix function.
        return nullptr;
    }
    const auto generator = gate_with_one_arg_functions.find(type);
    if (generator == gate_with_one_arg_functions.end()) {
        fail_with_diagnostic("GateUnitaryMatrix.cpp", 476, "Tavrin3::get_unitary_matrix",
                             circuit_messages::one_arg_function_missing);
    }
    return &generator->second;
}

} // namespace

void check_unitary_matrix(GateType type, const std::vector<double>& parameters)
{
    // Runs the same refusals as get_unitary_matrix without building a matrix.
    checked_generator(type, gate_descriptor(type), parameters);
}

Eigen::MatrixXcd get_unitary_matrix(GateType type, std::vector<double> parameters)
{
    const GateDescriptor& row = gate_descriptor(type);
    const auto* generator = checked_generator(type, row, parameters);
    if (!generator) {
        // The row's matrix function receives the whole parameter vector.
        return row.matrix(parameters);
    }
    return (*generator)(parameters[0]);
}

Eigen::MatrixXcd get_unitary_matrix_order(const QGate& gate, std::vector<double> parameters)
{
    static const OneArgFunctions gate_with_one_arg_functions = build_one_arg_functions();
    const GateType type = gate.type;
    if (!gate_has_matrix(type)) {
        fail_with_diagnostic("GateUnitaryMatrix.cpp", 406, "Tavrin3::get_unitary_matrix_order",
                             circuit_messages::invalid_gate_type(static_cast<int>(type)));
    }
    check_target_count(gate);

    // Only two-target types depend on the order of their targets; the native
    // matrix is brought to ascending order by exchanging its two qubits.
    const auto& t = gate.targets;
    if (type == GateType::ORACLE) {
        const Eigen::MatrixXcd& m = gate.oracle_matrix;
        // Two targets not in strictly ascending order, equal ones included, get their qubits
        // exchanged. An oracle on any other number of targets is returned as stored.
        return t.size() == 2 && t[0] >= t[1] ? swap_two_qubits(m) : m;
    }
    const GateDescriptor& row = gate_descriptor(type);
    Eigen::MatrixXcd m;
    if (row.angle_matrix) {
        check_parameter_count(type, row, parameters);
        const auto generator = gate_with_one_arg_functions.find(type);
        if (generator == gate_with_one_arg_functions.end()) {
            fail_with_diagnostic("GateUnitaryMatrix.cpp", type == GateType::RZX ? 360 : 343,
                                 "Tavrin3::get_unitary_matrix_order", circuit_messages::one_arg_function_missing);
        }
        m = generator->second(parameters[0]);
    } else {
        // Types other than one-angle ones go through get_unitary_matrix, which repeats the matrix
        // and parameter checks.
        m = get_unitary_matrix(type, std::move(parameters));
    }
    // Only two-qubit rows (CNOT, CU, RZX) set a target order, and check_target_count has ensured
    // two targets. For example, CNOT on targets {0,3} has t[0] < t[1], so its matrix is swapped.
    switch (row.target_order) {
    case GateTargetOrder::first_high:
        return t[0] > t[1] ? m : swap_two_qubits(m);
    case GateTargetOrder::first_low:
        return t[0] < t[1] ? m : swap_two_qubits(m);
    default:
        return m;
    }
}

} // namespace Tavrin3
