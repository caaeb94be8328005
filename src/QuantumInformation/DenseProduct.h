// Products of dense complex matrices large enough to gain from OpenBLAS (its
// zgemm, through the C interface), and Eigen's own product below that size. Only
// the paths that call this reach BLAS: Eigen's solvers and every other product
// keep Eigen's own code and results. Products too small for a team of threads to
// pay run on the calling thread whatever the OpenMP thread limit.
#pragma once

#include <Eigen/Dense>

namespace Tavrin3 {
namespace QuantumInformation {
namespace DenseProduct {

// How a factor enters the product: as it is, or as its conjugate transpose.
enum class Factor { plain, adjoint };

// c = a' b', or c += a' b' when `accumulate`; c already has the product's shape
// and is not one of the factors (a matrix, or a map of storage held elsewhere).
void multiply(const Eigen::MatrixXcd& a, Factor fa, const Eigen::MatrixXcd& b, Factor fb,
              Eigen::Ref<Eigen::MatrixXcd> c, bool accumulate);

} // namespace DenseProduct
} // namespace QuantumInformation
} // namespace Tavrin3
