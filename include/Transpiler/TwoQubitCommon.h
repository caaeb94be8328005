#pragma once
// Constants and the small matrix builders shared by the two-qubit sources
// (CartanDecomposition, CZDecomposer, OptimizationPass).
#include <complex>

#include <Eigen/Core>

#include "Core/Common/Complex.h"

namespace Tavrin3 {
namespace two_qubit {

constexpr double kPi = 3.141592653589793;
constexpr double kPiOver4 = 0.7853981633974483;

inline constexpr cplx kI{0.0, 1.0};

// The 2x2 matrix [[m00, m01], [m10, m11]].
inline Eigen::Matrix2cd make2(cplx m00, cplx m01, cplx m10, cplx m11)
{
    Eigen::Matrix2cd m;
    m << m00, m01, m10, m11;
    return m;
}

// a ⊗ b: a on the higher bit.
inline Eigen::Matrix4cd kron(const Eigen::Matrix2cd& a, const Eigen::Matrix2cd& b)
{
    Eigen::Matrix4cd out;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            out.block<2, 2>(2 * i, 2 * j) = a(i, j) * b;
    return out;
}

} // namespace two_qubit
} // namespace Tavrin3
