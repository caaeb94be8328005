// Sparse complex Matrix: construction, kinds, equality, products, text form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include "QuantumInformation/MatrixInterface.h"
#include "common/qi_error_text.h"

using namespace Tavrin3::QuantumInformation;
using C = std::complex<double>;

using qi_error_text::error_of;
using qi_error_text::kProductError;

namespace {

// Builds a dense Eigen matrix from nested lists and hands it to the Eigen constructor. The row
// count comes from the list and the column count from the first row, so the list must be non-empty
// and every row must have that many values. The kind is then chosen by that constructor: {{1, 2},
// {3, 4}} comes out Square, and an exact identity would come out IdentityLike.
CMatrix from_rows(std::initializer_list<std::initializer_list<C>> rows)
{
    Eigen::MatrixXcd m(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(rows.begin()->size()));
    Eigen::Index i = 0;
    for (auto& row : rows) {
        Eigen::Index j = 0;
        for (auto& v : row)
            m(i, j++) = v;
        ++i;
    }
    return CMatrix(m);
}

// Random matrix with roughly the given fraction of stored entries.
CMatrix random_sparse(size_t rows, size_t cols, double fill, unsigned seed)
{
    // A fixed seed makes each call reproducible. pick decides per position whether to store, and
    // val is drawn only for picked positions, so changing fill changes the whole sequence of
    // values, not just which ones are kept.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> val(-1.0, 1.0), pick(0.0, 1.0);
    // Starts with no stored entries and explicit counts; positions that pick skips are never
    // stored and read back as zero through at.
    CMatrix m(std::vector<std::vector<C>>{}, rows, cols);
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j)
            if (pick(gen) < fill)
                m.set(i, j, C(val(gen), val(gen)));
    return m;
}

} // namespace

// A default CMatrix has zero counts, Unset kind, zero trace and zero norm, and two of them compare
// equal.
TEST(Matrix, DefaultMatrixIsEmptyUnsetAndComparesEqual)
{
    CMatrix a, b;
    EXPECT_EQ(a.row_total(), 0u);
    EXPECT_EQ(a.col_total(), 0u);
    EXPECT_EQ(a.kind(), MatrixKind::Unset);
    EXPECT_EQ(a.dim(), 0u);
    EXPECT_EQ(a.trace(), C(0, 0));
    EXPECT_EQ(a.L2(), C(0, 0));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.to_string(false), "[ ] ");
    // A default SquareMatrix already reports the Square kind with no rows, unlike the Unset kind
    // of a default CMatrix.
    SquareMatrix<C> s;
    EXPECT_EQ(s.kind(), MatrixKind::Square);
    EXPECT_EQ(s.row_total(), 0u);
}

TEST(Matrix, EigenConstructorKindsFollowIdentityTest)
{
    Eigen::MatrixXcd id = Eigen::MatrixXcd::Identity(2, 2);
    Eigen::MatrixXcd near = id;
    near(0, 1) = 1e-13;
    Eigen::MatrixXcd off = id;
    off(0, 1) = 1e-11;
    Eigen::MatrixXcd column = Eigen::MatrixXcd::Zero(3, 1);
    column(0, 0) = 1.0;
    Eigen::MatrixXcd wide = Eigen::MatrixXcd::Zero(2, 3);
    wide(1, 2) = 5.0;
    // Each case pairs a dense input with the kind the Eigen constructor must assign. The identity
    // test tolerates an off-diagonal 1e-13 but not 1e-11, passes a 0x0 matrix, and passes a 3x1
    // column whose only nonzero entry is a 1 at the top.
    struct Case {
        const char* name;
        Eigen::MatrixXcd m;
        MatrixKind kind;
    } cases[] = {
        {"identity", id, MatrixKind::IdentityLike},
        {"identity + 1e-13", near, MatrixKind::IdentityLike},
        {"empty", Eigen::MatrixXcd(0, 0), MatrixKind::IdentityLike},
        {"column (1,0,0)", column, MatrixKind::IdentityLike},
        {"identity + 1e-11", off, MatrixKind::Square},
        {"2x3 with a 5", wide, MatrixKind::NonSquare},
    };
    for (auto& c : cases) {
        CMatrix m(c.m);
        EXPECT_EQ(m.kind(), c.kind) << c.name;
        EXPECT_EQ(m.row_total(), static_cast<size_t>(c.m.rows())) << c.name;
        EXPECT_EQ(m.col_total(), static_cast<size_t>(c.m.cols())) << c.name;
        // Zeros are stored too.
        EXPECT_EQ(m.stored_count(), static_cast<size_t>(c.m.size())) << c.name;
    }
    // A 2x3 matrix with one nonzero entry is NonSquare; at returns the stored zero at (0, 0) like
    // any other entry.
    CMatrix w(wide);
    EXPECT_EQ(w.at(1, 2), C(5, 0));
    EXPECT_EQ(w.at(0, 0), C(0, 0));
}

// The counts come from the arguments, not from the nested data: the second row supplies one value,
// so three entries are stored in a 3x4 matrix and every other position reads zero.
TEST(Matrix, NestedVectorConstructorTakesCountsFromArguments)
{
    CMatrix m({{C(1, 0), C(2, 0)}, {C(3, 0)}}, 3, 4);
    EXPECT_EQ(m.row_total(), 3u);
    EXPECT_EQ(m.col_total(), 4u);
    EXPECT_EQ(m.kind(), MatrixKind::NonSquare);
    EXPECT_EQ(m.at(1, 0), C(3, 0));
    EXPECT_EQ(m.at(2, 3), C(0, 0));
    EXPECT_EQ(m.stored_count(), 3u);

    // Same entries, different kinds: unequal.
    CMatrix nested({{C(1, 0), C(2, 0)}, {C(3, 0), C(4, 0)}}, 2, 2);
    CMatrix dense = from_rows({{1, 2}, {3, 4}});
    EXPECT_EQ(dense.kind(), MatrixKind::Square);
    // Equality compares the kind as well as the entries, so the nested 2x2 and the Eigen-built
    // Square matrix differ until the kind is set by hand.
    EXPECT_FALSE(nested == dense);
    nested.set_kind(MatrixKind::Square);
    EXPECT_TRUE(nested == dense);
}

// The tolerance is applied to the real and imaginary parts separately and is strict: a difference
// of exactly 1e-4 fails, while 9.9e-5 in both parts passes even though its modulus, about 1.4e-4,
// is larger. A NaN never compares equal.
TEST(Matrix, EqualityToleranceIsStrictAndPerPart)
{
    struct Case {
        C a, b;
        bool equal;
    } cases[] = {
        {C(0.5, 0), C(0.5 + 5e-5, 0), true}, {C(0, 0), C(1e-4, 0), false},         {C(0, 0), C(0, 1e-4), false},
        {C(0, 0), C(9.9e-5, -9.9e-5), true}, {C(0, 0), C(std::nan(""), 0), false},
    };
    for (auto& c : cases) {
        // Each value goes into a 1x1 matrix built from a nested vector, so both sides share the
        // same kind and only the entries decide.
        CMatrix a(std::vector<std::vector<C>>{{c.a}}, 1, 1), b(std::vector<std::vector<C>>{{c.b}}, 1, 1);
        EXPECT_EQ(a == b, c.equal) << c.a << " vs " << c.b;
    }
    // Absent entries read as zero; stored zeros compare like absent ones.
    CMatrix sparse(std::vector<std::vector<C>>{}, 2, 2);
    CMatrix zeros({{0, 0}, {0, 0}}, 2, 2);
    // An empty 2x2 and a 2x2 holding four stored zeros compare equal, because absent entries read
    // as zero.
    EXPECT_TRUE(sparse == zeros);
    sparse.set(1, 1, C(1, 0));
    EXPECT_FALSE(sparse == zeros);
    // Counts differ.
    EXPECT_FALSE(CMatrix(std::vector<std::vector<C>>{}, 2, 3) == CMatrix(std::vector<std::vector<C>>{}, 3, 2));
    // Entries outside the counts are ignored.
    CMatrix outside(std::vector<std::vector<C>>{}, 2, 2);
    // set stores an entry at (5, 5) in a 2x2 matrix; the counts are unchanged and equality looks
    // only inside them.
    outside.set(5, 5, C(7, 0));
    EXPECT_TRUE(outside == zeros);
}

// at outside the counts returns zero rather than throwing, as (5, 5) on a 2x2 identity shows.
TEST(Matrix, ElementAccess)
{
    CMatrix id(Eigen::MatrixXcd(Eigen::MatrixXcd::Identity(2, 2)));
    EXPECT_EQ(id.at(5, 5), C(0, 0));
    EXPECT_EQ(id.at(1, 1), C(1, 0));

    CMatrix column({{C(2, 0)}, {C(3, 0)}}, 2, 1);
    // Single-index at and set_element are used only after the kind is set to a vector kind; the
    // index then runs along the vector.
    column.set_kind(MatrixKind::ColumnVector);
    EXPECT_EQ(column.at(1), C(3, 0));
    column.set_element(0, C(9, 1));
    EXPECT_EQ(column.at(0, 0), C(9, 1));

    CMatrix row({{C(2, 0), C(3, 0)}}, 1, 2);
    row.set_kind(MatrixKind::RowVector);
    row.set_element(1, C(4, 0));
    EXPECT_EQ(row.at(0, 1), C(4, 0));
    // For a row or column vector dim is its length, 2 here.
    EXPECT_EQ(row.dim(), 2u);
    EXPECT_EQ(column.dim(), 2u);

    // set never changes counts or kind.
    row.set(3, 3, C(1, 0));
    // Writing at (3, 3) in a 1x2 row leaves the row count at 1 and the kind RowVector.
    EXPECT_EQ(row.row_total(), 1u);
    EXPECT_EQ(row.kind(), MatrixKind::RowVector);
}

// Copies hold their own entries, so changing b leaves a alone; moving, by construction or
// assignment, leaves the source with no data and carries the kind across.
TEST(Matrix, CopyIsDeepAndMoveEmptiesSource)
{
    CMatrix a = from_rows({{1, 2}, {3, 4}});
    CMatrix b = a;
    b.set(0, 0, C(9, 0));
    EXPECT_EQ(a.at(0, 0), C(1, 0));
    CMatrix c = std::move(b);
    EXPECT_EQ(c.at(0, 0), C(9, 0));
    EXPECT_TRUE(b.data().empty());
    CMatrix d;
    d = std::move(c);
    EXPECT_TRUE(c.data().empty());
    EXPECT_EQ(d.kind(), MatrixKind::Square);
    EXPECT_EQ(d.at(1, 1), C(4, 0));
}

// matrix_multply_on_left(other) computes this times other. A 2x3 times a 2x2 has mismatched inner
// sizes (3 against 2) and yields the product error text; a 2x3 times a 3x1 gives a 2x1 result of
// Unset kind.
TEST(Matrix, ProductErrorAndShapes)
{
    CMatrix a23 = random_sparse(2, 3, 1.0, 1), a22 = random_sparse(2, 2, 1.0, 2), a31 = random_sparse(3, 1, 1.0, 3);
    // error_of runs the callable and returns the text of the error it raises, which is compared
    // with kProductError.
    EXPECT_EQ(error_of([&] { a23.matrix_multply_on_left(a22); }), kProductError);
    CMatrix p = a23.matrix_multply_on_left(a31);
    EXPECT_EQ(p.row_total(), 2u);
    EXPECT_EQ(p.col_total(), 1u);
    EXPECT_EQ(p.kind(), MatrixKind::Unset);

    // Inner dimension 0: every position stored as zero.
    CMatrix z = CMatrix(std::vector<std::vector<C>>{}, 2, 0)
                    .matrix_multply_on_left(CMatrix(std::vector<std::vector<C>>{}, 0, 3));
    // A 2x0 times 0x3 product still gives 2x3, with all six positions stored as zeros.
    EXPECT_EQ(z.row_total(), 2u);
    EXPECT_EQ(z.col_total(), 3u);
    EXPECT_EQ(z.stored_count(), 6u);
    EXPECT_EQ(z.at(1, 2), C(0, 0));
}

// Each product is checked against a plain triple loop over at, with an absolute bound of 1e-12 on
// the worst entry. The stored count always equals rows times columns, so the result is fully
// stored even when the operands are 1 or 2 percent filled.
TEST(Matrix, ProductMatchesTripleLoopOnSparseAndDenseOperands)
{
    // Sparse operands take the row-by-row path, dense ones the Eigen path.
    struct Case {
        size_t r, k, c;
        double fill;
    } cases[] = {{5, 7, 3, 1.0}, {40, 30, 50, 1.0}, {64, 64, 64, 0.02}, {128, 100, 90, 0.01}, {33, 1, 17, 0.5}};
    // Seeds increase per operand, so no two operands in the run share a random sequence.
    unsigned seed = 10;
    for (auto& cs : cases) {
        CMatrix a = random_sparse(cs.r, cs.k, cs.fill, seed++), b = random_sparse(cs.k, cs.c, cs.fill, seed++);
        CMatrix p = a.matrix_multply_on_left(b);
        ASSERT_EQ(p.row_total(), cs.r);
        ASSERT_EQ(p.col_total(), cs.c);
        EXPECT_EQ(p.stored_count(), cs.r * cs.c);
        double worst = 0;
        for (size_t i = 0; i < cs.r; ++i)
            for (size_t j = 0; j < cs.c; ++j) {
                C ref(0, 0);
                for (size_t k = 0; k < cs.k; ++k)
                    ref += a.at(i, k) * b.at(k, j);
                worst = std::max(worst, std::abs(ref - p.at(i, j)));
            }
        EXPECT_LT(worst, 1e-12) << cs.r << "x" << cs.k << "x" << cs.c;
    }
}

// z.tensor(x) puts z as the left factor: block (i, j) of the result is z(i, j) times x. The result
// kind is Unset, so the expected matrix is reset to Unset before the equality, which compares
// kinds.
TEST(Matrix, TensorPutsThisAsLeftFactor)
{
    CMatrix z = from_rows({{1, 0}, {0, -1}});
    CMatrix x = from_rows({{0, 1}, {1, 0}});
    CMatrix t = z.tensor(x);
    CMatrix expected = from_rows({{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, -1}, {0, 0, -1, 0}});
    expected.set_kind(MatrixKind::Unset);
    EXPECT_TRUE(t == expected);
    EXPECT_EQ(t.stored_count(), 16u);

    CMatrix a = random_sparse(2, 3, 0.7, 5), b = random_sparse(3, 2, 0.7, 6);
    CMatrix ab = a.tensor(b);
    ASSERT_EQ(ab.row_total(), 6u);
    ASSERT_EQ(ab.col_total(), 6u);
    // The entry a(i, j) b(r, c) sits at row i * 3 + r and column j * 2 + c, b being 3x2; for
    // example a(1, 2) b(2, 1) lands at (5, 5) of the 6x6 result.
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 3; ++j)
            for (size_t r = 0; r < 3; ++r)
                for (size_t c = 0; c < 2; ++c)
                    EXPECT_EQ(ab.at(i * 3 + r, j * 2 + c), a.at(i, j) * b.at(r, c));
}

// Both vectorizations stack columns: the order is m(0,0), m(1,0), m(0,1), m(1,1), and the row
// vector holds that same order rather than row-major order.
TEST(Matrix, VectorizationStacksColumns)
{
    CMatrix m = from_rows({{C(1, 1), C(2, 0)}, {C(3, 0), C(4, -1)}});
    CMatrix col = m.vectorize_column();
    EXPECT_EQ(col.kind(), MatrixKind::ColumnVector);
    EXPECT_EQ(col.row_total(), 4u);
    EXPECT_EQ(col.col_total(), 1u);
    const C expect[] = {C(1, 1), C(3, 0), C(2, 0), C(4, -1)};
    CMatrix row = m.vectorize_row();
    EXPECT_EQ(row.kind(), MatrixKind::RowVector);
    EXPECT_EQ(row.row_total(), 1u);
    EXPECT_EQ(row.col_total(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(col.at(i), expect[i]);
        EXPECT_EQ(row.at(0, i), expect[i]);
    }
    // Only stored entries are carried over.
    CMatrix sparse(std::vector<std::vector<C>>{}, 3, 2);
    sparse.set(2, 1, C(5, 0));
    CMatrix v = sparse.vectorize_column();
    EXPECT_EQ(v.stored_count(), 1u);
    // Position (2, 1) of a 3x2 matrix maps to index 1 * 3 + 2 = 5 in column-stacked order, and
    // only that one entry is stored.
    EXPECT_EQ(v.at(5), C(5, 0));
}

TEST(Matrix, TransposeAndConjugates)
{
    CMatrix m = from_rows({{C(1, 2), C(0, 0), C(3, 0)}, {C(4, -1), C(5, 0), C(6, 1)}});
    CMatrix t = m.transpose();
    ASSERT_EQ(t.row_total(), 3u);
    ASSERT_EQ(t.col_total(), 2u);
    EXPECT_EQ(t.kind(), MatrixKind::NonSquare);
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ(t.at(j, i), m.at(i, j));
    EXPECT_TRUE(t.transpose() == m);
    EXPECT_TRUE(m.T() == t);

    // std::conj would give a negative zero imaginary part for 3 + 0i; the comparison with
    // std::conj in the loop still passes because +0 equals -0, so the sign is checked separately
    // below.
    CMatrix h = m.hermitian_conjugate();
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ(h.at(j, i), std::conj(m.at(i, j)));
    EXPECT_TRUE(m.adjoint() == h);
    // Conjugation writes 0 - im: a zero imaginary part stays +0.
    EXPECT_FALSE(std::signbit(h.at(2, 0).imag()));

    CMatrix c = m.conjugate();
    // Unlike transpose, which keeps NonSquare, conjugate returns an Unset kind.
    EXPECT_EQ(c.kind(), MatrixKind::Unset);
    EXPECT_EQ(c.at(1, 2), C(6, -1));
    EXPECT_FALSE(std::signbit(c.at(0, 2).imag()));

    // Transpose and hermitian conjugate swap ColumnVector and RowVector, and transposing twice
    // restores ColumnVector.
    CMatrix column = m.vectorize_column();
    EXPECT_EQ(column.transpose().kind(), MatrixKind::RowVector);
    EXPECT_EQ(column.hermitian_conjugate().kind(), MatrixKind::RowVector);
    EXPECT_EQ(column.transpose().transpose().kind(), MatrixKind::ColumnVector);
}

// The largest singular value against Eigen's one-sided Jacobi decomposition, for
// sparse storage (rows missing, entries outside the counts that must be
// ignored) and the dense layout, square, tall and wide.
TEST(Matrix, L2OfSparseAndDenseStorageIsTheLargestSingularValue)
{
    struct Case {
        size_t rows, cols;
        double fill;
    };
    for (const Case& c : {Case{6, 6, 0.3}, Case{40, 25, 0.2}, Case{25, 40, 0.5}, Case{70, 70, 1.0}, Case{9, 3, 0.6}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
        CMatrix m = random_sparse(c.rows, c.cols, c.fill, static_cast<unsigned>(c.rows * 100 + c.cols));
        // The two entries of modulus 1e3 lie outside the counts; if the norm counted them they
        // would dominate the result and the comparison would fail.
        m.set(c.rows + 2, 0, C(1e3, 0)); // outside the row count
        m.set(0, c.cols, C(0, 1e3));     // outside the column count
        // The reference copy is filled through at within the counts, so it holds exactly the
        // entries the norm should see.
        Eigen::MatrixXcd dense(static_cast<Eigen::Index>(c.rows), static_cast<Eigen::Index>(c.cols));
        for (size_t i = 0; i < c.rows; ++i)
            for (size_t j = 0; j < c.cols; ++j)
                dense(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = m.at(i, j);
        // JacobiSVD returns singular values in decreasing order, so element 0 is the largest.
        const double want = Eigen::JacobiSVD<Eigen::MatrixXcd>(dense).singularValues()(0);
        EXPECT_NEAR(m.L2().real(), want, 1e-12 * want);
        EXPECT_EQ(m.L2().imag(), 0.0);
        // An Eigen-built CMatrix stores every position, so this line runs the same cases through
        // the fully stored layout.
        EXPECT_NEAR(CMatrix(dense).L2().real(), want, 1e-12 * want); // dense layout
    }
}

// The norm of a row or column vector at every magnitude, from subnormal entries
// to entries whose squares overflow, against the closed form: entries of modulus
// 5 * 2^k, so that every value is exact, and a norm past the largest double.
TEST(Matrix, L2OfVectorsAtEveryMagnitude)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int exponent;
        // Entries 3·2^k and 4i·2^k have norm sqrt(9 + 16) · 2^k = 5 · 2^k; a hundred entries of
        // modulus 5 · 2^k have norm sqrt(100 · 25) · 2^k = 50 · 2^k. Every factor is a power of
        // two times a small integer, so the exact equality below is fair.
        double two_entries, hundred_entries; // (3, 4i) 2^k and 100 times (3 + 4i) 2^k
    };
    std::vector<Case> cases;
    // The exponents run from the smallest subnormal scale, where the squares underflow to zero, to
    // scales where the squares overflow, so the norm must avoid squaring the raw entries.
    for (const int k : {-1074, -1068, -1000, -600, -540, -520, -300, 0, 300, 511, 520, 1000, 1018})
        cases.push_back({k, std::ldexp(5.0, k), std::ldexp(50.0, k)});
    // At 2^1021 the two-entry norm 5 · 2^1021 is still finite, but 50 · 2^1021 exceeds the largest
    // double, so the hundred-entry norm must be infinity.
    cases.push_back({1021, std::ldexp(5.0, 1021), inf});
    for (const Case& c : cases)
        for (const MatrixKind kind : {MatrixKind::RowVector, MatrixKind::ColumnVector}) {
            const bool row = kind == MatrixKind::RowVector;
            SCOPED_TRACE("2^" + std::to_string(c.exponent) + (row ? " row" : " column"));
            const double s = std::ldexp(1.0, c.exponent);
            Eigen::VectorXcd two(2), hundred = Eigen::VectorXcd::Constant(100, C(3 * s, 4 * s));
            two << C(3 * s, 0), C(0, 4 * s);
            for (const auto& [values, want] : {std::pair{two, c.two_entries}, std::pair{hundred, c.hundred_entries}}) {
                CMatrix v(row ? Eigen::MatrixXcd(values.transpose()) : Eigen::MatrixXcd(values));
                // The vector kind is set explicitly, and the norm must be exact for both row and
                // column layouts.
                v.set_kind(kind);
                EXPECT_EQ(v.L2(), C(want, 0));
            }
        }
}

// A vector with an infinite entry has an infinite norm, one with a NaN a NaN norm.
TEST(Matrix, L2OfVectorsWithNonFiniteEntries)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        C first, second;
        bool infinite;
    };
    // An infinity gives an infinite norm, but a NaN anywhere wins, even next to an infinity, as
    // the last case shows.
    for (const Case& c : {Case{1, C(0, -inf), true}, Case{inf, 1e300, true}, Case{nan, 1, false},
                          Case{1e-300, C(nan, 0), false}, Case{inf, nan, false}}) {
        CMatrix v = from_rows({{c.first}, {c.second}});
        v.set_kind(MatrixKind::ColumnVector);
        const double norm = v.L2().real();
        EXPECT_TRUE(c.infinite ? norm == inf : std::isnan(norm)) << c.first << " " << c.second << ": " << norm;
    }
}

// A non-square matrix is never Hermitian, whatever its entries. The mirror test uses the same
// tolerance as equality: a 5e-5 change passes, and a further 2e-4 in the imaginary part fails.
TEST(Matrix, HermitianTest)
{
    EXPECT_TRUE(from_rows({{C(1, 0), C(2, -1)}, {C(2, 1), C(3, 0)}}).is_hermitian());
    EXPECT_FALSE(from_rows({{C(1, 0), C(2, 1)}, {C(2, 1), C(3, 0)}}).is_hermitian());
    EXPECT_FALSE(from_rows({{1, 0, 0}, {0, 1, 0}}).is_hermitian());
    EXPECT_FALSE(from_rows({{1, 2, 3}, {4, 5, 6}}).is_hermitian());

    // Stored in full and compared tile against mirror tile: one entry moved off in
    // each kind of tile pair (diagonal, above, below), within and beyond the
    // tolerance.
    const Eigen::MatrixXcd a = Eigen::MatrixXcd::Random(70, 70);
    // a plus its adjoint is exactly Hermitian, so any failure comes from the single perturbed
    // entry.
    const Eigen::MatrixXcd h = a + a.adjoint();
    EXPECT_TRUE(CMatrix(h).is_hermitian());
    for (const auto& [i, j] : {std::pair<int, int>{3, 5}, {3, 67}, {67, 3}, {40, 69}, {69, 69}}) {
        Eigen::MatrixXcd off = h;
        off(i, j) += C(5e-5, 0.0);
        EXPECT_TRUE(CMatrix(off).is_hermitian()) << i << "," << j;
        off(i, j) += C(0.0, 2e-4);
        EXPECT_FALSE(CMatrix(off).is_hermitian()) << i << "," << j;
    }
}

TEST(Matrix, NormsAndNormalize)
{
    // For a general matrix L2 is the largest singular value: diag(3, 4) gives 4, while a column or
    // row vector (3, 4) gives 5.
    EXPECT_EQ(from_rows({{3, 0}, {0, 4}}).L2(), C(4, 0));
    CMatrix v = from_rows({{3}, {4}});
    v.set_kind(MatrixKind::ColumnVector);
    EXPECT_EQ(v.L2(), C(5, 0));
    // normalize divides by L2, so (3, 4) becomes (0.6, 0.8).
    v.normalize();
    EXPECT_NEAR(v.at(0).real(), 0.6, 1e-15);
    EXPECT_NEAR(v.at(1).real(), 0.8, 1e-15);
    CMatrix r = from_rows({{3, 4}});
    r.set_kind(MatrixKind::RowVector);
    EXPECT_EQ(r.L2(), C(5, 0));
    // Largest singular value of [[1, 1], [0, 0]] is sqrt(2).
    EXPECT_NEAR(from_rows({{1, 1}, {0, 0}}).L2().real(), std::sqrt(2.0), 1e-14);
    // No rows or no columns: norm 0, no decomposition of an empty matrix.
    EXPECT_EQ(CMatrix(Eigen::MatrixXcd(0, 3)).L2(), C(0, 0));
    EXPECT_EQ(CMatrix(std::vector<std::vector<C>>{}, 4, 0).L2(), C(0, 0));
    // No singular value of a matrix holding a NaN or an infinity: the norm is NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(from_rows({{1, nan}, {0, 1}}).L2().real()));
    EXPECT_TRUE(std::isnan(from_rows({{1, 0}, {C(0, std::numeric_limits<double>::infinity()), 1}}).L2().real()));
    CMatrix empty;
    // normalize on a default matrix leaves it empty instead of dividing by a zero norm.
    empty.normalize();
    EXPECT_EQ(empty.row_total(), 0u);
}

TEST(Matrix, TextForm)
{
    // Each entry prints as real, then "+", then imaginary, then "j", even when the imaginary part
    // is negative ("0.5+-0.25j"), with 15 significant digits. With newline true each row ends in a
    // line break instead of a space.
    EXPECT_EQ(from_rows({{1, 2}}).to_string(false), "[ [1+0j 2+0j] ] ");
    EXPECT_EQ(from_rows({{1}, {2}}).to_string(false), "[ [1+0j] [2+0j] ] ");
    CMatrix id(Eigen::MatrixXcd(Eigen::MatrixXcd::Identity(2, 2)));
    EXPECT_EQ(id.to_string(false), "[ [1+0j 0+0j] [0+0j 1+0j] ] ");
    EXPECT_EQ(id.to_string(true), "[ [1+0j 0+0j]\n[0+0j 1+0j]\n] ");
    EXPECT_EQ(from_rows({{C(0.5, -0.25), C(1.0 / 3.0, 1e-20)}}).to_string(false),
              "[ [0.5+-0.25j 0.333333333333333+1e-20j] ] ");
    // Absent positions print as zeros.
    EXPECT_EQ(CMatrix(std::vector<std::vector<C>>{}, 1, 1).to_string(false), "[ [0+0j] ] ");

    // The length is counted without writing the text; the bound takes every stored
    // number at its longest, 22 characters, which these two numbers reach.
    const CMatrix longest = from_rows({{C(-1.23456789012345e-308, -9.87654321098765e+300)}});
    // 53 = "[ [" (3) + real part (22) + "+" (1) + imaginary part (22) + "j" (1) + "]\n" (2) + "] "
    // (2).
    EXPECT_EQ(longest.to_string(true).size(), 53u);
    EXPECT_EQ(longest.text_length(), 53.0);
    EXPECT_EQ(longest.text_length(false), 53.0);
    const CMatrix mixed = from_rows({{C(0.5, -0.25), C(1.0 / 3.0, 1e-20)}, {0, 1}});
    // text_length() with its default argument matches the written length exactly, while
    // text_length(false) is the longer upper bound.
    EXPECT_EQ(mixed.text_length(), static_cast<double>(mixed.to_string(false).size()));
    EXPECT_GT(mixed.text_length(false), mixed.text_length());
}

TEST(Matrix, InPlaceOperations)
{
    CMatrix a = from_rows({{1, 2}, {3, 4}});
    CMatrix bigger = from_rows({{10, 20, 99}, {30, 40, 99}, {99, 99, 99}});
    // += adds only inside this matrix's counts, so the 99 entries of the larger operand are
    // dropped and a stays 2x2.
    a += bigger; // positions outside a's counts are ignored
    EXPECT_TRUE(a == from_rows({{11, 22}, {33, 44}}));
    EXPECT_EQ(a.row_total(), 2u);

    CMatrix sparse(std::vector<std::vector<C>>{}, 2, 2);
    // Positions the 1x1 operand lacks read as zero, yet all four positions of the target end up
    // stored.
    sparse += CMatrix({{C(1, 1)}}, 1, 1); // other lacks positions: they read 0
    EXPECT_EQ(sparse.at(0, 0), C(1, 1));
    EXPECT_EQ(sparse.stored_count(), 4u);

    a *= C(0, 1);
    EXPECT_EQ(a.at(1, 0), C(0, 33));
    // Scalar multiplication returns a new matrix that keeps the Square kind and leaves a
    // unchanged.
    CMatrix scaled = a * C(2, 0);
    EXPECT_EQ(scaled.kind(), MatrixKind::Square);
    EXPECT_EQ(scaled.at(1, 1), C(0, 88));
    EXPECT_EQ(a.at(1, 1), C(0, 44));

    CMatrix big(std::vector<std::vector<C>>{}, 4, 4);
    // set_block writes the 2x2 block with its top-left corner at (1, 0), stores only those four
    // entries and keeps the 4x4 counts.
    big.set_block(1, 0, from_rows({{1, 2}, {3, 4}}));
    EXPECT_EQ(big.at(2, 0), C(1, 0));
    EXPECT_EQ(big.at(3, 1), C(4, 0));
    EXPECT_EQ(big.stored_count(), 4u);
    EXPECT_EQ(big.row_total(), 4u);

    EXPECT_EQ(from_rows({{1, 2}, {3, 4}}).trace(), C(5, 0));
}

// The eigen solver works on a dense copy and its eigenvalue order is not fixed, so the values are
// sorted; [[2, 1], [1, 2]] has eigenvalues 1 and 3.
TEST(Matrix, EigenSolverOnDenseCopy)
{
    CMatrix m = from_rows({{2, 1}, {1, 2}});
    auto solver = m.get_eigen_solver();
    std::vector<double> values{solver.eigenvalues()(0).real(), solver.eigenvalues()(1).real()};
    std::sort(values.begin(), values.end());
    EXPECT_NEAR(values[0], 1.0, 1e-12);
    EXPECT_NEAR(values[1], 3.0, 1e-12);
    Eigen::MatrixXcd back = m.to_eigen();
    EXPECT_EQ(back(0, 1), C(1, 0));
}
