#include "Transpiler/CartanDecomposition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <stdexcept>

#include <Eigen/Dense>

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Transpiler/SynthesisMessages.h"
#include "Transpiler/TwoQubitCommon.h"

namespace Tavrin3 {

namespace {

using namespace two_qubit;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThreePiOver2 = 4.71238898038469;
constexpr double kPiOver2 = 1.5707963267948966;

// A special class is taken when its point has at least this average gate fidelity.
constexpr double kSpecialFidelity = 0.999999999;
// Diagonalisation: tries, and the relative Frobenius error a try is taken at once
// for. A combination angle within about 1e-16 / e of the mean phase of two of M's
// eigenvalues (six such angles modulo pi) leaves an error of about e, whatever the
// gap between the two: about 3 % of angles miss 1e-14, 0.3 % miss 1e-13.
constexpr int kDiagonalizationTries = 100;
constexpr double kDiagonalizationTarget = 1e-14;
// The combination angles: the first away from every simple fraction of pi, each
// next one the golden angle further on, so that the tries spread evenly over the
// half circle and no two fall near the same bad angle.
constexpr double kFirstCombinationAngle = 1.0;
constexpr double kGoldenAngle = 2.399963229728653;
// Product split: smallest |det| of the right and left candidate blocks, and the
// largest deviation of |tr((L (x) R)^H U)| from 4.
constexpr double kMinDetR = 0.1;
constexpr double kMinDetL = 0.9;
constexpr double kMaxProductDeviation = 1e-8;
// Targets whose Gram matrix is off the identity by more than rounding are
// replaced by their nearest unitary; beyond kPolarReach they are refused.
constexpr double kUnitaryRounding = 1e-15;
constexpr double kPolarReach = 0.1;
constexpr int kPolarSteps = 8;

// A factor as a fixed-size matrix, so that products of factors are formed on the
// stack and stored into the factor's existing 2x2 storage.
Eigen::Matrix2cd fixed(const Eigen::MatrixXcd& m)
{
    return m;
}

// The step shared by the classes with two equal coordinates: K2l is split by `angles`
// into rotation(phi) Ry(theta) rotation(lambda) and a phase; rotation(phi) moves onto
// both K1 factors and, inverted, in front of K2r.
template <class Angles>
void move_outer_rotation(CartanDecomposition& t, Angles angles, Eigen::Matrix2cd (*rotation)(double))
{
    const auto [theta, phi, lambda, phase] = angles(t.K2l);
    t.K1l = fixed(t.K1l) * rotation(phi);
    t.K1r = fixed(t.K1r) * rotation(phi);
    t.K2l = ry_matrix(theta) * rotation(lambda);
    t.K2r = rotation(-phi) * fixed(t.K2r);
    t.global_phase += phase;
}

// The step shared by the controlled classes: each K2 factor is split by `angles` into
// rotation(phi) Ry(theta) rotation(lambda) and a phase; each rotation(phi) moves onto
// the K1 factor of its own qubit or, when `crossed`, of the other qubit.
template <class Angles>
void move_both_outer_rotations(CartanDecomposition& t, Angles angles, Eigen::Matrix2cd (*rotation)(double),
                               bool crossed)
{
    const auto [theta_l, phi_l, lambda_l, phase_l] = angles(t.K2l);
    const auto [theta_r, phi_r, lambda_r, phase_r] = angles(t.K2r);
    t.K1l = fixed(t.K1l) * rotation(crossed ? phi_r : phi_l);
    t.K1r = fixed(t.K1r) * rotation(crossed ? phi_l : phi_r);
    t.K2l = ry_matrix(theta_l) * rotation(lambda_l);
    t.K2r = ry_matrix(theta_r) * rotation(lambda_r);
    t.global_phase += phase_l + phase_r;
}

// Average gate fidelity between the interactions at two points that differ by
// (da, db, dc).
double interaction_fidelity(double da, double db, double dc)
{
    const cplx tr(4 * std::cos(da) * std::cos(db) * std::cos(dc), 4 * std::sin(da) * std::sin(db) * std::sin(dc));
    return (4 + std::norm(tr)) / 20;
}

void check_target(const Eigen::MatrixXcd& U)
{
    if (U.rows() != 4 || U.cols() != 4) {
        throw std::invalid_argument(SynthesisMessages::target_not_4x4);
    }
    if (!U.allFinite()) {
        throw std::invalid_argument(SynthesisMessages::target_not_finite);
    }
}

// The nearest unitary to x (its polar factor), by Newton-Schulz steps
// x <- x (3I - x^H x) / 2, which converge quadratically near the unitary group.
// A target that is unitary to rounding passes unchanged; one whose Gram matrix is
// further than kPolarReach from the identity is no unitary at all and refused.
Eigen::Matrix4cd nearest_unitary(Eigen::Matrix4cd x)
{
    const Eigen::Matrix4cd id = Eigen::Matrix4cd::Identity();
    Eigen::Matrix4cd gram = x.adjoint() * x;
    double deviation = (gram - id).cwiseAbs().maxCoeff();
    if (!(deviation <= kPolarReach)) {
        throw std::invalid_argument(SynthesisMessages::target_not_unitary);
    }
    for (int step = 0; step < kPolarSteps && deviation > kUnitaryRounding; ++step) {
        x = (x * (3.0 * id - gram) * 0.5).eval();
        gram = x.adjoint() * x;
        deviation = (gram - id).cwiseAbs().maxCoeff();
    }
    return x;
}

Eigen::Matrix4cd magic_basis_matrix()
{
    Eigen::Matrix4cd b;
    b << 1, kI, 0, 0, 0, 0, kI, 1, 0, 0, kI, -1, 1, -kI, 0, 0;
    return b;
}

} // namespace

const Eigen::Matrix2cd i_pauli_x = make2(0.0, kI, kI, 0.0);
const Eigen::Matrix2cd i_pauli_y = make2(0.0, 1.0, -1.0, 0.0);
const Eigen::Matrix2cd i_pauli_z = make2(kI, 0.0, 0.0, -kI);

double positive_fmod(double x, double m)
{
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

double wrap_angle(double x)
{
    return std::fmod(x + kPi, kTwoPi) - kPi;
}

double partial_swap_coordinate(double a, double b, double c)
{
    const double m = (a + b + c) / 3;
    return m + (a - m) * (b - m) * (c - m) * (6 + (a - b) * (a - b) + (b - c) * (b - c) * (c - a) * (c - a)) / 18;
}

std::tuple<double, double, double, double> zyz_angles(const Eigen::Matrix2cd& m)
{
    const cplx det = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    const double arg_det = std::arg(det);
    const double theta = 2 * std::atan2(std::abs(m(1, 0)), std::abs(m(0, 0)));
    const double phi = std::arg(m(1, 1)) + std::arg(m(1, 0)) - arg_det;
    const double lambda = std::arg(m(1, 1)) - std::arg(m(1, 0));
    return {theta, phi, lambda, arg_det / 2};
}

std::tuple<double, double, double, double> xyx_angles(const Eigen::Matrix2cd& m)
{
    const Eigen::Matrix2cd w =
        0.5 * make2(m(0, 0) + m(0, 1) + m(1, 0) + m(1, 1), m(0, 0) - m(0, 1) + m(1, 0) - m(1, 1),
                    m(0, 0) + m(0, 1) - m(1, 0) - m(1, 1), m(0, 0) - m(0, 1) - m(1, 0) + m(1, 1));
    const auto [theta, phi, lambda, phase] = zyz_angles(w);
    const double new_phi = wrap_angle(phi + kPi);
    const double new_lambda = wrap_angle(lambda + kPi);
    const double new_phase = phase + (new_phi + new_lambda - phi - lambda) / 2;
    return {theta, new_phi, new_lambda, new_phase};
}

namespace {

struct Diagonalization {
    Eigen::Matrix4d p;
    Eigen::Vector4cd d;
    double error = 0.0; // squared Frobenius error relative to the smaller squared norm
};

// Eigenvectors of the real symmetric S, D from M in that basis, and how closely
// the pair reproduces M.
Diagonalization diagonalize_with(const Eigen::Matrix4d& re, const Eigen::Matrix4d& im, const Eigen::Matrix4d& S)
{
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> solver(S);
    if (solver.info() != Eigen::Success) {
        throw std::runtime_error(SynthesisMessages::eigen_failed);
    }
    Diagonalization out;
    out.p = solver.eigenvectors();
    // P is real: work on the real and imaginary parts of M separately.
    const Eigen::Matrix4d& p = out.p;
    const Eigen::Vector4d d_re = (p.transpose() * re * p).diagonal();
    const Eigen::Vector4d d_im = (p.transpose() * im * p).diagonal();
    out.d.real() = d_re;
    out.d.imag() = d_im;
    const Eigen::Matrix4d a_re = p * d_re.asDiagonal() * p.transpose();
    const Eigen::Matrix4d a_im = p * d_im.asDiagonal() * p.transpose();
    const double a_norm = a_re.squaredNorm() + a_im.squaredNorm();
    const double m_norm = re.squaredNorm() + im.squaredNorm();
    const double error = (a_re - re).squaredNorm() + (a_im - im).squaredNorm();
    // A zero M is reproduced exactly by any P; 0 / 0 would not say so.
    out.error = error == 0.0 ? 0.0 : error / std::min(a_norm, m_norm);
    return out;
}

} // namespace

std::tuple<Eigen::Matrix4cd, Eigen::Vector4cd> diagonalize_complex_symmetric(const Eigen::Matrix4cd& M)
{
    const Eigen::Matrix4d re = M.real();
    const Eigen::Matrix4d im = M.imag();
    const double target = kDiagonalizationTarget * kDiagonalizationTarget;
    Diagonalization best;
    for (int attempt = 0; attempt < kDiagonalizationTries; ++attempt) {
        const double angle = kFirstCombinationAngle + attempt * kGoldenAngle;
        Diagonalization next = diagonalize_with(re, im, std::cos(angle) * re + std::sin(angle) * im);
        if (attempt == 0 || next.error < best.error || std::isnan(best.error))
            best = next;
        if (best.error <= target)
            break;
    }
    return {best.p.cast<cplx>(), best.d};
}

std::tuple<Eigen::Matrix2cd, Eigen::Matrix2cd, double> decompose_two_qubit_product_gate(const Eigen::Matrix4cd& U)
{
    Eigen::Matrix2cd r = U.block<2, 2>(0, 0);
    cplx det_r = r.determinant();
    if (std::abs(det_r) < kMinDetR) {
        r = U.block<2, 2>(2, 0);
        det_r = r.determinant();
        if (std::abs(det_r) < kMinDetR) {
            throw std::runtime_error(SynthesisMessages::product_det_r);
        }
    }
    r /= std::sqrt(det_r);

    const Eigen::Matrix4cd t = U * kron(Eigen::Matrix2cd::Identity(), r.adjoint());
    Eigen::Matrix2cd l = make2(t(0, 0), t(0, 2), t(2, 0), t(2, 2));
    const cplx det_l = l.determinant();
    if (std::abs(det_l) < kMinDetL) {
        throw std::runtime_error(SynthesisMessages::product_det_l);
    }
    l /= std::sqrt(det_l);
    const double phase = std::arg(det_l) / 2;

    const cplx overlap = kron(l, r).cwiseProduct(U.conjugate()).sum();
    const double deviation = std::abs(std::abs(overlap) - 4.0);
    if (deviation > kMaxProductDeviation) {
        throw std::runtime_error(SynthesisMessages::product_deviation);
    }
    return {l, r, phase};
}

CartanDecomposition::CartanDecomposition()
    : magic_basis(magic_basis_matrix()), magic_basis_inverse(0.5 * magic_basis_matrix().adjoint())
{
}

CartanDecomposition::CartanDecomposition(const Eigen::MatrixXcd& U) : CartanDecomposition()
{
    compute(U);
}

Eigen::Matrix4cd CartanDecomposition::change_magic_basis(const Eigen::Matrix4cd& M, bool to_magic) const
{
    if (to_magic) {
        return magic_basis_inverse * M * magic_basis;
    }
    return magic_basis * M * magic_basis_inverse;
}

void CartanDecomposition::compute(const Eigen::MatrixXcd& U)
{
    compute_general(U);
    specialize();
}

void CartanDecomposition::compute_general(const Eigen::MatrixXcd& U)
{
    check_target(U);
    const Eigen::Matrix4cd u = nearest_unitary(U);

    // Remove the determinant's phase (principal fourth root).
    const cplx det = u.determinant();
    const double theta = std::arg(det);
    const cplx scale = std::polar(std::pow(std::abs(det), -0.25), -theta / 4);
    global_phase = theta / 4;
    const Eigen::Matrix4cd up = change_magic_basis(u * scale, true);

    // In the magic basis the local factors are real orthogonal: diagonalise
    // Up^T Up with a real orthogonal P.
    const Eigen::Matrix4cd m2 = up.transpose() * up;
    auto [p, d] = diagonalize_complex_symmetric(m2);

    std::array<double, 4> delta;
    for (int k = 0; k < 3; ++k)
        delta[k] = -std::arg(d(k)) / 2;
    delta[3] = -(delta[0] + delta[1] + delta[2]);
    std::array<double, 3> cs;
    for (int k = 0; k < 3; ++k)
        cs[k] = positive_fmod((delta[k] + delta[3]) / 2, kTwoPi);

    // Order the three coordinates by their distance to a multiple of pi/2.
    std::array<double, 3> key;
    for (int k = 0; k < 3; ++k) {
        double t = std::fmod(cs[k], kPiOver2);
        if (t > kPiOver2 - t)
            t = kPiOver2 - t;
        key[k] = t;
    }
    std::array<int, 3> order = {0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&key](int i, int j) { return key[i] < key[j]; });
    const std::array<int, 3> sigma = {order[1], order[2], order[0]};
    const std::array<double, 3> cs_old = cs;
    const std::array<double, 4> delta_old = delta;
    const Eigen::Matrix4cd p_old = p;
    for (int k = 0; k < 3; ++k) {
        cs[k] = cs_old[sigma[k]];
        delta[k] = delta_old[sigma[k]];
        p.col(k) = p_old.col(sigma[k]);
    }
    if (p.determinant().real() < 0) {
        p.col(3) = -p.col(3);
    }

    Eigen::Vector4cd phases;
    for (int k = 0; k < 4; ++k)
        phases(k) = std::polar(1.0, delta[k]);
    const Eigen::Matrix4cd k1 = change_magic_basis(up * p * phases.asDiagonal(), false);
    const Eigen::Matrix4cd k2 = change_magic_basis(p.transpose(), false);

    const auto [l1, r1, phase1] = decompose_two_qubit_product_gate(k1);
    const auto [l2, r2, phase2] = decompose_two_qubit_product_gate(k2);
    K1l = l1;
    K1r = r1;
    K2l = l2;
    K2r = r2;
    global_phase += phase1 + phase2;

    double folded[3] = {cs[0], cs[1], cs[2]};
    fold_into_chamber(folded);
    a = folded[1];
    b = folded[0];
    c = folded[2];
}

// Moves the coordinates into pi/4 >= cs1 >= cs0 >= |cs2| by reflections and
// shifts, each compensated in the local factors and the phase.
void CartanDecomposition::fold_into_chamber(double cs[3])
{
    if (cs[0] > kPiOver2) {
        cs[0] -= kThreePiOver2;
        K1l = fixed(K1l) * i_pauli_y;
        K1r = fixed(K1r) * i_pauli_y;
        global_phase += kPiOver2;
    }
    if (cs[1] > kPiOver2) {
        cs[1] -= kThreePiOver2;
        K1l = fixed(K1l) * i_pauli_x;
        K1r = fixed(K1r) * i_pauli_x;
        global_phase += kPiOver2;
    }
    int reflections = 0;
    if (cs[0] > kPiOver4) {
        cs[0] = kPiOver2 - cs[0];
        reflections = 1;
        K1l = fixed(K1l) * i_pauli_y;
        K2r = i_pauli_y * fixed(K2r);
        global_phase -= kPiOver2;
    }
    if (cs[1] > kPiOver4) {
        cs[1] = kPiOver2 - cs[1];
        reflections += 1;
        K1l = fixed(K1l) * i_pauli_x;
        K2r = i_pauli_x * fixed(K2r);
        global_phase += kPiOver2;
        if (reflections == 1)
            global_phase -= kPi;
    }
    if (cs[2] > kPiOver2) {
        cs[2] -= kThreePiOver2;
        K1l = fixed(K1l) * i_pauli_z;
        K1r = fixed(K1r) * i_pauli_z;
        global_phase += kPiOver2;
        if (reflections == 1)
            global_phase -= kPi;
    }
    if (reflections == 1) {
        cs[2] = kPiOver2 - cs[2];
        K1l = fixed(K1l) * i_pauli_z;
        K2r = i_pauli_z * fixed(K2r);
        global_phase += kPiOver2;
    }
    if (cs[2] > kPiOver4) {
        cs[2] -= kPiOver2;
        K1l = fixed(K1l) * i_pauli_z;
        K1r = fixed(K1r) * i_pauli_z;
        global_phase -= kPiOver2;
    }
}

bool CartanDecomposition::is_near(double a_candidate, double b_candidate, double c_candidate) const
{
    // A NaN fidelity compares false.
    return interaction_fidelity(a - a_candidate, b - b_candidate, c - c_candidate) >= kSpecialFidelity;
}

void CartanDecomposition::specialize()
{
    const double a0 = a, b0 = b, c0 = c;

    if (is_near(0, 0, 0)) {
        reduce_to_identity();
    } else if (is_near(kPiOver4, kPiOver4, kPiOver4) || is_near(kPiOver4, kPiOver4, -kPiOver4)) {
        reduce_to_swap();
    } else if (const double x = partial_swap_coordinate(a, b, c); is_near(x, x, x)) {
        reduce_to_partial_swap();
    } else if (const double y = partial_swap_coordinate(a, b, -c); is_near(y, y, -y)) {
        reduce_to_flipped_partial_swap();
    } else if (is_near(a, 0, 0)) {
        reduce_to_controlled();
    } else if (is_near(kPiOver4, kPiOver4, c)) {
        reduce_to_mirror_controlled();
    } else if (is_near((a + b) / 2, (a + b) / 2, c)) {
        reduce_to_equal_ab();
    } else if (is_near(a, (b + c) / 2, (b + c) / 2)) {
        reduce_to_equal_bc();
    } else if (is_near(a, (b - c) / 2, (c - b) / 2)) {
        reduce_to_opposite_bc();
    }

    // The interaction moved from (a0, b0, c0) (mirrored when flipped) to
    // (a, b, c): add the phase of the trace between the two.
    const double da = flipped ? (kPiOver2 - a0) - a : a0 - a;
    const double db = b0 - b;
    const double dc = flipped ? (-c0) - c : c0 - c;
    const cplx tr(4 * std::cos(da) * std::cos(db) * std::cos(dc), 4 * std::sin(da) * std::sin(db) * std::sin(dc));
    global_phase += std::arg(tr);
}

void CartanDecomposition::reduce_to_identity()
{
    a = b = c = 0;
    K1l = fixed(K1l) * fixed(K2l);
    K1r = fixed(K1r) * fixed(K2r);
    K2l = Eigen::Matrix2cd::Identity();
    K2r = Eigen::Matrix2cd::Identity();
}

void CartanDecomposition::reduce_to_swap()
{
    if (c > 0) {
        K1l = fixed(K1l) * fixed(K2r);
        K1r = fixed(K1r) * fixed(K2l);
    } else {
        flipped = true;
        global_phase += kPiOver2;
        K1l = fixed(K1l) * i_pauli_z * fixed(K2r);
        K1r = fixed(K1r) * i_pauli_z * fixed(K2l);
    }
    a = b = c = kPiOver4;
    K2l = Eigen::Matrix2cd::Identity();
    K2r = Eigen::Matrix2cd::Identity();
}

void CartanDecomposition::reduce_to_partial_swap()
{
    const double x = partial_swap_coordinate(a, b, c);
    a = b = c = x;
    const Eigen::Matrix2cd k2l = K2l;
    K1l = fixed(K1l) * k2l;
    K1r = fixed(K1r) * k2l;
    K2r = k2l.adjoint() * fixed(K2r);
    K2l = Eigen::Matrix2cd::Identity();
}

void CartanDecomposition::reduce_to_flipped_partial_swap()
{
    const double x = partial_swap_coordinate(a, b, -c);
    a = b = x;
    c = -x;
    const Eigen::Matrix2cd k2l = K2l;
    const Eigen::Matrix2cd& z = i_pauli_z;
    K1l = fixed(K1l) * k2l;
    K1r = fixed(K1r) * z * k2l * z;
    K2r = z * k2l.adjoint() * z * fixed(K2r);
    K2l = Eigen::Matrix2cd::Identity();
}

void CartanDecomposition::reduce_to_controlled()
{
    b = c = 0;
    move_both_outer_rotations(*this, xyx_angles, rx_matrix, false);
}

void CartanDecomposition::reduce_to_mirror_controlled()
{
    a = b = kPiOver4;
    move_both_outer_rotations(*this, zyz_angles, rz_matrix, true);
}

void CartanDecomposition::reduce_to_equal_ab()
{
    a = b = (a + b) / 2;
    move_outer_rotation(*this, zyz_angles, rz_matrix);
}

void CartanDecomposition::reduce_to_equal_bc()
{
    b = c = (b + c) / 2;
    move_outer_rotation(*this, xyx_angles, rx_matrix);
}

void CartanDecomposition::reduce_to_opposite_bc()
{
    b = (b - c) / 2;
    c = -b;
    const auto [theta, phi, lambda, phase] = xyx_angles(K2l);
    const Eigen::Matrix2cd& z = i_pauli_z;
    K1l = fixed(K1l) * rx_matrix(phi);
    K1r = fixed(K1r) * z * rx_matrix(phi) * z;
    K2l = ry_matrix(theta) * rx_matrix(lambda);
    K2r = z * rx_matrix(-phi) * z * fixed(K2r);
    global_phase += phase;
}

} // namespace Tavrin3
