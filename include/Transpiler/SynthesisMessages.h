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
// check_entry_gate refuses an oracle matrix holding a NaN or an infinity with this text, the one
// two-qubit synthesis gives for a non-finite target.
inline constexpr const char* target_not_finite = "Expected a finite matrix for target.";
inline constexpr const char* target_not_unitary = "Expected a unitary matrix for target.";
inline constexpr const char* two_qubits_needed = "Expected two qubits for a two-qubit target.";
inline constexpr const char* qubits_not_distinct = "Expected two different qubits for a two-qubit target.";
inline constexpr const char* shapes_differ = "Matrices A and B must have the same dimensions.";

// Multi-controlled decompositions.
inline constexpr const char* decompose_error = "Decompose error!!!!!!!!";
// decompose_mc_su2 throws these two as std::runtime_error, not std::invalid_argument, for general
// matrices it cannot handle, so a caller catching only the entry checks' type misses them.
inline constexpr const char* su2_determinant = "Unitary must have determinant 1.";
inline constexpr const char* su2_real_diagonal = "Matrix must have one real diagonal.";

// Entry checks of the multi-controlled and controlled-gate decompositions.
inline constexpr const char* repeated_qubits =
    "Expected distinct qubits for a controlled gate: a control, target or ancilla is listed twice.";
// require_finite_angles throws this at the first NaN or infinite angle it meets.
inline constexpr const char* angle_not_finite = "Expected finite angles for a controlled gate.";
// require_unitary tests finiteness first, so a matrix with a NaN gets this text, never
// matrix_not_unitary, though it is not unitary either.
inline constexpr const char* matrix_not_finite = "Expected a finite matrix for a controlled gate.";
// Also the text for a non-square matrix: require_unitary tests the shape in the same condition as
// isUnitary at unitary_tolerance.
inline constexpr const char* matrix_not_unitary = "Expected a unitary matrix for a controlled gate.";

// Shannon decomposition.
inline constexpr const char* qsd_mode = "supports qsd or csd";
inline constexpr const char* qsd_repeated_qubits = "input repeated qubits, need check";
inline constexpr const char* qsd_dim_qubits = "matrix dim not matching qubits size";
inline constexpr const char* qsd_dim_power = "matrix dim need 2**qnum";
inline constexpr const char* qsd_not_unitary = "is not a unitary matrix";
inline constexpr const char* qsd_mode_error = "QSDecomposition DecompositionMode error.";
// The trailing space belongs to the text, so a comparison with what() must keep it.
inline constexpr const char* qsd_block_count = "um_vec size != 2 ";
inline constexpr const char* qsd_demultiplex = "Demultiplexing of unitary not correct!";
inline constexpr const char* qsd_csd = "csd fail!";
// Ends in a newline, unlike the other texts here, which any exact match on what() must include.
inline constexpr const char* qsd_closest_unitary = "need closest unitary\n";

// Uniformly controlled gates and diagonals.
inline constexpr const char* uc_power_of_two = "need power of 2";
// The double space is part of the text.
inline constexpr const char* uc_control_count = "not correspond  ctrl qubits size";
inline constexpr const char* uc_invalid_gate = "uc_circuit not valid matrix!";
inline constexpr const char* diag_size = "diag size must be 2^k";
inline constexpr const char* diag_value = "val error";

} // namespace SynthesisMessages
} // namespace Tavrin3
