// Exception texts of gate synthesis, in one place.
#pragma once

namespace Tavrin3 {
namespace SynthesisMessages {

// Weyl decomposition.
inline constexpr const char* eigen_failed = "Eigen decomposition failed!";
inline constexpr const char* product_det_r = "decompose_two_qubit_product_gate: unable to decompose: detR < 0.1";
inline constexpr const char* product_det_l = "decompose_two_qubit_product_gate: unable to decompose: detL < 0.9";
inline constexpr const char* product_deviation =
    "decompose_two_qubit_product_gate: decomposition failed: deviation too large";

// Two-qubit synthesis.
inline constexpr const char* target_not_4x4 = "Expected a 4x4 matrix for target.";
inline constexpr const char* target_not_finite = "Expected a finite matrix for target.";
inline constexpr const char* two_qubits_needed = "Expected two qubits for a two-qubit target.";
inline constexpr const char* qubits_not_distinct = "Expected two different qubits for a two-qubit target.";
inline constexpr const char* shapes_differ = "Matrices A and B must have the same dimensions.";

} // namespace SynthesisMessages
} // namespace Tavrin3
