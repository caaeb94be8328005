// Gates made from unitaries: Oracle's checks and the U4 / U3 angle factories.

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "common/circuit_helpers.h"

namespace {

using namespace Tavrin3;
using cplx = std::complex<double>;
const double kPi = std::acos(-1.0);
const double kS = 1.0 / std::sqrt(2.0);

Eigen::Matrix2cd mat2(cplx a, cplx b, cplx c, cplx d)
{
    Eigen::Matrix2cd m;
    m << a, b, c, d;
    return m;
}

// e^(i a) RZ(b) RY(c) RZ(d), multiplied out in the test.
Eigen::Matrix2cd zyz(double a, double b, double c, double d)
{
    const cplx i(0, 1);
    const Eigen::Matrix2cd rz_b = mat2(std::exp(-i * b / 2.0), 0, 0, std::exp(i * b / 2.0));
    const Eigen::Matrix2cd ry_c = mat2(std::cos(c / 2), -std::sin(c / 2), std::sin(c / 2), std::cos(c / 2));
    const Eigen::Matrix2cd rz_d = mat2(std::exp(-i * d / 2.0), 0, 0, std::exp(i * d / 2.0));
    return std::exp(i * a) * (rz_b * ry_c * rz_d);
}

// The U3 matrix (c, -e^(i l) s); (e^(i p) s, e^(i (p + l)) c).
Eigen::Matrix2cd u3(double t, double p, double l)
{
    const cplx i(0, 1);
    const double c = std::cos(t / 2), s = std::sin(t / 2);
    return mat2(c, -std::exp(i * l) * s, std::exp(i * p) * s, std::exp(i * (p + l)) * c);
}

void expect_angles(const std::vector<double>& got, const std::vector<double>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-12) << what << " angle " << k;
}

TEST(UnitaryGates, AnglesOfFixedMatrices)
{
    struct Case {
        std::string name;
        Eigen::Matrix2cd u;
        std::vector<double> u4, u3;
    };
    const std::vector<Case> cases = {
        {"I", mat2(1, 0, 0, 1), {0, 0, 0, 0}, {0, 0, 0}},
        {"X", mat2(0, 1, 1, 0), {kPi / 2, -kPi, kPi, 0}, {kPi, -kPi / 2, kPi / 2}},
        {"H", mat2(kS, kS, kS, -kS), {kPi / 2, 0, kPi / 2, kPi}, {kPi / 2, 0, kPi}},
        {"Z", mat2(1, 0, 0, -1), {kPi / 2, 0, 0, kPi}, {0, kPi / 2, kPi / 2}},
        // The same Z with a negative zero as the imaginary part of its -1: the
        // determinant's angle becomes -pi, and the angles follow it.
        {"Z with -0", mat2(1, 0, 0, cplx(-1.0, -0.0)), {-kPi / 2, 0, 0, -kPi}, {0, -kPi / 2, -kPi / 2}},
    };
    for (const auto& c : cases) {
        const QGate g4 = U4_from_unitary(3, c.u);
        EXPECT_EQ(g4.gate_type(), GateType::U4) << c.name;
        EXPECT_EQ(g4.name, "U4");
        EXPECT_EQ(g4.target_qubits(), std::vector<size_t>{3});
        EXPECT_TRUE(g4.control_qubits().empty());
        EXPECT_FALSE(g4.is_dagger());
        expect_angles(g4.parameters(), c.u4, c.name + " U4");

        const QGate g3 = U3_from_unitary(5, c.u);
        EXPECT_EQ(g3.gate_type(), GateType::U3) << c.name;
        EXPECT_EQ(g3.name, "U3");
        EXPECT_EQ(g3.target_qubits(), std::vector<size_t>{5});
        EXPECT_TRUE(g3.control_qubits().empty());
        EXPECT_FALSE(g3.is_dagger());
        expect_angles(g3.parameters(), c.u3, c.name + " U3");
    }
}

// Random unitaries and ones with zero entries: the U4 angles give back u exactly
// (phase included), the U3 angles give u up to a unit factor.
TEST(UnitaryGates, AnglesRebuildTheMatrix)
{
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> angle(-kPi, kPi);
    std::vector<Eigen::Matrix2cd> inputs;
    for (int k = 0; k < 200; ++k) {
        inputs.push_back(zyz(angle(rng), angle(rng), std::abs(angle(rng)), angle(rng)));
    }
    const cplx i(0, 1);
    inputs.push_back(mat2(0, std::exp(i * 0.3), std::exp(i * -2.0), 0)); // anti-diagonal
    inputs.push_back(mat2(std::exp(i * 2.9), 0, 0, std::exp(i * -1.1))); // diagonal
    inputs.push_back(mat2(-1, 0, 0, -1));
    inputs.push_back(mat2(0, -1, -1, 0));
    inputs.push_back(mat2(0, cplx(-0.0, -1), cplx(0.0, -1), cplx(-0.0, 0.0)));

    for (size_t k = 0; k < inputs.size(); ++k) {
        const Eigen::Matrix2cd& u = inputs[k];
        const auto p4 = U4_from_unitary(0, u).parameters();
        ASSERT_EQ(p4.size(), 4u);
        EXPECT_GE(p4[0], -kPi / 2 - 1e-15);
        EXPECT_LE(p4[0], kPi / 2 + 1e-15);
        EXPECT_GE(p4[2], 0.0);
        EXPECT_LE(p4[2], kPi + 1e-15);
        EXPECT_LT((zyz(p4[0], p4[1], p4[2], p4[3]) - u).cwiseAbs().maxCoeff(), 1e-12) << "case " << k;

        const auto p3 = U3_from_unitary(0, u).parameters();
        ASSERT_EQ(p3.size(), 3u);
        EXPECT_GE(p3[0], 0.0);
        EXPECT_LE(p3[0], kPi + 1e-15);
        const Eigen::Matrix2cd w = u3(p3[0], p3[1], p3[2]);
        // w = phase * u with |phase| = 1: w u^dagger is phase times the identity.
        const Eigen::Matrix2cd r = w * u.adjoint();
        EXPECT_NEAR(std::abs(r(0, 0)), 1.0, 1e-12) << "case " << k;
        EXPECT_LT((r - r(0, 0) * Eigen::Matrix2cd::Identity()).cwiseAbs().maxCoeff(), 1e-12) << "case " << k;
    }
}

using circuit_test::expect_error;

TEST(Oracle, ChecksInOrder)
{
    const std::string non_unitary = "Non-unitary matrix for QOracle-gate.";
    const std::string bad_size = "Error: QOracle matrix size";
    const Eigen::MatrixXcd id4 = Eigen::MatrixXcd::Identity(4, 4);

    // Not square: the unitarity message, although the size is also wrong.
    expect_error<std::invalid_argument>([] { Oracle({0, 1}, Eigen::MatrixXcd::Identity(2, 4)); }, non_unitary);
    // A unitary of the wrong side for the qubit count.
    expect_error<std::runtime_error>([&] { Oracle({0, 1, 2}, id4); }, bad_size);
    expect_error<std::runtime_error>([] { Oracle({0, 1}, Eigen::MatrixXcd::Identity(5, 5)); }, bad_size);
    expect_error<std::runtime_error>([] { Oracle({}, Eigen::MatrixXcd(0, 0)); }, bad_size);

    // Unitarity to 1e-6: a column norm off by 2e-7 passes, by 2e-5 fails.
    Eigen::MatrixXcd near = id4;
    near(0, 0) = 1.0 + 1e-7;
    EXPECT_NO_THROW(Oracle({0, 1}, near));
    near(0, 0) = 1.0 + 1e-5;
    expect_error<std::invalid_argument>([&] { Oracle({0, 1}, near); }, non_unitary);
    // Columns that are not orthogonal.
    Eigen::MatrixXcd skew = id4;
    skew(0, 1) = 1e-4;
    expect_error<std::invalid_argument>([&] { Oracle({0, 1}, skew); }, non_unitary);

    // A non-unitary matrix on a repeated qubit reports the unitarity first, with no line.
    testing::internal::CaptureStderr();
    expect_error<std::invalid_argument>([] { Oracle({2, 2}, 2.0 * Eigen::MatrixXcd::Identity(4, 4)); }, non_unitary);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A repeated qubit: one diagnostic line, then std::invalid_argument.
    const std::string dup = "the QOracle qubit_vector has duplicate members";
    testing::internal::CaptureStderr();
    expect_error<std::invalid_argument>([&] { Oracle({2, 2}, id4); }, dup);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "QGate.h 473 Tavrin3::Oracle " + dup + "\n");
}

TEST(Oracle, KeepsQubitOrderAndMatrix)
{
    const cplx i(0, 1);
    Eigen::MatrixXcd m(4, 4);
    // A permutation with phases.
    m << 0, 0, i, 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, std::exp(i * 0.7), 0, 0;
    const QGate g = Oracle({3, 0}, m);
    EXPECT_EQ(g.gate_type(), GateType::ORACLE);
    EXPECT_EQ(g.name, "ORACLE");
    EXPECT_EQ(g.target_qubits(), (std::vector<size_t>{3, 0}));
    EXPECT_TRUE(g.control_qubits().empty());
    EXPECT_TRUE(g.parameters().empty());
    EXPECT_FALSE(g.is_dagger());
    EXPECT_EQ(g.oracle_matrix, m);

    const QGate one = Oracle({7}, Eigen::MatrixXcd::Identity(2, 2));
    EXPECT_EQ(one.target_qubits(), std::vector<size_t>{7});
}

} // namespace
