/*
 * Exercises DensityMatrix through each way of building one: a qubit count, nested rows, an Eigen
 * matrix, or another State. It also covers validity checking with exact runtime_error text,
 * purity, recovery of a pure state vector, equality within a tolerance, rejection of empty data
 * and repair_dim. Reference matrices are built independently by outer() and checked entry by entry
 * by expect_matrix. overlap() compares vectors only up to a global phase. Each test builds its own
 * objects, so the tests need no order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/StateVector.h"

using namespace Tavrin3::QuantumInformation;
using cd = std::complex<double>;
using Rows = std::vector<std::vector<cd>>;

namespace {

// The message the constructors throw when the validity check fails. It is compared verbatim, so
// any change to its spacing or wording breaks ValidityTable.
const std::string kInvalidText =
    "\nError:\n\t<Code Pos> DensityMatrix  DensityMatrix::DensityMatrix\n\t<Problem> The density matrix is invalid\n";

// Fails the test if f returns normally, and demands the exact text for a std::runtime_error. Any
// other exception type is not caught here and reaches gtest as an uncaught exception.
template <typename F>
void expect_runtime_error_text(F&& f, const std::string& text)
{
    try {
        f();
        // Reached only when f did not throw.
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// rho_ij = psi_i conj(psi_j), computed here independently of the library.
Rows outer(const std::vector<cd>& psi)
{
    // Square of side psi.size(), so a length-2 vector gives a 2x2 matrix.
    Rows rho(psi.size(), std::vector<cd>(psi.size()));
    for (size_t i = 0; i < psi.size(); ++i) {
        for (size_t j = 0; j < psi.size(); ++j) {
            rho[i][j] = psi[i] * std::conj(psi[j]);
        }
    }
    return rho;
}

// ASSERT on both dimensions returns from the helper early, so at() is never read past the matrix
// when sizes differ. Each entry passes when the magnitude of its complex difference is within tol.
void expect_matrix(const CMatrix& m, const Rows& expected, double tol = 1e-12)
{
    ASSERT_EQ(m.row_total(), expected.size());
    ASSERT_EQ(m.col_total(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        for (size_t j = 0; j < expected.size(); ++j) {
            EXPECT_NEAR(std::abs(m.at(i, j) - expected[i][j]), 0.0, tol) << i << "," << j;
        }
    }
}

// |<a|b>| for unit vectors: 1 when they agree up to a phase.
double overlap(const std::vector<cd>& a, const std::vector<cd>& b)
{
    // Sums conj(a_i) b_i over a's length, so b must be at least as long. For example, a = (1, 0)
    // and b = (i, 0) give |i| = 1, the same state up to a phase.
    cd s = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        s += std::conj(a[i]) * b[i];
    }
    return std::abs(s);
}

// A state of another kind than the two the constructor accepts.
class OtherKindState : public CMatrix, public State {
public:
    void repair_dim() override {}
    CMatrix get_matrix() const override { return *this; }
    CMatrix get_density_matrix() const override { return CMatrix(); }
    // DensityMatrix reports type 0 (checked below). This class reports 2, which makes the State
    // constructor throw "Failed convert".
    int get_state_type() const override { return 2; }
};

} // namespace

TEST(DensityMatrix, QubitCountConstructors)
{
    // The default object is one qubit in |0><0|.
    const DensityMatrix one;
    EXPECT_EQ(one.kind(), MatrixKind::Square);
    // Qubit indices are listed from highest to lowest, so two qubits give {1, 0}.
    EXPECT_EQ(one.qubits(), std::vector<size_t>{0});
    expect_matrix(one, {{1.0, 0.0}, {0.0, 0.0}});

    const DensityMatrix two(size_t{2});
    EXPECT_EQ(two.qubits(), (std::vector<size_t>{1, 0}));
    Rows expected(4, std::vector<cd>(4, 0.0));
    expected[0][0] = 1.0;
    expect_matrix(two, expected);

    // Zero qubits give the 1x1 matrix [[1]] with an empty qubit list.
    const DensityMatrix none(size_t{0});
    EXPECT_TRUE(none.qubits().empty());
    expect_matrix(none, {{1.0}});

    // All three share type 0, ordering Q2Q1Q0 and purity exactly 1. get_matrix equals both the
    // density matrix and the object seen as its CMatrix base.
    for (const DensityMatrix* d : {&one, &two, &none}) {
        EXPECT_EQ(d->get_state_type(), 0);
        EXPECT_EQ(d->system_type(), State::Q2Q1Q0);
        EXPECT_TRUE(d->is_valid());
        EXPECT_EQ(d->purity(), cd(1.0, 0.0));
        EXPECT_TRUE(d->get_matrix() == d->get_density_matrix());
        EXPECT_TRUE(d->get_matrix() == static_cast<const CMatrix&>(*d));
    }

    // Sparse all the way: forty qubits need no dense work.
    const DensityMatrix wide(size_t{40});
    // The shift is done on a size_t, so 2^40 does not overflow an int.
    EXPECT_EQ(wide.dim(), size_t{1} << 40);
    EXPECT_TRUE(wide.is_valid());
    EXPECT_EQ(wide.purity(), cd(1.0, 0.0));
}

TEST(DensityMatrix, DataIsPaddedToPowerOfTwo)
{
    struct Case {
        Rows data;
        Rows expected;
        size_t qubits;
    };
    // The second case is one row of three entries: it pads to side 4, the next power of two, with
    // 2 qubits. Ragged rows such as {{0.5}, {0, 0.5}} take zeros in the missing places. A 1x1
    // input has zero qubits.
    const std::vector<Case> cases = {
        {{{1.0, 0.0}, {0.0, 0.0}}, {{1.0, 0.0}, {0.0, 0.0}}, 1},
        {{{1.0, 0.0, 0.0}},
         {{1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}},
         2},
        {{{0.5}, {0.0, 0.5}}, {{0.5, 0.0}, {0.0, 0.5}}, 1},
        {{{1.0}}, {{1.0}}, 0},
    };
    for (const Case& c : cases) {
        const DensityMatrix rho(c.data);
        expect_matrix(rho, c.expected);
        EXPECT_EQ(rho.kind(), MatrixKind::Square);
        EXPECT_EQ(rho.qubits().size(), c.qubits);
        // Guarded because front() and back() on the empty list of the zero-qubit case are
        // undefined.
        if (c.qubits > 0) {
            EXPECT_EQ(rho.qubits().front(), c.qubits - 1);
            EXPECT_EQ(rho.qubits().back(), 0u);
        }
    }

    // The dense form builds the same matrix; a single column pads to square.
    Eigen::MatrixXcd dense(2, 2);
    // Eigen's comma initializer fills row by row: (0,0) = 0.5, (0,1) = -0.5i, (1,0) = 0.5i, (1,1)
    // = 0.5.
    dense << 0.5, cd(0, -0.5), cd(0, 0.5), 0.5;
    const DensityMatrix from_dense(dense);
    EXPECT_TRUE(from_dense == DensityMatrix(Rows{{0.5, cd(0, -0.5)}, {cd(0, 0.5), 0.5}}));
    Eigen::MatrixXcd column(2, 1);
    column << 1.0, 0.0;
    // The 2x1 column becomes 2x2, with its added column all zeros.
    expect_matrix(DensityMatrix(column), {{1.0, 0.0}, {0.0, 0.0}});
}

TEST(DensityMatrix, ValidityTable)
{
    struct Case {
        const char* name;
        Rows data;
        bool valid;
    };
    const double h = 0.5;
    // The table fixes the tolerances. A trace of 1.00005 passes, but an imaginary trace part of
    // 2e-4 fails. An off-diagonal mismatch of 5e-5 (0.10005 against 0.1) passes, and 2e-4 fails.
    // Any negative eigenvalue, even -1e-9, fails.
    const std::vector<Case> cases = {
        {"trace 2", {{2.0, 0.0}, {0.0, 0.0}}, false},
        {"trace imaginary part", {{1.0, 0.0}, {0.0, cd(0, 2e-4)}}, false},
        {"trace within 1e-4", {{1.00005, 0.0}, {0.0, 0.0}}, true},
        {"negative diagonal eigenvalue", {{1.0, 0.0}, {0.0, -1e-9}}, false},
        // H diag(1 + 1e-9, -1e-9) H: Hermitian, eigenvalue -1e-9.
        {"negative eigenvalue, Hermitian", {{h, h + 1e-9}, {h + 1e-9, h}}, false},
        // Upper triangular, eigenvalues 1 + 1e-6 and -1e-6.
        {"negative eigenvalue, not Hermitian", {{1.0 + 1e-6, 1.0}, {0.0, -1e-6}}, false},
        // A density matrix is Hermitian: trace 1 and eigenvalues 1 and 0 do
        // not make these valid.
        {"not Hermitian, eigenvalues 1 and 0", {{1.0, 1.0}, {0.0, 0.0}}, false},
        {"not Hermitian, eigenvalues 1 and 0, large entry", {{1.0, 5.0}, {0.0, 0.0}}, false},
        {"imaginary diagonal entries", {{cd(0.5, 0.3), 0.0}, {0.0, cd(0.5, -0.3)}}, false},
        // Eigenvalues 0.6 + 0.1i and 0.4 - 0.1i: real parts positive.
        {"mirror entries equal, not conjugate", {{h, cd(0.1, 0.1)}, {cd(0.1, 0.1), h}}, false},
        {"Hermitian within 1e-4", {{h, 0.1 + 5e-5}, {0.1, h}}, true},
        {"Hermitian off by 2e-4", {{h, 0.1 + 2e-4}, {0.1, h}}, false},
        {"maximally mixed", {{h, 0.0}, {0.0, h}}, true},
        // |+><+| and |++><++|: exact zero eigenvalues come out as rounding noise.
        {"|+><+|", outer({std::sqrt(h), std::sqrt(h)}), true},
        {"|++><++|", outer({h, h, h, h}), true},
        {"|+i><+i|", outer({std::sqrt(h), cd(0, std::sqrt(h))}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Valid rows must construct, and invalid rows must throw exactly kInvalidText from the
        // constructor.
        if (c.valid) {
            const DensityMatrix rho(c.data);
            EXPECT_TRUE(rho.is_valid());
        } else {
            expect_runtime_error_text([&] { DensityMatrix rho(c.data); }, kInvalidText);
        }
    }
}

TEST(DensityMatrix, RandomPureAndMixedStatesAreValid)
{
    // A fixed seed makes every draw, and so every failure, reproducible.
    std::mt19937_64 engine(20240611);
    std::normal_distribution<double> gauss;
    for (size_t n = 1; n <= 5; ++n) {
        // n from 1 to 5 gives sides 2 to 32, with 20 trials each.
        const size_t d = size_t{1} << n;
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<cd> psi(d);
            // Dividing each Gaussian amplitude by the square root of the summed squared magnitudes
            // yields a unit vector.
            double norm2 = 0;
            for (auto& a : psi) {
                a = cd(gauss(engine), gauss(engine));
                norm2 += std::norm(a);
            }
            for (auto& a : psi) {
                a /= std::sqrt(norm2);
            }
            const DensityMatrix pure(outer(psi));
            EXPECT_TRUE(pure.is_valid()) << n << " qubits, trial " << trial;
            EXPECT_NEAR(pure.purity().real(), 1.0, 1e-12);

            // The recovered vector is fixed only up to a global phase, so it is compared through
            // overlap rather than entry by entry.
            const std::vector<cd> v = pure.to_statevector();
            ASSERT_EQ(v.size(), d);
            EXPECT_NEAR(overlap(psi, v), 1.0, 1e-9);
        }
    }

    // A rank-deficient mixture: 0.3 |+><+| (x) |0><0| + 0.7 |1><1| (x) |0><0|.
    const double s = 1 / std::sqrt(2.0);
    // The mixture puts |+> on indices 0 and 2 and |1> on index 2. It has rank 2 in four
    // dimensions, so two exact zero eigenvalues must not be rejected as negative.
    Rows rho(4, std::vector<cd>(4, 0.0));
    const Rows plus = outer({s, 0.0, s, 0.0});
    const Rows one = outer({0.0, 0.0, 1.0, 0.0});
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            rho[i][j] = 0.3 * plus[i][j] + 0.7 * one[i][j];
        }
    }
    EXPECT_TRUE(DensityMatrix(rho).is_valid());
}

TEST(DensityMatrix, Purity)
{
    // trace(rho^2) for rho = p |+><+| + (1-p) |0><0|:
    // p^2 + (1-p)^2 + 2 p (1-p) |<+|0>|^2 = 0.09 + 0.49 + 0.21 = 0.79 for p = 0.3.
    const double p = 0.3;
    // Works out to [[0.85, 0.15], [0.15, 0.15]], and the sum of squared entries is 0.7225 + 3 *
    // 0.0225 = 0.79.
    const Rows mixed = {{p * 0.5 + (1 - p), p * 0.5}, {p * 0.5, p * 0.5}};
    const cd purity = DensityMatrix(mixed).purity();
    EXPECT_NEAR(purity.real(), 0.79, 1e-12);
    EXPECT_NEAR(purity.imag(), 0.0, 1e-15);

    const cd half = DensityMatrix(Rows{{0.5, 0.0}, {0.0, 0.5}}).purity();
    // Compared exactly, since 0.25 + 0.25 involves no rounding.
    EXPECT_EQ(half, cd(0.5, 0.0));

    // Non-Hermitian entries (only reachable by writing them directly):
    // sum_ij rho_ij rho_ji with rho = [[1, 1], [0, 0]] is 1.
    DensityMatrix skew;
    // set writes past the validity check the constructors make, giving [[1, 1], [0, 0]].
    skew.set(0, 1, 1.0);
    EXPECT_EQ(skew.purity(), cd(1.0, 0.0));
}

TEST(DensityMatrix, ToStatevector)
{
    // (0.6, 0.8i) up to a phase.
    const std::vector<cd> psi = {0.6, cd(0, 0.8)};
    // The outer product of (0.6, 0.8i) has eigenvalue 1 with that vector as its eigenvector.
    const std::vector<cd> v = DensityMatrix(outer(psi)).to_statevector();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(overlap(v, v), 1.0, 1e-12);
    EXPECT_NEAR(overlap(psi, v), 1.0, 1e-12);

    // Three qubits, stored in full; and |0><0| stored as its one entry (its dense
    // form is made first).
    std::vector<cd> phi(8);
    double norm = 0.0;
    for (size_t i = 0; i < phi.size(); ++i) {
        phi[i] = cd(std::cos(1.0 + static_cast<double>(i)), std::sin(2.0 * static_cast<double>(i)));
        norm += std::norm(phi[i]);
    }
    for (cd& a : phi) {
        a /= std::sqrt(norm);
    }
    const std::vector<cd> w = DensityMatrix(outer(phi)).to_statevector();
    ASSERT_EQ(w.size(), 8u);
    EXPECT_NEAR(overlap(w, w), 1.0, 1e-12);
    EXPECT_NEAR(overlap(phi, w), 1.0, 1e-12);
    std::vector<cd> zero(8, 0.0);
    zero[0] = 1.0;
    // Three qubits give |000><000|, so the expected vector has its 1 at index 0.
    const std::vector<cd> z = DensityMatrix(3).to_statevector();
    ASSERT_EQ(z.size(), 8u);
    EXPECT_NEAR(overlap(zero, z), 1.0, 1e-15);
    EXPECT_NEAR(overlap(z, z), 1.0, 1e-15);

    // Not pure: no vector.
    EXPECT_TRUE(DensityMatrix(Rows{{0.5, 0.0}, {0.0, 0.5}}).to_statevector().empty());
    // Two eigenvalues near 1 (only reachable by writing entries directly).
    DensityMatrix identity;
    // The default |0><0| with (1,1) set to 1 becomes the identity: trace 2 and two eigenvalues of
    // 1.
    identity.set(1, 1, 1.0);
    EXPECT_TRUE(identity.to_statevector().empty());

    DensityMatrix skew;
    skew.set(0, 1, 1.0);
    // The skewed matrix reaches to_statevector because set does not check. The thrown text differs
    // from kInvalidText.
    expect_runtime_error_text([&] { skew.to_statevector(); },
                              "\nError:\n\t<Code Pos> DensityMatrix DensityMatrix::to_statevector\n"
                              "\t<Problem> Not a valid density matrix (non-hermitian).\n");
}

TEST(DensityMatrix, FromOtherStates)
{
    const double s = 1 / std::sqrt(2.0);
    // |+> must give [[0.5, 0.5], [0.5, 0.5]] with purity 1.
    const StateVector plus(std::vector<cd>{s, s});
    const DensityMatrix from_vector(plus);
    EXPECT_EQ(from_vector.kind(), MatrixKind::Square);
    EXPECT_EQ(from_vector.qubits(), std::vector<size_t>{0});
    expect_matrix(from_vector, {{0.5, 0.5}, {0.5, 0.5}});
    EXPECT_NEAR(from_vector.purity().real(), 1.0, 1e-12);
    const std::vector<cd> v = from_vector.to_statevector();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(overlap({s, s}, v), 1.0, 1e-12);

    // From a density matrix seen as a State: an independent copy.
    const DensityMatrix source(Rows{{0.25, 0.0}, {0.0, 0.75}});
    // Passing a State reference selects the State constructor rather than a copy constructor.
    const State& as_state = source;
    DensityMatrix copy(as_state);
    EXPECT_TRUE(copy == source);
    // Changing the copy must leave the source untouched, which shows the storage is not shared.
    copy.set(0, 0, 1.0);
    EXPECT_FALSE(copy == source);

    // The state's qubit list is taken over; no validity test is made.
    StateVector unnormalised(size_t{2});
    // Sets amplitude 3 on the two-qubit vector. The test expects the outer product to hold 1 at
    // (0,3) and is_valid to report false.
    unnormalised.set(3, 0, 1.0);
    const DensityMatrix loose(unnormalised);
    EXPECT_EQ(loose.qubits(), (std::vector<size_t>{1, 0}));
    EXPECT_FALSE(loose.is_valid());
    EXPECT_EQ(loose.at(0, 3), cd(1, 0));

    const OtherKindState other;
    // This refusal uses a different message layout from kInvalidText, and is compared verbatim.
    expect_runtime_error_text([&] { DensityMatrix d(other); },
                              "\nError: \t<Code Pos> : DensityMatrix DensityMatrix::DensityMatrix\n"
                              "\t<Problem>:Failed convert.\n");
}

TEST(DensityMatrix, Equality)
{
    const Rows base = {{0.5, 0.25}, {0.25, 0.5}};
    Rows near = base;
    // The imaginary shift of 5e-5 keeps the matrix Hermitian and counts as equal. A shift of 2e-4
    // counts as unequal.
    near[0][1] += cd(0, 5e-5);
    near[1][0] -= cd(0, 5e-5);
    Rows far = base;
    far[0][1] += 2e-4;
    far[1][0] += 2e-4;
    EXPECT_TRUE(DensityMatrix(base) == DensityMatrix(near));
    EXPECT_FALSE(DensityMatrix(base) == DensityMatrix(far));
    EXPECT_TRUE(DensityMatrix(base) != DensityMatrix(far));
    // Matrices of different sizes compare unequal.
    EXPECT_FALSE(DensityMatrix(size_t{1}) == DensityMatrix(size_t{2}));
}

TEST(DensityMatrix, RejectsDataWithoutElements)
{
    EXPECT_THROW(DensityMatrix(Rows{}), std::invalid_argument);
    EXPECT_THROW(DensityMatrix(Rows{{}}), std::invalid_argument);
    EXPECT_THROW(DensityMatrix(Rows{{}, {}}), std::invalid_argument);
    EXPECT_THROW(DensityMatrix(Eigen::MatrixXcd(0, 0)), std::invalid_argument);
    EXPECT_THROW(DensityMatrix(Eigen::MatrixXcd(0, 3)), std::invalid_argument);
    // 64 qubits, whose dimension would be 2^64, is refused with invalid_argument like empty data.
    EXPECT_THROW(DensityMatrix(size_t{64}), std::invalid_argument);
    // A single empty row among others is just a row of zeros.
    EXPECT_TRUE(DensityMatrix(Rows{{1.0, 0.0}, {}}).is_valid());
}

TEST(DensityMatrix, RepairDim)
{
    DensityMatrix small(size_t{2});
    // Shrinks the shape below 4, the side that two qubits need.
    small.set_shape(1, 1);
    testing::internal::CaptureStderr();
    // Repair grows the matrix back to 4x4 silently, keeping the stored (0,0) entry.
    small.repair_dim();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(small.row_total(), 4u);
    EXPECT_EQ(small.col_total(), 4u);
    EXPECT_EQ(small.at(0, 0), cd(1, 0));

    DensityMatrix big;
    // A 4x4 shape is larger than the side of 2 that one qubit needs.
    big.set_shape(4, 4);
    testing::internal::CaptureStderr();
    big.repair_dim();
    // A shape that is too large is only reported on stderr, with text compared verbatim, and the
    // shape stays 4x4.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nError:\n\t<Code Pos> DensityMatrix DensityMatrix::repair_dim\n"
              "\t<Requstment>matrix dim shouldn't be greater than std::pow(qbit'num). \n"
              "\t<Problem>Here,matrix dim greater than std::pow(qbit'num)..\n");
    EXPECT_EQ(big.row_total(), 4u);
}
