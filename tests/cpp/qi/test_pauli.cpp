// Pauli basis transforms between computational and Pauli bases of n-qubit channels.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include <Eigen/Core>

#include "QuantumInformation/PauliTransform.h"
#include "common/qi_error_text.h"

using namespace Tavrin3::QuantumInformation;
using C = std::complex<double>;

using qi_error_text::error_of;
using qi_error_text::kProductError;

namespace {

// Exact text `error_of` must report when `to_pauli` refuses a qubit count that does not fit the
// matrix. It is compared byte for byte, so any change to the tabs, colons or newlines fails the
// Errors test.
const char* const kNotNQubitTo =
    "\nError: \t<Code Pos> : QuantumChannel to_pauli()\n\t<Problem>:Not an n-qubit channel.\n";
// The same refusal text as for `to_pauli`, but naming `from_pauli`. The Errors test expects it
// only for zero qubits; other size mismatches in `from_pauli` report `kProductError`.
const char* const kNotNQubitFrom =
    "\nError: \t<Code Pos> : QuantumChannel from_pauli()\n\t<Problem>:Not an n-qubit channel.\n";

// Built from an empty row list with explicit counts. The tests treat every entry they do not
// `set()` as zero.
CMatrix zeros(size_t rows, size_t cols)
{
    return CMatrix(std::vector<std::vector<C>>{}, rows, cols);
}

CMatrix identity(size_t n)
{
    return CMatrix(Eigen::MatrixXcd(Eigen::MatrixXcd::Identity(Eigen::Index(n), Eigen::Index(n))));
}

// Selects by index: 0 gives I, 1 gives X, 2 gives Y, and anything else gives Z. That lets
// `pauli_string` pass a two-bit digit straight through, with 3 landing on Z.
CMatrix pauli(int which)
{
    Eigen::MatrixXcd m(2, 2);
    switch (which) {
    case 0:
        m << 1, 0, 0, 1;
        break;
    case 1:
        m << 0, 1, 1, 0;
        break;
    case 2:
        m << 0, C(0, -1), C(0, 1), 0;
        break;
    default:
        m << 1, 0, 0, -1;
        break;
    }
    return CMatrix(m);
}

// Pauli string of a base-4 label, first (most significant) digit leftmost, by tensor products.
CMatrix pauli_string(size_t n, size_t label)
{
    // Takes the most significant base-4 digit first. For n = 2 and label 4, (4 >> 2) & 3 = 1 gives
    // X and 4 & 3 = 0 gives I, so the string is X (x) I, matching row 4 spelled out below.
    CMatrix s = pauli(int((label >> (2 * (n - 1))) & 3));
    for (size_t k = 1; k < n; ++k)
        s = s.tensor(pauli(int((label >> (2 * (n - 1 - k))) & 3)));
    return s;
}

// A shape mismatch returns false before any entry is read. Entries are compared by the absolute
// size of their complex difference.
bool all_close(const CMatrix& a, const CMatrix& b, double tol)
{
    if (a.row_total() != b.row_total() || a.col_total() != b.col_total())
        return false;
    for (size_t i = 0; i < a.row_total(); ++i)
        for (size_t j = 0; j < a.col_total(); ++j)
            if (std::abs(a.at(i, j) - b.at(i, j)) > tol)
                return false;
    return true;
}

} // namespace

TEST(PauliTransform, IdentityStaysIdentity)
{
    // d = 4^n: 4 for one qubit and 16 for two, the side of an n-qubit channel matrix.
    for (size_t n : {1u, 2u}) {
        const size_t d = size_t{1} << (2 * n);
        CMatrix id = identity(d);
        CMatrix to = to_pauli(n, id), from = from_pauli(n, id);
        // The transforms leave their result without a kind mark.
        EXPECT_EQ(to.kind(), MatrixKind::Unset);
        EXPECT_EQ(from.kind(), MatrixKind::Unset);
        EXPECT_TRUE(all_close(to, id, 1e-12)) << n;
        EXPECT_TRUE(all_close(from, id, 1e-12)) << n;
    }
}

TEST(PauliTransform, SingleEntryExamples)
{
    CMatrix m = zeros(4, 4);
    m.set(0, 0, C(1, 0));
    CMatrix to = to_pauli(1, m);
    // A single X (label 1) basis element. X is nonzero at flattened positions 1 and 2, so the
    // expected 1/2 sits on the four pairs of those positions.
    CMatrix from_m = zeros(4, 4);
    from_m.set(1, 1, C(1, 0));
    CMatrix from = from_pauli(1, from_m);
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j) {
            const bool corner = (i == 0 || i == 3) && (j == 0 || j == 3);
            const bool middle = (i == 1 || i == 2) && (j == 1 || j == 2);
            EXPECT_LT(std::abs(to.at(i, j) - C(corner ? 0.5 : 0.0, 0)), 1e-15) << i << "," << j;
            EXPECT_LT(std::abs(from.at(i, j) - C(middle ? 0.5 : 0.0, 0)), 1e-15) << i << "," << j;
        }
}

TEST(PauliTransform, BasisRowsAreTensorProductsOfPaulis)
{
    // With m = E(a, 0), to_pauli(m)(L, 0) = P(L, a) * conj(P(0, 0)) / 2^n and
    // P(0, 0) = 1, so column 0 of the result reads row L of the basis.
    for (size_t n : {1u, 2u, 3u}) {
        // dim = 2^n is the side of one Pauli string and labels = 4^n is the side of the channel
        // matrix. For n = 3 these are 8 and 64.
        const size_t dim = size_t{1} << n, labels = dim * dim;
        std::vector<CMatrix> strings;
        for (size_t label = 0; label < labels; ++label)
            strings.push_back(pauli_string(n, label));
        for (size_t a = 0; a < labels; ++a) {
            CMatrix m = zeros(labels, labels);
            m.set(a, 0, C(1, 0));
            CMatrix r = to_pauli(n, m);
            for (size_t label = 0; label < labels; ++label) {
                // Flattened position a is read row-major. With dim = 2 and a = 2, the entry read
                // is (1, 0).
                const C expected = strings[label].at(a / dim, a % dim);
                // Scaling by dim undoes the 1/2^n factor, so the entry can be compared with the
                // raw Pauli string entry.
                ASSERT_LT(std::abs(r.at(label, 0) * double(dim) - expected), 1e-12)
                    << "n=" << n << " label=" << label << " position=" << a;
            }
        }
    }
    // Spelled out: n = 2, row 1 is I (x) X and row 4 is X (x) I, flattened row-major.
    const int row1[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    const int row4[16] = {0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0};
    for (size_t a = 0; a < 16; ++a) {
        CMatrix m = zeros(16, 16);
        m.set(a, 0, C(1, 0));
        CMatrix r = to_pauli(2, m);
        EXPECT_LT(std::abs(r.at(1, 0) * 4.0 - C(row1[a], 0)), 1e-12) << a;
        EXPECT_LT(std::abs(r.at(4, 0) * 4.0 - C(row4[a], 0)), 1e-12) << a;
    }
}

TEST(PauliTransform, RoundTripRestoresMatrix)
{
    // A fixed seed makes the random matrices the same on every run, so a failure can be
    // reproduced.
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    for (size_t n : {1u, 2u, 3u}) {
        const size_t d = size_t{1} << (2 * n);
        CMatrix m = zeros(d, d);
        for (size_t i = 0; i < d; ++i)
            for (size_t j = 0; j < d; ++j)
                m.set(i, j, C(val(gen), val(gen)));
        // Marks m Unset, the kind the first test shows the transforms return, so both sides of the
        // comparison carry the same kind.
        m.set_kind(MatrixKind::Unset);
        // Both orders are checked, so each transform must invert the other, not just one
        // composition.
        EXPECT_TRUE(from_pauli(n, to_pauli(n, m)) == m) << n;
        EXPECT_TRUE(to_pauli(n, from_pauli(n, m)) == m) << n;
    }
}

TEST(PauliTransform, Errors)
{
    // A 4 x 4 matrix fits one qubit, not two, so the qubit count is refused.
    EXPECT_EQ(error_of([] { to_pauli(2, zeros(4, 4)); }), kNotNQubitTo);
    // A non-square matrix reaches the product error rather than the qubit-count error.
    EXPECT_EQ(error_of([] { to_pauli(1, zeros(4, 2)); }), kProductError);
    EXPECT_EQ(error_of([] { from_pauli(1, zeros(16, 16)); }), kProductError);
    EXPECT_EQ(error_of([] { from_pauli(1, zeros(4, 2)); }), kProductError);
    // No qubits: rejected instead of looping over 2^64 passes.
    EXPECT_EQ(error_of([] { to_pauli(0, zeros(1, 1)); }), kNotNQubitTo);
    EXPECT_EQ(error_of([] { from_pauli(0, zeros(1, 1)); }), kNotNQubitFrom);
    // A qubit count far beyond the matrix: sizes are checked before any basis is built.
    EXPECT_EQ(error_of([] { to_pauli(20, zeros(4, 4)); }), kNotNQubitTo);
    EXPECT_EQ(error_of([] { from_pauli(20, zeros(4, 4)); }), kProductError);
    // At 64 qubits, 4^n no longer fits in `size_t`. Both directions must still report a mismatch
    // instead of wrapping to a size that matches.
    EXPECT_EQ(error_of([] { from_pauli(64, zeros(4, 4)); }), kProductError);
    EXPECT_EQ(error_of([] { to_pauli(64, zeros(4, 4)); }), kNotNQubitTo);
}
