/*
 * Builds channel forms index by index by feeding a Map, a callable on dense matrices, either the
 * unit matrices |a><b| or the Pauli strings, and copying each image into place. kraus_map turns
 * Kraus lists into such a Map through apply_kraus. choi_ref supplies the input that chi_ref needs,
 * while superop_ref and ptm_ref call the Map directly. The random helpers draw Gaussian matrices
 * from a caller-owned mt19937 and orthonormalise them with a Householder QR. The orthonormal
 * columns are then sliced into Kraus operators or a unitary, while random_density normalises a
 * product g g^dagger to trace one. expect_close checks the shape first and then the largest
 * entrywise difference.
 */
#ifndef STATEKIT_TESTS_QI_CHANNEL_REFS_H
#define STATEKIT_TESTS_QI_CHANNEL_REFS_H

// Reference forms of channels computed straight from their definitions, with
// plain Eigen and explicit index sums (no reshuffles, no Pauli butterflies):
//   E(rho)        = sum_i L_i rho R_i^dagger
//   Choi          = sum_ab |a><b| (x) E(|a><b|)          (input = left factor)
//   SuperOp       column b*in + a = vec(E(|a><b|))        (vec stacks columns)
//   PTM(L, M)     = 2^-n Tr(sigma_L E(sigma_M))
//   Chi(L, M)     = 2^-n vec(sigma_L)^dagger Choi vec(sigma_M)
// sigma_L = sigma_{l1} (x) ... (x) sigma_{ln}, l1 the most significant base-4 digit.

#include <complex>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

#include <Eigen/Core>
#include <Eigen/QR>
#include <gtest/gtest.h>

#include "QuantumInformation/MatrixInterface.h"

namespace channel_refs {

using cd = std::complex<double>;
using Dense = Eigen::MatrixXcd;
using Map = std::function<Dense(const Dense&)>;
using Tavrin3::QuantumInformation::CMatrix;

// Dense matrix from rows written out.
inline Dense mat(std::initializer_list<std::initializer_list<cd>> rows)
{
    // Needs at least one row: the column count comes from the first row, and every later row must
    // have that many entries.
    Dense m(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(rows.begin()->size()));
    Eigen::Index i = 0;
    for (const auto& row : rows) {
        Eigen::Index j = 0;
        for (const auto& x : row) {
            m(i, j++) = x;
        }
        ++i;
    }
    return m;
}

inline Dense apply_kraus(const std::vector<Dense>& left, const std::vector<Dense>& right, const Dense& rho)
{
    // The result is square with side left[0].rows(), so a non-square operator (out x in) takes an
    // in x in rho to out x out; an empty list gives a 0x0 matrix.
    Dense out = Dense::Zero(left.empty() ? 0 : left[0].rows(), left.empty() ? 0 : left[0].rows());
    for (size_t i = 0; i < left.size(); ++i) {
        // The right list is used only when its length equals the left one; otherwise each term is
        // L rho L^dagger, so an empty right list gives the usual completely positive form and a
        // right list of another length is ignored.
        const Dense& r = right.size() == left.size() ? right[i] : left[i];
        out += left[i] * rho * r.adjoint();
    }
    return out;
}

inline Map kraus_map(std::vector<Dense> left, std::vector<Dense> right = {})
{
    // Captures both lists by value, so the Map stays valid after the caller's vectors are gone.
    return [left, right](const Dense& rho) { return apply_kraus(left, right, rho); };
}

inline Dense unit(size_t d, size_t a, size_t b)
{
    Dense e = Dense::Zero(static_cast<Eigen::Index>(d), static_cast<Eigen::Index>(d));
    e(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)) = 1.0;
    return e;
}

inline Dense choi_ref(const Map& E, size_t in, size_t out)
{
    // The input index is the block index. For in = 2 and out = 4, E(|1><0|)(2, 3) lands at row
    // 1*4+2 = 6 and column 0*4+3 = 3.
    Dense J = Dense::Zero(static_cast<Eigen::Index>(in * out), static_cast<Eigen::Index>(in * out));
    for (size_t a = 0; a < in; ++a) {
        for (size_t b = 0; b < in; ++b) {
            const Dense e = E(unit(in, a, b));
            for (size_t r = 0; r < out; ++r) {
                for (size_t s = 0; s < out; ++s) {
                    J(static_cast<Eigen::Index>(a * out + r), static_cast<Eigen::Index>(b * out + s)) =
                        e(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(s));
                }
            }
        }
    }
    return J;
}

inline Dense superop_ref(const Map& E, size_t in, size_t out)
{
    // Column b*in + a is vec(|a><b|) with columns stacked, and row s*out + r is entry (r, s) of
    // the image. For in = out = 2, E(|1><0|) fills column 0*2+1 = 1.
    Dense S = Dense::Zero(static_cast<Eigen::Index>(out * out), static_cast<Eigen::Index>(in * in));
    for (size_t a = 0; a < in; ++a) {
        for (size_t b = 0; b < in; ++b) {
            const Dense e = E(unit(in, a, b));
            for (size_t s = 0; s < out; ++s) {
                for (size_t r = 0; r < out; ++r) {
                    S(static_cast<Eigen::Index>(s * out + r), static_cast<Eigen::Index>(b * in + a)) =
                        e(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(s));
                }
            }
        }
    }
    return S;
}

inline Dense kron(const Dense& a, const Dense& b)
{
    Dense out(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
        for (Eigen::Index j = 0; j < a.cols(); ++j) {
            out.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
        }
    }
    return out;
}

// Index 0 gives I, 1 gives X, 2 gives Y, and any other value gives Z.
inline Dense pauli1(int k)
{
    Dense p(2, 2);
    switch (k) {
    case 0:
        p << 1, 0, 0, 1;
        break;
    case 1:
        p << 0, 1, 1, 0;
        break;
    case 2:
        p << 0, cd(0, -1), cd(0, 1), 0;
        break;
    default:
        p << 1, 0, 0, -1;
        break;
    }
    return p;
}

inline Dense pauli(size_t n, size_t label)
{
    Dense p = Dense::Identity(1, 1);
    // Counts q down from n-1, so the most significant base-4 digit becomes the left factor. For n
    // = 2 and label 7 = 4*1 + 3, the result is X (x) Z; n = 0 gives the 1x1 identity.
    for (size_t q = n; q-- > 0;) {
        p = kron(p, pauli1(static_cast<int>((label >> (2 * q)) & 3u)));
    }
    return p;
}

inline Eigen::VectorXcd vec(const Dense& a)
{
    // Eigen stores a MatrixXcd column-major, so reading its data in order stacks the columns,
    // matching the vec used by superop_ref.
    return Eigen::Map<const Eigen::VectorXcd>(a.data(), a.size());
}

inline Dense ptm_ref(const Map& E, size_t n)
{
    // For n = 2, side = 16 Pauli labels and d = 4 normalise each trace.
    const size_t side = size_t{1} << (2 * n);
    const double d = static_cast<double>(size_t{1} << n);
    Dense R(static_cast<Eigen::Index>(side), static_cast<Eigen::Index>(side));
    for (size_t m = 0; m < side; ++m) {
        const Dense e = E(pauli(n, m));
        for (size_t l = 0; l < side; ++l) {
            R(static_cast<Eigen::Index>(l), static_cast<Eigen::Index>(m)) = (pauli(n, l) * e).trace() / d;
        }
    }
    return R;
}

inline Dense chi_ref(const Dense& J, size_t n)
{
    const size_t side = size_t{1} << (2 * n);
    const double d = static_cast<double>(size_t{1} << n);
    Dense X(static_cast<Eigen::Index>(side), static_cast<Eigen::Index>(side));
    for (size_t l = 0; l < side; ++l) {
        for (size_t m = 0; m < side; ++m) {
            X(static_cast<Eigen::Index>(l), static_cast<Eigen::Index>(m)) =
                vec(pauli(n, l)).dot(J * vec(pauli(n, m))) / d; // dot conjugates its left side
        }
    }
    return X;
}

inline Dense dense(const CMatrix& m)
{
    return m.to_eigen();
}

inline void expect_close(const Dense& got, const Dense& want, double tol = 1e-9)
{
    // A failing ASSERT returns only from this helper, so the calling test keeps running.
    ASSERT_EQ(got.rows(), want.rows());
    ASSERT_EQ(got.cols(), want.cols());
    EXPECT_LE((got - want).cwiseAbs().maxCoeff(), tol) << "got\n" << got << "\nwant\n" << want;
}

inline Dense random_matrix(std::mt19937& rng, Eigen::Index rows, Eigen::Index cols)
{
    std::normal_distribution<double> g(0.0, 1.0);
    Dense m(rows, cols);
    // The loop order fixes which entries take which draws, so the same seed gives the same matrix.
    for (Eigen::Index j = 0; j < cols; ++j) {
        for (Eigen::Index i = 0; i < rows; ++i) {
            m(i, j) = cd(g(rng), g(rng));
        }
    }
    return m;
}

// count trace-preserving Kraus operators out x in: the blocks of a random
// isometry (in -> count*out).
inline std::vector<Dense> random_kraus(std::mt19937& rng, size_t count, Eigen::Index out, Eigen::Index in)
{
    // Needs count*out >= in for the columns of an isometry to exist.
    const Dense g = random_matrix(rng, out * static_cast<Eigen::Index>(count), in);
    Eigen::HouseholderQR<Dense> qr(g);
    // Keeps the first in columns of Q. They are orthonormal, so V^dagger V = I, and the blocks K_i
    // then satisfy sum K_i^dagger K_i = I.
    const Dense v = qr.householderQ() * Dense::Identity(g.rows(), in);
    std::vector<Dense> ops;
    for (size_t i = 0; i < count; ++i) {
        // For count = 3, out = 2 and in = 2, V is 6x2 and the blocks are rows 0-1, 2-3 and 4-5.
        ops.push_back(v.block(static_cast<Eigen::Index>(i) * out, 0, out, in));
    }
    return ops;
}

inline Dense random_unitary(std::mt19937& rng, Eigen::Index d)
{
    // With one block of d x d, the isometry is square and therefore unitary.
    return random_kraus(rng, 1, d, d)[0];
}

inline Dense random_density(std::mt19937& rng, Eigen::Index d)
{
    const Dense g = random_matrix(rng, d, d);
    // g g^dagger is positive semidefinite, and dividing by its trace gives trace one.
    Dense rho = g * g.adjoint();
    return rho / rho.trace();
}

} // namespace channel_refs

#endif
