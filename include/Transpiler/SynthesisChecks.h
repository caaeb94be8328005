// Entry checks shared by the gate-synthesis routines: distinct qubits, finite
// angles and unitary matrices. Each throws std::invalid_argument with a text of
// SynthesisMessages and does nothing else.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "Transpiler/SynthesisMessages.h"

namespace Tavrin3 {
namespace synthesis_checks {

// A matrix counts as unitary when its columns are orthonormal to this precision
// (Eigen's isUnitary: every entry of M^H M within it of the identity).
inline constexpr double unitary_tolerance = 1e-6;

inline bool has_repeats(std::vector<size_t> qubits)
{
    std::sort(qubits.begin(), qubits.end());
    return std::adjacent_find(qubits.begin(), qubits.end()) != qubits.end();
}

// Refuses a qubit listed twice among `qubits` and the extra ones.
inline void require_distinct(std::vector<size_t> qubits, std::initializer_list<size_t> extra = {})
{
    qubits.insert(qubits.end(), extra.begin(), extra.end());
    if (has_repeats(std::move(qubits)))
        throw std::invalid_argument(SynthesisMessages::repeated_qubits);
}

inline void require_finite_angles(const std::vector<double>& angles)
{
    for (double a : angles) {
        if (!std::isfinite(a))
            throw std::invalid_argument(SynthesisMessages::angle_not_finite);
    }
}

// Refuses a matrix with a NaN or infinite entry, then one that is not unitary.
inline void require_unitary(const Eigen::MatrixXcd& m)
{
    if (!m.allFinite())
        throw std::invalid_argument(SynthesisMessages::matrix_not_finite);
    if (m.rows() != m.cols() || !m.isUnitary(unitary_tolerance))
        throw std::invalid_argument(SynthesisMessages::matrix_not_unitary);
}

} // namespace synthesis_checks
} // namespace Tavrin3
