// The dense product wrapper against Eigen's own product, on both sides of the
// size from which it calls OpenBLAS and of the size from which OpenBLAS gets a
// team of threads, for each way the factors enter; the calling thread's OpenMP
// limit is as it was after each product.
#include <gtest/gtest.h>
#include <omp.h>

#include <string>

#include "QuantumInformation/DenseProduct.h"

using namespace Tavrin3::QuantumInformation;
using DenseProduct::Factor;
using M = Eigen::MatrixXcd;

namespace {

M as_factor(const M& x, Factor f)
{
    return f == Factor::plain ? x : M(x.adjoint());
}

} // namespace

TEST(DenseProduct, MatchesEigensProductBelowAndAboveTheBlasSize)
{
    struct Shape {
        Eigen::Index m, k, n;
    };
    // 3 x 5 x 2 and 70 x 1 x 90 stay in Eigen; the others go to BLAS, square and
    // not, the last with a team.
    const int limit = omp_get_max_threads();
    for (const Shape& s :
         {Shape{3, 5, 2}, Shape{40, 33, 50}, Shape{64, 64, 64}, Shape{70, 1, 90}, Shape{160, 150, 170}})
        for (const Factor fa : {Factor::plain, Factor::adjoint})
            for (const Factor fb : {Factor::plain, Factor::adjoint})
                for (const bool accumulate : {false, true}) {
                    SCOPED_TRACE(std::to_string(s.m) + "x" + std::to_string(s.k) + "x" + std::to_string(s.n) + " " +
                                 std::to_string(static_cast<int>(fa)) + std::to_string(static_cast<int>(fb)) +
                                 (accumulate ? " accumulate" : ""));
                    const M a = fa == Factor::plain ? M(M::Random(s.m, s.k)) : M(M::Random(s.k, s.m));
                    const M b = fb == Factor::plain ? M(M::Random(s.k, s.n)) : M(M::Random(s.n, s.k));
                    const M start = M::Random(s.m, s.n);
                    M c = start;
                    DenseProduct::multiply(a, fa, b, fb, c, accumulate);
                    EXPECT_EQ(omp_get_max_threads(), limit);
                    const M want = (accumulate ? start : M::Zero(s.m, s.n)) + as_factor(a, fa) * as_factor(b, fb);
                    EXPECT_LT((c - want).cwiseAbs().maxCoeff(), 1e-12 * (1.0 + want.cwiseAbs().maxCoeff()));
                }
}
