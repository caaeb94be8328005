#pragma once
// Tolerances of the quantum-information layer, in one place.

namespace Tavrin3 {
namespace QuantumInformation {
namespace tolerances {

// Approximate agreement: Matrix equality (real and imaginary parts of each entry
// separately), the trace and Hermiticity of a valid DensityMatrix and the norm of
// a valid StateVector are within this.
constexpr double approx_equal = 1e-4;

// The probabilities given to the divergences of Analysis sum to 1 within this.
constexpr double probability_sum = 1e-6;

// Eigenvalues of a valid density matrix are >= 0; rounding in the solver leaves
// tiny negative values such as -1e-17 for exact pure states. No real part may lie
// below this floor.
constexpr double eigenvalue_floor = -1e-12;

// A density matrix within this distance of its conjugate transpose goes to the
// Hermitian eigen-solver.
constexpr double hermitian_slack = 1e-12;

// The square of the precision 1e-12 of the identity test of matrix products
// (Eigen's isIdentity, column by column).
constexpr double identity_precision_squared = 1e-24;

// Relative size of numerical noise in the decomposition of a Choi matrix: a
// deviation from Hermiticity, a negative eigenvalue or an eigenvalue counts as
// noise when it is at most this times the dimension times the largest entry
// (or eigenvalue) modulus. Anything larger is a real part of the channel and
// is kept, so the operators reproduce the channel to rounding.
constexpr double choi_noise = 1e-12;

// |<compiled|original>| of one column must be 1 within this for a compiled
// program to stand for the original in the columns of a unitary.
constexpr double compiled_overlap = 1e-9;

} // namespace tolerances
} // namespace QuantumInformation
} // namespace Tavrin3
