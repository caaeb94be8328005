#include "QuantumInformation/PauliTransform.h"

#include <cmath>

#include <Eigen/Core>

#include "QuantumInformation/Errors.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace {

using Cplx = std::complex<double>;

// Largest qubit count whose 4^n still fits in a size_t.
constexpr size_t kMaxQubits = 31;

[[noreturn]] void throw_not_n_qubit(const char* code_pos)
{
    throw_error_block({"\nError: ", code_pos, "\t<Problem>:Not an n-qubit channel.\n"});
}

[[noreturn]] void throw_product_error()
{
    throw_error_block({"Error.\n", "\t<Code Pos> MatrixInterface matrix_multply_on_left\n",
                       "\t<Request> col_total() == other.row_total() \n",
                       "\t<Problem>Here,col_total() != other.row_total()\n"});
}

// P_n(L, r * 2^n + c) = sigma_L(r, c). Base-4 digit p of L (p = 0 least
// significant) is the Pauli index acting on bit p of r and c, so the most
// significant digit is the leftmost tensor factor. Every Pauli string is a
// phased permutation: sigma_L(r, c) != 0 only for c = r xor (X/Y bits of L).
Eigen::MatrixXcd pauli_basis(size_t n)
{
    const size_t dim = size_t{1} << n;
    const size_t labels = dim * dim;
    Eigen::MatrixXcd basis = Eigen::MatrixXcd::Zero(static_cast<Eigen::Index>(labels),
                                                    static_cast<Eigen::Index>(labels));
    for (size_t label = 0; label < labels; ++label) {
        size_t flip = 0;
        for (size_t p = 0; p < n; ++p) {
            const size_t digit = (label >> (2 * p)) & 3;
            if (digit == 1 || digit == 2) flip |= size_t{1} << p;
        }
        for (size_t r = 0; r < dim; ++r) {
            Cplx value(1.0, 0.0);
            for (size_t p = 0; p < n; ++p) {
                const size_t digit = (label >> (2 * p)) & 3;
                const bool bit = ((r >> p) & 1) != 0;
                if (digit == 2) {
                    value *= bit ? Cplx(0.0, 1.0) : Cplx(0.0, -1.0); // Y = [[0, -i], [i, 0]]
                } else if (digit == 3 && bit) {
                    value = -value; // Z = diag(1, -1)
                }
            }
            const size_t c = r ^ flip;
            basis(static_cast<Eigen::Index>(label), static_cast<Eigen::Index>(r * dim + c)) = value;
        }
    }
    return basis;
}

} // namespace

CMatrix to_pauli(size_t n, const CMatrix& m)
{
    if (n == 0 || n > kMaxQubits) throw_not_n_qubit("\t<Code Pos> : QuantumChannel to_pauli()\n");
    const size_t size = size_t{1} << (2 * n);
    if (m.row_total() != size) throw_not_n_qubit("\t<Code Pos> : QuantumChannel to_pauli()\n");
    if (m.col_total() != size) throw_product_error();

    const Eigen::MatrixXcd basis = pauli_basis(n);
    Eigen::MatrixXcd left = basis * m.to_eigen();
    Eigen::MatrixXcd result = left * basis.adjoint();
    result *= Cplx(1.0 / std::ldexp(1.0, static_cast<int>(n)), 0.0);
    CMatrix out;
    out.assign_dense(result, MatrixKind::Unset);
    return out;
}

CMatrix from_pauli(size_t n, const CMatrix& m)
{
    if (n == 0) throw_not_n_qubit("\t<Code Pos> : QuantumChannel from_pauli()\n");
    // Sizes first: a basis for a qubit count the matrix cannot belong to is never built.
    if (n > kMaxQubits) throw_product_error();
    const size_t size = size_t{1} << (2 * n);
    if (m.row_total() != size || m.col_total() != size) throw_product_error();

    const Eigen::MatrixXcd basis = pauli_basis(n);
    Eigen::MatrixXcd left = basis.adjoint() * m.to_eigen();
    Eigen::MatrixXcd result = left * basis;
    result *= Cplx(1.0 / std::ldexp(1.0, static_cast<int>(n)), 0.0);
    CMatrix out;
    out.assign_dense(result, MatrixKind::Unset);
    return out;
}

} // namespace QuantumInformation
} // namespace Tavrin3
