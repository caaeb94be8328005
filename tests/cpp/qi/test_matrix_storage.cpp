// The compact entry store of Matrix against a plain model of its meaning: an
// ordered set of present positions, absent ones reading as zero. Random write
// sequences move a matrix between its dense and compressed layouts; every
// operation must give the entries the model gives.
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "QuantumInformation/MatrixInterface.h"

using namespace Tavrin3::QuantumInformation;
using C = std::complex<double>;

namespace {

using Model = std::map<std::pair<size_t, size_t>, C>;

// The stored entries, in traversal order, must be exactly the model's.
void expect_entries(const CMatrix& m, const Model& want, const char* what)
{
    std::vector<std::pair<std::pair<size_t, size_t>, C>> got;
    for (const auto& [r, row] : m.data())
        for (const auto& [c, v] : row)
            got.push_back({{r, c}, v});
    const std::vector<std::pair<std::pair<size_t, size_t>, C>> expected(want.begin(), want.end());
    EXPECT_EQ(got, expected) << what;
    for (const auto& [pos, v] : want)
        EXPECT_EQ(m.at(pos.first, pos.second), v) << what;
}

C value(std::mt19937& gen)
{
    std::uniform_int_distribution<int> pick(-3, 3);
    return C(pick(gen) * 0.5, pick(gen) * 0.25);
}

// A rows x cols matrix built by writes in random order, some outside the
// counts; starts dense (from an Eigen block) or empty.
std::pair<CMatrix, Model> random_matrix(size_t rows, size_t cols, bool dense_start, unsigned seed)
{
    std::mt19937 gen(seed);
    CMatrix m;
    Model model;
    if (dense_start) {
        Eigen::MatrixXcd d(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
        for (size_t i = 0; i < rows; ++i)
            for (size_t j = 0; j < cols; ++j) {
                const C v = value(gen);
                d(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = v;
                model[{i, j}] = v;
            }
        m = CMatrix(d);
    }
    m.set_shape(rows, cols);
    m.set_kind(MatrixKind::NonSquare);
    std::uniform_int_distribution<size_t> r(0, rows + 1), c(0, cols + 1);
    const size_t writes = rows * cols / 2 + 3;
    for (size_t k = 0; k < writes; ++k) {
        const size_t i = r(gen), j = c(gen);
        const C v = value(gen);
        m.set(i, j, v);
        model[{i, j}] = v;
    }
    return {m, model};
}

C model_at(const Model& m, size_t r, size_t c)
{
    const auto it = m.find({r, c});
    return it == m.end() ? C(0) : it->second;
}

} // namespace

TEST(MatrixStorage, WritesInAnyOrderKeepEveryEntry)
{
    for (unsigned seed = 0; seed < 12; ++seed) {
        auto [m, model] = random_matrix(3 + seed % 4, 2 + seed % 5, seed % 2 == 0, seed);
        expect_entries(m, model, "writes");
        EXPECT_EQ(CMatrix(m), m);
        size_t inside = 0;
        for (const auto& [pos, v] : model)
            inside += pos.first < m.row_total() && pos.second < m.col_total();
        EXPECT_EQ(m.stored_count(), inside);
        // The dense copy holds the entries inside the counts.
        const Eigen::MatrixXcd d = m.to_eigen();
        for (size_t i = 0; i < m.row_total(); ++i)
            for (size_t j = 0; j < m.col_total(); ++j)
                EXPECT_EQ(d(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)), model_at(model, i, j));
    }
}

TEST(MatrixStorage, OperationsMatchTheModel)
{
    for (unsigned seed = 0; seed < 12; ++seed) {
        const auto [m, model] = random_matrix(2 + seed % 4, 3 + seed % 3, seed % 3 == 0, 100 + seed);
        const size_t rows = m.row_total(), cols = m.col_total();

        // Transpose: every present row inside the counts gives a full column.
        Model t;
        std::map<size_t, bool> present;
        for (const auto& [pos, v] : model)
            if (pos.first < rows)
                present[pos.first] = true;
        for (const auto& [i, unused] : present)
            for (size_t j = 0; j < cols; ++j)
                t[{j, i}] = model_at(model, i, j);
        expect_entries(m.transpose(), t, "transpose");
        Model h;
        for (const auto& [pos, v] : t)
            h[pos] = C(v.real(), 0.0 - v.imag());
        expect_entries(m.hermitian_conjugate(), h, "hermitian_conjugate");

        // Conjugate and the vectorisations keep only stored entries.
        Model conj, col, row;
        for (const auto& [pos, v] : model) {
            conj[pos] = C(v.real(), 0.0 - v.imag());
            if (pos.first < rows && pos.second < cols) {
                col[{pos.second * rows + pos.first, 0}] = v;
                row[{0, pos.second * rows + pos.first}] = v;
            }
        }
        expect_entries(m.conjugate(), conj, "conjugate");
        expect_entries(m.vectorize_column(), col, "vectorize_column");
        expect_entries(m.vectorize_row(), row, "vectorize_row");

        // The text's length, counted without writing it, and its bound.
        EXPECT_EQ(m.text_length(), static_cast<double>(m.to_string(true).size()));
        EXPECT_GE(m.text_length(false), m.text_length());

        // In place: every position inside the counts, entries outside kept.
        const C s(0.5, -2.0);
        Model scaled = model, summed = model, doubled = model;
        const auto [other, other_model] = random_matrix(rows, cols, seed % 2 == 1, 200 + seed);
        for (size_t i = 0; i < rows; ++i)
            for (size_t j = 0; j < cols; ++j) {
                scaled[{i, j}] = s * model_at(model, i, j);
                summed[{i, j}] = model_at(model, i, j) + model_at(other_model, i, j);
                doubled[{i, j}] = model_at(model, i, j) + model_at(model, i, j);
            }
        CMatrix a = m;
        a *= s;
        expect_entries(a, scaled, "*=");
        CMatrix b = m;
        b += other;
        expect_entries(b, summed, "+=");
        CMatrix twice = m; // the other operand may be the matrix itself
        twice += twice;
        expect_entries(twice, doubled, "+= itself");

        // A block written over and beyond the stored entries.
        Model blocked = model;
        Eigen::MatrixXcd blk(2, 2);
        blk << C(1, 1), C(0), C(2, 0), C(0, -3);
        CMatrix c = m;
        c.set_block(1, 1, CMatrix(blk));
        for (size_t i = 0; i < 2; ++i)
            for (size_t j = 0; j < 2; ++j)
                blocked[{2 + i, 2 + j}] = blk(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
        expect_entries(c, blocked, "set_block");
    }
}

TEST(MatrixStorage, EqualityAcrossLayouts)
{
    // The same values stored densely and as compressed rows compare equal;
    // one differing position anywhere makes them unequal.
    Eigen::MatrixXcd d(3, 3);
    d << C(1), C(0), C(2), C(0), C(0), C(0), C(3), C(0, 1), C(0);
    const CMatrix dense(d);
    CMatrix sparse;
    sparse.set(2, 1, C(0, 1));
    sparse.set(0, 0, C(1));
    sparse.set(2, 0, C(3));
    sparse.set(0, 2, C(2));
    sparse.set_shape(3, 3);
    sparse.set_kind(dense.kind());
    EXPECT_TRUE(dense == sparse);
    EXPECT_TRUE(sparse == dense);
    EXPECT_EQ(sparse.stored_count(), 4u);
    sparse.set(1, 1, C(0, 1e-3));
    EXPECT_FALSE(dense == sparse);
    EXPECT_EQ(dense.to_string(false), CMatrix(d).to_string(false));
}

// The Hermitian test compares in place what equality with the conjugate transpose
// compares. Square matrices of every layout (entries outside the counts among them)
// are made Hermitian, then one entry moved off within and beyond the tolerance, a
// NaN written, an entry written whose mirror is absent, the kind or shape changed.
TEST(MatrixStorage, HermitianTestMatchesEqualityWithTheConjugateTranspose)
{
    for (unsigned seed = 0; seed < 12; ++seed) {
        const size_t n = 2 + seed % 4;
        auto made = random_matrix(n, n, seed % 3 == 0, 300 + seed);
        CMatrix h = made.first;
        const Model& model = made.second;
        h.set_kind(MatrixKind::Square);
        for (size_t i = 0; i < n; ++i) {
            h.set(i, i, C(model_at(model, i, i).real(), 0.0));
            for (size_t j = i + 1; j < n; ++j) {
                const C v = model_at(model, i, j);
                if (v != C(0) || model.count({j, i})) {
                    h.set(i, j, v);
                    h.set(j, i, std::conj(v));
                }
            }
        }
        const auto changed = [&](size_t i, size_t j, C v) {
            CMatrix c = h;
            c.set(i, j, v);
            return c;
        };
        const size_t last = n - 1;
        CMatrix lone(std::vector<std::vector<C>>{}, n, n);
        lone.set_kind(MatrixKind::Square);
        struct Case {
            const char* what;
            CMatrix m;
            bool hermitian;
        };
        CMatrix column = h;
        column.set_kind(MatrixKind::ColumnVector);
        CMatrix wide = h;
        wide.set_shape(n, n + 1);
        const std::vector<Case> cases = {
            {"made Hermitian", h, true},
            {"an entry 5e-5 off", changed(0, last, h.at(0, last) + C(5e-5, 0.0)), true},
            {"an entry 2e-4 off", changed(last, 0, h.at(last, 0) + C(0.0, 2e-4)), false},
            {"a diagonal entry 2e-4 imaginary", changed(1, 1, C(h.at(1, 1).real(), 2e-4)), false},
            {"a NaN", changed(last, last, C(std::nan(""), 0.0)), false},
            {"one entry whose mirror is absent, 5e-5",
             [&] {
                 CMatrix c = lone;
                 c.set(last, 0, C(5e-5, -5e-5));
                 return c;
             }(),
             true},
            {"one entry whose mirror is absent, 2e-4",
             [&] {
                 CMatrix c = lone;
                 c.set(0, last, C(2e-4, 0.0));
                 return c;
             }(),
             false},
            {"a column vector", column, false},
            {"one more column", wide, false},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(c.m.is_hermitian(), c.hermitian) << c.what << ", seed " << seed;
            EXPECT_EQ(c.m.is_hermitian(), c.m == c.m.hermitian_conjugate()) << c.what << ", seed " << seed;
        }
    }
}
