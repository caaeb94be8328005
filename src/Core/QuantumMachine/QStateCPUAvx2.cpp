// AVX2/FMA kernels for dense gates on 3, 4 and 5 targets. This unit alone is compiled
// with AVX2 and FMA code generation; it is reached only after the run-time processor
// check, and it defines nothing that other units could share (no inline library code).
//
// Layout: the four lanes of a vector hold four consecutive rows of the matrix for one
// group of amplitudes. For each column c the amplitude a[c] is broadcast and multiplied
// with column c of the matrix, so every output amplitude is accumulated in one lane in
// ascending column order:
//   c = 0:  re = ar*mr; re = fma(-ai, mi, re); im = ar*mi; im = fma(ai, mr, im)
//   c >= 1: re = fma(ar, mr, re); im = fma(ar, mi, im); re = fma(-ai, mi, re); im = fma(ai, mr, im)
// The result of an amplitude therefore depends only on its group and its matrix row,
// never on the thread count.
#include "DenseAvx2.h"

#include <immintrin.h>

#include <cstdint>

namespace Tavrin3 {
namespace avx2_detail {

namespace {

// Rows r0 .. r0 + 4V - 1 of the product of the matrix with the gathered group (ar, ai).
template <size_t D, size_t V>
inline void row_pass(const double* ar, const double* ai, const double* cre, const double* cim, size_t r0,
                     double* out_re, double* out_im)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d re[V], im[V];
    {
        const __m256d x = _mm256_broadcast_sd(ar);
        const __m256d y = _mm256_broadcast_sd(ai);
        const __m256d ny = _mm256_xor_pd(y, sign);
#pragma GCC unroll 8
        for (size_t v = 0; v < V; ++v) {
            const __m256d mr = _mm256_loadu_pd(cre + r0 + 4 * v);
            const __m256d mi = _mm256_loadu_pd(cim + r0 + 4 * v);
            re[v] = _mm256_mul_pd(x, mr);
            re[v] = _mm256_fmadd_pd(ny, mi, re[v]);
            im[v] = _mm256_mul_pd(x, mi);
            im[v] = _mm256_fmadd_pd(y, mr, im[v]);
        }
    }
    for (size_t c = 1; c < D; ++c) {
        const __m256d x = _mm256_broadcast_sd(ar + c);
        const __m256d y = _mm256_broadcast_sd(ai + c);
        const __m256d ny = _mm256_xor_pd(y, sign);
        const double* col_re = cre + c * D + r0;
        const double* col_im = cim + c * D + r0;
#pragma GCC unroll 8
        for (size_t v = 0; v < V; ++v) {
            const __m256d mr = _mm256_loadu_pd(col_re + 4 * v);
            const __m256d mi = _mm256_loadu_pd(col_im + 4 * v);
            re[v] = _mm256_fmadd_pd(x, mr, re[v]);
            im[v] = _mm256_fmadd_pd(x, mi, im[v]);
            re[v] = _mm256_fmadd_pd(ny, mi, re[v]);
            im[v] = _mm256_fmadd_pd(y, mr, im[v]);
        }
    }
#pragma GCC unroll 8
    for (size_t v = 0; v < V; ++v) {
        _mm256_store_pd(out_re + r0 + 4 * v, re[v]);
        _mm256_store_pd(out_im + r0 + 4 * v, im[v]);
    }
}

template <size_t D>
void run(const DenseGateJob& job)
{
    // Eight rows a pass for 8x8 matrices, sixteen (eight accumulators, enough independent
    // chains to keep both FMA ports busy) for the larger ones.
    constexpr size_t V = D == 8 ? 2 : 4;
    double* const s = job.state;
    const size_t k = job.targets;
    const size_t* const low = job.low_masks;
    const size_t* const off = job.offsets;
    const double* const cre = job.column_re;
    const double* const cim = job.column_im;
    const size_t ahead = job.prefetch_ahead;
    const size_t lines = job.prefetch_lines;
    const std::int64_t blocks = static_cast<std::int64_t>(job.blocks);

#pragma omp parallel for schedule(static) num_threads(job.threads)
    for (std::int64_t i = 0; i < blocks; ++i) {
        alignas(32) double ar[D], ai[D], out_re[D], out_im[D];
        size_t base = static_cast<size_t>(i);
        for (size_t j = 0; j < k; ++j)
            base = ((base & ~low[j]) << 1) | (base & low[j]);
        double* const g = s + 2 * base;
        for (size_t l = 0; l < lines; ++l)
            __builtin_prefetch(g + ahead + 8 * l, 1);
        for (size_t c = 0; c < D; ++c) {
            ar[c] = g[2 * off[c]];
            ai[c] = g[2 * off[c] + 1];
        }
        for (size_t r0 = 0; r0 < D; r0 += 4 * V)
            row_pass<D, V>(ar, ai, cre, cim, r0, out_re, out_im);
        for (size_t r = 0; r < D; ++r) {
            g[2 * off[r]] = out_re[r];
            g[2 * off[r] + 1] = out_im[r];
        }
    }
}

} // namespace

void apply_dense_gate(const DenseGateJob& job)
{
    switch (job.targets) {
    case 3:
        run<8>(job);
        break;
    case 4:
        run<16>(job);
        break;
    case 5:
        run<32>(job);
        break;
    default:
        break;
    }
}

} // namespace avx2_detail
} // namespace Tavrin3
