// Weyl decomposition: coordinates after the general computation, the special
// classes and their canonical factors, the product split, the Euler angles and
// the diagonalisation, each checked against closed forms or by rebuilding the
// unitary the fields stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Transpiler/CartanDecomposition.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"
#include "synthesis/two_qubit_refs.h"

using namespace Tavrin3;
using namespace synthesis_test;
using namespace two_qubit_refs;

namespace {

// The quarter turn bounds the chamber that the random test checks: every computed coordinate has a
// at most kPi4.
const double kPi4 = kPi / 4;
// An eighth turn is the coordinate shared by sqrt(iSWAP), sqrt(SWAP), the B gate's b and the
// partial swap point.
const double kPi8 = kPi / 8;
// Coordinates out of the general computation, and rebuilt unitaries.
const double kCoordTol = 1e-9;
// Rebuilt unitaries must match entry by entry to this tolerance, both before and after specialize.
const double kRebuildTol = 1e-12;

// The unitary the fields stand for.
Mat rebuild(const CartanDecomposition& d)
{
    // Reassembles the target from the decomposition's fields: the K2 pair acts first, then the
    // canonical gate, then the K1 pair, all times the global phase. Each test compares this
    // product with its input to show that every field agrees with the others.
    return std::polar(1.0, d.global_phase) * kron(d.K1l, d.K1r) * canonical(d.a, d.b, d.c) * kron(d.K2l, d.K2r);
}

// Runs only the general computation and skips specialisation, so the coordinates come back as that
// computation left them. The special class tests keep this result as the reference they compare
// the specialised one against.
CartanDecomposition general(const Mat& u)
{
    CartanDecomposition d;
    d.compute_general(u);
    return d;
}

// A known gate with its expected Weyl coordinates. abs_c is set only for SWAP, because a canonical
// gate with c of either sign (pi/4, pi/4, -pi/4) is also SWAP, so only the magnitude of c is
// fixed.
struct NamedGate {
    std::string name;
    Mat u;
    double a, b, c; // c is compared in absolute value when abs_c is set
    bool abs_c = false;
};

// Expected coordinates for each named gate. A controlled phase CP(t) lands on (t/4, 0, 0), so
// CP(0.7) gives a = 0.175.
std::vector<NamedGate> named_gates()
{
    return {
        {"I", Mat::Identity(4, 4), 0, 0, 0},
        {"CZ", cz(), kPi4, 0, 0},
        {"CNOT control 0", cnot_control0(), kPi4, 0, 0},
        {"CNOT control 1", cnot_control1(), kPi4, 0, 0},
        {"CP(0.7)", cp(0.7), 0.7 / 4, 0, 0},
        {"iSWAP", iswap(), kPi4, kPi4, 0},
        {"sqrt(iSWAP)", sqrt_iswap(), kPi8, kPi8, 0},
        {"SWAP", swap(), kPi4, kPi4, kPi4, true},
        {"sqrt(SWAP)", sqrt_swap(), kPi8, kPi8, -kPi8},
        {"B gate", b_gate(), kPi4, kPi8, 0},
    };
}

// Quaternion coordinates (w, x, y, z) of m = w I - i (x X + y Y + z Z), with the
// largest imaginary part among them (0 for a matrix of SU(2)).
struct Quaternion {
    // The real parts of the four coordinates, plus the largest imaginary part among them, which
    // measures how far m is from having real quaternion coordinates.
    double w, x, y, z, imaginary;
};

// Inverts m = w I - i(xX + yY + zZ) entry by entry. The diagonal is m00 = w - iz and m11 = w + iz,
// so their mean is w and i times half their difference is z. The off-diagonal is m01 = -ix - y and
// m10 = -ix + y, which gives y and x the same way.
Quaternion quaternion(const Mat& m)
{
    const cd w = (m(0, 0) + m(1, 1)) / 2.0;
    const cd z = kI * (m(0, 0) - m(1, 1)) / 2.0;
    const cd y = (m(1, 0) - m(0, 1)) / 2.0;
    const cd x = kI * (m(0, 1) + m(1, 0)) / 2.0;
    const double im = std::max({std::abs(w.imag()), std::abs(x.imag()), std::abs(y.imag()), std::abs(z.imag())});
    return {w.real(), x.real(), y.real(), z.real(), im};
}

// RY(t) RX(l) = cos cos I - i (cos sin X + sin cos Y - sin sin Z): w z + x y = 0.
bool is_ry_rx(const Mat& m)
{
    // The factor must have real coordinates to within 1e-12, so any leftover global phase fails
    // the test, and its coordinates must satisfy the RY·RX relation in the comment above.
    const Quaternion q = quaternion(m);
    return q.imaginary < 1e-12 && std::abs(q.w * q.z + q.x * q.y) < 1e-12;
}

// RY(t) RZ(l) = cos cos I - i (sin sin X + sin cos Y + cos sin Z): w x - y z = 0.
bool is_ry_rz(const Mat& m)
{
    const Quaternion q = quaternion(m);
    return q.imaginary < 1e-12 && std::abs(q.w * q.x - q.y * q.z) < 1e-12;
}

// Exact comparison with no tolerance: a factor counts as the identity only when specialisation has
// set it to exactly I.
bool is_identity(const Mat& m)
{
    return max_abs_diff(m, Mat::Identity(2, 2)) == 0.0;
}

} // namespace

TEST(CartanDecomposition, CoordinatesOfNamedGatesBeforeSpecialisation)
{
    // The seed advances by 4 per gate, so each gate's dressing is drawn from its own seed.
    uint64_t seed = 100;
    for (const auto& g : named_gates()) {
        // Each gate is checked both bare and wrapped in random local unitaries. The expected
        // coordinates are the same in both cases, and so is the rebuild.
        for (const Mat& u : {g.u, dress(g.u, seed)}) {
            const CartanDecomposition d = general(u);
            EXPECT_NEAR(d.a, g.a, kCoordTol) << g.name;
            EXPECT_NEAR(d.b, g.b, kCoordTol) << g.name;
            EXPECT_NEAR(g.abs_c ? std::abs(d.c) : d.c, g.c, kCoordTol) << g.name;
            EXPECT_LT(max_abs_diff(rebuild(d), u), kRebuildTol) << g.name;
            // The flag is expected to be clear for every named gate after the general computation
            // alone.
            EXPECT_FALSE(d.flipped) << g.name;
        }
        seed += 4;
    }
}

TEST(CartanDecomposition, RandomUnitariesLandInTheChamberAndRebuild)
{
    // Two hundred Haar-random unitaries must fall in the chamber pi/4 >= a >= b >= |c|, with 1e-13
    // of slack on each bound, and must rebuild.
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        const Mat u = haar_unitary(4, seed);
        const CartanDecomposition d = general(u);
        EXPECT_LE(d.a, kPi4 + 1e-13) << seed;
        EXPECT_GE(d.a, d.b - 1e-13) << seed;
        EXPECT_GE(d.b, std::abs(d.c) - 1e-13) << seed;
        EXPECT_LT(max_abs_diff(rebuild(d), u), kRebuildTol) << seed;

        // The constructor's full computation, not only the general step, must also rebuild the
        // target.
        const CartanDecomposition full(u);
        EXPECT_LT(max_abs_diff(rebuild(full), u), kRebuildTol) << seed;
        // Two runs agree on the point whatever random signs they drew.
        const CartanDecomposition again(u);
        EXPECT_NEAR(again.a, full.a, 1e-12);
        EXPECT_NEAR(again.b, full.b, 1e-12);
        EXPECT_NEAR(again.c, full.c, 1e-12);
    }
}

TEST(CartanDecomposition, SpecialClassesAndCanonicalFactors)
{
    // The form each case is expected to snap to. Each kind names the coordinates and local factors
    // that specialize must produce for it.
    enum Kind {
        Identity,
        Swap,
        PartialSwap,
        FlippedPartialSwap,
        Controlled,
        MirrorControlled,
        EqualAB,
        EqualBC,
        OppositeBC,
        General
    };
    struct Case {
        std::string name;
        Mat u;
        Kind kind;
    };
    // A tensor product of two random single-qubit unitaries is purely local, so it belongs with
    // the identity class.
    const Mat a_b = kron(haar_unitary(2, 5), haar_unitary(2, 6));
    const std::vector<Case> cases = {
        {"I", Mat::Identity(4, 4), Identity},
        {"A (x) B", a_b, Identity},
        {"SWAP", swap(), Swap},
        {"SWAP with c < 0", canonical(kPi4, kPi4, -kPi4), Swap},
        {"(pi/8, pi/8, pi/8)", canonical(kPi8, kPi8, kPi8), PartialSwap},
        {"sqrt(SWAP)", sqrt_swap(), FlippedPartialSwap},
        {"(0.3, 0.3, -0.3)", canonical(0.3, 0.3, -0.3), FlippedPartialSwap},
        {"CZ", cz(), Controlled},
        {"CNOT control 0", cnot_control0(), Controlled},
        {"CNOT control 1", cnot_control1(), Controlled},
        {"CP(0.7)", cp(0.7), Controlled},
        {"RZZ(0.4)", rzz(0.4), Controlled},
        {"iSWAP", iswap(), MirrorControlled},
        {"(pi/4, pi/4, 0.2)", canonical(kPi4, kPi4, 0.2), MirrorControlled},
        {"sqrt(iSWAP)", sqrt_iswap(), EqualAB},
        {"(0.5, 0.5, 0.1)", canonical(0.5, 0.5, 0.1), EqualAB},
        {"(0.6, 0.3, 0.3)", canonical(0.6, 0.3, 0.3), EqualBC},
        {"(0.6, 0.3, -0.3)", canonical(0.6, 0.3, -0.3), OppositeBC},
        {"B gate", b_gate(), General},
        {"(0.7, 0.4, 0.1)", canonical(0.7, 0.4, 0.1), General},
    };
    // Every matrix, bare or dressed, advances the seed by 4 so that each dressing is distinct.
    uint64_t seed = 300;
    for (const auto& cs : cases) {
        for (int dressed = 0; dressed < 2; ++dressed) {
            const Mat u = dressed ? dress(cs.u, seed) : cs.u;
            seed += 4;
            const std::string label = cs.name + (dressed ? " dressed" : "");
            // The unspecialised result, kept so that the expected coordinates and the flip flag
            // can be stated relative to it.
            const CartanDecomposition seam = general(u);
            CartanDecomposition d = seam;
            d.specialize();
            // Whatever specialize changes, the fields must still rebuild u to the rebuild
            // tolerance.
            EXPECT_LT(max_abs_diff(rebuild(d), u), kRebuildTol) << label;
            switch (cs.kind) {
            case Identity:
                // Snapped coordinates are compared with == because specialisation is expected to
                // assign exact constants, not values that are merely near them.
                EXPECT_TRUE(d.a == 0 && d.b == 0 && d.c == 0) << label;
                EXPECT_TRUE(is_identity(d.K2l) && is_identity(d.K2r)) << label;
                break;
            case Swap:
                EXPECT_TRUE(d.a == kPi4 && d.b == kPi4 && d.c == kPi4) << label;
                EXPECT_TRUE(is_identity(d.K2l) && is_identity(d.K2r)) << label;
                // The flag is expected to be set exactly when the general computation's c was not
                // positive, for example for the input SWAP written with c = -pi/4.
                EXPECT_EQ(d.flipped, !(seam.c > 0)) << label;
                break;
            case PartialSwap:
                // All three coordinates are exactly equal after the snap, and their common value
                // stays near the general a.
                EXPECT_TRUE(d.a == d.b && d.b == d.c) << label;
                EXPECT_NEAR(d.a, seam.a, kCoordTol) << label;
                EXPECT_TRUE(is_identity(d.K2l)) << label;
                break;
            case FlippedPartialSwap:
                EXPECT_TRUE(d.a == d.b && d.c == -d.b) << label;
                EXPECT_NEAR(d.a, seam.a, kCoordTol) << label;
                EXPECT_TRUE(is_identity(d.K2l)) << label;
                break;
            case Controlled:
                // A controlled class keeps only a, and both K2 factors take the RY·RX form that
                // is_ry_rx tests.
                EXPECT_TRUE(d.b == 0 && d.c == 0) << label;
                EXPECT_TRUE(is_ry_rx(d.K2l) && is_ry_rx(d.K2r)) << label;
                break;
            case MirrorControlled:
                // The mirror class pins a and b to pi/4 and leaves c free. Its K2 factors take the
                // RY·RZ form.
                EXPECT_TRUE(d.a == kPi4 && d.b == kPi4) << label;
                EXPECT_TRUE(is_ry_rz(d.K2l) && is_ry_rz(d.K2r)) << label;
                break;
            case EqualAB:
                EXPECT_EQ(d.a, d.b) << label;
                EXPECT_TRUE(is_ry_rz(d.K2l)) << label;
                break;
            case EqualBC:
                EXPECT_EQ(d.b, d.c) << label;
                EXPECT_TRUE(is_ry_rx(d.K2l)) << label;
                break;
            case OppositeBC:
                EXPECT_EQ(d.c, -d.b) << label;
                EXPECT_TRUE(is_ry_rx(d.K2l)) << label;
                break;
            case General:
                // A point in no special set keeps the general coordinates to within 1e-12.
                EXPECT_NEAR(d.a, seam.a, 1e-12) << label;
                EXPECT_NEAR(d.b, seam.b, 1e-12) << label;
                EXPECT_NEAR(d.c, seam.c, 1e-12) << label;
                break;
            }
        }
    }
}

TEST(CartanDecomposition, NearnessThresholdAndNaN)
{
    // F(d, 0, 0) = 1 - 0.8 sin^2 d reaches 1 - 1e-9 at d = 3.5355e-5.
    CartanDecomposition d;
    d.a = 0.3;
    d.b = 0.1;
    d.c = 0.0;
    // Per the fidelity in the comment above, 0.8 sin^2 d = 1e-9 gives sin d = 3.5355e-5. A step of
    // 3.53e-5 in a is therefore inside the threshold and a step of 3.54e-5 is outside it.
    EXPECT_TRUE(d.is_near(0.3 + 3.53e-5, 0.1, 0.0));
    EXPECT_FALSE(d.is_near(0.3 + 3.54e-5, 0.1, 0.0));
    EXPECT_TRUE(d.is_near(0.3, 0.1, 0.0));
    // A NaN coordinate, whether it is passed in or held in the object's own field, is never near.
    EXPECT_FALSE(d.is_near(std::numeric_limits<double>::quiet_NaN(), 0.1, 0.0));
    d.c = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(d.is_near(0.3, 0.1, 0.0));
}

TEST(CartanDecomposition, HardInputsNearSpecialSets)
{
    // Points a tiny step off each special point, line and plane, dressed with
    // random locals; every one must decompose, and the snapped result must stay
    // within the specialisation's fidelity of the target.
    const std::vector<std::vector<double>> points = {
        {0, 0, 0},       {kPi4, kPi4, kPi4}, {kPi4, kPi4, -kPi4}, {kPi8, kPi8, kPi8}, {0.3, 0.3, -0.3},
        {kPi4, 0, 0},    {0.2, 0, 0},        {kPi4, kPi4, 0},     {kPi4, kPi4, 0.3},  {0.5, 0.5, 0.1},
        {0.6, 0.3, 0.3}, {0.6, 0.3, -0.3},   {kPi4, kPi8, 0},
    };
    // Each perturbed point advances the seed by 4, so every dressing differs.
    uint64_t seed = 1000;
    for (const auto& p : points) {
        for (double eps : {1e-5, 1e-8, 1e-12}) {
            for (int sign : {1, -1}) {
                // Moves a by sign·eps, b by half that step in the opposite direction, and c by 0.3
                // of it. The point therefore leaves every special line and plane at once.
                const Mat u =
                    dress(canonical(p[0] + sign * eps, p[1] - sign * eps * 0.5, p[2] + sign * eps * 0.3), seed);
                seed += 4;
                const CartanDecomposition d(u);
                const Mat r = rebuild(d);
                // Average gate fidelity for two qubits, (|tr(r† u)|^2 + 4)/20, which is 1 exactly
                // when r equals u up to a phase. The bound allows the 1e-9 nearness threshold with
                // 1% slack.
                const double fidelity = (std::norm((r.adjoint() * u).trace()) + 4) / 20;
                EXPECT_GE(fidelity, 1 - 1.01e-9) << p[0] << " " << p[1] << " " << p[2] << " eps " << eps;
                // A looser second check: the phase-insensitive distance between r and u stays
                // below 1e-4.
                EXPECT_LT(phase_distance(r, u), 1e-4);
            }
        }
    }
}

TEST(CartanDecomposition, ProductSplit)
{
    const Mat x = pauli_x();
    // The Hadamard matrix.
    const Mat h = m2(1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 1 / std::sqrt(2.0), -1 / std::sqrt(2.0));
    const std::vector<std::pair<std::string, Mat>> products = {
        {"X (x) I", kron(x, Mat::Identity(2, 2))},
        {"I (x) X", kron(Mat::Identity(2, 2), x)},
        {"H (x) H", kron(h, h)},
        {"random with phase", std::polar(1.0, 2.5) * kron(haar_unitary(2, 11), haar_unitary(2, 12))},
    };
    for (const auto& [name, u] : products) {
        const auto [l, r, phase] = decompose_two_qubit_product_gate(u);
        EXPECT_LT(max_abs_diff(std::polar(1.0, phase) * kron(l, r), u), 1e-14) << name;
        // Both factors must have determinant 1, so the returned phase carries the whole global
        // phase.
        EXPECT_LT(std::abs(l.determinant() - 1.0), 1e-14) << name;
        EXPECT_LT(std::abs(r.determinant() - 1.0), 1e-14) << name;
    }
    // X (x) I has a zero upper-left block: the lower block is taken.
    const auto [l, r, phase] = decompose_two_qubit_product_gate(kron(x, Mat::Identity(2, 2)));
    // -iX has determinant (-i)^2·(-1) = 1. Multiplying it by e^(i pi/2) = i gives back X, which is
    // why the phase is pi/2.
    EXPECT_LT(max_abs_diff(l, -kI * x), 1e-15);
    EXPECT_LT(max_abs_diff(r, Mat::Identity(2, 2)), 1e-15);
    EXPECT_NEAR(phase, kPi / 2, 1e-15);

    using circuit_test::expect_error;
    // Entangling inputs are refused. The message names the check that failed: the right
    // determinant for SWAP and CNOT with control 0, the left determinant for CNOT with control 1,
    // and the final deviation for CZ.
    expect_error<std::runtime_error>([] { decompose_two_qubit_product_gate(swap()); },
                                     "decompose_two_qubit_product_gate: unable to decompose: detR < 0.1");
    expect_error<std::runtime_error>([] { decompose_two_qubit_product_gate(cnot_control0()); },
                                     "decompose_two_qubit_product_gate: unable to decompose: detR < 0.1");
    expect_error<std::runtime_error>([] { decompose_two_qubit_product_gate(cnot_control1()); },
                                     "decompose_two_qubit_product_gate: unable to decompose: detL < 0.9");
    expect_error<std::runtime_error>([] { decompose_two_qubit_product_gate(cz()); },
                                     "decompose_two_qubit_product_gate: decomposition failed: deviation too large");
}

TEST(CartanDecomposition, EulerAnglesRebuildRandomUnitaries)
{
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        // Scale the phase widely so both wrap_angle branches are met.
        const Mat m = std::polar(1.0, 0.37 * static_cast<double>(seed)) * haar_unitary(2, seed + 5000);
        // The ZYZ angles must rebuild m as e^(ig) RZ(p) RY(t) RZ(l) to within 1e-14.
        const auto [t, p, l, g] = zyz_angles(m);
        EXPECT_LT(max_abs_diff(std::polar(1.0, g) * rz(p) * ry(t) * rz(l), m), 1e-14) << seed;
        // The same for the XYX form, e^(ig) RX(p) RY(t) RX(l).
        const auto [t2, p2, l2, g2] = xyx_angles(m);
        EXPECT_LT(max_abs_diff(std::polar(1.0, g2) * rx(p2) * ry(t2) * rx(l2), m), 1e-14) << seed;
    }
    // Diagonal and anti-diagonal matrices, where one angle is taken from a zero.
    for (const Mat& m :
         {rz(1.3), rz(-5.9), Mat(rx(kPi)), Mat(ry(kPi)), Mat(kI * pauli_x()), Mat(Mat::Identity(2, 2))}) {
        const auto [t, p, l, g] = zyz_angles(m);
        EXPECT_LT(max_abs_diff(std::polar(1.0, g) * rz(p) * ry(t) * rz(l), m), 1e-14);
        const auto [t2, p2, l2, g2] = xyx_angles(m);
        EXPECT_LT(max_abs_diff(std::polar(1.0, g2) * rx(p2) * ry(t2) * rx(l2), m), 1e-14);
    }
}

TEST(CartanDecomposition, ScalarHelpers)
{
    // The result lies in [0, 2pi): -1 maps to 2pi - 1 and 7 maps to 7 - 2pi.
    EXPECT_DOUBLE_EQ(positive_fmod(-1.0, 2 * kPi), 2 * kPi - 1.0);
    EXPECT_DOUBLE_EQ(positive_fmod(7.0, 2 * kPi), 7.0 - 2 * kPi);
    EXPECT_EQ(positive_fmod(0.0, 2 * kPi), 0.0);
    // Wrapping lands in [-pi, pi), so pi itself becomes -pi, and 3pi + 0.25 becomes -pi + 0.25.
    EXPECT_DOUBLE_EQ(wrap_angle(kPi), -kPi);
    EXPECT_DOUBLE_EQ(wrap_angle(0.5), 0.5);
    EXPECT_DOUBLE_EQ(wrap_angle(3 * kPi + 0.25), -kPi + 0.25);
    // Three equal coordinates return their common value.
    EXPECT_DOUBLE_EQ(partial_swap_coordinate(0.3, 0.3, 0.3), 0.3);
    // m = 0.2; (0.1)(-0.1)(0) = 0: the mean.
    EXPECT_DOUBLE_EQ(partial_swap_coordinate(0.3, 0.1, 0.2), 0.2);
    // m = 0.2, product (0.2)(-0.1)(-0.1) = 0.002, factor 6 + 0.09 + 0 * 0.09.
    EXPECT_NEAR(partial_swap_coordinate(0.4, 0.1, 0.1), 0.2 + 0.002 * (6 + 0.09) / 18, 1e-16);
}

TEST(CartanDecomposition, DiagonalisesComplexSymmetricMatrices)
{
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        // O diag(e^(i t)) O^T with O real orthogonal; every third with a repeated eigenvalue.
        const Eigen::Matrix4d g = haar_unitary(4, seed).real();
        // The real part of a Haar unitary, orthogonalised by QR, gives a random real orthogonal O.
        const Eigen::Matrix4d q = g.householderQr().householderQ();
        const Mat o = q.cast<cd>();
        Eigen::Vector4cd e;
        for (int k = 0; k < 4; ++k)
            e(k) = std::polar(1.0, 0.7 * k + 0.1 * static_cast<double>(seed));
        if (seed % 3 == 0)
            e(2) = e(1);
        // O E O^T with O real equals its own transpose, so m is complex symmetric and has unitary
        // eigenvalues.
        const Eigen::Matrix4cd m = o * e.asDiagonal() * o.transpose();
        const auto [p, d] = diagonalize_complex_symmetric(m);
        // The eigenvector matrix must be real: imaginary parts below 1e-300 mean they are
        // effectively zero.
        EXPECT_LT(p.imag().cwiseAbs().maxCoeff(), 1e-300) << seed;
        // p must be orthogonal, and p diag(d) p^T must rebuild m.
        EXPECT_LT(max_abs_diff(p.transpose() * p, Mat::Identity(4, 4)), 1e-13) << seed;
        EXPECT_LT(max_abs_diff(p * d.asDiagonal() * p.transpose(), m), 1e-13) << seed;
    }
}

TEST(CartanDecomposition, DiagonalisationHoldsItsBoundForEveryEigenvaluePairAndRepeats)
{
    // A real combination of Re M and Im M is degenerate, or nearly so, at the mean
    // phase of any two of M's eigenvalues: sweep that mean over the half circle,
    // with the other pairs at fixed offsets from it, and a repeated eigenvalue in
    // every fourth matrix.
    const int steps = 20000;
    for (int k = 0; k < steps; ++k) {
        // The mean phase steps through [0, pi) in increments of pi/20000.
        const double mean = kPi * k / steps;
        const Eigen::Matrix4d g = haar_unitary(4, 100 + static_cast<uint64_t>(k)).real();
        const Mat o = Eigen::Matrix4d(g.householderQr().householderQ()).cast<cd>();
        Eigen::Vector4cd e;
        e << std::polar(1.0, mean + 0.4), std::polar(1.0, mean - 0.4), std::polar(1.0, mean + 1.9),
            std::polar(1.0, mean - 2.3);
        if (k % 4 == 0)
            e(3) = e(2);
        const Eigen::Matrix4cd m = o * e.asDiagonal() * o.transpose();
        const auto [p, d] = diagonalize_complex_symmetric(m);
        EXPECT_LT(max_abs_diff(p.transpose() * p, Mat::Identity(4, 4)), 1e-13) << k;
        EXPECT_LT(max_abs_diff(p * d.asDiagonal() * p.transpose(), m), 1e-13) << k;
        // The same input, the same result to the last bit.
        const auto [p2, d2] = diagonalize_complex_symmetric(m);
        // A second call on the same m must give a bitwise identical p and d, so the result does
        // not depend on run-to-run randomness.
        EXPECT_TRUE(p2 == p && d2 == d) << k;
    }
}

TEST(CartanDecomposition, RejectsTargetsThatAreNot4x4OrNotFinite)
{
    using circuit_test::expect_error;
    const std::string shape = "Expected a 4x4 matrix for target.";
    // A 2x2, an 8x8, a 4x2 and an empty matrix are each refused with the shape message, both by
    // the constructor and by compute.
    for (const Mat& m : {Mat(Mat::Identity(2, 2)), Mat(Mat::Identity(8, 8)), Mat(Mat::Zero(4, 2)), Mat()}) {
        expect_error<std::invalid_argument>([&] { CartanDecomposition d(m); }, shape);
        expect_error<std::invalid_argument>(
            [&] {
                CartanDecomposition d;
                d.compute(m);
            },
            shape);
    }
    Mat bad = cz();
    bad(1, 2) = std::numeric_limits<double>::quiet_NaN();
    // A single NaN entry, and then a single infinite entry, are refused before any computation.
    expect_error<std::invalid_argument>([&] { CartanDecomposition d(bad); }, "Expected a finite matrix for target.");
    bad(1, 2) = std::numeric_limits<double>::infinity();
    expect_error<std::invalid_argument>([&] { CartanDecomposition d(bad); }, "Expected a finite matrix for target.");

    // Far from unitary: refused instead of yielding NaN factors.
    Mat singular = cz();
    singular(3, 3) = 0;
    for (const Mat& m :
         {Mat(Mat::Zero(4, 4)), Mat(2.0 * cz()), singular, Mat(haar_unitary(4, 3) + 0.2 * haar_unitary(4, 4))}) {
        expect_error<std::invalid_argument>([&] { CartanDecomposition d(m); }, "Expected a unitary matrix for target.");
    }
}

TEST(CartanDecomposition, NearlyUnitaryTargetsDecomposeTheirNearestUnitary)
{
    // The polar factor of u (1 + e) is u, whatever the scalar e.
    for (double e : {1e-9, 1e-6, 1e-3, 0.04}) {
        const Mat u = haar_unitary(4, 21);
        // Even a 4% uniform scaling is accepted, and the decomposition rebuilds the unscaled u. By
        // contrast, the factor of 2 in the previous test is refused.
        const CartanDecomposition d(u * (1 + e));
        EXPECT_LT(max_abs_diff(rebuild(d), u), kRebuildTol) << e;
    }
}
