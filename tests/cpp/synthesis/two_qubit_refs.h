// Closed-form two-qubit matrices for the Weyl and CZ synthesis tests (qubit 0 is
// the less significant bit; in kron(L, R) the left factor acts on qubit 1).
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "common/synthesis_test_util.h"

namespace two_qubit_refs {

using cd = std::complex<double>;
using Mat = Eigen::MatrixXcd;

const double kPi = 3.141592653589793;
const cd kI(0, 1);

inline Mat m2(cd a, cd b, cd c, cd d)
{
    Mat m(2, 2);
    m << a, b, c, d;
    return m;
}

inline Mat kron(const Mat& a, const Mat& b)
{
    Mat m(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        for (Eigen::Index j = 0; j < a.cols(); ++j)
            m.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
    return m;
}

inline const Mat& pauli_x()
{
    static const Mat m = m2(0, 1, 1, 0);
    return m;
}
inline const Mat& pauli_y()
{
    static const Mat m = m2(0, -kI, kI, 0);
    return m;
}
inline const Mat& pauli_z()
{
    static const Mat m = m2(1, 0, 0, -1);
    return m;
}

inline Mat rot(double t, const Mat& pauli)
{
    return std::cos(t / 2) * Mat::Identity(2, 2) - kI * std::sin(t / 2) * pauli;
}
inline Mat rx(double t)
{
    return rot(t, pauli_x());
}
inline Mat ry(double t)
{
    return rot(t, pauli_y());
}
inline Mat rz(double t)
{
    return rot(t, pauli_z());
}

// exp(i (a XX + b YY + c ZZ)); the three terms commute.
inline Mat canonical(double a, double b, double c)
{
    const Mat id = Mat::Identity(4, 4);
    auto term = [&](double t, const Mat& p) { return Mat(std::cos(t) * id + kI * std::sin(t) * kron(p, p)); };
    return term(a, pauli_x()) * term(b, pauli_y()) * term(c, pauli_z());
}

inline Mat diag4(cd a, cd b, cd c, cd d)
{
    Mat m = Mat::Zero(4, 4);
    m(0, 0) = a;
    m(1, 1) = b;
    m(2, 2) = c;
    m(3, 3) = d;
    return m;
}

// Column j goes to row image[j].
inline Mat permutation4(int i0, int i1, int i2, int i3)
{
    Mat m = Mat::Zero(4, 4);
    m(i0, 0) = m(i1, 1) = m(i2, 2) = m(i3, 3) = 1;
    return m;
}

inline Mat cz()
{
    return diag4(1, 1, 1, -1);
}
inline Mat cnot_control0()
{
    return permutation4(0, 3, 2, 1);
} // control qubit 0, target qubit 1
inline Mat cnot_control1()
{
    return permutation4(0, 1, 3, 2);
} // control qubit 1, target qubit 0
inline Mat cp(double t)
{
    return diag4(1, 1, 1, std::polar(1.0, t));
}
inline Mat swap()
{
    return permutation4(0, 2, 1, 3);
}
inline Mat iswap()
{
    Mat m = Mat::Zero(4, 4);
    m(0, 0) = m(3, 3) = 1;
    m(1, 2) = m(2, 1) = kI;
    return m;
}
inline Mat sqrt_iswap()
{
    const double r = 1 / std::sqrt(2.0);
    Mat m = Mat::Zero(4, 4);
    m(0, 0) = m(3, 3) = 1;
    m(1, 1) = m(2, 2) = r;
    m(1, 2) = m(2, 1) = kI * r;
    return m;
}
inline Mat sqrt_swap()
{
    Mat m = Mat::Zero(4, 4);
    m(0, 0) = m(3, 3) = 1;
    m(1, 1) = m(2, 2) = cd(0.5, 0.5);
    m(1, 2) = m(2, 1) = cd(0.5, -0.5);
    return m;
}
inline Mat rzz(double t)
{
    return canonical(0, 0, -t / 2);
} // exp(-i t/2 ZZ)
inline Mat b_gate()
{
    return canonical(kPi / 4, kPi / 8, 0);
}

// (L (x) R) U (L' (x) R') e^(i phase) with seeded Haar one-qubit factors.
inline Mat dress(const Mat& u, uint64_t seed)
{
    using synthesis_test::haar_unitary;
    const Mat before = kron(haar_unitary(2, seed), haar_unitary(2, seed + 1));
    const Mat after = kron(haar_unitary(2, seed + 2), haar_unitary(2, seed + 3));
    return std::polar(1.0, 0.1 * static_cast<double>(seed % 17)) * after * u * before;
}

} // namespace two_qubit_refs
