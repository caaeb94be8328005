#include "QuantumInformation/MatrixInterface.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <cstdio>
#include <type_traits>

#include <Eigen/Dense>

#include "QuantumInformation/Errors.h"

namespace Tavrin3 {
namespace QuantumInformation {

static_assert(std::is_same<DenseMatrixXcd, Eigen::MatrixXcd>::value,
              "DenseMatrixXcd must be Eigen::MatrixXcd");

namespace {

using Cplx = std::complex<double>;
using RowMap = std::map<size_t, Cplx>;
using DataMap = std::map<size_t, RowMap>;

// Below this many positions, work stays on one thread.
constexpr size_t kParallelPositions = size_t{1} << 17;

// Creates rows 0..rows-1 (emptied) in an empty map and lets fill(r, row) write
// each row; rows are filled in parallel when the result is large. Each row map
// is independent, so the fill of one row never touches another.
template <class Fill>
void build_rows(DataMap& data, size_t rows, size_t cols, Fill&& fill)
{
    data.clear();
    std::vector<RowMap*> row_ptrs(rows);
    for (size_t r = 0; r < rows; ++r) {
        auto it = data.emplace_hint(data.end(), r, RowMap());
        row_ptrs[r] = &it->second;
    }
    const long long n = static_cast<long long>(rows);
    const bool parallel = rows > 1 && rows * cols >= kParallelPositions;
    // An exception may not leave a parallel region: keep the first one (by row)
    // and rethrow it once every thread has finished.
    std::exception_ptr error;
    long long error_row = n;
#pragma omp parallel for schedule(static) if (parallel)
    for (long long r = 0; r < n; ++r) {
        try {
            fill(static_cast<size_t>(r), *row_ptrs[static_cast<size_t>(r)]);
        } catch (...) {
#pragma omp critical(tavrin3_build_rows_error)
            if (r < error_row) {
                error_row = r;
                error = std::current_exception();
            }
        }
    }
    if (error) {
        data.clear();
        std::rethrow_exception(error);
    }
}

// Pointers to the stored rows 0..rows-1 (nullptr where a row is absent).
std::vector<const RowMap*> row_pointers(const DataMap& data, size_t rows)
{
    std::vector<const RowMap*> ptrs(rows, nullptr);
    for (auto it = data.begin(); it != data.end() && it->first < rows; ++it) {
        ptrs[it->first] = &it->second;
    }
    return ptrs;
}

// Dense rows x cols copy of the stored entries inside the counts.
Eigen::MatrixXcd dense_copy(const DataMap& data, size_t rows, size_t cols)
{
    Eigen::MatrixXcd dense = Eigen::MatrixXcd::Zero(static_cast<Eigen::Index>(rows),
                                                    static_cast<Eigen::Index>(cols));
    for (auto it = data.begin(); it != data.end() && it->first < rows; ++it) {
        const auto r = static_cast<Eigen::Index>(it->first);
        for (auto jt = it->second.begin(); jt != it->second.end() && jt->first < cols; ++jt) {
            dense(r, static_cast<Eigen::Index>(jt->first)) = jt->second;
        }
    }
    return dense;
}

// Every position of the dense matrix stored, zeros included.
void store_dense(DataMap& data, const Eigen::MatrixXcd& dense)
{
    const size_t rows = static_cast<size_t>(dense.rows());
    const size_t cols = static_cast<size_t>(dense.cols());
    build_rows(data, rows, cols, [&](size_t r, RowMap& row) {
        const auto ri = static_cast<Eigen::Index>(r);
        for (size_t c = 0; c < cols; ++c) {
            row.emplace_hint(row.end(), c, dense(ri, static_cast<Eigen::Index>(c)));
        }
    });
}

// Eigen's identity test with precision 1e-12, column by column.
bool identity_like(const Eigen::MatrixXcd& m)
{
    const double prec2 = 1e-24;
    for (Eigen::Index j = 0; j < m.cols(); ++j) {
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
            const Cplx x = m(i, j);
            if (i == j) {
                if (!(std::norm(x - Cplx(1.0, 0.0)) <= prec2 * std::min(std::norm(x), 1.0))) return false;
            } else {
                if (!(std::norm(x) <= prec2)) return false;
            }
        }
    }
    return true;
}

// Conjugate as (re, 0 - im): a zero imaginary part becomes +0.
inline Cplx conj_pos(const Cplx& v)
{
    return Cplx(v.real(), 0.0 - v.imag());
}

void append_number(std::string& out, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.15g", value);
    out += buf;
}

} // namespace

// ---------------------------------------------------------------- construction

template <typename Elem>
Matrix<Elem>::Matrix() : m_data(), m_rows(0), m_cols(0), m_kind(MatrixKind::Unset)
{
}

template <typename Elem>
Matrix<Elem>::Matrix(DenseMatrixXcd data)
    : m_data(), m_rows(static_cast<size_t>(data.rows())), m_cols(static_cast<size_t>(data.cols())),
      m_kind(MatrixKind::Unset)
{
    store_dense(m_data, data);
    if (identity_like(data)) {
        m_kind = MatrixKind::IdentityLike;
    } else {
        m_kind = m_rows == m_cols ? MatrixKind::Square : MatrixKind::NonSquare;
    }
}

template <typename Elem>
Matrix<Elem>::Matrix(const std::vector<std::vector<Elem>>& data, size_t rows, size_t cols)
    : m_data(), m_rows(rows), m_cols(cols), m_kind(MatrixKind::NonSquare)
{
    for (size_t i = 0; i < data.size(); ++i) {
        auto& row = m_data.emplace_hint(m_data.end(), i, RowMap())->second;
        for (size_t j = 0; j < data[i].size(); ++j) {
            row.emplace_hint(row.end(), j, data[i][j]);
        }
    }
}

template <typename Elem>
Matrix<Elem>::Matrix(const Matrix& other) = default;

template <typename Elem>
Matrix<Elem>::Matrix(Matrix&& other) noexcept
    : m_data(std::move(other.m_data)), m_rows(other.m_rows), m_cols(other.m_cols), m_kind(other.m_kind)
{
    other.m_data.clear();
}

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::operator=(const Matrix& other) = default;

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::operator=(Matrix&& other) noexcept
{
    if (this != &other) {
        m_data = std::move(other.m_data);
        other.m_data.clear();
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
    auto it = m_data.find(row);
    if (it == m_data.end()) return Elem(0);
    auto jt = it->second.find(col);
    return jt == it->second.end() ? Elem(0) : jt->second;
}

template <typename Elem>
Elem Matrix<Elem>::at(size_t index) const
{
    return at(index, 0);
}

template <typename Elem>
void Matrix<Elem>::set(size_t row, size_t col, const Elem& value)
{
    m_data[row][col] = value;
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
    for (size_t i = 0; i < d; ++i) sum += at(i, i);
    return sum;
}

template <typename Elem>
Elem Matrix<Elem>::L2() const
{
    if (m_kind == MatrixKind::RowVector || m_kind == MatrixKind::ColumnVector) {
        double sum = 0.0;
        if (m_kind == MatrixKind::RowVector) {
            auto it = m_data.find(0);
            if (it != m_data.end()) {
                for (auto jt = it->second.begin(); jt != it->second.end() && jt->first < m_cols; ++jt) {
                    sum += std::norm(jt->second);
                }
            }
        } else {
            for (auto it = m_data.begin(); it != m_data.end() && it->first < m_rows; ++it) {
                auto jt = it->second.find(0);
                if (jt != it->second.end()) sum += std::norm(jt->second);
            }
        }
        return Elem(std::sqrt(sum), 0.0);
    }
    // No rows or no columns: no singular value; the norm of an empty matrix is 0.
    if (m_rows == 0 || m_cols == 0) return Elem(0.0, 0.0);
    // The singular values of a matrix with a NaN or an infinite entry are undefined.
    for (auto it = m_data.begin(); it != m_data.end() && it->first < m_rows; ++it) {
        for (auto jt = it->second.begin(); jt != it->second.end() && jt->first < m_cols; ++jt) {
            if (!std::isfinite(jt->second.real()) || !std::isfinite(jt->second.imag())) {
                return Elem(std::numeric_limits<double>::quiet_NaN(), 0.0);
            }
        }
    }
    Eigen::JacobiSVD<Eigen::MatrixXcd> svd(dense_copy(m_data, m_rows, m_cols));
    return Elem(svd.singularValues()(0), 0.0);
}

template <typename Elem>
bool Matrix<Elem>::is_hermitian() const
{
    return *this == hermitian_conjugate();
}

template <typename Elem>
bool Matrix<Elem>::operator==(const Matrix& other) const
{
    if (m_kind != other.m_kind || m_rows != other.m_rows || m_cols != other.m_cols) return false;

    const auto close = [](const Elem& a, const Elem& b) {
        return std::abs(a.real() - b.real()) < 1e-4 && std::abs(a.imag() - b.imag()) < 1e-4;
    };
    // Positions stored in neither matrix read 0 on both sides and are equal;
    // walk the union of the stored positions inside the counts.
    const auto compare_rows = [&](const RowMap* a, const RowMap* b) {
        static const RowMap empty;
        if (!a) a = &empty;
        if (!b) b = &empty;
        auto ia = a->begin();
        auto ib = b->begin();
        while (true) {
            const size_t ka = ia != a->end() ? ia->first : m_cols;
            const size_t kb = ib != b->end() ? ib->first : m_cols;
            const size_t k = std::min(ka, kb);
            if (k >= m_cols) return true;
            const Elem va = ka == k ? ia->second : Elem(0);
            const Elem vb = kb == k ? ib->second : Elem(0);
            if (!close(va, vb)) return false;
            if (ka == k) ++ia;
            if (kb == k) ++ib;
        }
    };
    auto ra = m_data.begin();
    auto rb = other.m_data.begin();
    while (true) {
        const size_t ka = ra != m_data.end() ? ra->first : m_rows;
        const size_t kb = rb != other.m_data.end() ? rb->first : m_rows;
        const size_t k = std::min(ka, kb);
        if (k >= m_rows) return true;
        if (!compare_rows(ka == k ? &ra->second : nullptr, kb == k ? &rb->second : nullptr)) return false;
        if (ka == k) ++ra;
        if (kb == k) ++rb;
    }
}

template <typename Elem>
std::string Matrix<Elem>::to_string(bool newline) const
{
    std::string out = "[ ";
    const auto rows = row_pointers(m_data, m_rows);
    for (size_t i = 0; i < m_rows; ++i) {
        out += "[";
        const RowMap* row = rows[i];
        auto jt = row ? row->begin() : typename RowMap::const_iterator();
        for (size_t j = 0; j < m_cols; ++j) {
            Elem v(0);
            if (row) {
                while (jt != row->end() && jt->first < j) ++jt;
                if (jt != row->end() && jt->first == j) v = jt->second;
            }
            append_number(out, v.real());
            out += "+";
            append_number(out, v.imag());
            out += "j";
            if (j + 1 < m_cols) out += " ";
        }
        out += newline ? "]\n" : "] ";
    }
    out += "] ";
    return out;
}

template <typename Elem>
Eigen::ComplexEigenSolver<DenseMatrixXcd> Matrix<Elem>::get_eigen_solver() const
{
    Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(dense_copy(m_data, m_rows, m_cols), true);
    if (solver.info() != Eigen::Success) throw_eigen_solver_error();
    return solver;
}

// ---------------------------------------------------------------- new matrices

namespace {

// Transpose (optionally conjugated): every source row i < rows that is present
// gives the positions (j, i) for all j < cols, zeros included.
template <bool Conj>
void transpose_into(const DataMap& src, size_t rows, size_t cols, DataMap& dst)
{
    std::vector<size_t> present;
    std::vector<RowMap::const_iterator> cursors;
    std::vector<RowMap::const_iterator> ends;
    for (auto it = src.begin(); it != src.end() && it->first < rows; ++it) {
        present.push_back(it->first);
        cursors.push_back(it->second.begin());
        ends.push_back(it->second.end());
    }
    if (present.empty()) return;
    for (size_t j = 0; j < cols; ++j) {
        RowMap& out = dst.emplace_hint(dst.end(), j, RowMap())->second;
        for (size_t p = 0; p < present.size(); ++p) {
            auto& cur = cursors[p];
            while (cur != ends[p] && cur->first < j) ++cur;
            Cplx v(0);
            if (cur != ends[p] && cur->first == j) v = cur->second;
            out.emplace_hint(out.end(), present[p], Conj ? conj_pos(v) : v);
        }
    }
}

MatrixKind swapped_vector_kind(MatrixKind kind)
{
    if (kind == MatrixKind::RowVector) return MatrixKind::ColumnVector;
    if (kind == MatrixKind::ColumnVector) return MatrixKind::RowVector;
    return kind;
}

} // namespace

template <typename Elem>
template <bool Conj>
Matrix<Elem> Matrix<Elem>::transposed() const
{
    Matrix result;
    result.m_rows = m_cols;
    result.m_cols = m_rows;
    result.m_kind = swapped_vector_kind(m_kind);
    transpose_into<Conj>(m_data, m_rows, m_cols, result.m_data);
    return result;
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
    Matrix result;
    result.m_rows = m_rows;
    result.m_cols = m_cols;
    result.m_kind = MatrixKind::Unset;
    for (const auto& [r, row] : m_data) {
        RowMap& out = result.m_data.emplace_hint(result.m_data.end(), r, RowMap())->second;
        for (const auto& [c, v] : row) out.emplace_hint(out.end(), c, conj_pos(v));
    }
    return result;
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::vectorize_column() const
{
    Matrix result;
    result.m_rows = m_rows * m_cols;
    result.m_cols = 1;
    result.m_kind = MatrixKind::ColumnVector;
    for (auto it = m_data.begin(); it != m_data.end() && it->first < m_rows; ++it) {
        for (auto jt = it->second.begin(); jt != it->second.end() && jt->first < m_cols; ++jt) {
            result.m_data[jt->first * m_rows + it->first][0] = jt->second;
        }
    }
    return result;
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::vectorize_row() const
{
    Matrix result;
    result.m_rows = 1;
    result.m_cols = m_rows * m_cols;
    result.m_kind = MatrixKind::RowVector;
    RowMap* out = nullptr;
    for (auto it = m_data.begin(); it != m_data.end() && it->first < m_rows; ++it) {
        for (auto jt = it->second.begin(); jt != it->second.end() && jt->first < m_cols; ++jt) {
            if (!out) out = &result.m_data[0];
            (*out)[jt->first * m_rows + it->first] = jt->second;
        }
    }
    return result;
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::matrix_multply_on_left(const Matrix& other) const
{
    if (other.m_rows != m_cols) throw_product_error();

    Matrix result;
    result.m_rows = m_rows;
    result.m_cols = other.m_cols;
    result.m_kind = MatrixKind::Unset;
    const size_t rows = m_rows;
    const size_t inner = m_cols;
    const size_t cols = other.m_cols;
    if (rows == 0 || cols == 0) return result;

    // Compressed rows of the right operand, and the work a row-by-row sparse
    // product would do; the dense product wins unless both are very sparse.
    std::vector<std::vector<std::pair<size_t, Elem>>> right(inner);
    for (auto it = other.m_data.begin(); it != other.m_data.end() && it->first < inner; ++it) {
        auto& dst = right[it->first];
        for (auto jt = it->second.begin(); jt != it->second.end() && jt->first < cols; ++jt) {
            dst.emplace_back(jt->first, jt->second);
        }
    }
    const auto left_rows = row_pointers(m_data, rows);
    double sparse_work = 0.0;
    for (const RowMap* row : left_rows) {
        if (!row) continue;
        for (auto jt = row->begin(); jt != row->end() && jt->first < inner; ++jt) {
            sparse_work += static_cast<double>(right[jt->first].size()) + 1.0;
        }
    }
    const double dense_work = static_cast<double>(rows) * static_cast<double>(inner) *
                                  static_cast<double>(cols) / 16.0 +
                              static_cast<double>(rows) * static_cast<double>(inner) +
                              static_cast<double>(inner) * static_cast<double>(cols);

    if (sparse_work <= dense_work) {
        build_rows(result.m_data, rows, cols, [&](size_t r, RowMap& out) {
            std::vector<Elem> acc(cols, Elem(0));
            if (const RowMap* row = left_rows[r]) {
                for (auto jt = row->begin(); jt != row->end() && jt->first < inner; ++jt) {
                    const Elem a = jt->second;
                    for (const auto& [c, b] : right[jt->first]) acc[c] += a * b;
                }
            }
            for (size_t c = 0; c < cols; ++c) out.emplace_hint(out.end(), c, acc[c]);
        });
        return result;
    }

    right.clear();
    right.shrink_to_fit();
    Eigen::MatrixXcd product(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
    {
        const Eigen::MatrixXcd a = dense_copy(m_data, rows, inner);
        const Eigen::MatrixXcd b = dense_copy(other.m_data, inner, cols);
        product.noalias() = a * b;
    }
    store_dense(result.m_data, product);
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
    if (result.m_rows == 0 || result.m_cols == 0) return result;

    // Row-major dense copies of both factors.
    std::vector<Elem> a(r1 * c1, Elem(0));
    std::vector<Elem> b(r2 * c2, Elem(0));
    for (auto it = m_data.begin(); it != m_data.end() && it->first < r1; ++it)
        for (auto jt = it->second.begin(); jt != it->second.end() && jt->first < c1; ++jt)
            a[it->first * c1 + jt->first] = jt->second;
    for (auto it = other.m_data.begin(); it != other.m_data.end() && it->first < r2; ++it)
        for (auto jt = it->second.begin(); jt != it->second.end() && jt->first < c2; ++jt)
            b[it->first * c2 + jt->first] = jt->second;

    build_rows(result.m_data, result.m_rows, result.m_cols, [&](size_t row, RowMap& out) {
        const size_t i = row / r2;
        const size_t r = row % r2;
        for (size_t j = 0; j < c1; ++j) {
            const Elem s = a[i * c1 + j];
            for (size_t c = 0; c < c2; ++c) {
                out.emplace_hint(out.end(), j * c2 + c, s * b[r * c2 + c]);
            }
        }
    });
    return result;
}

template <typename Elem>
Matrix<Elem> Matrix<Elem>::operator*(const Elem& s) const
{
    Matrix result;
    result.m_rows = m_rows;
    result.m_cols = m_cols;
    result.m_kind = m_kind;
    const auto rows = row_pointers(m_data, m_rows);
    build_rows(result.m_data, m_rows, m_cols, [&](size_t r, RowMap& out) {
        const RowMap* row = rows[r];
        auto jt = row ? row->begin() : typename RowMap::const_iterator();
        for (size_t c = 0; c < m_cols; ++c) {
            Elem v(0);
            if (row) {
                while (jt != row->end() && jt->first < c) ++jt;
                if (jt != row->end() && jt->first == c) v = jt->second;
            }
            out.emplace_hint(out.end(), c, s * v);
        }
    });
    return result;
}

// -------------------------------------------------------------------- in place

namespace {

// Applies fn(r, c, value&) to every position r < rows, c < cols, creating the
// absent ones as 0 first.
template <class Fn>
void for_every_position(DataMap& data, size_t rows, size_t cols, Fn&& fn)
{
    auto rit = data.begin();
    for (size_t r = 0; r < rows; ++r) {
        while (rit != data.end() && rit->first < r) ++rit;
        if (rit == data.end() || rit->first != r) rit = data.emplace_hint(rit, r, RowMap());
        RowMap& row = rit->second;
        auto it = row.begin();
        for (size_t c = 0; c < cols; ++c) {
            while (it != row.end() && it->first < c) ++it;
            if (it == row.end() || it->first != c) it = row.emplace_hint(it, c, Cplx(0));
            fn(r, c, it->second);
            ++it;
        }
        ++rit;
    }
}

} // namespace

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::operator+=(const Matrix& other)
{
    const auto other_rows = row_pointers(other.m_data, m_rows);
    std::vector<Elem> buffer(m_cols);
    size_t current = static_cast<size_t>(-1);
    for_every_position(m_data, m_rows, m_cols, [&](size_t r, size_t c, Elem& v) {
        if (r != current) {
            current = r;
            std::fill(buffer.begin(), buffer.end(), Elem(0));
            if (const RowMap* row = other_rows[r]) {
                for (auto jt = row->begin(); jt != row->end() && jt->first < m_cols; ++jt)
                    buffer[jt->first] = jt->second;
            }
        }
        v += buffer[c];
    });
    return *this;
}

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::operator*=(const Elem& s)
{
    for_every_position(m_data, m_rows, m_cols, [&](size_t, size_t, Elem& v) { v = s * v; });
    return *this;
}

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::normalize()
{
    if (m_rows == 0) return *this;
    const Elem norm(L2().real(), 0.0);
    for_every_position(m_data, m_rows, m_cols, [&](size_t, size_t, Elem& v) { v = v / norm; });
    return *this;
}

template <typename Elem>
Matrix<Elem>& Matrix<Elem>::set_block(size_t block_row, size_t block_col, const Matrix& block)
{
    const size_t br = block.m_rows, bc = block.m_cols;
    const auto rows = row_pointers(block.m_data, br);
    for (size_t i = 0; i < br; ++i) {
        RowMap& out = m_data[block_row * br + i];
        const RowMap* row = rows[i];
        auto jt = row ? row->begin() : typename RowMap::const_iterator();
        auto hint = out.lower_bound(block_col * bc);
        for (size_t j = 0; j < bc; ++j) {
            Elem v(0);
            if (row) {
                while (jt != row->end() && jt->first < j) ++jt;
                if (jt != row->end() && jt->first == j) v = jt->second;
            }
            const size_t col = block_col * bc + j;
            while (hint != out.end() && hint->first < col) ++hint;
            if (hint != out.end() && hint->first == col) {
                hint->second = v;
            } else {
                hint = out.emplace_hint(hint, col, v);
            }
            ++hint;
        }
    }
    return *this;
}

// ---------------------------------------------------------------------- extras

template <typename Elem>
size_t Matrix<Elem>::stored_count() const
{
    size_t count = 0;
    for (auto it = m_data.begin(); it != m_data.end() && it->first < m_rows; ++it)
        for (auto jt = it->second.begin(); jt != it->second.end() && jt->first < m_cols; ++jt) ++count;
    return count;
}

template <typename Elem>
DenseMatrixXcd Matrix<Elem>::to_eigen() const
{
    return dense_copy(m_data, m_rows, m_cols);
}

template <typename Elem>
void Matrix<Elem>::assign_dense(const DenseMatrixXcd& data, MatrixKind kind)
{
    m_rows = static_cast<size_t>(data.rows());
    m_cols = static_cast<size_t>(data.cols());
    m_kind = kind;
    store_dense(m_data, data);
}

template <typename Elem>
void Matrix<Elem>::assign_row_major(std::vector<Elem>&& values, size_t rows, size_t cols, MatrixKind kind)
{
    m_rows = rows;
    m_cols = cols;
    m_kind = kind;
    build_rows(m_data, rows, cols, [&](size_t r, RowMap& row) {
        for (size_t c = 0; c < cols; ++c) row.emplace_hint(row.end(), c, values[r * cols + c]);
    });
    values.clear();
}

template <typename Elem>
std::vector<Elem> Matrix<Elem>::row_major_values() const
{
    std::vector<Elem> out(m_rows * m_cols, Elem(0));
    for (auto it = m_data.begin(); it != m_data.end() && it->first < m_rows; ++it)
        for (auto jt = it->second.begin(); jt != it->second.end() && jt->first < m_cols; ++jt)
            out[it->first * m_cols + jt->first] = jt->second;
    return out;
}

template <typename Elem>
std::vector<Elem> Matrix<Elem>::column_values(size_t col, size_t count) const
{
    std::vector<Elem> out(count, Elem(0));
    for (auto it = m_data.begin(); it != m_data.end() && it->first < count; ++it) {
        auto jt = it->second.find(col);
        if (jt != it->second.end()) out[it->first] = jt->second;
    }
    return out;
}

template class Matrix<std::complex<double>>;

} // namespace QuantumInformation
} // namespace Tavrin3
