#pragma once
// Tolerances of the circuit model, in one place.

namespace Tavrin3 {
namespace circuit_tolerances {

// An oracle's matrix must be unitary to this precision (Eigen's isUnitary).
constexpr double oracle_unitary = 1e-6;

} // namespace circuit_tolerances
} // namespace Tavrin3
