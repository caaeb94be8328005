#include "QuantumInformation/MatrixInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include <Eigen/Dense>

#include "Conjugate.h"
#include "Core/Common/ParallelLoop.h"
#include "Core/Common/SystemMemory.h"
#include "DenseProduct.h"
#include "QuantumInformation/Errors.h"
#include "QuantumInformation/Tolerances.h"

namespace Tavrin3 {
namespace QuantumInformation {

static_assert(std::is_same<DenseMatrixXcd, Eigen::MatrixXcd>::value, "DenseMatrixXcd must be Eigen::MatrixXcd");

namespace {

using Cplx = std::complex<double>;
using RowView = Matrix<Cplx>::RowView;
using RowMajor = Eigen::Matrix<Cplx, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Below this many positions, work stays on one thread.
constexpr long long kParallelPositions = 1LL << 17;

// Runs fn(r) for r = 0 .. n-1, in parallel blocks when `work` positions are at
// stake. The bodies write disjoint parts of preallocated buffers; a failure is
// rethrown on the calling thread.
template <class Fn>
void for_rows(size_t n, size_t work, Fn&& fn)
{
    const size_t rule = work >= static_cast<size_t>(kParallelPositions) ? work : 0;
    parallel::blocks(n, rule, [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r)
            fn(r);
    });
}

// Eigen's identity test with precision 1e-12, column by column.
bool identity_like(const Eigen::MatrixXcd& m)
{
    for (Eigen::Index j = 0; j < m.cols(); ++j) {
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
            const Cplx x = m(i, j);
            if (i == j) {
                if (!(std::norm(x - Cplx(1.0, 0.0)) <=
                      tolerances::identity_precision_squared * std::min(std::norm(x), 1.0)))
                    return false;
            } else {
                if (!(std::norm(x) <= tolerances::identity_precision_squared))
                    return false;
            }
        }
    }
    return true;
}

// Side of the square tiles of a transposing copy.
constexpr size_t kTile = 32;

// dst[c * rows + r] = src[r * cols + c] for every r < rows, c < cols: a
// row-major block copied into column-major order (or the reverse with the
// counts exchanged), tile by tile.
void transposing_copy(const Cplx* src, Cplx* dst, size_t rows, size_t cols)
{
    const size_t row_tiles = (rows + kTile - 1) / kTile;
    for_rows(row_tiles, rows * cols, [&](size_t t) {
        const size_t r0 = t * kTile, r1 = std::min(rows, r0 + kTile);
        for (size_t c0 = 0; c0 < cols; c0 += kTile) {
            const size_t c1 = std::min(cols, c0 + kTile);
            for (size_t r = r0; r < r1; ++r)
                for (size_t c = c0; c < c1; ++c)
                    dst[c * rows + r] = src[r * cols + c];
        }
    });
}

// Every entry of `a` divided by the real `divisor`, each component on its own and
// so correctly rounded. Dividing by a complex divisor goes through its squared
// modulus, which overflows or underflows at the magnitudes where one divides.
void divide_components(Eigen::MatrixXcd& a, double divisor)
{
    Eigen::Map<Eigen::ArrayXd> parts(reinterpret_cast<double*>(a.data()), 2 * a.size());
    parts /= divisor;
}

// The largest magnitude of a real or imaginary part of an entry of `a`.
double largest_component(const Eigen::MatrixXcd& a)
{
    const Eigen::Map<const Eigen::ArrayXd> parts(reinterpret_cast<const double*>(a.data()), 2 * a.size());
    return parts.abs().maxCoeff();
}

// The largest singular value of a finite matrix with at least one entry: the
// square root of the largest eigenvalue of its Gram matrix on the smaller side
// (A^H A or A A^H), the matrix first divided by its largest component so that
// the squares neither overflow nor underflow (the value is then at least 1). That
// eigenvalue is found to within rounding of the Gram matrix's norm, which is the
// eigenvalue itself, so the value keeps the precision of a singular value
// decomposition at a fraction of its cost. A value past the largest double is
// infinite.
double largest_singular_value(Eigen::MatrixXcd a)
{
    using DenseProduct::Factor;
    const double scale = largest_component(a);
    if (scale == 0.0)
        return 0.0;
    divide_components(a, scale);
    const bool tall = a.rows() >= a.cols();
    const Eigen::Index side = tall ? a.cols() : a.rows();
    Eigen::MatrixXcd gram(side, side);
    if (tall)
        DenseProduct::multiply(a, Factor::adjoint, a, Factor::plain, gram, false);
    else
        DenseProduct::multiply(a, Factor::plain, a, Factor::adjoint, gram, false);
    a.resize(0, 0); // freed before the solver copies the Gram matrix
    const double top =
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(gram, Eigen::EigenvaluesOnly).eigenvalues().maxCoeff();
    return scale * std::sqrt(std::max(top, 0.0));
}

// A sum of squared moduli at least this large is exact to rounding: each square
// that fell below the normal range lost at most half of the smallest subnormal,
// a 2^-105 part of such a sum. A smaller sum, or an infinite one, is formed again
// from the entries divided by their largest component.
constexpr double kFullPrecisionSquares = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon();

// The Euclidean norm of the entries that `each(f)` hands to f, in one pass when
// the plain sum of squares is in range and in two more when it is not.
template <class Each>
double euclidean_norm(const Each& each)
{
    double sum = 0.0;
    each([&](const Cplx& x) { sum += std::norm(x); });
    if (!(std::isinf(sum) || sum < kFullPrecisionSquares))
        return std::sqrt(sum); // also a NaN sum: some entry is NaN
    double scale = 0.0;
    each([&](const Cplx& x) { scale = std::max({scale, std::abs(x.real()), std::abs(x.imag())}); });
    if (scale == 0.0 || std::isinf(scale))
        return scale;
    double scaled = 0.0;
    each([&](const Cplx& x) { scaled += std::norm(Cplx(x.real() / scale, x.imag() / scale)); });
    return scale * std::sqrt(scaled);
}

// Room for a number as the text of a matrix writes it: %.15g writes at most 22
// characters ("-1.23456789012345e-308").
constexpr size_t kNumberRoom = 32;
constexpr double kLongestNumber = 22.0;

// Writes `value` as the text of a matrix does; returns its length.
size_t format_number(char (&buf)[kNumberRoom], double value)
{
    return static_cast<size_t>(std::snprintf(buf, sizeof(buf), "%.15g", value));
}

void append_number(std::string& out, double value)
{
    char buf[kNumberRoom];
    out.append(buf, format_number(buf, value));
}

// Characters of an entry's two numbers in the text of a matrix, exactly or at
// their longest.
double number_pair_length(const Cplx& v, bool exact)
{
    if (!exact)
        return 2.0 * kLongestNumber;
    char buf[kNumberRoom];
    return static_cast<double>(format_number(buf, v.real()) + format_number(buf, v.imag()));
}

// Matrix equality's test of two entries: real and imaginary parts each within
// tolerances::approx_equal (a NaN is close to nothing).
bool approx_equal(const Cplx& a, const Cplx& b)
{
    return std::abs(a.real() - b.real()) < tolerances::approx_equal &&
           std::abs(a.imag() - b.imag()) < tolerances::approx_equal;
}

// Whether every entry of the row-major n x n block lies within approx_equal of
// the conjugate of its mirror entry: each pair once, tile against mirror tile.
bool mirror_pairs_conjugate(const Cplx* v, size_t n)
{
    for (size_t i0 = 0; i0 < n; i0 += kTile) {
        const size_t i1 = std::min(n, i0 + kTile);
        for (size_t j0 = i0; j0 < n; j0 += kTile) {
            const size_t j1 = std::min(n, j0 + kTile);
            for (size_t i = i0; i < i1; ++i)
                for (size_t j = std::max(i, j0); j < j1; ++j)
                    if (!approx_equal(v[i * n + j], std::conj(v[j * n + i])))
                        return false;
        }
    }
    return true;
}

// Number of entries of the row whose column is below `cols`.
size_t entries_below(const RowView& row, size_t cols)
{
    if (!row.cols)
        return std::min(row.count, cols);
    return static_cast<size_t>(std::lower_bound(row.cols, row.cols + row.count, cols) - row.cols);
}

MatrixKind swapped_vector_kind(MatrixKind kind)
{
    if (kind == MatrixKind::RowVector)
        return MatrixKind::ColumnVector;
    if (kind == MatrixKind::ColumnVector)
        return MatrixKind::RowVector;
    return kind;
}

} // namespace

template <typename Elem>
template <class Visit>
bool Matrix<Elem>::each_stored_entry(Visit&& visit) const
{
    for (size_t p = 0; p < stored_row_total(); ++p) {
        const RowView row = stored_row(p);
        if (row.index >= m_rows)
            break;
        const size_t n = entries_below(row, m_cols);
        for (size_t k = 0; k < n; ++k)
            if (!visit(row.index, row.column(k), row.vals[k]))
                return false;
    }
    return true;
}

// ------------------------------------------------------------------- row views

template <typename Elem>
const Elem* Matrix<Elem>::RowView::find(size_t col) const
{
    if (!cols)
        return col < count ? vals + col : nullptr;
    const size_t* it = std::lower_bound(cols, cols + count, col);
    return it != cols + count && *it == col ? vals + (it - cols) : nullptr;
}

template <typename Elem>
typename Matrix<Elem>::RowView Matrix<Elem>::stored_row(size_t p) const
{
    RowView row;
    if (m_dense) {
        row.index = p;
        row.vals = m_values.data() + p * m_block_cols;
        row.count = m_block_cols;
    } else {
        row.index = m_row_ids[p];
        row.cols = m_col_ids.data() + m_row_start[p];
        row.vals = m_values.data() + m_row_start[p];
        row.count = m_row_start[p + 1] - m_row_start[p];
    }
    return row;
}

template <typename Elem>
size_t Matrix<Elem>::find_row(size_t row) const
{
    if (m_dense)
        return row < m_block_rows ? row : m_block_rows;
    const auto it = std::lower_bound(m_row_ids.begin(), m_row_ids.end(), row);
    return it != m_row_ids.end() && *it == row ? static_cast<size_t>(it - m_row_ids.begin()) : m_row_ids.size();
}

template <typename Elem>
bool Matrix<Elem>::entries_within_counts() const
{
    if (m_dense)
        return m_values.empty() || (m_block_rows <= m_rows && m_block_cols <= m_cols);
    for (size_t p = 0; p < m_row_ids.size(); ++p) {
        const RowView row = stored_row(p);
        if (row.count == 0)
            continue;
        if (row.index >= m_rows || row.cols[row.count - 1] >= m_cols)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------- layout

template <typename Elem>
void Matrix<Elem>::clear_entries()
{
    m_dense = true;
    m_block_rows = 0;
    m_block_cols = 0;
    std::vector<size_t>().swap(m_row_ids);
    std::vector<size_t>().swap(m_row_start);
    std::vector<size_t>().swap(m_col_ids);
    std::vector<Elem>().swap(m_values);
}

template <typename Elem>
void Matrix<Elem>::take_block(std::vector<Elem>&& values, size_t rows, size_t cols)
{
    clear_entries();
    m_values = std::move(values);
    m_block_rows = rows;
    m_block_cols = cols;
}

template <typename Elem>
void Matrix<Elem>::make_sparse()
{
    if (!m_dense)
        return;
    const size_t rows = m_block_rows, cols = m_block_cols;
    m_row_ids.resize(rows);
    m_row_start.resize(rows + 1);
    m_col_ids.resize(rows * cols);
    for (size_t r = 0; r < rows; ++r) {
        m_row_ids[r] = r;
        m_row_start[r] = r * cols;
        for (size_t c = 0; c < cols; ++c)
            m_col_ids[r * cols + c] = c;
    }
    m_row_start[rows] = rows * cols;
    m_dense = false;
    m_block_rows = 0;
    m_block_cols = 0;
}

template <typename Elem>
void Matrix<Elem>::compact()
{
    if (m_dense)
        return;
    const size_t rows = m_row_ids.size();
    const size_t cols = rows ? m_row_start[1] - m_row_start[0] : 0;
    for (size_t p = 0; p < rows; ++p) {
        if (m_row_ids[p] != p || m_row_start[p + 1] - m_row_start[p] != cols)
            return;
        for (size_t c = 0; c < cols; ++c)
            if (m_col_ids[m_row_start[p] + c] != c)
                return;
    }
    std::vector<Elem> values = std::move(m_values);
    take_block(std::move(values), rows, cols);
}

// ---------------------------------------------------------------- construction

template <typename Elem>
Matrix<Elem>::Matrix() : m_rows(0), m_cols(0), m_kind(MatrixKind::Unset)
{
}

template <typename Elem>
Matrix<Elem>::Matrix(DenseMatrixXcd data)
    : m_rows(static_cast<size_t>(data.rows())), m_cols(static_cast<size_t>(data.cols())), m_kind(MatrixKind::Unset)
{
    assign_dense(data, MatrixKind::Unset);
    if (identity_like(data)) {
        m_kind = MatrixKind::IdentityLike;
    } else {
        m_kind = m_rows == m_cols ? MatrixKind::Square : MatrixKind::NonSquare;
    }
}

template <typename Elem>
Matrix<Elem>::Matrix(const std::vector<std::vector<Elem>>& data, size_t rows, size_t cols)
    : m_rows(rows), m_cols(cols), m_kind(MatrixKind::NonSquare)
{
    const size_t width = data.empty() ? 0 : data[0].size();
    bool rectangular = true;
    for (const auto& row : data)
        rectangular = rectangular && row.size() == width;
    if (rectangular) {
        std::vector<Elem> values(data.size() * width);
        for (size_t i = 0; i < data.size(); ++i)
            std::copy(data[i].begin(), data[i].end(), values.begin() + static_cast<std::ptrdiff_t>(i * width));
        take_block(std::move(values), data.size(), width);
        return;
    }
    m_dense = false;
    m_row_start.push_back(0);
    for (size_t i = 0; i < data.size(); ++i) {
        m_row_ids.push_back(i);
        for (size_t j = 0; j < data[i].size(); ++j) {
            m_col_ids.push_back(j);
            m_values.push_back(data[i][j]);
        }
        m_row_start.push_back(m_values.size());
    }
}

template <typename Elem>
Matrix<Elem>::Matrix(const Matrix& other) = default;

template <typename Elem>
Matrix<Elem>::Matrix(Matrix&& other) noexcept
    : m_dense(other.m_dense), m_block_rows(other.m_block_rows), m_block_cols(other.m_block_cols),
      m_row_ids(std::move(other.m_row_ids)), m_row_start(std::move(other.m_row_start)),
      m_col_ids(std::move(other.m_col_ids)), m_values(std::move(other.m_values)), m_rows(other.m_rows),
      m_cols(other.m_cols), m_kind(other.m_kind)
{
    other.clear_entries();
}

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::operator=(const Matrix& other) = default;

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::operator=(Matrix&& other) noexcept
{
    if (this != &other) {
        m_dense = other.m_dense;
        m_block_rows = other.m_block_rows;
        m_block_cols = other.m_block_cols;
        m_row_ids = std::move(other.m_row_ids);
        m_row_start = std::move(other.m_row_start);
        m_col_ids = std::move(other.m_col_ids);
        m_values = std::move(other.m_values);
        other.clear_entries();
        m_rows = other.m_rows;
        m_cols = other.m_cols;
        m_kind = other.m_kind;
    }
    return *this;
}

template <typename Elem>
Matrix<Elem>::~Matrix() = default;

// -------------------------------------------------------------- element access

template <typename Elem>
Elem Matrix<Elem>::at(size_t row, size_t col) const
{
    if (m_dense)
        return row < m_block_rows && col < m_block_cols ? m_values[row * m_block_cols + col] : Elem(0);
    const size_t p = find_row(row);
    if (p == m_row_ids.size())
        return Elem(0);
    const Elem* v = stored_row(p).find(col);
    return v ? *v : Elem(0);
}

template <typename Elem>
Elem Matrix<Elem>::at(size_t index) const
{
    return at(index, 0);
}

template <typename Elem>
void Matrix<Elem>::set(size_t row, size_t col, const Elem& value)
{
    if (m_dense) {
        if (row < m_block_rows && col < m_block_cols) {
            m_values[row * m_block_cols + col] = value;
            return;
        }
        // Growth that keeps a full block at the origin: a first entry, the
        // next row of a column, the next column of a single row.
        if (m_block_rows == 0 && row == 0 && col == 0) {
            m_values.assign(1, value);
            m_block_rows = m_block_cols = 1;
            return;
        }
        if (m_block_cols == 1 && col == 0 && row == m_block_rows) {
            m_values.push_back(value);
            ++m_block_rows;
            return;
        }
        if (m_block_rows == 1 && row == 0 && col == m_block_cols) {
            m_values.push_back(value);
            ++m_block_cols;
            return;
        }
        make_sparse();
    }
    // Sparse: find or make the row, then the column; appending at the end is cheap.
    auto rit = std::lower_bound(m_row_ids.begin(), m_row_ids.end(), row);
    size_t p = static_cast<size_t>(rit - m_row_ids.begin());
    if (m_row_start.empty())
        m_row_start.push_back(0);
    if (rit == m_row_ids.end() || *rit != row) {
        const size_t first = m_row_start[p];
        m_row_ids.insert(rit, row);
        m_row_start.insert(m_row_start.begin() + static_cast<std::ptrdiff_t>(p), first);
    }
    const size_t begin = m_row_start[p], end = m_row_start[p + 1];
    const auto cbegin = m_col_ids.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto cend = m_col_ids.begin() + static_cast<std::ptrdiff_t>(end);
    const auto cit = std::lower_bound(cbegin, cend, col);
    const size_t k = static_cast<size_t>(cit - m_col_ids.begin());
    if (cit != cend && *cit == col) {
        m_values[k] = value;
        return;
    }
    m_col_ids.insert(cit, col);
    m_values.insert(m_values.begin() + static_cast<std::ptrdiff_t>(k), value);
    for (size_t q = p + 1; q < m_row_start.size(); ++q)
        ++m_row_start[q];
}

template <typename Elem>
void Matrix<Elem>::set_element(size_t index, const Elem& value)
{
    if (m_kind == MatrixKind::RowVector) {
        set(0, index, value);
    } else {
        set(index, 0, value);
    }
}

// --------------------------------------------------------------------- queries

template <typename Elem>
size_t Matrix<Elem>::row_total() const
{
    return m_rows;
}

template <typename Elem>
size_t Matrix<Elem>::col_total() const
{
    return m_cols;
}

template <typename Elem>
size_t Matrix<Elem>::dim() const
{
    return m_kind == MatrixKind::RowVector ? m_cols : m_rows;
}

template <typename Elem>
Elem Matrix<Elem>::trace() const
{
    Elem sum(0);
    const size_t d = dim();
    for (size_t i = 0; i < d; ++i)
        sum += at(i, i);
    return sum;
}

template <typename Elem>
Elem Matrix<Elem>::L2() const
{
    if (m_kind == MatrixKind::RowVector || m_kind == MatrixKind::ColumnVector) {
        const auto each = [this](const auto& f) {
            if (m_kind == MatrixKind::RowVector) {
                const size_t p = find_row(0);
                if (p < stored_row_total()) {
                    const RowView row = stored_row(p);
                    const size_t n = entries_below(row, m_cols);
                    for (size_t k = 0; k < n; ++k)
                        f(row.vals[k]);
                }
                return;
            }
            for (size_t p = 0; p < stored_row_total(); ++p) {
                const RowView row = stored_row(p);
                if (row.index >= m_rows)
                    break;
                if (row.count > 0 && row.column(0) == 0)
                    f(row.vals[0]);
            }
        };
        return Elem(euclidean_norm(each), 0.0);
    }
    // No rows or no columns: no singular value; the norm of an empty matrix is 0.
    if (m_rows == 0 || m_cols == 0)
        return Elem(0.0, 0.0);
    const double rows = static_cast<double>(m_rows), cols = static_cast<double>(m_cols);
    const double side = std::min(rows, cols);
    check_entries_fit(DenseOperation::MatrixNorm, qubits_to_index(std::max(m_rows, m_cols)), rows * cols + side * side,
                      stored_entries());
    // The singular values of a matrix with a NaN or an infinite entry are undefined.
    const bool finite = each_stored_entry(
        [](size_t, size_t, const Elem& v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); });
    if (!finite)
        return Elem(std::numeric_limits<double>::quiet_NaN(), 0.0);
    return Elem(largest_singular_value(to_eigen()), 0.0);
}

template <typename Elem>
bool Matrix<Elem>::is_hermitian() const
{
    // Equal to its conjugate transpose, compared in place: of a kind the transpose
    // keeps (not a vector), square, and each position within approx_equal of the
    // conjugate of its mirror position (both absent: equal). The test is symmetric,
    // so each stored entry against its mirror covers every position.
    if (swapped_vector_kind(m_kind) != m_kind || m_rows != m_cols)
        return false;
    if (const Elem* values = dense_values())
        return mirror_pairs_conjugate(values, m_rows);
    return each_stored_entry(
        [this](size_t r, size_t c, const Elem& v) { return approx_equal(v, std::conj(at(c, r))); });
}

template <typename Elem>
bool Matrix<Elem>::operator==(const Matrix& other) const
{
    if (m_kind != other.m_kind || m_rows != other.m_rows || m_cols != other.m_cols)
        return false;

    // Positions stored in neither matrix read 0 on both sides and are equal;
    // walk the union of the stored positions inside the counts.
    const auto compare_rows = [&](const RowView& a, const RowView& b) {
        const size_t na = entries_below(a, m_cols), nb = entries_below(b, m_cols);
        size_t ia = 0, ib = 0;
        while (ia < na || ib < nb) {
            const size_t ka = ia < na ? a.column(ia) : m_cols;
            const size_t kb = ib < nb ? b.column(ib) : m_cols;
            const size_t k = std::min(ka, kb);
            const Elem va = ka == k ? a.vals[ia] : Elem(0);
            const Elem vb = kb == k ? b.vals[ib] : Elem(0);
            if (!approx_equal(va, vb))
                return false;
            if (ka == k)
                ++ia;
            if (kb == k)
                ++ib;
        }
        return true;
    };
    const RowView none;
    const size_t pa_end = stored_row_total(), pb_end = other.stored_row_total();
    size_t pa = 0, pb = 0;
    while (true) {
        const RowView ra = pa < pa_end ? stored_row(pa) : none;
        const RowView rb = pb < pb_end ? other.stored_row(pb) : none;
        const size_t ka = pa < pa_end ? ra.index : m_rows;
        const size_t kb = pb < pb_end ? rb.index : m_rows;
        const size_t k = std::min(ka, kb);
        if (k >= m_rows)
            return true;
        if (!compare_rows(ka == k ? ra : none, kb == k ? rb : none))
            return false;
        if (ka == k)
            ++pa;
        if (kb == k)
            ++pb;
    }
}

template <typename Elem>
std::string Matrix<Elem>::to_string(bool newline) const
{
    // Reserved at its longest (pages never written stay unused): never copied as it grows.
    std::string out;
    const double longest = text_length(false);
    if (longest < static_cast<double>(out.max_size()))
        out.reserve(static_cast<size_t>(longest));
    out += "[ ";
    size_t p = 0;
    const size_t present = stored_row_total();
    const RowView none;
    for (size_t i = 0; i < m_rows; ++i) {
        out += "[";
        while (p < present && stored_row(p).index < i)
            ++p;
        const RowView row = p < present && stored_row(p).index == i ? stored_row(p) : none;
        size_t k = 0;
        for (size_t j = 0; j < m_cols; ++j) {
            while (k < row.count && row.column(k) < j)
                ++k;
            const Elem v = k < row.count && row.column(k) == j ? row.vals[k] : Elem(0);
            append_number(out, v.real());
            out += "+";
            append_number(out, v.imag());
            out += "j";
            if (j + 1 < m_cols)
                out += " ";
        }
        out += newline ? "]\n" : "] ";
    }
    out += "] ";
    return out;
}

template <typename Elem>
double Matrix<Elem>::text_length(bool exact) const
{
    // "[ ", then per row "[", its entries "re+imj" apart by blanks, and "]" with a
    // line end or a blank, then "] ". Every position reads "0+0j" but the stored
    // entries inside the counts, which read as they are formatted.
    const double rows = static_cast<double>(m_rows), cols = static_cast<double>(m_cols);
    constexpr double kFrame = 4.0, kRowFrame = 3.0, kZeroEntry = 4.0, kSigns = 2.0;
    double length = kFrame + rows * (kRowFrame + std::max(cols - 1.0, 0.0)) + rows * cols * kZeroEntry;
    each_stored_entry([&](size_t, size_t, const Elem& v) {
        length += number_pair_length(v, exact) + kSigns - kZeroEntry;
        return true;
    });
    return length;
}

template <typename Elem>
Eigen::ComplexEigenSolver<DenseMatrixXcd> Matrix<Elem>::get_eigen_solver() const
{
    Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(to_eigen(), true);
    if (solver.info() != Eigen::Success)
        throw_eigen_solver_error();
    return solver;
}

// ---------------------------------------------------------------- new matrices

template <typename Elem>
template <bool Conj>
Matrix<Elem> Matrix<Elem>::transposed() const
{
    // Every present source row i < rows gives the positions (j, i) for all
    // j < cols, zeros included. The present rows inside the counts are 0 .. width-1
    // in the dense layout, the first `width` present rows in the sparse one.
    const size_t width =
        m_dense ? std::min(m_block_rows, m_rows)
                : static_cast<size_t>(std::lower_bound(m_row_ids.begin(), m_row_ids.end(), m_rows) - m_row_ids.begin());
    const bool spelled = width > 0 && (m_dense ? width - 1 : m_row_ids[width - 1]) != width - 1;
    check_entries_fit(DenseOperation::MatrixTranspose, qubits_to_index(std::max(m_rows, m_cols)),
                      transposed_entries(width, spelled), stored_entries());
    Matrix result;
    result.m_rows = m_cols;
    result.m_cols = m_rows;
    result.m_kind = swapped_vector_kind(m_kind);
    if (width == 0 || m_cols == 0)
        return result;
    std::vector<Elem> values(m_cols * width, Elem(0));
    for_rows(width, m_cols * width, [&](size_t q) {
        const RowView row = stored_row(q);
        const size_t n = entries_below(row, m_cols);
        for (size_t k = 0; k < n; ++k) {
            const Elem v = row.vals[k];
            values[row.column(k) * width + q] = Conj ? conj_pos(v) : v;
        }
    });
    result.take_block(std::move(values), m_cols, width);
    if (spelled) {
        // The present rows are not 0 .. width-1 (so the layout is sparse): spell the
        // columns out.
        result.make_sparse();
        for (size_t k = 0; k < result.m_col_ids.size(); ++k)
            result.m_col_ids[k] = m_row_ids[k % width];
    }
    return result;
}

template <typename Elem>
double Matrix<Elem>::transposed_entries(size_t width, bool spelled) const
{
    // Its values, and when spelled out, as make_sparse leaves them: a column index
    // for each value, a row index for each of its m_cols rows and their starts.
    const double values = static_cast<double>(m_cols) * static_cast<double>(width);
    if (!spelled)
        return values;
    const double index_entries = static_cast<double>(sizeof(size_t)) / sizeof(Elem);
    return values + index_entries * (values + 2.0 * static_cast<double>(m_cols) + 1.0);
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::hermitian_conjugate() const
{
    return transposed<true>();
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::adjoint() const
{
    return hermitian_conjugate();
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::transpose() const
{
    return transposed<false>();
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::T() const
{
    return transpose();
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::conjugate() const
{
    Matrix result(*this);
    result.m_kind = MatrixKind::Unset;
    for (Elem& v : result.m_values)
        v = conj_pos(v);
    return result;
}

namespace {

// (index, value) pairs sorted by index.
using IndexedValues = std::vector<std::pair<size_t, Cplx>>;

template <class M>
IndexedValues column_stacked_entries(const M& m, size_t rows, size_t cols)
{
    IndexedValues out;
    for (size_t p = 0; p < m.stored_row_total(); ++p) {
        const RowView row = m.stored_row(p);
        if (row.index >= rows)
            break;
        const size_t n = entries_below(row, cols);
        for (size_t k = 0; k < n; ++k)
            out.emplace_back(row.column(k) * rows + row.index, row.vals[k]);
    }
    std::sort(out.begin(), out.end(),
              [](const std::pair<size_t, Cplx>& a, const std::pair<size_t, Cplx>& b) { return a.first < b.first; });
    return out;
}

} // namespace

template <typename Elem>
Matrix<Elem> Matrix<Elem>::vectorize_column() const
{
    Matrix result;
    result.m_rows = m_rows * m_cols;
    result.m_cols = 1;
    result.m_kind = MatrixKind::ColumnVector;
    if (m_dense && m_block_rows >= m_rows && m_block_cols >= m_cols) {
        // Every position inside the counts is stored: a full column.
        const size_t length = m_rows * m_cols;
        std::vector<Elem> values(length);
        for (size_t j = 0; j < m_cols; ++j)
            for (size_t i = 0; i < m_rows; ++i)
                values[j * m_rows + i] = m_values[i * m_block_cols + j];
        result.take_block(std::move(values), length, length == 0 ? 0 : 1);
        return result;
    }
    const IndexedValues entries = column_stacked_entries(*this, m_rows, m_cols);
    if (entries.empty())
        return result;
    result.m_dense = false;
    result.m_row_start.push_back(0);
    for (const auto& [index, v] : entries) {
        result.m_row_ids.push_back(index);
        result.m_col_ids.push_back(0);
        result.m_values.push_back(v);
        result.m_row_start.push_back(result.m_values.size());
    }
    result.compact();
    return result;
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::vectorize_row() const
{
    Matrix result;
    result.m_rows = 1;
    result.m_cols = m_rows * m_cols;
    result.m_kind = MatrixKind::RowVector;
    const IndexedValues entries = column_stacked_entries(*this, m_rows, m_cols);
    if (entries.empty())
        return result;
    result.m_dense = false;
    result.m_row_ids.push_back(0);
    result.m_row_start = {0, entries.size()};
    for (const auto& [index, v] : entries) {
        result.m_col_ids.push_back(index);
        result.m_values.push_back(v);
    }
    result.compact();
    return result;
}

// ------------------------------------------------------------------- products

namespace {

// The right operand of a product as compressed rows: for each inner index k,
// its (column, value) pairs with column < cols.
using CompressedRows = std::vector<std::vector<std::pair<size_t, Cplx>>>;

template <class M>
CompressedRows compressed_rows(const M& m, size_t inner, size_t cols)
{
    CompressedRows rows(inner);
    for (size_t p = 0; p < m.stored_row_total(); ++p) {
        const RowView row = m.stored_row(p);
        if (row.index >= inner)
            break;
        const size_t n = entries_below(row, cols);
        auto& dst = rows[row.index];
        for (size_t k = 0; k < n; ++k)
            dst.emplace_back(row.column(k), row.vals[k]);
    }
    return rows;
}

// The work a row-by-row sparse product would do, against the dense product's
// (which wins unless both operands are very sparse).
template <class M>
bool sparse_product_pays(const M& left, const CompressedRows& right, size_t rows, size_t inner, size_t cols)
{
    double sparse_work = 0.0;
    for (size_t p = 0; p < left.stored_row_total(); ++p) {
        const RowView row = left.stored_row(p);
        if (row.index >= rows)
            break;
        const size_t n = entries_below(row, inner);
        for (size_t k = 0; k < n; ++k)
            sparse_work += static_cast<double>(right[row.column(k)].size()) + 1.0;
    }
    const double r = static_cast<double>(rows), i = static_cast<double>(inner), c = static_cast<double>(cols);
    const double dense_work = r * i * c / 16.0 + r * i + i * c;
    return sparse_work <= dense_work;
}

// Row-major rows x cols product from the left operand's stored rows and the
// right operand's compressed rows, each sum taken in ascending inner order.
template <class M>
std::vector<Cplx> sparse_product(const M& left, const CompressedRows& right, size_t rows, size_t inner, size_t cols)
{
    std::vector<Cplx> out(rows * cols, Cplx(0));
    std::vector<size_t> position(rows, left.stored_row_total());
    for (size_t p = 0; p < left.stored_row_total(); ++p) {
        const size_t r = left.stored_row(p).index;
        if (r >= rows)
            break;
        position[r] = p;
    }
    for_rows(rows, rows * cols, [&](size_t r) {
        if (position[r] == left.stored_row_total())
            return;
        const RowView row = left.stored_row(position[r]);
        Cplx* acc = out.data() + r * cols;
        const size_t n = entries_below(row, inner);
        for (size_t k = 0; k < n; ++k) {
            const Cplx a = row.vals[k];
            for (const auto& [c, b] : right[row.column(k)])
                acc[c] += a * b;
        }
    });
    return out;
}

// Row-major rows x cols product of the dense copies, through Eigen.
template <class M>
std::vector<Cplx> dense_product(const M& left, const M& right, size_t rows, size_t inner, size_t cols)
{
    const Eigen::MatrixXcd a =
        left.to_eigen().topLeftCorner(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(inner));
    const Eigen::MatrixXcd b =
        right.to_eigen().topLeftCorner(static_cast<Eigen::Index>(inner), static_cast<Eigen::Index>(cols));
    std::vector<Cplx> out(rows * cols);
    Eigen::Map<RowMajor> product(out.data(), static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
    product.noalias() = a * b;
    return out;
}

} // namespace

template <typename Elem>
Matrix<Elem> Matrix<Elem>::matrix_multply_on_left(const Matrix& other) const
{
    if (other.m_rows != m_cols)
        throw_product_error();

    Matrix result;
    result.m_rows = m_rows;
    result.m_cols = other.m_cols;
    result.m_kind = MatrixKind::Unset;
    const size_t rows = m_rows;
    const size_t inner = m_cols;
    const size_t cols = other.m_cols;
    if (rows == 0 || cols == 0)
        return result;

    std::vector<Elem> values;
    {
        const CompressedRows right = compressed_rows(other, inner, cols);
        if (sparse_product_pays(*this, right, rows, inner, cols))
            values = sparse_product(*this, right, rows, inner, cols);
    }
    if (values.empty())
        values = dense_product(*this, other, rows, inner, cols);
    result.take_block(std::move(values), rows, cols);
    return result;
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::tensor(const Matrix& other) const
{
    Matrix result;
    const size_t r1 = m_rows, c1 = m_cols, r2 = other.m_rows, c2 = other.m_cols;
    result.m_rows = r1 * r2;
    result.m_cols = c1 * c2;
    result.m_kind = MatrixKind::Unset;
    if (result.m_rows == 0 || result.m_cols == 0)
        return result;

    const std::vector<Elem> a = row_major_values();
    const std::vector<Elem> b = other.row_major_values();
    const size_t cols = result.m_cols;
    std::vector<Elem> values(result.m_rows * cols);
    for_rows(result.m_rows, values.size(), [&](size_t row) {
        const size_t i = row / r2;
        const size_t r = row % r2;
        Elem* out = values.data() + row * cols;
        for (size_t j = 0; j < c1; ++j) {
            const Elem s = a[i * c1 + j];
            for (size_t c = 0; c < c2; ++c)
                out[j * c2 + c] = s * b[r * c2 + c];
        }
    });
    result.take_block(std::move(values), result.m_rows, cols);
    return result;
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::operator*(const Elem& s) const
{
    Matrix result;
    result.m_rows = m_rows;
    result.m_cols = m_cols;
    result.m_kind = m_kind;
    std::vector<Elem> values = row_major_values();
    for (Elem& v : values)
        v = s * v;
    result.take_block(std::move(values), m_rows, m_cols);
    return result;
}

// -------------------------------------------------------------------- in place

template <typename Elem>
template <class Fn>
void Matrix<Elem>::for_every_position(Fn&& fn)
{
    if (entries_within_counts()) {
        std::vector<Elem> values = row_major_values();
        for (size_t r = 0; r < m_rows; ++r)
            for (size_t c = 0; c < m_cols; ++c)
                fn(r, c, values[r * m_cols + c]);
        take_block(std::move(values), m_rows, m_cols);
        return;
    }
    // Entries outside the counts stay as they are: rebuild the compressed rows
    // over rows 0 .. m_rows-1 and the present rows beyond them, with every
    // position inside the counts added. The rebuild is made aside and taken
    // over at the end, so that a failure on the way leaves this matrix whole.
    Matrix out;
    out.m_rows = m_rows;
    out.m_cols = m_cols;
    out.m_kind = m_kind;
    out.m_dense = false;
    out.m_row_start.push_back(0);
    const size_t present = stored_row_total();
    const RowView none;
    size_t p = 0;
    size_t r = 0;
    while (r < m_rows || p < present) {
        const RowView next = p < present ? stored_row(p) : none;
        const size_t row_index = r < m_rows ? r : next.index;
        const bool stored = p < present && next.index == row_index;
        const RowView row = stored ? next : none;
        out.m_row_ids.push_back(row_index);
        size_t k = 0;
        if (row_index < m_rows) {
            for (size_t c = 0; c < m_cols; ++c) {
                Elem v = k < row.count && row.column(k) == c ? row.vals[k++] : Elem(0);
                fn(row_index, c, v);
                out.m_col_ids.push_back(c);
                out.m_values.push_back(v);
            }
        }
        for (; k < row.count; ++k) { // the entries beyond the column count
            out.m_col_ids.push_back(row.column(k));
            out.m_values.push_back(row.vals[k]);
        }
        out.m_row_start.push_back(out.m_values.size());
        if (stored)
            ++p;
        if (r < m_rows)
            ++r;
    }
    out.compact();
    *this = std::move(out);
}

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::operator+=(const Matrix& other)
{
    std::vector<Elem> buffer(m_cols);
    size_t current = static_cast<size_t>(-1);
    const size_t present = other.stored_row_total();
    size_t p = 0;
    for_every_position([&](size_t r, size_t c, Elem& v) {
        if (r != current) {
            current = r;
            std::fill(buffer.begin(), buffer.end(), Elem(0));
            while (p < present && other.stored_row(p).index < r)
                ++p;
            if (p < present && other.stored_row(p).index == r) {
                const RowView row = other.stored_row(p);
                const size_t n = entries_below(row, m_cols);
                for (size_t k = 0; k < n; ++k)
                    buffer[row.column(k)] = row.vals[k];
            }
        }
        v += buffer[c];
    });
    return *this;
}

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::operator*=(const Elem& s)
{
    for_every_position([&](size_t, size_t, Elem& v) { v = s * v; });
    return *this;
}

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::normalize()
{
    if (m_rows == 0)
        return *this;
    const Elem norm(L2().real(), 0.0);
    for_every_position([&](size_t, size_t, Elem& v) { v = v / norm; });
    return *this;
}

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::set_block(size_t block_row, size_t block_col, const Matrix& block)
{
    const size_t br = block.m_rows, bc = block.m_cols;
    const std::vector<Elem> values = block.row_major_values();
    for (size_t i = 0; i < br; ++i)
        for (size_t j = 0; j < bc; ++j)
            set(block_row * br + i, block_col * bc + j, values[i * bc + j]);
    return *this;
}

// ---------------------------------------------------------------------- extras

template <typename Elem>
double Matrix<Elem>::stored_entries() const
{
    const double values = static_cast<double>(m_values.size());
    if (m_dense)
        return values;
    const double index_entries = static_cast<double>(sizeof(size_t)) / sizeof(Elem);
    return values + index_entries * static_cast<double>(m_col_ids.size() + m_row_ids.size() + m_row_start.size());
}

template <typename Elem>
size_t Matrix<Elem>::stored_count() const
{
    size_t count = 0;
    for (size_t p = 0; p < stored_row_total(); ++p) {
        const RowView row = stored_row(p);
        if (row.index >= m_rows)
            break;
        count += entries_below(row, m_cols);
    }
    return count;
}

template <typename Elem>
DenseMatrixXcd Matrix<Elem>::to_eigen() const
{
    const auto rows = static_cast<Eigen::Index>(m_rows);
    const auto cols = static_cast<Eigen::Index>(m_cols);
    if (const Elem* values = dense_values()) {
        Eigen::MatrixXcd dense(rows, cols);
        transposing_copy(values, dense.data(), m_rows, m_cols);
        return dense;
    }
    Eigen::MatrixXcd dense = Eigen::MatrixXcd::Zero(rows, cols);
    each_stored_entry([&dense](size_t r, size_t c, const Elem& v) {
        dense(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = v;
        return true;
    });
    return dense;
}

template <typename Elem>
void Matrix<Elem>::assign_dense(const DenseMatrixXcd& data, MatrixKind kind)
{
    const size_t rows = static_cast<size_t>(data.rows());
    const size_t cols = static_cast<size_t>(data.cols());
    std::vector<Elem> values(rows * cols);
    // Column-major cols x rows read as row-major: the same tiles, counts exchanged.
    transposing_copy(data.data(), values.data(), cols, rows);
    take_block(std::move(values), rows, cols);
    m_rows = rows;
    m_cols = cols;
    m_kind = kind;
}

template <typename Elem>
void Matrix<Elem>::assign_row_major(std::vector<Elem>&& values, size_t rows, size_t cols, MatrixKind kind)
{
    take_block(std::move(values), rows, cols);
    m_rows = rows;
    m_cols = cols;
    m_kind = kind;
}

template <typename Elem>
std::vector<Elem> Matrix<Elem>::row_major_values() const
{
    if (m_dense && m_block_rows == m_rows && m_block_cols == m_cols)
        return m_values;
    std::vector<Elem> out(m_rows * m_cols, Elem(0));
    for_rows(std::min(stored_row_total(), m_rows), out.size(), [&](size_t p) {
        const RowView row = stored_row(p);
        if (row.index >= m_rows)
            return;
        const size_t n = entries_below(row, m_cols);
        Elem* dst = out.data() + row.index * m_cols;
        if (!row.cols) {
            std::copy(row.vals, row.vals + n, dst);
        } else {
            for (size_t k = 0; k < n; ++k)
                dst[row.cols[k]] = row.vals[k];
        }
    });
    return out;
}

template <typename Elem>
std::vector<Elem> Matrix<Elem>::column_values(size_t col, size_t count) const
{
    std::vector<Elem> out(count, Elem(0));
    if (m_dense) {
        if (col < m_block_cols) {
            const size_t n = std::min(count, m_block_rows);
            for (size_t r = 0; r < n; ++r)
                out[r] = m_values[r * m_block_cols + col];
        }
        return out;
    }
    for (size_t p = 0; p < m_row_ids.size() && m_row_ids[p] < count; ++p) {
        const Elem* v = stored_row(p).find(col);
        if (v)
            out[m_row_ids[p]] = *v;
    }
    return out;
}

template class Matrix<std::complex<double>>;

} // namespace QuantumInformation
} // namespace Tavrin3
