#include "DenseProduct.h"

#include <complex>
#include <limits>

// OpenBLAS's C interface (column-major storage, conjugate transpose as 113).
extern "C" void cblas_zgemm(int order, int trans_a, int trans_b, int m, int n, int k, const void* alpha, const void* a,
                            int lda, const void* b, int ldb, const void* beta, void* c, int ldc);

namespace Tavrin3 {
namespace QuantumInformation {
namespace DenseProduct {

namespace {

constexpr int kColumnMajor = 102;
constexpr int kNoTranspose = 111;
constexpr int kConjugateTranspose = 113;

// Below this many multiply-adds (m n k) Eigen's own product is as fast as a call.
constexpr double kBlasFrom = 32.0 * 32.0 * 32.0;

template <class A, class B>
void eigen_product(const A& a, const B& b, Eigen::MatrixXcd& c, bool accumulate)
{
    if (accumulate)
        c.noalias() += a * b;
    else
        c.noalias() = a * b;
}

template <class A>
void eigen_product(const A& a, const Eigen::MatrixXcd& b, Factor fb, Eigen::MatrixXcd& c, bool accumulate)
{
    if (fb == Factor::plain)
        eigen_product(a, b, c, accumulate);
    else
        eigen_product(a, b.adjoint(), c, accumulate);
}

bool fits_int(Eigen::Index n)
{
    return n <= std::numeric_limits<int>::max();
}

} // namespace

void multiply(const Eigen::MatrixXcd& a, Factor fa, const Eigen::MatrixXcd& b, Factor fb, Eigen::MatrixXcd& c,
              bool accumulate)
{
    const Eigen::Index m = c.rows(), n = c.cols();
    const Eigen::Index k = fa == Factor::plain ? a.cols() : a.rows();
    const double work = static_cast<double>(m) * static_cast<double>(n) * static_cast<double>(k);
    const bool blas = work >= kBlasFrom && fits_int(a.rows()) && fits_int(a.cols()) && fits_int(b.rows()) &&
                      fits_int(b.cols()) && fits_int(m) && fits_int(n);
    if (!blas) {
        if (fa == Factor::plain)
            eigen_product(a, b, fb, c, accumulate);
        else
            eigen_product(a.adjoint(), b, fb, c, accumulate);
        return;
    }
    const std::complex<double> one(1.0, 0.0), beta(accumulate ? 1.0 : 0.0, 0.0);
    const auto op = [](Factor f) { return f == Factor::plain ? kNoTranspose : kConjugateTranspose; };
    const auto leading = [](const Eigen::MatrixXcd& x) { return static_cast<int>(x.rows() > 0 ? x.rows() : 1); };
    cblas_zgemm(kColumnMajor, op(fa), op(fb), static_cast<int>(m), static_cast<int>(n), static_cast<int>(k), &one,
                a.data(), leading(a), b.data(), leading(b), &beta, c.data(), leading(c));
}

} // namespace DenseProduct
} // namespace QuantumInformation
} // namespace Tavrin3
