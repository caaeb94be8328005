// Singly controlled 4x4 embeddings and the expansion of a gate matrix over its
// control qubits.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>

namespace Tavrin3 {

// U on b0 where b1 is 1: U in rows and columns 2 and 3.
Eigen::Matrix4cd controlled_high(const Eigen::Matrix2cd& u);
// U on b1 where b0 is 1: U in rows and columns 1 and 3.
Eigen::Matrix4cd controlled_low(const Eigen::Matrix2cd& u);

namespace GateUnitaryMatrixUtils {

// The 2^(c+t) matrix over controls and targets (bit 0 the smallest of all the
// listed qubits) acting as U on the targets where every control is 1. Bit k of
// U's index belongs to the k-th smallest target. U must be square with side
// 2^targets.size(): otherwise the diagnostic line and std::runtime_error. A matrix
// that does not fit in memory is refused (MemoryRefusal "a unitary of N qubits ...")
// before it is made.
Eigen::MatrixXcd get_multi_controlled_unitary(const Eigen::MatrixXcd& u, const std::vector<size_t>& controls,
                                              const std::vector<size_t>& targets);

// Every completion of the pattern: each '0' replaced by '0' and by '1'; the
// first '0' position varies slowest.
// (Refused, MemoryRefusal, before anything is made when the patterns do not fit.)
std::vector<std::string> expand_control_patterns(const std::string& pattern);

} // namespace GateUnitaryMatrixUtils

} // namespace Tavrin3
