#include "DenseProduct.h"

#include <complex>
#include <limits>

#include "Core/Common/SystemMemory.h"
#include "SingleOmpThread.h"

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

// From this many multiply-adds a team of threads beats the calling thread alone
// on a quiet machine; below it OpenBLAS runs on the calling thread, where a team
// costs more to wake and join than it saves, and far more when other work holds
// a core: each barrier then waits for a time slice. Measured with
// bench/bench_dense_threads (zgemm in the shapes of Kraus evolution and of L2's
// Gram matrices, one thread against eight, rounds interleaved, medians) on an
// 8-core Xeon: in four runs with no other work on the machine, the team won at
// every size from 96^3 to 160^3 in every shape but one (a tie), by 3 to 65
// percent, lost at 80^3 in two of the runs and at 64^3 in nearly every shape of
// every run. With one other busy core it lost at every size up to 160^3, by 7 ms
// a product.
constexpr double kThreadsFrom = 96.0 * 96.0 * 96.0;

using Output = Eigen::Ref<Eigen::MatrixXcd>;

template <class A, class B>
void eigen_product(const A& a, const B& b, Output& c, bool accumulate)
{
    if (accumulate)
        c.noalias() += a * b;
    else
        c.noalias() = a * b;
}

template <class A>
void eigen_product(const A& a, const Eigen::MatrixXcd& b, Factor fb, Output& c, bool accumulate)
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

// The product by OpenBLAS's zgemm, every size fitting in an int.
void blas_product(const Eigen::MatrixXcd& a, Factor fa, const Eigen::MatrixXcd& b, Factor fb, Output& c,
                  bool accumulate)
{
    const std::complex<double> one(1.0, 0.0), beta(accumulate ? 1.0 : 0.0, 0.0);
    const auto op = [](Factor f) { return f == Factor::plain ? kNoTranspose : kConjugateTranspose; };
    const auto leading = [](const Eigen::MatrixXcd& x) { return static_cast<int>(x.rows() > 0 ? x.rows() : 1); };
    const int k = static_cast<int>(fa == Factor::plain ? a.cols() : a.rows());
    const int leading_c = static_cast<int>(c.outerStride() > 0 ? c.outerStride() : 1);
    cblas_zgemm(kColumnMajor, op(fa), op(fb), static_cast<int>(c.rows()), static_cast<int>(c.cols()), k, &one, a.data(),
                leading(a), b.data(), leading(b), &beta, c.data(), leading_c);
}

} // namespace

void multiply(const Eigen::MatrixXcd& a, Factor fa, const Eigen::MatrixXcd& b, Factor fb, Output c, bool accumulate)
{
    const Eigen::Index m = c.rows(), n = c.cols();
    const Eigen::Index k = fa == Factor::plain ? a.cols() : a.rows();
    const double work = static_cast<double>(m) * static_cast<double>(n) * static_cast<double>(k);
    const bool blas = work >= kBlasFrom && fits_int(a.rows()) && fits_int(a.cols()) && fits_int(b.rows()) &&
                      fits_int(b.cols()) && fits_int(m) && fits_int(n) && fits_int(c.outerStride());
    if (!blas) {
        if (fa == Factor::plain)
            eigen_product(a, b, fb, c, accumulate);
        else
            eigen_product(a.adjoint(), b, fb, c, accumulate);
        return;
    }
    if (work < kThreadsFrom) {
        const SingleOmpThread single;
        blas_product(a, fa, b, fb, c, accumulate);
    } else {
        blas_product(a, fa, b, fb, c, accumulate);
        note_dense_product_buffers_held();
    }
}

} // namespace DenseProduct
} // namespace QuantumInformation
} // namespace Tavrin3
