#include "QuantumInformation/DensityMatrix.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include "Core/Common/SystemMemory.h"
#include "Messages.h"
#include "QuantumInformation/Errors.h"
#include "QuantumInformation/Tolerances.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace {

[[noreturn]] void throw_invalid()
{
    throw_error_block({messages::error_nl, messages::density_invalid_pos, messages::density_invalid});
}

bool near(double value, double target)
{
    return std::fabs(value - target) < tolerances::approx_equal;
}

} // namespace

DensityMatrix::DensityMatrix()
{
    set_shape(2, 2);
    set(0, 0, {1.0, 0.0});
    m_qubits = {0};
    m_system_type = Q2Q1Q0;
}

DensityMatrix::DensityMatrix(size_t qbit_total)
{
    const size_t dim = dimension_for_qubits(qbit_total, messages::density_constructor_pos);
    set_shape(dim, dim);
    set(0, 0, {1.0, 0.0});
    finish_data_construction(qbit_total);
}

DensityMatrix::DensityMatrix(const DenseMatrixXcd& data)
{
    const size_t rows = static_cast<size_t>(data.rows());
    const size_t cols = static_cast<size_t>(data.cols());
    const size_t n =
        qubits_for_length(rows == 0 || cols == 0 ? 0 : std::max(rows, cols), messages::density_constructor_pos);
    const size_t dim = size_t{1} << n;
    // Every given element stored at its position, zeros included.
    assign_dense(data, MatrixKind::Square);
    set_shape(dim, dim);
    finish_data_construction(n);
}

DensityMatrix::DensityMatrix(const std::vector<std::vector<std::complex<double>>>& data)
{
    size_t longest = 0;
    for (const auto& row : data) {
        longest = std::max(longest, row.size());
    }
    // Without a single element there is nothing to size the matrix by.
    const size_t n =
        qubits_for_length(longest == 0 ? 0 : std::max(data.size(), longest), messages::density_constructor_pos);
    const size_t dim = size_t{1} << n;
    static_cast<CMatrix&>(*this) = CMatrix(data, dim, dim);
    finish_data_construction(n);
}

DensityMatrix::DensityMatrix(const State& other) : State(other)
{
    const int kind = other.get_state_type();
    if (kind != kDensityMatrixKind && kind != kStateVectorKind) {
        throw_error_block({messages::error_nl_space, messages::density_convert_pos, messages::density_convert_failed});
    }
    static_cast<CMatrix&>(*this) = other.get_density_matrix();
    set_kind(MatrixKind::Square);
}

void DensityMatrix::finish_data_construction(size_t qubit_total)
{
    set_kind(MatrixKind::Square);
    m_qubits = descending_qubits(qubit_total);
    m_system_type = Q2Q1Q0;
    if (!is_valid()) {
        throw_invalid();
    }
}

bool DensityMatrix::operator==(const DensityMatrix& other) const
{
    return m_qubits == other.m_qubits && static_cast<const CMatrix&>(*this) == static_cast<const CMatrix&>(other);
}

namespace {

// Steps of the validity test, each on the stored entries inside the counts.

// Whether pred(row, column, value) holds for every stored entry inside the counts.
template <class Pred>
bool all_stored_entries(const CMatrix& rho, Pred pred)
{
    for (const auto& [r, row] : rho.data()) {
        if (r >= rho.row_total()) {
            break;
        }
        for (const auto& [c, v] : row) {
            if (c >= rho.col_total()) {
                break;
            }
            if (!pred(r, c, v)) {
                return false;
            }
        }
    }
    return true;
}

// The trace (real part within 1e-4 of 1, imaginary part within 1e-4 of 0).
bool has_unit_trace(const CMatrix& rho)
{
    const size_t d = rho.dim();
    std::complex<double> trace(0.0, 0.0);
    for (const auto& [r, row] : rho.data()) {
        if (r >= rho.row_total() || r >= d) {
            break;
        }
        const std::complex<double>* v = row.find(r);
        if (v && r < rho.col_total()) {
            trace += *v;
        }
    }
    return near(trace.real(), 1.0) && near(trace.imag(), 0.0);
}

// rho equals its conjugate transpose entry by entry, real and imaginary parts
// each within 1e-4 (the tolerance of Matrix equality). A NaN entry fails.
bool is_hermitian_within_tolerance(const CMatrix& rho)
{
    if (rho.row_total() != rho.col_total()) {
        return false;
    }
    return all_stored_entries(rho, [&rho](size_t r, size_t c, const std::complex<double>& v) {
        const std::complex<double> mirror = std::conj(rho.at(c, r));
        return near(v.real(), mirror.real()) && near(v.imag(), mirror.imag());
    });
}

// Whether no stored entry lies off the diagonal.
bool is_diagonal(const CMatrix& rho)
{
    return all_stored_entries(rho, [](size_t r, size_t c, const std::complex<double>& v) {
        return r == c || v == std::complex<double>(0.0, 0.0);
    });
}

// a = (a + a^dagger) / 2, in place (no second dense copy).
void make_hermitian_part(Eigen::MatrixXcd& a)
{
    const Eigen::Index n = a.rows();
    for (Eigen::Index j = 0; j < n; ++j) {
        for (Eigen::Index i = j; i < n; ++i) {
            const std::complex<double> lower = (a(i, j) + std::conj(a(j, i))) * 0.5;
            const std::complex<double> upper = (a(j, i) + std::conj(a(i, j))) * 0.5;
            a(i, j) = lower;
            a(j, i) = upper;
        }
    }
}

// No eigenvalue has a real part below tolerances::eigenvalue_floor. The eigenvalues of a
// diagonal matrix are its diagonal entries; a matrix within tolerances::hermitian_slack of
// its conjugate transpose goes to the Hermitian solver, any other to the
// general one.
bool has_no_negative_eigenvalue(const CMatrix& rho)
{
    if (is_diagonal(rho)) {
        for (const auto& [r, row] : rho.data()) {
            if (r >= rho.row_total()) {
                break;
            }
            const std::complex<double>* v = row.find(r);
            if (v && !(v->real() >= tolerances::eigenvalue_floor)) {
                return false;
            }
        }
        return true;
    }

    const size_t qubits = qubits_to_index(rho.row_total());
    const double entries = static_cast<double>(rho.row_total()) * static_cast<double>(rho.col_total());
    check_entries_fit(DenseOperation::DensityMatrixValidity, qubits, entries, rho.stored_entries());
    Eigen::MatrixXcd dense = rho.to_eigen();
    const double asymmetry = (dense - dense.adjoint()).cwiseAbs().maxCoeff();
    if (asymmetry <= tolerances::hermitian_slack) {
        make_hermitian_part(dense);
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(dense, Eigen::EigenvaluesOnly);
        if (solver.info() != Eigen::Success) {
            throw_eigen_solver_error();
        }
        return (solver.eigenvalues().array() >= tolerances::eigenvalue_floor).all();
    }

    check_entries_fit(DenseOperation::DensityMatrixSchur, qubits, entries, entries + rho.stored_entries());
    Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(dense, false);
    if (solver.info() != Eigen::Success) {
        throw_eigen_solver_error();
    }
    return (solver.eigenvalues().real().array() >= tolerances::eigenvalue_floor).all();
}

// The complex Schur form T = U^dagger rho U of rho, by way of its Hessenberg form,
// as Eigen's ComplexEigenSolver forms it; the Hessenberg form is read from the
// store in place when it holds every entry (else from the dense form, freed once
// read) and is freed before the eigenvector is formed.
void schur_of(const CMatrix& rho, Eigen::ComplexSchur<Eigen::MatrixXcd>& schur)
{
    using RowMajor = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    Eigen::HessenbergDecomposition<Eigen::MatrixXcd> hessenberg;
    if (const std::complex<double>* values = rho.dense_values()) {
        const auto n = static_cast<Eigen::Index>(rho.row_total());
        hessenberg.compute(Eigen::Map<const RowMajor>(values, n, n));
    } else {
        hessenberg.compute(rho.to_eigen());
    }
    schur.computeFromHessenberg(hessenberg.matrixH(), hessenberg.matrixQ(), true);
}

// The index on T's diagonal of the one eigenvalue near 1 when every other one is
// near 0 (a pure state); -1 otherwise.
Eigen::Index pure_state_eigenvalue(const Eigen::MatrixXcd& t)
{
    Eigen::Index taken = -1;
    for (Eigen::Index k = 0; k < t.rows(); ++k) {
        const std::complex<double> lambda = t(k, k);
        if (near(lambda.real(), 0.0) && near(lambda.imag(), 0.0)) {
            continue;
        }
        if (near(lambda.real(), 1.0) && near(lambda.imag(), 0.0) && taken < 0) {
            taken = k;
            continue;
        }
        return -1; // a second eigenvalue near 1, or one that is neither 0 nor 1
    }
    return taken;
}

// The unit eigenvector of the eigenvalue at T(k, k): U x, x the solution of
// T x = T(k, k) x with x(k) = 1 and nothing below, found by back substitution as
// Eigen's ComplexEigenSolver finds each column. No other eigenvalue lies near
// T(k, k) (pure_state_eigenvalue), so no divisor is near 0.
Eigen::VectorXcd unit_eigenvector(const Eigen::ComplexSchur<Eigen::MatrixXcd>& schur, Eigen::Index k)
{
    const Eigen::MatrixXcd& t = schur.matrixT();
    Eigen::VectorXcd x = Eigen::VectorXcd::Zero(t.rows());
    x(k) = 1.0;
    for (Eigen::Index i = k - 1; i >= 0; --i) {
        x(i) = -t(i, k);
        if (k - i - 1 > 0) {
            x(i) -= (t.row(i).segment(i + 1, k - i - 1) * x.segment(i + 1, k - i - 1)).value();
        }
        x(i) = x(i) / (t(i, i) - t(k, k));
    }
    Eigen::VectorXcd v = schur.matrixU() * x;
    v.normalize();
    return v;
}

} // namespace

bool DensityMatrix::is_valid() const
{
    // Cheapest first: the eigenvalues are computed only for a Hermitian
    // matrix of unit trace.
    return has_unit_trace(*this) && is_hermitian_within_tolerance(*this) && has_no_negative_eigenvalue(*this);
}

std::complex<double> DensityMatrix::purity() const
{
    // sum over i, j of rho_ij rho_ji; absent entries contribute nothing.
    std::complex<double> sum(0.0, 0.0);
    for (const auto& [r, row] : data()) {
        if (r >= m_rows) {
            break;
        }
        for (const auto& [c, v] : row) {
            if (c >= m_cols) {
                break;
            }
            if (r < m_cols && c < m_rows) {
                sum += v * at(c, r);
            }
        }
    }
    return sum;
}

std::vector<std::complex<double>> DensityMatrix::to_statevector() const
{
    if (!is_hermitian()) {
        throw_error_block({messages::error_nl, messages::density_to_statevector_pos, messages::density_not_hermitian});
    }
    const size_t n = row_total();
    const double entries = static_cast<double>(n) * static_cast<double>(n);
    check_entries_fit(DenseOperation::DensityMatrixToVector, qubits_to_index(n), entries, stored_entries());
    Eigen::ComplexSchur<Eigen::MatrixXcd> schur;
    schur_of(*this, schur);
    if (schur.info() != Eigen::Success) {
        throw_error_block({messages::error_nl, messages::density_to_statevector_pos, messages::density_solver_failed});
    }
    const Eigen::Index taken = pure_state_eigenvalue(schur.matrixT());
    if (taken < 0) {
        return {};
    }
    const Eigen::VectorXcd v = unit_eigenvector(schur, taken);
    return std::vector<std::complex<double>>(v.data(), v.data() + v.size());
}

void DensityMatrix::repair_dim()
{
    const size_t n = m_qubits.size();
    if (n >= 64) {
        return; // no dimension is too large, and none can be reached
    }
    const size_t wanted = size_t{1} << n;
    if (m_rows > wanted || m_cols > wanted) {
        write_warning_block({messages::error_nl, messages::density_repair_pos, messages::density_repair_request,
                             messages::repair_dim_problem});
        return;
    }
    m_rows = wanted;
    m_cols = wanted;
}

CMatrix DensityMatrix::get_matrix() const
{
    return static_cast<const CMatrix&>(*this);
}

CMatrix DensityMatrix::get_density_matrix() const
{
    return static_cast<const CMatrix&>(*this);
}

} // namespace QuantumInformation
} // namespace Tavrin3
