/*
 * Tests StateVector, a column vector of amplitudes over a list of qubits. Constructors from a
 * qubit count give the state with amplitude 1 at index 0, while lists, Eigen vectors and index
 * maps are zero-padded to a power-of-two length and normalised. Maps are sized by their largest
 * key and stay sparse, so dimensions up to 2^63 are accepted. The tests also cover equality with a
 * tolerance on each real and imaginary part, the validity and purity of data written by set(), the
 * density matrix, rejected sizes, and the warnings that purity and repair_dim print to stderr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "QuantumInformation/StateVector.h"

using namespace Tavrin3::QuantumInformation;
using cd = std::complex<double>;
using Amplitudes = std::vector<cd>;

namespace {

// Checks the size first: ASSERT_EQ returns from this helper on a mismatch, so the loop never reads
// past either vector. Each part of each amplitude must match within 1e-12.
void expect_entries(const StateVector& sv, const Amplitudes& expected)
{
    ASSERT_EQ(sv.dim(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(sv.at(i).real(), expected[i].real(), 1e-12) << "amplitude " << i;
        EXPECT_NEAR(sv.at(i).imag(), expected[i].imag(), 1e-12) << "amplitude " << i;
    }
}

// Builds the expected qubit list, highest first: 3 gives {2, 1, 0} and 0 gives an empty list. The
// i-- > 0 test stops at zero without wrapping the unsigned counter.
std::vector<size_t> qubit_list(size_t n)
{
    std::vector<size_t> q;
    for (size_t i = n; i-- > 0;) {
        q.push_back(i);
    }
    return q;
}

} // namespace

TEST(StateVector, QubitCountConstructors)
{
    // Default construction is one qubit, with amplitude 1 at index 0.
    const StateVector one;
    EXPECT_EQ(one.dim(), 2u);
    EXPECT_EQ(one.row_total(), 2u);
    EXPECT_EQ(one.col_total(), 1u);
    EXPECT_EQ(one.kind(), MatrixKind::ColumnVector);
    EXPECT_EQ(one.qubits(), std::vector<size_t>{0});
    EXPECT_EQ(one.system_type(), State::Q2Q1Q0);
    expect_entries(one, {1.0, 0.0});

    const StateVector three(size_t{3});
    EXPECT_EQ(three.qubits(), (std::vector<size_t>{2, 1, 0}));
    expect_entries(three, {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});

    // Zero qubits still hold one amplitude, equal to 1.
    const StateVector none(size_t{0});
    EXPECT_TRUE(none.qubits().empty());
    expect_entries(none, {1.0});

    for (const StateVector* sv : {&one, &three, &none}) {
        EXPECT_EQ(sv->get_state_type(), 1);
        EXPECT_TRUE(sv->is_valid());
        // The purity of each state is exactly 1, not merely close to it.
        EXPECT_EQ(sv->purity(), cd(1.0, 0.0));
    }
}

TEST(StateVector, DataIsPaddedToPowerOfTwoAndNormalised)
{
    const double r3 = 1.0 / std::sqrt(3.0);
    struct Case {
        Amplitudes data;
        Amplitudes expected;
    };
    // {1, 1, 1} has norm sqrt(3) and is padded to 4 entries. Five entries pad to 8 with norm
    // sqrt(9 + 16) = 5. A single entry makes a zero-qubit state.
    const std::vector<Case> cases = {
        {{1.0, 1.0, 1.0}, {r3, r3, r3, 0.0}},
        {{3.0, 4.0}, {0.6, 0.8}},
        {{2.0}, {1.0}},
        {{1.0, 1.0, 1.0, 1.0}, {0.5, 0.5, 0.5, 0.5}},
        {{cd(0, 3), 0.0, 0.0, 0.0, 4.0}, {cd(0, 0.6), 0.0, 0.0, 0.0, 0.8, 0.0, 0.0, 0.0}},
        // A zero amplitude among others is kept as it is.
        {{0.0, cd(1, 1)}, {0.0, cd(1 / std::sqrt(2.0), 1 / std::sqrt(2.0))}},
    };
    for (const Case& c : cases) {
        // log2 of a power of two is exact, so the cast gives the qubit count; for example, 8
        // entries give 3.
        const size_t n = static_cast<size_t>(std::log2(static_cast<double>(c.expected.size())));
        const StateVector from_list(c.data);
        expect_entries(from_list, c.expected);
        EXPECT_EQ(from_list.qubits(), qubit_list(n));
        EXPECT_EQ(from_list.kind(), MatrixKind::ColumnVector);
        EXPECT_TRUE(from_list.is_valid());
        EXPECT_NEAR(from_list.purity().real(), 1.0, 1e-12);
        EXPECT_EQ(from_list.purity().imag(), 0.0);

        Eigen::VectorXcd column(static_cast<Eigen::Index>(c.data.size()));
        for (size_t i = 0; i < c.data.size(); ++i) {
            column(static_cast<Eigen::Index>(i)) = c.data[i];
        }
        const StateVector from_eigen(column);
        // The Eigen column, and below it the map with every index as a key (zeros included), must
        // build the same state as the list.
        EXPECT_TRUE(from_eigen == from_list);

        std::map<size_t, cd> as_map;
        for (size_t i = 0; i < c.data.size(); ++i) {
            as_map[i] = c.data[i];
        }
        EXPECT_TRUE(StateVector(as_map) == from_list);
    }
}

TEST(StateVector, MapIsSizedByItsLargestKey)
{
    // Largest key 5 needs 6 entries, padded to 8, so there are three qubits. The value i already
    // has norm 1.
    const StateVector sparse(std::map<size_t, cd>{{5, cd(0, 1)}});
    EXPECT_EQ(sparse.dim(), 8u);
    EXPECT_EQ(sparse.qubits(), (std::vector<size_t>{2, 1, 0}));
    Amplitudes expected(8, 0.0);
    expected[5] = cd(0, 1);
    expect_entries(sparse, expected);

    const StateVector pair(std::map<size_t, cd>{{0, 1.0}, {3, 1.0}});
    const double s = 1 / std::sqrt(2.0);
    expect_entries(pair, {s, 0.0, 0.0, s});

    // A key far beyond memory for a dense vector: the vector stays sparse.
    const size_t key = size_t{1} << 40;
    // Key 2^40 needs 2^40 + 1 entries, padded to 2^41 with 41 qubits. The stored 2i is normalised
    // to i.
    const StateVector huge(std::map<size_t, cd>{{key, cd(0, 2)}});
    EXPECT_EQ(huge.dim(), size_t{1} << 41);
    EXPECT_EQ(huge.qubits().size(), 41u);
    EXPECT_EQ(huge.at(key), cd(0, 1));
    EXPECT_TRUE(huge.is_valid());
    EXPECT_EQ(huge.purity(), cd(1.0, 0.0));
    EXPECT_TRUE(huge == huge);
}

TEST(StateVector, Equality)
{
    const StateVector a(Amplitudes{1.0, 0.0});
    EXPECT_TRUE(a == StateVector(std::map<size_t, cd>{{0, 1.0}, {1, 0.0}}));
    // Default construction equals the list {1, 0}.
    EXPECT_TRUE(a == StateVector());
    // The map {0: 1} is sized by its key alone: one amplitude, no qubit.
    EXPECT_TRUE(StateVector(std::map<size_t, cd>{{0, 1.0}}) == StateVector(Amplitudes{1.0}));
    // Dimension 1 against dimension 2 is unequal.
    EXPECT_FALSE(StateVector(std::map<size_t, cd>{{0, 1.0}}) == a);

    // Entries within 1e-4 (each part separately) compare equal. The vectors
    // are built from data already normalised to within rounding.
    const double c = 0.6, s = 0.8;
    const StateVector base(Amplitudes{c, s});
    StateVector near_real = base;
    // An error of 5e-5 in one part is inside the tolerance; the 2e-4 below is outside it.
    near_real.set(0, 0, base.at(0) + cd(5e-5, 0));
    EXPECT_TRUE(base == near_real);
    StateVector near_imag = base;
    near_imag.set(1, 0, base.at(1) + cd(0, -5e-5));
    EXPECT_TRUE(base == near_imag);
    StateVector far = base;
    far.set(1, 0, base.at(1) + cd(2e-4, 0));
    EXPECT_FALSE(base == far);
    EXPECT_TRUE(base != far);
    StateVector not_a_number = base;
    // NaN compares unequal in both directions, since any comparison with NaN fails.
    not_a_number.set(1, 0, cd(std::nan(""), 0));
    EXPECT_FALSE(base == not_a_number);
    EXPECT_FALSE(not_a_number == base);

    // An entry stored only on one side still counts.
    StateVector extra = a;
    extra.set(1, 0, cd(0, 1e-3));
    // 1e-3 exceeds the tolerance. Both orders are checked because the stored entry sits on only
    // one side.
    EXPECT_FALSE(a == extra);
    EXPECT_FALSE(extra == a);

    // Different sizes or qubit lists.
    EXPECT_FALSE(StateVector(size_t{1}) == StateVector(size_t{2}));
    EXPECT_FALSE(StateVector(Amplitudes{1.0}) == StateVector(Amplitudes{1.0, 0.0}));
}

TEST(StateVector, ValidityAndPurityOfUnnormalisedData)
{
    // set() writes without renormalising: psi = (1, 1) has norm sqrt(2) and
    // (sum |psi_i|^2)^2 = 4.
    StateVector sv;
    // The default state is (1, 0); this makes it (1, 1).
    sv.set(1, 0, 1.0);
    EXPECT_FALSE(sv.is_valid());
    EXPECT_NEAR(sv.purity().real(), 4.0, 1e-12);
    EXPECT_EQ(sv.purity().imag(), 0.0);

    // Norm 1 + 5e-5 is within tolerance; 1 + 2e-4 is not.
    StateVector slightly_long;
    // Sizes {2, 3} and {3, 2} both hold 6 entries, so construction succeeds. The strides are
    // row-major with the last axis fastest, so a step in the first axis of {2, 3} skips 3 entries.
    slightly_long.set(0, 0, 1.0 + 5e-5);
    EXPECT_TRUE(slightly_long.is_valid());
    StateVector too_long;
    too_long.set(0, 0, 1.0 + 2e-4);
    EXPECT_FALSE(too_long.is_valid());
}

TEST(StateVector, DensityMatrixAndMatrixViews)
{
    const double s = 1 / std::sqrt(2.0);
    const StateVector plus(Amplitudes{s, s});
    // The equal superposition gives 0.5 in every entry.
    const CMatrix rho = plus.get_density_matrix();
    EXPECT_EQ(rho.kind(), MatrixKind::Square);
    ASSERT_EQ(rho.row_total(), 2u);
    ASSERT_EQ(rho.col_total(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        for (size_t j = 0; j < 2; ++j) {
            EXPECT_NEAR(rho.at(i, j).real(), 0.5, 1e-12);
            EXPECT_NEAR(rho.at(i, j).imag(), 0.0, 1e-12);
        }
    }

    // psi = (0.6, 0.8i): rho_ij = psi_i conj(psi_j).
    const StateVector psi(Amplitudes{0.6, cd(0, 0.8)});
    const CMatrix rho2 = psi.get_density_matrix();
    // rho_01 = 0.6 * conj(0.8i) = -0.48i and rho_10 = 0.48i; the diagonal holds 0.36 and 0.64.
    const cd expected[2][2] = {{0.36, cd(0, -0.48)}, {cd(0, 0.48), 0.64}};
    for (size_t i = 0; i < 2; ++i) {
        for (size_t j = 0; j < 2; ++j) {
            EXPECT_NEAR(std::abs(rho2.at(i, j) - expected[i][j]), 0.0, 1e-12) << i << "," << j;
        }
    }

    const CMatrix m = psi.get_matrix();
    // get_matrix returns the base CMatrix part, which is still a column vector.
    EXPECT_TRUE(m == static_cast<const CMatrix&>(psi));
    EXPECT_EQ(m.kind(), MatrixKind::ColumnVector);
}

TEST(StateVector, RejectsDataWithoutSize)
{
    // Empty input throws invalid_argument whichever form it comes in.
    EXPECT_THROW(StateVector(Amplitudes{}), std::invalid_argument);
    EXPECT_THROW(StateVector(std::map<size_t, cd>{}), std::invalid_argument);
    EXPECT_THROW(StateVector(Eigen::VectorXcd(0)), std::invalid_argument);
    // Sizes that do not fit in size_t.
    EXPECT_THROW(StateVector(size_t{64}), std::invalid_argument);
    EXPECT_THROW(StateVector(std::map<size_t, cd>{{std::numeric_limits<size_t>::max(), 1.0}}), std::invalid_argument);
    // Nothing to normalise by.
    EXPECT_THROW(StateVector(Amplitudes{0.0, 0.0, 0.0}), std::invalid_argument);
    EXPECT_THROW(StateVector(std::map<size_t, cd>{{2, 0.0}}), std::invalid_argument);

    // The largest sizes that fit are accepted (the vector is sparse).
    EXPECT_EQ(StateVector(size_t{63}).dim(), size_t{1} << 63);
    EXPECT_EQ(StateVector(std::map<size_t, cd>{{(size_t{1} << 63) - 1, 1.0}}).dim(), size_t{1} << 63);
    EXPECT_THROW(StateVector(std::map<size_t, cd>{{size_t{1} << 63, 1.0}}), std::invalid_argument);
}

TEST(StateVector, WarningsAndRepairDim)
{
    StateVector empty;
    // With zero rows, purity prints this exact warning and returns 0.
    empty.set_shape(0, 1);
    // Capture must start before the call, and GetCapturedStderr ends it, so each capture covers a
    // single call.
    testing::internal::CaptureStderr();
    const cd p = empty.purity();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warring.\n\t<Code Pos>StateVector StateVector::purity\n"
              "\t<Problem>Here,size()<1 . The state vector is {}.\n\t<Result> Returned (0,0).\n");
    EXPECT_EQ(p, cd(0, 0));

    // Too large for its single qubit: warning, nothing changes.
    StateVector big;
    // 4 rows exceed 2^1 for one qubit, so repair_dim warns and leaves the shape as it is.
    big.set_shape(4, 1);
    testing::internal::CaptureStderr();
    big.repair_dim();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warring.\n\t<Code Pos>StateVector StateVector::repair_dim\n"
              "\t<Problem>Here,matrix dim greater than std::pow(qbit'num)..\n\t<Result> Do nothing.\n");
    EXPECT_EQ(big.row_total(), 4u);

    // Too small: grows to 2^n rows, entries untouched.
    StateVector small(size_t{2});
    // Two qubits but 1 row: repair_dim silently grows it to 2^2 = 4 rows and keeps amplitude 1 at
    // index 0.
    small.set_shape(1, 1);
    testing::internal::CaptureStderr();
    small.repair_dim();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(small.row_total(), 4u);
    EXPECT_EQ(small.col_total(), 1u);
    EXPECT_EQ(small.at(0), cd(1, 0));
}
