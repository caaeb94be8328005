#ifndef TAVRIN3_QUANTUMINFORMATION_MATRIXINTERFACE_H
#define TAVRIN3_QUANTUMINFORMATION_MATRIXINTERFACE_H

// Sparse complex matrix of the quantum-information layer.
//
// Storage: ordered map row -> (ordered map column -> value); a position without
// an entry reads as zero. The row and column counts are set by constructors and
// operations, never derived from the entries.
//
// The template is instantiated for std::complex<double> only (in
// MatrixInterface.cpp). Eigen is only forward-declared here: code that builds a
// Matrix from an Eigen matrix, calls to_eigen() or get_eigen_solver() includes
// <Eigen/Core> (resp. <Eigen/Eigenvalues>) itself.

#include <complex>
#include <cstddef>
#include <map>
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
    using RowMap = std::map<size_t, Elem>;
    using DataMap = std::map<size_t, RowMap>;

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
    Elem at(size_t row, size_t col) const;  // 0 when absent
    Elem at(size_t index) const;            // entry (index, 0)
    void set(size_t row, size_t col, const Elem& value);
    void set_element(size_t index, const Elem& value); // kind 1: (index,0); kind 0: (0,index)

    // ---- queries ----
    size_t row_total() const;
    size_t col_total() const;
    size_t dim() const;                  // m_cols for kind RowVector, else m_rows
    Elem trace() const;
    Elem L2() const;                        // vectors: Euclidean norm; else largest singular value; 0 when empty
    bool is_hermitian() const;
    bool operator==(const Matrix& other) const;
    bool operator!=(const Matrix& other) const { return !(*this == other); }
    std::string to_string(bool newline) const;
    Eigen::ComplexEigenSolver<DenseMatrixXcd> get_eigen_solver() const;

    // ---- new matrices ----
    Matrix hermitian_conjugate() const;
    Matrix adjoint() const;
    Matrix transpose() const;
    Matrix T() const;                    // alias of transpose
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
    void set_shape(size_t rows, size_t cols) { m_rows = rows; m_cols = cols; }
    // The stored entries, in row then column order (entries outside the counts
    // are possible only through set()).
    const DataMap& data() const { return m_data; }
    // Number of stored entries inside the counts.
    size_t stored_count() const;
    // Dense rows x cols copy, absent positions 0.
    DenseMatrixXcd to_eigen() const;
    // Replaces everything by the dense matrix: counts from it, every position
    // stored, the given kind.
    void assign_dense(const DenseMatrixXcd& data, MatrixKind kind);
    // The same from rows x cols values in row-major order (taken over).
    void assign_row_major(std::vector<Elem>&& values, size_t rows, size_t cols, MatrixKind kind);
    // Row-major rows x cols copy, absent positions 0.
    std::vector<Elem> row_major_values() const;
    // Entries (0, col) .. (count - 1, col), absent ones 0.
    std::vector<Elem> column_values(size_t col, size_t count) const;

private:
    // Transpose, conjugated or not (the body of transpose and hermitian_conjugate).
    template <bool Conj>
    Matrix transposed() const;

protected:
    DataMap m_data;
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
