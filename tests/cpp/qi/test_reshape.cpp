// Index regrouping (Reshape), axis permutations and the Choi/superoperator reshuffle.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "QuantumInformation/Reshape.h"
#include "common/qi_error_text.h"

using namespace Tavrin3::QuantumInformation;
using CSquareMatrix::Reshape;
using C = std::complex<double>;
using Idx = std::vector<size_t>;

using qi_error_text::error_of;

namespace {

// Expected error texts, compared character for character with what error_of returns. This one is
// raised when the source and destination sizes multiply to different totals, including from inside
// Reshuffle.
const char* const kInitError = "Warrning: {Position:QuantumInformation > CSquareMatrix > Reshape > init }, "
                               "{Problem: The input parameters are incorrect. > src_total must equal dst_total}";
// Raised when get_src_idxs is given an index list whose length differs from the number of
// destination axes.
const char* const kIdxsError =
    "Warrning: {Position:QuantumInformation > CSquareMatrix > Reshape >get_src_idxs }, "
    "{Problem: The input parameters are incorrect. > dst_idxs.size() must equal m_dst_sizes.size()}";

// Input whose entry (r, c) is the complex number (r, c): positions can be read back.
CMatrix labelled(size_t rows, size_t cols)
{
    // Starts from empty data with the given counts and then sets every position, so any output
    // value names the input row and column it was read from.
    CMatrix m(std::vector<std::vector<C>>{}, rows, cols);
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c)
            m.set(r, c, C(double(r), double(c)));
    return m;
}

} // namespace

TEST(Reshape, StridesAndIndexMapping)
{
    Reshape r({2, 3}, {3, 2});
    EXPECT_EQ(r.src_strides(), (Idx{3, 1}));
    EXPECT_EQ(r.dst_strides(), (Idx{2, 1}));
    // Destination (1, 0) in {3, 2} is flat 1*2 + 0 = 2, which in {2, 3} is row 2 / 3 = 0, column 2
    // % 3 = 2.
    EXPECT_EQ(r.get_src_idxs({1, 0}, false), (Idx{0, 2})); // p = 2
    // With the flag set, the same destination index decodes differently and gives {0, 1}, so a
    // caller must pass the ordering its data uses.
    EXPECT_EQ(r.get_src_idxs({1, 0}, true), (Idx{0, 1}));  // p = 1 (first axis fastest)
    // Flat 2*2 + 1 = 5 gives row 5 / 3 = 1, column 5 % 3 = 2.
    EXPECT_EQ(r.get_src_idxs({2, 1}, false), (Idx{1, 2})); // p = 5

    // A single source axis: destination (1, 2) in {2, 3} is flat 1*3 + 2 = 5, returned as the one
    // index {5}.
    Reshape flat({6}, {2, 3});
    EXPECT_EQ(flat.get_src_idxs({1, 2}, false), (Idx{5}));

    // Every destination position maps to a distinct source position.
    Reshape big({4, 6}, {2, 3, 4});
    // One counter per flat position of the 4 x 6 source, which matches the 2*3*4 = 24 destination
    // entries.
    std::vector<int> seen(24, 0);
    for (size_t a = 0; a < 2; ++a)
        for (size_t b = 0; b < 3; ++b)
            for (size_t c = 0; c < 4; ++c) {
                Idx s = big.get_src_idxs({a, b, c}, false);
                ASSERT_EQ(s.size(), 2u);
                // Both sides are row-major flat positions, so regrouping keeps the flat order and
                // only changes how it is split into axes.
                EXPECT_EQ(s[0] * 6 + s[1], (a * 3 + b) * 4 + c);
                ++seen[s[0] * 6 + s[1]];
            }
    // Every counter at exactly 1 means the mapping is a bijection: no source entry is skipped or
    // used twice.
    for (int n : seen)
        EXPECT_EQ(n, 1);
}

TEST(Reshape, Errors)
{
    // 6 entries cannot be regrouped into 4.
    EXPECT_EQ(error_of([] { Reshape({2, 3}, {4}); }), kInitError);
    // The reshuffle splits 4 x 4 = 16 entries into axes whose product is 2*2*2*3 = 24, so its
    // internal split fails with the same Reshape init text.
    EXPECT_EQ(error_of([] { Reshuffle(4, 4, 2, 2, 2, 3); }), kInitError);
    Reshape r({2, 3}, {3, 2});
    // Three indices against two destination axes.
    EXPECT_EQ(error_of([&] { r.get_src_idxs({0, 0, 0}, false); }), kIdxsError);
}

TEST(Reshape, FlatIndexAndInversePermutation)
{
    // flat_index makes the first axis fastest: {1, 0} in {2, 3} is 1 + 0*2 = 1, not the row-major
    // 3. An empty index gives 0.
    EXPECT_EQ(Reshape::flat_index({2, 3}, {1, 2}), 5u);
    EXPECT_EQ(Reshape::flat_index({2, 3}, {1, 0}), 1u);
    EXPECT_EQ(Reshape::flat_index({2, 3}, {}), 0u);
    EXPECT_EQ(Reshape::flat_index({2, 3, 4}, {1, 2, 3}), 1u + 2u * 2 + 3u * 6);

    Idx out;
    // {3, 1, 2, 0} is its own inverse. The second call reuses the four-entry output, which must
    // come back with three entries: for {1, 2, 0}, out[p[i]] = i gives {2, 0, 1}.
    inverse_permutation(out, {3, 1, 2, 0});
    EXPECT_EQ(out, (Idx{3, 1, 2, 0}));
    inverse_permutation(out, {1, 2, 0});
    EXPECT_EQ(out, (Idx{2, 0, 1}));
}

TEST(Reshuffle, FourByFourFollowsTable)
{
    // Output (i, j) takes the input entry at table[i][j].
    const size_t table[4][4][2] = {
        {{0, 0}, {2, 0}, {0, 2}, {2, 2}},
        {{1, 0}, {3, 0}, {1, 2}, {3, 2}},
        {{0, 1}, {2, 1}, {0, 3}, {2, 3}},
        {{1, 1}, {3, 1}, {1, 3}, {3, 3}},
    };
    // Every axis has size 2. Input (2, 0) is flat 8, which is axes (1, 0, 0, 0), and it lands at
    // row 0*2 + 0, column 0*2 + 1, matching table[0][1].
    Reshuffle shuffle(4, 4, 2, 2, 2, 2);
    CMatrix out = shuffle.apply(labelled(4, 4));
    EXPECT_EQ(out.row_total(), 4u);
    EXPECT_EQ(out.col_total(), 4u);
    // The output is square, but its kind is left unset.
    EXPECT_EQ(out.kind(), MatrixKind::Unset);
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ(out.at(i, j), C(double(table[i][j][0]), double(table[i][j][1]))) << i << "," << j;
}

TEST(Reshuffle, UnevenAxesMatchStepwiseRegrouping)
{
    // Second algorithm: split by Reshape, permute the axes, merge by Reshape.
    struct Case {
        // In each case rows times columns equals d0*d1*d2*d3. The uneven sizes expose any mix-up
        // between axes.
        size_t rows, cols, d0, d1, d2, d3;
    } cases[] = {{6, 4, 2, 3, 2, 2}, {3, 8, 1, 2, 3, 4}, {4, 9, 3, 2, 3, 2}, {1, 1, 1, 1, 1, 1}};
    for (auto& cs : cases) {
        Reshuffle shuffle(cs.rows, cs.cols, cs.d0, cs.d1, cs.d2, cs.d3);
        CMatrix in = labelled(cs.rows, cs.cols);
        CMatrix out = shuffle.apply(in);
        // Output rows combine the d3 and d1 axes and columns the d2 and d0 axes, for example 8 x 3
        // in the second case.
        ASSERT_EQ(out.row_total(), cs.d1 * cs.d3);
        ASSERT_EQ(out.col_total(), cs.d2 * cs.d0);
        EXPECT_EQ(out.stored_count(), cs.rows * cs.cols);
        Reshape split({cs.rows, cs.cols}, {cs.d0, cs.d1, cs.d2, cs.d3});
        Reshape merge({cs.d3, cs.d1, cs.d2, cs.d0}, {cs.d1 * cs.d3, cs.d2 * cs.d0});
        for (size_t i = 0; i < out.row_total(); ++i)
            for (size_t j = 0; j < out.col_total(); ++j) {
                // merge yields indices in the order of its source axes (d3, d1, d2, d0). They are
                // put back into d0..d3 order before split maps them to an input row and column.
                Idx s = merge.get_src_idxs({i, j}, false);
                Idx rc = split.get_src_idxs({s[3], s[1], s[2], s[0]}, false);
                EXPECT_EQ(out.at(i, j), in.at(rc[0], rc[1]));
            }
    }
}

TEST(Reshuffle, MissingRowsReadAsZeroAndInputCountsAreNotUsed)
{
    // The input's own counts are 1 x 1, yet apply reads a 4 x 4 input by the reshuffle's sizes, so
    // the entry set at (3, 3) is still found.
    CMatrix sparse(std::vector<std::vector<C>>{}, 1, 1); // counts smaller than the reshuffle's
    sparse.set(3, 3, C(7, 0));                           // entry beyond its own counts
    sparse.set(0, 1, C(5, 0));
    CMatrix out = Reshuffle(4, 4, 2, 2, 2, 2).apply(sparse);
    // All 16 output positions are stored, and absent inputs give zero.
    EXPECT_EQ(out.stored_count(), 16u);
    EXPECT_EQ(out.at(3, 3), C(7, 0)); // input (3, 3)
    // Input (0, 1) is flat 1, which is axes (0, 0, 0, 1), so it goes to row 1*2 + 0 = 2, column
    // 0*2 + 0 = 0.
    EXPECT_EQ(out.at(2, 0), C(5, 0)); // input (0, 1)
    EXPECT_EQ(out.at(0, 0), C(0, 0));
}

TEST(Reshuffle, TurnsKrausChoiIntoSuperoperator)
{
    // For a single operator K on dimension 2: Choi = vec(K) vec(K)^dagger with
    // columns stacked; the reshuffle gives the superoperator conj(K) (x) K,
    // which acts on column-stacked density matrices as vec(K rho K^dagger).
    Eigen::MatrixXcd k(2, 2);
    // Eigen's comma initializer fills row by row.
    k << C(0.3, 0.1), C(-0.2, 0.5), C(0.7, 0), C(0.1, -0.4);
    CMatrix km(k);
    CMatrix v = km.vectorize_column();
    CMatrix choi = v.matrix_multply_on_left(v.hermitian_conjugate());
    CMatrix super = Reshuffle(4, 4, 2, 2, 2, 2).apply(choi);
    CMatrix expected = km.conjugate().tensor(km);
    EXPECT_TRUE(super == expected);
}

TEST(Reshuffle, MembersCarryTheMapAndEveryEntryLandsWhereItsAxesSay)
{
    struct Case {
        size_t rows, cols, d0, d1, d2, d3;
    } cases[] = {{6, 4, 2, 3, 2, 2}, {3, 8, 1, 2, 3, 4}, {4, 9, 3, 2, 3, 2}, {10, 6, 5, 3, 1, 4}, {6, 6, 2, 3, 3, 2}};
    for (const auto& cs : cases) {
        const Reshuffle shuffle(cs.rows, cs.cols, cs.d0, cs.d1, cs.d2, cs.d3);
        EXPECT_EQ(shuffle.split().src_sizes(), (Idx{cs.rows, cs.cols}));
        EXPECT_EQ(shuffle.split().dst_sizes(), (Idx{cs.d0, cs.d1, cs.d2, cs.d3}));
        // Axis order {3, 1, 2, 0} swaps the first and last axes and is its own inverse. The merge
        // strides are row-major over {d3, d1, d2, d0}.
        EXPECT_EQ(shuffle.axis_order(), (Idx{3, 1, 2, 0}));
        EXPECT_EQ(shuffle.merge().src_sizes(), (Idx{cs.d3, cs.d1, cs.d2, cs.d0}));
        EXPECT_EQ(shuffle.merge().dst_sizes(), (Idx{cs.d1 * cs.d3, cs.d2 * cs.d0}));
        EXPECT_EQ(shuffle.merge().src_strides(), (Idx{cs.d1 * cs.d2 * cs.d0, cs.d2 * cs.d0, cs.d0, 1}));
        EXPECT_EQ(shuffle.out_rows(), cs.d1 * cs.d3);
        EXPECT_EQ(shuffle.out_cols(), cs.d2 * cs.d0);

        // Forward, from each input entry: its flat position written over the
        // axes t0..t3 puts it at row t3*d1 + t1, column t2*d0 + t0.
        const CMatrix in = labelled(cs.rows, cs.cols);
        const CMatrix out = shuffle.apply(in);
        ASSERT_EQ(out.stored_count(), cs.rows * cs.cols);
        for (size_t r = 0; r < cs.rows; ++r)
            for (size_t c = 0; c < cs.cols; ++c) {
                // Decodes the row-major flat position with d3 fastest. For 6 x 4 with axes (2, 3,
                // 2, 2), entry (0, 1) is flat 1, so t3 = 1 and the rest are 0, and it lands at (3,
                // 0).
                size_t f = r * cs.cols + c;
                const size_t t3 = f % cs.d3;
                f /= cs.d3;
                const size_t t2 = f % cs.d2;
                f /= cs.d2;
                const size_t t1 = f % cs.d1;
                const size_t t0 = f / cs.d1;
                EXPECT_EQ(out.at(t3 * cs.d1 + t1, t2 * cs.d0 + t0), C(double(r), double(c)))
                    << cs.rows << "x" << cs.cols << " entry " << r << "," << c;
            }
    }

    // A copy owns its members.
    Reshuffle copy(4, 4, 2, 2, 2, 2);
    {
        const Reshuffle source(6, 4, 2, 3, 2, 2);
        // The source is destroyed before the copy is used, so the copy must hold its own maps,
        // which are now those of the 6 x 4 shuffle.
        copy = source;
    }
    EXPECT_EQ(copy.merge().dst_sizes(), (Idx{6, 4}));
    EXPECT_EQ(copy.apply(labelled(6, 4)), Reshuffle(6, 4, 2, 3, 2, 2).apply(labelled(6, 4)));
}

TEST(Reshuffle, EmptyAxesGiveAnEmptyOutput)
{
    // An axis of size 0 leaves nothing to map (and no stride to divide by).
    for (const Idx& d : {Idx{2, 0, 3, 1}, Idx{0, 2, 1, 3}, Idx{1, 1, 0, 2}}) {
        // A zero axis makes the axis product 0, matching 0 x 5, so construction succeeds. The 2 x
        // 2 input is ignored.
        const Reshuffle shuffle(0, 5, d[0], d[1], d[2], d[3]);
        const CMatrix out = shuffle.apply(labelled(2, 2));
        // For {2, 0, 3, 1} the output is 0 x 6; for {0, 2, 1, 3} it is 6 x 0.
        EXPECT_EQ(out.row_total(), d[1] * d[3]);
        EXPECT_EQ(out.col_total(), d[2] * d[0]);
        EXPECT_EQ(out.stored_count(), 0u);
    }
}
