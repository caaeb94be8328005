#ifndef TAVRIN3_QUANTUMINFORMATION_PAULITRANSFORM_H
#define TAVRIN3_QUANTUMINFORMATION_PAULITRANSFORM_H

// Change of basis of an n-qubit channel matrix (4^n x 4^n) between the
// computational basis and the Pauli basis. Label L in base 4, most significant
// digit = leftmost tensor factor (highest qubit); I, X, Y, Z = 0, 1, 2, 3.
//   to_pauli:   2^-n * P_n * m * P_n^dagger   (SuperOp -> PTM, Choi -> Chi)
//   from_pauli: 2^-n * P_n^dagger * m * P_n   (PTM -> SuperOp, Chi -> Choi)
// with P_n(L, r*2^n + c) = sigma_L(r, c). Results have kind Unset.

#include <cstddef>

#include "QuantumInformation/MatrixInterface.h"

namespace Tavrin3 {
namespace QuantumInformation {

// Errors: n == 0 (or too large) or m's row count != 4^n: std::runtime_error
// "\nError: \t<Code Pos> : QuantumChannel to_pauli()\n\t<Problem>:Not an n-qubit channel.\n";
// m's column count != 4^n: the product error of Matrix::matrix_multply_on_left.
CMatrix to_pauli(size_t n, const CMatrix& m);

// Errors: n == 0 (or too large): the "Not an n-qubit channel." block with
// "\t<Code Pos> : QuantumChannel from_pauli()\n"; m not 4^n x 4^n: the product
// error of Matrix::matrix_multply_on_left (checked before the basis is built).
CMatrix from_pauli(size_t n, const CMatrix& m);

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
