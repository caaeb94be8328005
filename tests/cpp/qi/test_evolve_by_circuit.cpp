// States evolved by a circuit through the simulator, checked against the
// unitary road (Unitary built column by column, then multiplied here), and
// for identical results whatever the number of threads.
#include <gtest/gtest.h>

#include <omp.h>

#include <Eigen/Core>

#include <complex>
#include <new>
#include <random>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/Unitary.h"
#include "common/sim_test_util.h"

using namespace Tavrin3;
using namespace Tavrin3::QuantumInformation;
using sim_test::error_text;
using cd = std::complex<double>;
using Eigen::MatrixXcd;

namespace {

constexpr double kTolerance = 1e-11;

// A random circuit on qubits 0 .. n-1 that uses qubit n-1: one- and
// two-qubit gates, controlled gates, a TOFFOLI and a two-qubit oracle.
QCircuit random_circuit(size_t n, size_t gates, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    const auto qubit = [&] { return static_cast<size_t>(rng() % n); };
    const auto other = [&](size_t q) {
        size_t r = qubit();
        while (n > 1 && r == q)
            r = qubit();
        return r;
    };
    QCircuit c;
    c << H(n - 1);
    for (size_t g = 0; g < gates; ++g) {
        const size_t q = qubit();
        switch (rng() % 8) {
        case 0:
            c << U3(q, angle(rng), angle(rng), angle(rng));
            break;
        case 1:
            c << RX(q, angle(rng));
            break;
        case 2:
            c << T(q);
            break;
        case 3:
            if (n > 1)
                c << CNOT(q, other(q));
            break;
        case 4:
            if (n > 1)
                c << make_gate(GateType::RZZ, {q, other(q)}, {}, {angle(rng)});
            break;
        case 5:
            if (n > 2) {
                const size_t a = other(q);
                size_t b = other(q);
                while (b == a)
                    b = other(q);
                c << QGate(GateType::TOFFOLI, {q, a, b}, {});
            }
            break;
        case 6:
            if (n > 2) {
                const size_t t = other(q);
                size_t k = other(q);
                while (k == t)
                    k = other(q);
                c << make_gate(GateType::RY, {t}, {q, k}, {angle(rng)});
            }
            break;
        default:
            c << S(q).dagger();
            break;
        }
    }
    return c;
}

std::vector<cd> random_amplitudes(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<cd> v(count);
    for (auto& x : v)
        x = cd(normal(rng), normal(rng));
    return v;
}

// A random full-rank density matrix of the given side.
MatrixXcd random_density(size_t side, unsigned seed)
{
    const std::vector<cd> v = random_amplitudes(side * side, seed);
    const MatrixXcd a =
        Eigen::Map<const MatrixXcd>(v.data(), static_cast<Eigen::Index>(side), static_cast<Eigen::Index>(side));
    MatrixXcd rho = a * a.adjoint();
    return rho / rho.trace();
}

// Runs f with the OpenMP thread limit set to `threads`, restoring it after.
template <class F>
auto with_threads(int threads, F f)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    auto result = f();
    omp_set_num_threads(saved);
    return result;
}

} // namespace

TEST(EvolveByCircuit, StateVectorMatchesTheUnitaryRoad)
{
    // 11 qubits: past the size from which a run compiles its program, which
    // holds only up to a global phase; the amplitudes must carry the phase of U.
    for (size_t n : {1, 2, 3, 4, 5, 6, 11}) {
        const QCircuit c = random_circuit(n, n > 6 ? 40 : 12 * n, static_cast<unsigned>(100 + n));
        const std::vector<cd> amplitudes = random_amplitudes(size_t{1} << n, static_cast<unsigned>(n));
        const StateVector psi(amplitudes);
        const Eigen::VectorXcd expected = Unitary(c).to_eigen() * psi.to_eigen().col(0);

        const StateVector out = psi.evolve(c);
        ASSERT_EQ(out.row_total(), size_t{1} << n);
        EXPECT_EQ(out.col_total(), 1u);
        EXPECT_EQ(out.kind(), MatrixKind::ColumnVector);
        EXPECT_EQ(out.stored_count(), size_t{1} << n);
        EXPECT_TRUE(out.to_eigen().col(0).isApprox(expected, kTolerance)) << n;
    }
}

TEST(EvolveByCircuit, DensityMatrixMatchesTheUnitaryRoad)
{
    for (size_t n = 1; n <= 5; ++n) {
        const QCircuit c = random_circuit(n, 10 * n, static_cast<unsigned>(200 + n));
        const MatrixXcd rho = random_density(size_t{1} << n, static_cast<unsigned>(300 + n));
        const DensityMatrix dm(rho);
        const MatrixXcd u = Unitary(c).to_eigen();
        const MatrixXcd expected = u * (rho * u.adjoint());

        const DensityMatrix out = dm.evolve(c);
        EXPECT_EQ(out.kind(), MatrixKind::Square);
        EXPECT_EQ(out.stored_count(), size_t{1} << (2 * n));
        EXPECT_TRUE(out.to_eigen().isApprox(expected, kTolerance)) << n;
    }
    // Entries written after construction need not be Hermitian: the
    // evolution is U A U^dagger all the same.
    DensityMatrix skewed(2);
    skewed.set(0, 1, cd(1.0, 0.5));
    const QCircuit c = random_circuit(2, 8, 7);
    const MatrixXcd u = Unitary(c).to_eigen();
    const MatrixXcd a = skewed.to_eigen();
    EXPECT_TRUE(skewed.evolve(c).to_eigen().isApprox(u * a * u.adjoint(), kTolerance));
}

TEST(EvolveByCircuit, SameNumbersOnOneAndManyThreads)
{
    // Large enough for the kernels and transposes to run in parallel.
    const QCircuit c = random_circuit(14, 60, 11);
    const StateVector psi(random_amplitudes(size_t{1} << 14, 12));
    const StateVector one = with_threads(1, [&] { return psi.evolve(c); });
    const StateVector many = with_threads(4, [&] { return psi.evolve(c); });
    for (size_t i = 0; i < psi.dim(); ++i)
        ASSERT_EQ(one.at(i), many.at(i)) << i;

    const QCircuit d = random_circuit(7, 40, 13);
    const DensityMatrix rho(random_density(128, 14));
    const DensityMatrix r1 = with_threads(1, [&] { return rho.evolve(d); });
    const DensityMatrix r4 = with_threads(4, [&] { return rho.evolve(d); });
    for (size_t i = 0; i < 128; ++i)
        for (size_t j = 0; j < 128; ++j)
            ASSERT_EQ(r1.at(i, j), r4.at(i, j)) << i << "," << j;
}

TEST(EvolveByCircuit, FailuresLeaveTheStateAlone)
{
    QCircuit bad;
    bad << H(0) << QGate(GateType::CNOT, {1, 1}, {});
    StateVector psi(random_amplitudes(4, 3));
    const StateVector psi_before = psi;
    EXPECT_EQ(error_text([&] { psi.update_by_evolve(bad); }), "Repeated qubit positions found.");
    EXPECT_TRUE(psi == psi_before);
    DensityMatrix rho(random_density(4, 4));
    const DensityMatrix rho_before = rho;
    EXPECT_EQ(error_text([&] { rho.update_by_evolve(bad); }), "Repeated qubit positions found.");
    EXPECT_TRUE(rho == rho_before);

    // A circuit whose state no machine here can hold is refused before allocating.
    QCircuit huge;
    huge << X(62);
    EXPECT_THROW(psi.update_by_evolve(huge), std::bad_alloc);
    EXPECT_THROW(rho.update_by_evolve(huge), std::bad_alloc);
    EXPECT_TRUE(psi == psi_before);
    EXPECT_TRUE(rho == rho_before);

    // A circuit that uses no qubit acts on the one-amplitude state as [[1]].
    const StateVector scalar(0);
    EXPECT_EQ(scalar.evolve(QCircuit()).at(0), cd(1.0));
    EXPECT_EQ(DensityMatrix(0).evolve(QCircuit()).at(0, 0), cd(1.0));
}
