/*
 * Builds a two-qubit circuit for a 4x4 target from one-qubit gates and zero to three CZ gates. The
 * constructor Cartan-decomposes CZ once as the basis and derives the fixed 2x2 matrices W0 to W18
 * from that basis's local factors. decompose() Cartan-decomposes the target and picks the CZ count
 * whose trace gives the highest expected fidelity. It then takes the matching factor list, folds
 * the leftover global phase into one factor, and emits the layers in order. shared_cz_decomposer()
 * hands out one lazily built instance.
 */
#include "Transpiler/CZDecomposer.h"

#include <cmath>
#include <complex>
#include <stdexcept>

#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/SynthesisMessages.h"
#include "Transpiler/TwoQubitCommon.h"

namespace Tavrin3 {

namespace {

using namespace two_qubit;

constexpr double kHalfSqrt2 = 0.7071067811865475;
// Basis coordinates closer than this to (pi/4, ., 0) make a supercontrolled basis.
constexpr double kSupercontrolledTolerance = 1e-9;
// A one-qubit factor this close to the identity up to phase is left out.
constexpr double kIdentityTolerance = 1e-12;

// is_phase_equivalent(m, I, kIdentityTolerance) without leaving fixed size.
bool is_identity_up_to_phase(const Eigen::Matrix2cd& m)
{
    // A 2x2 unitary equal to the identity times a phase has a trace of modulus 2. For example, the
    // identity scores 1 and so deviation 0, while an off-diagonal matrix scores 0 and so deviation
    // 1.
    return kIdentityTolerance > std::abs(1.0 - std::abs(m(0, 0) + m(1, 1)) / 2.0);
}

double fidelity_of_trace(const cplx& t)
{
    // A trace of modulus 4 gives fidelity 1. A trace of 0 gives the floor of 0.2.
    return (std::norm(t) + 4.0) / 20.0;
}

// The four local factors of a decomposition as fixed-size matrices.
struct Factors {
    Eigen::Matrix2cd k1l, k1r, k2l, k2r;
    explicit Factors(const CartanDecomposition& d) : k1l(d.K1l), k1r(d.K1r), k2l(d.K2l), k2r(d.K2r) {}
};

// Only the first two entries are used; any further qubits are ignored.
void check_qubits(const std::vector<size_t>& qubits)
{
    if (qubits.size() < 2) {
        throw std::invalid_argument(SynthesisMessages::two_qubits_needed);
    }
    if (qubits[0] == qubits[1]) {
        throw std::invalid_argument(SynthesisMessages::qubits_not_distinct);
    }
}

} // namespace

bool is_phase_equivalent(const Eigen::MatrixXcd& A, const Eigen::MatrixXcd& B, double tol)
{
    if (A.rows() != B.rows() || A.cols() != B.cols()) {
        throw std::invalid_argument(SynthesisMessages::shapes_differ);
    }
    // The sum equals tr(B^H A). When A is a phase times an n x n unitary B, its modulus is exactly
    // n.
    const cplx s = A.size() == 0 ? cplx(0.0, 0.0) : A.cwiseProduct(B.conjugate()).sum();
    return tol > std::abs(1.0 - std::abs(s) / static_cast<double>(A.rows()));
}

CZDecomposer::CZDecomposer()
{
    const Eigen::MatrixXcd cz = CZ(0, 1).matrix(true);
    basis.compute(cz);
    // Supercontrolled means the basis sits at a = pi/4 and c = 0 within tolerance.
    supercontrolled =
        std::abs(basis.a - kPiOver4) < kSupercontrolledTolerance && std::abs(basis.c) < kSupercontrolledTolerance;
    // The W matrices depend only on the basis, so they are built once here and shared by every
    // decompose() call.
    precompute();
}

void CZDecomposer::precompute()
{
    const double b = basis.b;
    const cplx s(kHalfSqrt2, 0.0);
    const cplx p = 1.0 / cplx(1.0, 1.0);
    const cplx q = 1.0 / cplx(1.0, -1.0);
    const cplx em = std::polar(1.0, -b);      // exp(-ib)
    const cplx ep = std::polar(1.0, b);       // exp(ib)
    const cplx em2 = std::polar(1.0, -2 * b); // exp(-2ib)
    const cplx ep2 = std::polar(1.0, 2 * b);  // exp(2ib)
    const double c2 = std::cos(2 * b), s2 = std::sin(2 * b);

    const Eigen::Matrix2cd C1 = p * make2(-kI * em, em, -kI * ep, -ep);
    const Eigen::Matrix2cd C2 = s * make2(kI * em, -em, ep, -kI * ep);
    const Eigen::Matrix2cd C3 = p * make2(kI, kI, -1.0, 1.0);
    const Eigen::Matrix2cd C4 = s * make2(kI, 1.0, -1.0, -kI);
    const Eigen::Matrix2cd C5 = s * make2(1.0 + kI * c2, kI * s2, kI * s2, 1.0 - kI * c2);
    const Eigen::Matrix2cd C6 = q * make2(-kI * em2, em2, kI * ep2, ep2);
    const Eigen::Matrix2cd C7 = s * make2(1.0, -1.0, 1.0, 1.0);
    const Eigen::Matrix2cd C8 = make2(0.0, 1.0, -1.0, 0.0);
    const Eigen::Matrix2cd C9 = s * make2(em, em, -ep, ep);
    const Eigen::Matrix2cd C10 = make2(kI * ep, 0.0, 0.0, -kI * em);
    const Eigen::Matrix2cd C11 = q * make2(ep, -em, -kI * ep, -kI * em);

    // Inverses of the basis's local factors. They undo the basis's own K factors around each CZ.
    const Eigen::Matrix2cd k1l_h = Eigen::Matrix2cd(basis.K1l).adjoint();
    const Eigen::Matrix2cd k1r_h = Eigen::Matrix2cd(basis.K1r).adjoint();
    const Eigen::Matrix2cd k2l_h = Eigen::Matrix2cd(basis.K2l).adjoint();
    const Eigen::Matrix2cd k2r_h = Eigen::Matrix2cd(basis.K2r).adjoint();
    const Eigen::Matrix2cd& z = i_pauli_z;

    // factors_3cz() uses W0 to W10 and factors_2cz() uses W11 to W18.
    W0 = C9 * k1l_h;
    W1 = C10 * k1r_h;
    W2 = k2l_h * C5 * k1l_h;
    W3 = k2r_h * C11;
    W4 = C6 * k1r_h;
    W5 = k2l_h * C7;
    W6 = C1 * k1l_h;
    W7 = k2r_h * C8;
    W8 = C2 * k1r_h;
    W9 = k2l_h * C3;
    W10 = k2r_h * C4;
    W11 = C3.adjoint() * k1l_h;
    W12 = C4.adjoint() * z * k1r_h;
    W13 = k2l_h * C1.adjoint();
    W14 = C1 * k1l_h;
    W15 = k2r_h * z * C2.adjoint();
    W16 = C2 * k1r_h;
    W17 = k2l_h * C3;
    W18 = k2r_h * C4;
}

// Entry k is the trace expected when k CZ gates are used. Entry 3 is always 4, which gives
// fidelity 1, so three CZ gates are always an exact fallback.
std::array<std::complex<double>, 4> CZDecomposer::traces(const CartanDecomposition& target) const
{
    const double a = target.a, b = target.b, c = target.c;
    const double da = kPiOver4 - a, db = basis.b - b;
    return {
        4.0 * cplx(std::cos(a) * std::cos(b) * std::cos(c), std::sin(a) * std::sin(b) * std::sin(c)),
        4.0 * cplx(std::cos(da) * std::cos(db) * std::cos(c), std::sin(da) * std::sin(db) * std::sin(c)),
        cplx(4.0 * std::cos(c), 0.0),
        cplx(4.0, 0.0),
    };
}

CZFactorList CZDecomposer::factors_0cz(const CartanDecomposition& t) const
{
    const Factors f(t);
    // List order per layer is the qubits[0] factor, then the qubits[1] factor. The K?r factors
    // therefore go to qubits[0].
    return {f.k1r * f.k2r, f.k1l * f.k2l};
}

CZFactorList CZDecomposer::factors_1cz(const CartanDecomposition& t) const
{
    const Factors f(t);
    const Factors b(basis);
    // The inverse basis factors cancel the local parts of the single CZ, leaving the target's own
    // factors on either side of it.
    return {
        b.k2r.adjoint() * f.k2r,
        b.k2l.adjoint() * f.k2l,
        f.k1r * b.k1r.adjoint(),
        f.k1l * b.k1l.adjoint(),
    };
}

CZFactorList CZDecomposer::factors_2cz(const CartanDecomposition& t) const
{
    const Factors f(t);
    return {
        W18 * f.k2r, W17 * f.k2l, W15 * rz_matrix(2 * t.b) * W16, W13 * rz_matrix(-2 * t.a) * W14,
        f.k1r * W12, f.k1l * W11,
    };
}

CZFactorList CZDecomposer::factors_3cz(const CartanDecomposition& t) const
{
    const Factors f(t);
    return {
        W10 * f.k2r,
        W9 * f.k2l,
        W7 * rz_matrix(2 * t.b) * W8,
        W5 * rz_matrix(-2 * t.a) * W6,
        W3 * rz_matrix(-2 * t.c) * W4,
        W2,
        f.k1r * W1,
        f.k1l * W0,
    };
}

QCircuit CZDecomposer::decompose(const Eigen::MatrixXcd& target, const std::vector<size_t>& qubits) const
{
    if (target.rows() != 4 || target.cols() != 4) {
        throw std::invalid_argument(SynthesisMessages::target_not_4x4);
    }
    check_qubits(qubits);
    const CartanDecomposition t(target);

    // The first best expected fidelity: a later count must be strictly better.
    const auto tr = traces(t);
    int n = 0;
    double best = fidelity_of_trace(tr[0]);
    // Ties keep the smaller count. For the identity target, tr[0] = 4 already gives fidelity 1, so
    // n stays 0.
    for (int k = 1; k < 4; ++k) {
        const double f = fidelity_of_trace(tr[k]);
        if (f > best) {
            best = f;
            n = k;
        }
    }

    CZFactorList factors;
    switch (n) {
    case 0:
        factors = factors_0cz(t);
        break;
    case 1:
        factors = factors_1cz(t);
        break;
    case 2:
        factors = factors_2cz(t);
        break;
    default:
        factors = factors_3cz(t);
        break;
    }

    // Each CZ contributes the basis's global phase, which is removed once per use. The two-CZ
    // construction needs an extra pi.
    double phase = t.global_phase - n * basis.global_phase;
    if (n == 2)
        phase += kPi;
    // Index 2n+1 is the last factor, placed on qubits[1] in the final layer. With n = 2 this is
    // index 5.
    factors[2 * n + 1] *= std::polar(1.0, phase);

    const size_t q0 = qubits[0], q1 = qubits[1];
    QCircuit circuit;
    auto emit = [&circuit](size_t qubit, const Eigen::Matrix2cd& u) {
        if (!is_identity_up_to_phase(u))
            circuit << U4_from_unitary(qubit, u);
    };
    // Layer w uses factors 2w and 2w+1 and is followed by a CZ. A list for n CZ gates therefore
    // holds 2n+2 factors.
    for (int w = 0; w < n; ++w) {
        emit(q0, factors[2 * w]);
        emit(q1, factors[2 * w + 1]);
        circuit << CZ(q0, q1);
    }
    emit(q0, factors[2 * n]);
    emit(q1, factors[2 * n + 1]);
    return circuit;
}

const CZDecomposer& shared_cz_decomposer()
{
    // A function-local static is built on first call with thread-safe initialisation, so the basis
    // decomposition runs only once.
    static const CZDecomposer instance;
    return instance;
}

} // namespace Tavrin3
