/*
 * Synthesizes a 2^n by 2^n unitary into a circuit by recursive quantum Shannon decomposition.
 * decompose checks the matrix and qubit list, stores the mode and order in members, and calls
 * _qs_decompose. _qs_decompose stops at one or two qubits. Otherwise it uses
 * _cosine_sine_decomposition to split U into block-diagonal right and left factors around a
 * uniformly controlled RY on the last qubit. Block-diagonal factors go to _demultiplex, and the
 * mode member, which decompose must set first, chooses between two routes. _qs_demultiplex makes
 * two smaller unitaries around a uniformly controlled RZ, each recursed through _qs_decompose.
 * _csd_demultiplex repeats cosine-sine splits on every block until 2x2 blocks remain for
 * uc_decomposition.
 */
#include "Transpiler/Decomposition.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <stdexcept>
#include <utility>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Transpiler/SynthesisChecks.h"
#include "Transpiler/SynthesisMessages.h"
#include "Utils/UniformlyControlledGates.h"

namespace Tavrin3 {

namespace {

using cplx = std::complex<double>;
using Matrix = Eigen::MatrixXcd;

// Input and demultiplexing factors count as unitary to the precision of the
// synthesis entry checks.
constexpr double unitary_precision = synthesis_checks::unitary_tolerance;

// Tolerances.
constexpr double identity_tol = 1e-7;            // a piece this close to I emits nothing
constexpr double block_zero_tol = 1e-8;          // off-diagonal blocks this small: block-diagonal
constexpr double reconstruction_tol = 0.01;      // self-checks of the CSD and demultiplexing
constexpr double imaginary_tol = 1e-12;          // the QR factor counts as real below this
constexpr double diagonal_magnitude_tol = 1e-11; // smaller diagonal entries keep their phase

// The shape is checked first, so a non-square matrix is refused before isUnitary is asked about
// it.
bool is_square_unitary(const Matrix& m)
{
    return m.rows() == m.cols() && m.isUnitary(unitary_precision);
}

// floor(log2(n)) for n >= 1.
int floor_log2(size_t n)
{
    // Counts halvings: n = 6 gives 2, the same as n = 4, so a caller that needs a power of two
    // must also compare 1 << k with n.
    int k = 0;
    while (n > 1) {
        n >>= 1;
        ++k;
    }
    return k;
}

// Precondition: qubits is non-empty. Both callers target the last qubit and use the rest as
// controls.
std::vector<size_t> without_last(const std::vector<size_t>& qubits)
{
    return std::vector<size_t>(qubits.begin(), qubits.end() - 1);
}

Matrix reversed_columns(const Matrix& m)
{
    // rowwise().reverse() reverses the entries of each row, which reverses the column order.
    // Applied to SVD factors, it turns decreasing singular values into increasing ones.
    return m.rowwise().reverse();
}

// The closest unitary P Q^H of m = P S Q^H.
Matrix closest_unitary(const Matrix& m)
{
    // For a square input, thin U and V are already full, and U V^H is the unitary factor of the
    // polar decomposition.
    const Eigen::BDCSVD<Matrix> svd(m, Eigen::ComputeThinU | Eigen::ComputeThinV);
    return svd.matrixU() * svd.matrixV().adjoint();
}

} // namespace

// Compares entry by entry on the modulus of the difference, so tol is an absolute bound per entry,
// not a norm. Any NaN or infinity in either matrix gives false, and so does a shape mismatch. Two
// empty matrices of equal shape compare equal.
bool matrix_approx_equal(const Eigen::MatrixXcd& X, const Eigen::MatrixXcd& Y, double tol)
{
    auto finite = [](const Matrix& m) {
        for (Eigen::Index j = 0; j < m.cols(); ++j)
            for (Eigen::Index i = 0; i < m.rows(); ++i)
                if (!std::isfinite(m(i, j).real()) || !std::isfinite(m(i, j).imag()))
                    return false;
        return true;
    };
    if (!finite(X) || !finite(Y))
        return false;
    if (X.rows() != Y.rows() || X.cols() != Y.cols())
        return false;
    for (Eigen::Index j = 0; j < X.cols(); ++j) {
        for (Eigen::Index i = 0; i < X.rows(); ++i) {
            const cplx d = X(i, j) - Y(i, j);
            // Written as a negated <= so a non-finite difference also counts as unequal.
            if (!(std::hypot(d.real(), d.imag()) <= tol))
                return false;
        }
    }
    return true;
}

// Points at the shared two-qubit decomposer, which _qs_decompose calls for every 4x4 piece.
QSDecomposition::QSDecomposition() : cz_decomposer(&shared_cz_decomposer())
{
}

// All input is refused before any recursion. The row count must be positive, exactly
// 2^qubits.size(), and the matrix unitary. With keep_order false, the qubit list is reversed
// first.
QCircuit QSDecomposition::decompose(const Eigen::MatrixXcd& U, const std::vector<size_t>& qubits,
                                    DecompositionMode mode, bool keep_order)
{
    if (mode != DecompositionMode::qsd && mode != DecompositionMode::csd) {
        throw std::runtime_error(SynthesisMessages::qsd_mode);
    }
    if (synthesis_checks::has_repeats(qubits))
        throw std::runtime_error(SynthesisMessages::qsd_repeated_qubits);
    // A 0x0 matrix matches no qubit count.
    const auto rows = static_cast<size_t>(U.rows());
    if (rows == 0)
        throw std::runtime_error(SynthesisMessages::qsd_dim_qubits);
    const int k = floor_log2(rows);
    if (static_cast<size_t>(k) != qubits.size())
        throw std::runtime_error(SynthesisMessages::qsd_dim_qubits);
    // Example: 12 rows give k = 3, so three qubits pass the count check above and are refused here
    // because 8 != 12.
    if ((size_t{1} << k) != rows)
        throw std::runtime_error(SynthesisMessages::qsd_dim_power);
    if (!is_square_unitary(U))
        throw std::runtime_error(SynthesisMessages::qsd_not_unitary);

    std::vector<size_t> order = qubits;
    if (!keep_order)
        std::reverse(order.begin(), order.end());
    // _demultiplex reads these members at every level of the recursion, so they must be set before
    // _qs_decompose runs.
    this->mode = mode;
    this->keep_order = keep_order;
    return _qs_decompose(U, order);
}

QCircuit QSDecomposition::_qs_decompose(const Eigen::MatrixXcd& U, const std::vector<size_t>& qubits)
{
    const auto r = static_cast<size_t>(U.rows());
    // A 1x1 unitary on no qubits is a global phase.
    if (r <= 1)
        return QCircuit();
    const int n = floor_log2(r);
    QCircuit result(static_cast<size_t>(n));

    // A near-identity factor emits an empty circuit sized for n qubits; this also ends recursion
    // on trivial pieces.
    if (matrix_approx_equal(U, Matrix::Identity(U.rows(), U.cols()), identity_tol))
        return result;
    // One qubit: the 2x2 matrix becomes a single U4 gate on qubits[0].
    if (r == 2) {
        result << U4_from_unitary(qubits[0], Eigen::Matrix2cd(U));
        return result;
    }
    // Two qubits go to the CZ-based decomposer, which ends the recursion.
    if (r == 4) {
        result << cz_decomposer->decompose(U, qubits);
        return result;
    }

    const Eigen::Index m = U.rows() / 2;
    // Two near-zero off-diagonal halves mean U is already diag(A, B) selected by the last qubit,
    // so the cosine-sine step is skipped.
    if (U.bottomLeftCorner(m, m).isZero(block_zero_tol) && U.topRightCorner(m, m).isZero(block_zero_tol)) {
        return _demultiplex({U.topLeftCorner(m, m), U.bottomRightCorner(m, m)}, qubits);
    }

    Matrix l0, l1, r0, r1;
    std::vector<double> theta;
    // Gives U = diag(L0, L1) [C -S; S C] diag(R0, R1). The middle factor is a uniformly controlled
    // RY, because RY(2θ) has cos θ and sin θ entries, so each θ is doubled: θ = π/4 becomes
    // RY(π/2).
    _cosine_sine_decomposition(U, l0, l1, theta, r0, r1);
    std::vector<double> angles;
    angles.reserve(theta.size());
    for (double t : theta)
        angles.push_back(2 * t);
    // Circuit order is the reverse of matrix order: the right factor acts first, then the rotation
    // on the last qubit controlled by the rest, then the left factor.
    result << _demultiplex({std::move(r0), std::move(r1)}, qubits);
    result << uc_ry(without_last(qubits), qubits.back(), std::move(angles));
    result << _demultiplex({std::move(l0), std::move(l1)}, qubits);
    return result;
}

QCircuit QSDecomposition::_demultiplex(std::vector<Eigen::MatrixXcd> blocks, std::vector<size_t> qubits)
{
    // qsd mode always carries two blocks. csd mode may carry 2, 4, 8 and more blocks. Once the
    // blocks are 2x2, they form one uniformly controlled gate on qubits[0], with the remaining
    // qubits as controls.
    switch (mode) {
    case DecompositionMode::qsd:
        return _qs_demultiplex(std::move(blocks), std::move(qubits));
    case DecompositionMode::csd:
        if (!blocks.empty() && blocks[0].rows() == 2) {
            const std::vector<size_t> controls(qubits.begin() + 1, qubits.end());
            return uc_decomposition(controls, qubits[0], blocks, false);
        }
        return _csd_demultiplex(std::move(blocks), std::move(qubits));
    }
    // Reached only when mode holds a value that neither case handles.
    fail_with_diagnostic("Decomposition.cpp", 459, "Tavrin3::QSDecomposition::_demultiplex",
                         SynthesisMessages::qsd_mode_error);
}

QCircuit QSDecomposition::_qs_demultiplex(std::vector<Eigen::MatrixXcd> blocks, std::vector<size_t> qubits)
{
    // Splits diag(u0, u1) into V, diag(D, D^H) and W. The factors come from u0 u1^H = V D^2 V^H,
    // with W = D V^H u1. Then V D W = u0 u1^H u1 = u0, and V D^H W = u1 because every |d_i| is 1.
    if (blocks.size() != 2)
        throw std::runtime_error(SynthesisMessages::qsd_block_count);
    const Matrix& u0 = blocks[0];
    const Matrix& u1 = blocks[1];
    const Matrix m = u0 * u1.adjoint();

    Matrix v;
    std::vector<cplx> d;
    // The exact comparison uses the Hermitian solver only for a product that is bitwise Hermitian.
    // Its eigenvalues are real, so a negative one gives a purely imaginary square root. Every
    // other product goes through the complex Schur form, and only the diagonal of its triangular
    // factor is read.
    if (m == m.adjoint()) {
        const Eigen::SelfAdjointEigenSolver<Matrix> solver(m, Eigen::ComputeEigenvectors);
        v = solver.eigenvectors();
        for (Eigen::Index i = 0; i < solver.eigenvalues().size(); ++i) {
            d.push_back(std::sqrt(cplx(solver.eigenvalues()(i), 0.0)));
        }
    } else {
        const Eigen::ComplexSchur<Matrix> schur(m, true);
        v = schur.matrixU();
        const Matrix& t = schur.matrixT();
        for (Eigen::Index i = 0; i < std::min(t.rows(), t.cols()); ++i)
            d.push_back(std::sqrt(t(i, i)));
    }
    // If the basis V is not unitary within precision, it is replaced by its closest unitary and a
    // notice is printed.
    if (!is_square_unitary(v)) {
        std::cout << SynthesisMessages::qsd_closest_unitary;
        v = closest_unitary(v);
    }

    Matrix dm = Matrix::Zero(static_cast<Eigen::Index>(d.size()), static_cast<Eigen::Index>(d.size()));
    for (size_t i = 0; i < d.size(); ++i)
        dm(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(i)) = d[i];
    const Matrix w = dm * v.adjoint() * u1;

    // Both reconstructions, and the unitarity of V and W, are checked before anything is emitted,
    // so a failed split stops here.
    const bool sound = is_square_unitary(v) && is_square_unitary(w) &&
                       matrix_approx_equal(u0, v * dm * w, reconstruction_tol) &&
                       matrix_approx_equal(u1, v * dm.adjoint() * w, reconstruction_tol);
    if (!sound) {
        fail_with_diagnostic("Decomposition.cpp", 560, "Tavrin3::QSDecomposition::_qs_demultiplex",
                             SynthesisMessages::qsd_demultiplex);
    }

    const std::vector<size_t> rest = without_last(qubits);
    std::vector<double> angles;
    angles.reserve(d.size());
    // RZ(φ) = diag(e^(-iφ/2), e^(iφ/2)), so φ = -2 arg d_i gives diag(d_i, conj d_i). Example: d_i
    // = i has arg π/2 and gives the angle -π.
    for (const cplx& di : d)
        angles.push_back(-2 * std::atan2(di.imag(), di.real()));

    QCircuit result;
    // W acts first, then the rotation on the last qubit, then V; W and V each recurse on the
    // remaining qubits.
    result << _qs_decompose(w, rest);
    result << uc_rz(rest, qubits.back(), std::move(angles));
    result << _qs_decompose(v, rest);
    return result;
}

QCircuit QSDecomposition::_csd_demultiplex(std::vector<Eigen::MatrixXcd> blocks, std::vector<size_t> qubits)
{
    std::vector<Matrix> rights, lefts;
    std::vector<double> angles;
    for (const Matrix& x : blocks) {
        Matrix l0, l1, r0, r1;
        std::vector<double> theta;
        _cosine_sine_decomposition(x, l0, l1, theta, r0, r1);
        rights.push_back(std::move(r0));
        rights.push_back(std::move(r1));
        for (double t : theta)
            angles.push_back(2 * t);
        lefts.push_back(std::move(l0));
        lefts.push_back(std::move(l1));
    }

    // The rotation's target is the qubit that splits every block in two.
    const size_t t = qubits[qubits.size() - static_cast<size_t>(floor_log2(rights.size()))];
    // Example: four qubits and two blocks give four right blocks and log2 4 = 2, so t is
    // qubits[2]. The next level, with eight blocks, targets qubits[1].
    std::vector<size_t> controls = qubits;
    controls.erase(std::find(controls.begin(), controls.end(), t));

    QCircuit result;
    // Both sides recurse with the full qubit list; only the growing block count moves the target
    // down.
    result << _demultiplex(std::move(rights), qubits);
    result << uc_ry(std::move(controls), t, std::move(angles));
    result << _demultiplex(std::move(lefts), qubits);
    return result;
}

// Finds U = diag(L0, L1) [C -S; S C] diag(R0, R1) for a 2m by 2m unitary and returns θ_j =
// atan2(s_j, c_j). C comes from the SVD of U00, and L1 and S from a QR of U10 Q. R1 is read from
// U11 or U01, whichever gives the larger divisor.
void QSDecomposition::_cosine_sine_decomposition(const Eigen::MatrixXcd& U, Eigen::MatrixXcd& L0, Eigen::MatrixXcd& L1,
                                                 std::vector<double>& theta, Eigen::MatrixXcd& R0, Eigen::MatrixXcd& R1)
{
    const Eigen::Index m = U.rows() / 2;
    const Matrix u00 = U.topLeftCorner(m, m);
    const Matrix u01 = U.topRightCorner(m, m);
    const Matrix u10 = U.bottomLeftCorner(m, m);
    const Matrix u11 = U.bottomRightCorner(m, m);

    // U00 = P S Q^H, singular values in increasing order after the reversal.
    const Eigen::JacobiSVD<Matrix> svd(u00, Eigen::ComputeFullU | Eigen::ComputeFullV);
    L0 = reversed_columns(svd.matrixU());
    const Matrix q = reversed_columns(svd.matrixV());
    R0 = q.adjoint();
    Eigen::MatrixXd cm = Eigen::MatrixXd::Zero(m, m);
    for (Eigen::Index j = 0; j < m; ++j)
        cm(j, j) = svd.singularValues()(m - 1 - j);

    // U10 Q = L1 K: K is diagonal up to rounding; make its diagonal real and
    // non-negative.
    const Eigen::HouseholderQR<Matrix> qr(u10 * q);
    L1 = qr.householderQ() * Matrix::Identity(m, m);
    Matrix k = qr.matrixQR().triangularView<Eigen::Upper>();
    if ((k.imag().array().abs() > imaginary_tol).any()) {
        // Multiplying k_jj by p = conj(k_jj)/|k_jj| makes it |k_jj|, and dividing column j of L1
        // by p keeps their product unchanged. Entries at or below diagonal_magnitude_tol keep
        // their phase.
        for (Eigen::Index j = 0; j < m; ++j) {
            const double magnitude = std::hypot(k(j, j).real(), k(j, j).imag());
            if (magnitude > diagonal_magnitude_tol) {
                const cplx p = std::conj(k(j, j)) / magnitude;
                k(j, j) = k(j, j) * p;
                L1.col(j) /= p;
            }
        }
    }
    Eigen::MatrixXd sm = k.real();
    for (Eigen::Index j = 0; j < m; ++j) {
        // A negative sine is made positive by negating the matching column of L1, so every θ falls
        // in [0, π/2].
        if (sm(j, j) < 0) {
            sm(j, j) = -sm(j, j);
            L1.col(j) = -L1.col(j);
        }
    }

    // Each row of R1 from whichever of cosine and sine is larger.
    R1 = Matrix::Zero(m, m);
    const Matrix from_cos = L1.adjoint() * u11;
    const Matrix from_sin = L0.adjoint() * u01;
    // From the block form, U11 = L1 C R1 and U01 = -L0 S R1. Dividing by the larger of c_j and s_j
    // avoids a near-zero divisor: for c = 0.3 and s = 0.95, the sine row is used.
    for (Eigen::Index j = 0; j < m; ++j) {
        const double s = sm(j, j);
        const double c = cm(j, j);
        if (s <= c) {
            R1.row(j) = from_cos.row(j) / c;
        } else {
            R1.row(j) = -from_sin.row(j) / s;
        }
    }
    // Example: s = 0.954 and c = 0.3 give θ ≈ 1.27, so the RY angle is about 2.54.
    for (Eigen::Index j = 0; j < m; ++j)
        theta.push_back(std::atan2(sm(j, j), cm(j, j)));

    // Rebuilds U from the factors. Any entry off by more than reconstruction_tol stops synthesis.
    Matrix g(2 * m, 2 * m);
    const Matrix c = cm.cast<cplx>();
    const Matrix s = sm.cast<cplx>();
    g.topLeftCorner(m, m) = L0 * c * R0;
    g.topRightCorner(m, m) = -L0 * s * R1;
    g.bottomLeftCorner(m, m) = L1 * s * R0;
    g.bottomRightCorner(m, m) = L1 * c * R1;
    if (!matrix_approx_equal(g, U, reconstruction_tol)) {
        fail_with_diagnostic("Decomposition.cpp", 433, "Tavrin3::QSDecomposition::_cosine_sine_decomposition",
                             SynthesisMessages::qsd_csd);
    }
}

} // namespace Tavrin3
