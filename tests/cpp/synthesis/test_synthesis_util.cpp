// The shared synthesis test helpers against closed-form matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "common/synthesis_test_util.h"

using namespace Tavrin3;
using namespace synthesis_test;
using cd = std::complex<double>;
using Mat = Eigen::MatrixXcd;

namespace {

// Tolerance for the closed-form cases, which are products of a few 2x2 entries and so differ from
// the helper only by rounding.
const double kTol = 1e-14;

// Places a single 1 in row image[j] of each column j, so basis state j maps to state image[j]; for
// example {0, 3, 2, 1} swaps states 1 and 3, which is CNOT with control qubit 0 and target qubit
// 1; entries of image must be below its size.
Mat permutation(const std::vector<int>& image) // column j -> row image[j]
{
    const auto n = static_cast<Eigen::Index>(image.size());
    Mat m = Mat::Zero(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
        m(image[j], j) = 1;
    return m;
}

// Each entry a(i, j) scales a copy of b placed in block (i, j), so a's index selects the high
// bits; kron(h, id) is H on qubit 1 of a two-qubit register.
Mat kron(const Mat& a, const Mat& b) // a on the high bits
{
    Mat m(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        for (Eigen::Index j = 0; j < a.cols(); ++j)
            m.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
    return m;
}

Mat m2(cd a, cd b, cd c, cd d)
{
    Mat m(2, 2);
    // The four entries fill row by row: a, b on the first row, c, d on the second.
    m << a, b, c, d;
    return m;
}

} // namespace

TEST(SynthesisTestUtil, HaarUnitaryIsUnitaryAndSeeded)
{
    for (size_t dim : {2u, 4u, 8u}) {
        const Mat u = haar_unitary(dim, 7);
        EXPECT_LT(max_abs_diff(u.adjoint() * u, Mat::Identity(dim, dim)), 1e-13) << dim;
        // Exact zero: the same seed must give a bit-identical matrix.
        EXPECT_EQ(max_abs_diff(u, haar_unitary(dim, 7)), 0.0);
        EXPECT_GT(max_abs_diff(u, haar_unitary(dim, 8)), 1e-3);
    }
}

TEST(SynthesisTestUtil, GateListUnitaryAgainstClosedForms)
{
    const double r = 1 / std::sqrt(2.0);
    const Mat h = m2(r, r, r, -r);
    const Mat id = Mat::Identity(2, 2);
    const double t = 0.83;
    const Mat rx = m2(std::cos(t / 2), cd(0, -std::sin(t / 2)), cd(0, -std::sin(t / 2)), std::cos(t / 2));
    const Mat x = m2(0, 1, 1, 0);
    const Mat rz = m2(std::polar(1.0, -t / 2), 0, 0, std::polar(1.0, t / 2));

    Mat ccz = Mat::Identity(8, 8);
    // Index 5 is binary 101 and 7 is 111, the only states with qubits 0 and 2 both set.
    ccz(5, 5) = ccz(7, 7) = -1;    // bits 0 and 2 set
    Mat crx = Mat::Identity(8, 8); // RX on qubit 2 where qubit 0 is 1: indices 1 <-> 5, 3 <-> 7
    // Bases 1 and 3 have qubit 0 set and qubit 2 clear; adding 4 sets qubit 2.
    for (int base : {1, 3}) {
        crx(base, base) = rx(0, 0);
        crx(base, base + 4) = rx(0, 1);
        crx(base + 4, base) = rx(1, 0);
        crx(base + 4, base + 4) = rx(1, 1);
    }

    struct Case {
        const char* label;
        std::vector<QGate> gates;
        size_t n;
        Mat expected;
    };
    const std::vector<Case> cases = {
        {"CNOT control 0", {CNOT(0, 1)}, 2, permutation({0, 3, 2, 1})},
        {"CNOT control 1", {CNOT(1, 0)}, 2, permutation({0, 1, 3, 2})},
        {"H on qubit 1", {H(1)}, 2, kron(h, id)},
        {"H on qubit 0", {H(0)}, 2, kron(id, h)},
        {"X then RZ: first acts first", {X(0), RZ(0, t)}, 1, rz * x},
        {"CZ on 2, 0", {CZ(2, 0)}, 3, ccz},
        {"controlled RX", {RX(2, t).control(0)}, 3, crx},
        {"daggered RX", {RX(1, t).dagger()}, 2, kron(rx.adjoint(), id)},
        {"empty list", {}, 2, Mat::Identity(4, 4)},
    };
    for (const auto& c : cases) {
        EXPECT_LT(max_abs_diff(gates_unitary(c.gates, c.n), c.expected), kTol) << c.label;
    }

    QCircuit circuit;
    circuit << H(1) << CNOT(1, 0);
    // The matrix product reads right to left: H on qubit 1 first, then CNOT with control 1.
    const Mat bell = permutation({0, 1, 3, 2}) * kron(h, id);
    EXPECT_LT(max_abs_diff(circuit_unitary(circuit, 2), bell), kTol);
    EXPECT_LT(max_abs_diff(circuit_unitary(circuit.dagger(), 2), bell.adjoint()), kTol);
}

TEST(SynthesisTestUtil, DistancesWithAndWithoutPhase)
{
    const Mat u = haar_unitary(4, 3);
    const Mat v = std::polar(1.0, 1.1) * u;
    // The difference is (e^(1.1i) - 1) u entrywise, so its largest modulus is |e^(1.1i) - 1| times
    // u's largest entry modulus.
    EXPECT_NEAR(max_abs_diff(u, v), std::abs(std::polar(1.0, 1.1) - 1.0) * u.cwiseAbs().maxCoeff(), 1e-14);
    EXPECT_LT(phase_distance(u, v), 1e-14);
    Mat w = v;
    w(2, 1) += 1e-6;
    EXPECT_NEAR(phase_distance(u, w), 1e-6, 5e-8); // the aligning phase absorbs a little
    EXPECT_GT(phase_distance(u, haar_unitary(4, 4)), 1e-2);
    // Mismatched sizes yield infinity rather than an exception.
    EXPECT_TRUE(std::isinf(max_abs_diff(u, Mat::Identity(2, 2))));
    EXPECT_TRUE(std::isinf(phase_distance(u, Mat::Identity(2, 2))));
}
