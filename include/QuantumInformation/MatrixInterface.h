#ifndef TAVRIN3_QUANTUMINFORMATION_MATRIXINTERFACE_H
#define TAVRIN3_QUANTUMINFORMATION_MATRIXINTERFACE_H

// Sparse complex matrix of the quantum-information layer.
//
// An entry is present or absent; a position without an entry reads as zero.
// The row and column counts are set by constructors and operations, never
// derived from the entries. Entries are kept in one of two compact layouts,
// chosen by the operations themselves and invisible to every reader:
//  - dense: rows 0 .. B-1 present, each holding columns 0 .. C-1, values
//    row-major (16 bytes an entry); what every full-matrix result uses;
//  - sparse: compressed rows: the present rows in ascending order, each with
//    its ascending columns and values (24 bytes an entry).
// Traversal is always in row, then column order.
//
// The template is instantiated for std::complex<double> only (in
// MatrixInterface.cpp). Eigen is only forward-declared here: code that builds a
// Matrix from an Eigen matrix, calls to_eigen() or get_eigen_solver() includes
// <Eigen/Core> (resp. <Eigen/Eigenvalues>) itself.

#include <complex>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
template <typename MatrixType>
class ComplexEigenSolver;
} // namespace Eigen

namespace Tavrin3 {
namespace QuantumInformation {

// Same type as Eigen::MatrixXcd.
using DenseMatrixXcd = Eigen::Matrix<std::complex<double>, -1, -1, 0, -1, -1>;

// Shape kind of a Matrix (stored as an int-valued enumeration).
enum class MatrixKind : int {
    RowVector = 0,    // entries in row 0
    ColumnVector = 1, // entries in column 0
    Square = 2,
    NonSquare = 3,
    IdentityLike = 4,
    Unset = 5,
};

template <typename Elem>
class Matrix {
public:
    using value_type = Elem;

    // One present row: its index and its entries (ascending columns).
    struct RowView {
        size_t index = 0;
        const size_t* cols = nullptr; // null: the columns are 0 .. count-1
        const Elem* vals = nullptr;
        size_t count = 0;

        size_t column(size_t k) const { return cols ? cols[k] : k; }
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        // The stored value at column col, or null when absent.
        const Elem* find(size_t col) const;

        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::pair<size_t, Elem>;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = value_type;
            iterator(const RowView* row, size_t k) : m_row(row), m_k(k) {}
            value_type operator*() const { return {m_row->column(m_k), m_row->vals[m_k]}; }
            iterator& operator++()
            {
                ++m_k;
                return *this;
            }
            bool operator==(const iterator& o) const { return m_k == o.m_k; }
            bool operator!=(const iterator& o) const { return m_k != o.m_k; }

        private:
            const RowView* m_row;
            size_t m_k;
        };
        iterator begin() const { return iterator(this, 0); }
        iterator end() const { return iterator(this, count); }
    };

    // The present rows in ascending order, each as (row index, RowView).
    class EntryView {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::pair<size_t, RowView>;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = value_type;
            iterator(const Matrix* m, size_t p) : m_matrix(m), m_p(p) {}
            value_type operator*() const
            {
                const RowView row = m_matrix->stored_row(m_p);
                return {row.index, row};
            }
            iterator& operator++()
            {
                ++m_p;
                return *this;
            }
            bool operator==(const iterator& o) const { return m_p == o.m_p; }
            bool operator!=(const iterator& o) const { return m_p != o.m_p; }

        private:
            const Matrix* m_matrix;
            size_t m_p;
        };
        explicit EntryView(const Matrix* m) : m_matrix(m) {}
        iterator begin() const { return iterator(m_matrix, 0); }
        iterator end() const { return iterator(m_matrix, m_matrix->stored_row_total()); }
        bool empty() const { return m_matrix->stored_row_total() == 0; }
        size_t size() const { return m_matrix->stored_row_total(); }

    private:
        const Matrix* m_matrix;
    };

    // No entries, 0 x 0, kind Unset.
    Matrix();
    // Every element stored (zeros included); kind from the identity test
    // (IdentityLike, else Square / NonSquare).
    Matrix(DenseMatrixXcd data);
    // rows x cols taken from the arguments; data[i][j] stored for every given
    // element, zeros included; kind NonSquare.
    Matrix(const std::vector<std::vector<Elem>>& data, size_t rows, size_t cols);
    Matrix(const Matrix& other);
    Matrix(Matrix&& other) noexcept;
    Matrix& operator=(const Matrix& other);
    Matrix& operator=(Matrix&& other) noexcept;
    ~Matrix();

    // ---- element access ----
    Elem at(size_t row, size_t col) const; // 0 when absent
    Elem at(size_t index) const;           // entry (index, 0)
    void set(size_t row, size_t col, const Elem& value);
    void set_element(size_t index, const Elem& value); // kind 1: (index,0); kind 0: (0,index)

    // ---- queries ----
    size_t row_total() const;
    size_t col_total() const;
    size_t dim() const; // m_cols for kind RowVector, else m_rows
    Elem trace() const;
    // Vectors: Euclidean norm; else largest singular value; 0 when empty. A matrix
    // (not a vector) whose dense copy and Gram matrix do not fit in this machine's
    // memory is refused first (MemoryRefusal "a matrix of N qubits ...", N the qubits
    // that index its larger side).
    Elem L2() const;
    // Whether it equals its conjugate transpose (operator==), compared in place.
    bool is_hermitian() const;
    bool operator==(const Matrix& other) const;
    bool operator!=(const Matrix& other) const { return !(*this == other); }
    std::string to_string(bool newline) const;
    // Characters of to_string (either separator): counted exactly, which formats
    // every stored number as to_string does, or when `exact` is false bounded from
    // above at once (every stored number at its longest).
    double text_length(bool exact = true) const;
    Eigen::ComplexEigenSolver<DenseMatrixXcd> get_eigen_solver() const;

    // ---- new matrices ----
    // The transposes are refused (MemoryRefusal "a matrix of N qubits ...") before
    // they are made when they do not fit in this machine's memory beside this one.
    Matrix hermitian_conjugate() const;
    Matrix adjoint() const;
    Matrix transpose() const;
    Matrix T() const; // alias of transpose
    Matrix conjugate() const;
    Matrix vectorize_column() const;
    Matrix vectorize_row() const;
    Matrix matrix_multply_on_left(const Matrix& other) const; // this * other
    Matrix tensor(const Matrix& other) const;                 // this (x) other
    Matrix operator*(const Elem& s) const;

    // ---- in place ----
    Matrix& operator+=(const Matrix& other);
    Matrix& operator*=(const Elem& s);
    Matrix& normalize();
    Matrix& set_block(size_t block_row, size_t block_col, const Matrix& block);

    // ---- access for the rest of the layer (not part of the Python view) ----
    MatrixKind kind() const { return m_kind; }
    void set_kind(MatrixKind kind) { m_kind = kind; }
    // Changes the counts only; entries are kept.
    void set_shape(size_t rows, size_t cols)
    {
        m_rows = rows;
        m_cols = cols;
    }
    // The stored entries, in row then column order (entries outside the counts
    // are possible only through set()).
    EntryView data() const { return EntryView(this); }
    // Number of present rows, and present row p (0 <= p < stored_row_total()).
    size_t stored_row_total() const { return m_dense ? m_block_rows : m_row_ids.size(); }
    RowView stored_row(size_t p) const;
    // Calls visit(row, column, value) for each stored entry inside the counts, in
    // row then column order, until it returns false; whether it never did.
    template <class Visit>
    bool each_stored_entry(Visit&& visit) const;
    // Number of stored entries inside the counts.
    size_t stored_count() const;
    // The memory of the store in dense entries of 16 bytes: what the matrix holds
    // as it is stored (the sparse layout keeps an index beside each value and two
    // beside each present row).
    double stored_entries() const;
    // Dense rows x cols copy, absent positions 0.
    DenseMatrixXcd to_eigen() const;
    // Replaces everything by the dense matrix: counts from it, every position
    // stored, the given kind.
    void assign_dense(const DenseMatrixXcd& data, MatrixKind kind);
    // The same from rows x cols values in row-major order (taken over).
    void assign_row_major(std::vector<Elem>&& values, size_t rows, size_t cols, MatrixKind kind);
    // The row-major row_total() x col_total() values when exactly the
    // positions inside the counts are stored (the dense layout); null otherwise.
    const Elem* dense_values() const
    {
        return m_dense && m_block_rows == m_rows && m_block_cols == m_cols && !m_values.empty() ? m_values.data()
                                                                                                : nullptr;
    }
    // Row-major rows x cols copy, absent positions 0.
    std::vector<Elem> row_major_values() const;
    // Entries (0, col) .. (count - 1, col), absent ones 0.
    std::vector<Elem> column_values(size_t col, size_t count) const;

private:
    // Transpose, conjugated or not (the body of transpose and hermitian_conjugate).
    template <bool Conj>
    Matrix transposed() const;
    // What the transpose of `width` present rows holds as it is stored, in dense
    // entries (`spelled`: its columns spelled out, in the sparse layout).
    double transposed_entries(size_t width, bool spelled) const;
    // Index p of the present row `row`, or stored_row_total() when absent.
    size_t find_row(size_t row) const;
    // True when every entry lies inside the counts.
    bool entries_within_counts() const;
    // Switches to the sparse layout (same entries).
    void make_sparse();
    // Switches a sparse layout that is a full block at the origin to the dense one.
    void compact();
    // Drops every entry.
    void clear_entries();
    // Replaces the entries by a dense rows x cols block (values row-major).
    void take_block(std::vector<Elem>&& values, size_t rows, size_t cols);
    // Applies fn(value&) to every position inside the counts, creating the
    // absent ones as 0 first; entries outside the counts are kept.
    template <class Fn>
    void for_every_position(Fn&& fn);

protected:
    // Applies fn(value&) to every stored entry.
    template <class Fn>
    void for_each_stored(Fn&& fn)
    {
        for (Elem& v : m_values)
            fn(v);
    }

    bool m_dense = true;
    size_t m_block_rows = 0;         // dense layout: rows present
    size_t m_block_cols = 0;         // dense layout: columns in every present row
    std::vector<size_t> m_row_ids;   // sparse layout: present rows, ascending
    std::vector<size_t> m_row_start; // sparse layout: first entry of each present row, then the total
    std::vector<size_t> m_col_ids;   // sparse layout: column of each entry
    std::vector<Elem> m_values;      // both layouts: the values in traversal order
    size_t m_rows;
    size_t m_cols;
    MatrixKind m_kind;
};

extern template class Matrix<std::complex<double>>;

using CMatrix = Matrix<std::complex<double>>;

// Square matrix: no extra data; the default one is 0 x 0 of kind Square.
template <typename Elem>
class SquareMatrix : public Matrix<Elem> {
public:
    SquareMatrix() : Matrix<Elem>() { this->m_kind = MatrixKind::Square; }
    using Matrix<Elem>::Matrix;
    SquareMatrix(const Matrix<Elem>& other) : Matrix<Elem>(other) {}
    SquareMatrix(Matrix<Elem>&& other) noexcept : Matrix<Elem>(std::move(other)) {}
};

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
