// Benchmark baseline only: the AVX2/FMA routine that applied dense gates on 3, 4 and 5
// targets before the block kernels replaced it, kept here unchanged in its arithmetic
// and loop so that bench_kernels can time the old and the new code side by side in one
// run. It is not part of the library and nothing else may use it.
//
// Layout: the four lanes of a vector hold four consecutive rows of the matrix for one
// group; each amplitude of the group is broadcast and multiplied with a column of the
// matrix (stored by columns, split real/imaginary, on 64-byte lines). A group is
// gathered into local arrays one double at a time and scattered back the same way;
// groups whose targets lie below 6 prefetch the lines of the group 2 KiB (or two groups)
// ahead.
#pragma once
#include "Core/Common/ParallelLoop.h"

#include <immintrin.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace baseline_dense {

#pragma GCC push_options
#pragma GCC target("avx2,fma")

struct Job {
    double* state;
    size_t blocks;
    size_t targets;
    const size_t* low_masks;
    const size_t* offsets;
    const double* column_re; // entry (r, c) at c * 2^k + r
    const double* column_im;
    size_t prefetch_ahead;
    size_t prefetch_lines;
};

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
inline void group(const Job& job, size_t i)
{
    constexpr size_t V = D == 8 ? 2 : 4;
    alignas(32) double ar[D], ai[D], out_re[D], out_im[D];
    size_t base = i;
    for (size_t j = 0; j < job.targets; ++j)
        base = ((base & ~job.low_masks[j]) << 1) | (base & job.low_masks[j]);
    double* const g = job.state + 2 * base;
    for (size_t l = 0; l < job.prefetch_lines; ++l)
        __builtin_prefetch(g + job.prefetch_ahead + 8 * l, 1);
    for (size_t c = 0; c < D; ++c) {
        ar[c] = g[2 * job.offsets[c]];
        ai[c] = g[2 * job.offsets[c] + 1];
    }
    for (size_t r0 = 0; r0 < D; r0 += 4 * V)
        row_pass<D, V>(ar, ai, job.column_re, job.column_im, r0, out_re, out_im);
    for (size_t r = 0; r < D; ++r) {
        g[2 * job.offsets[r]] = out_re[r];
        g[2 * job.offsets[r] + 1] = out_im[r];
    }
}

template <size_t D>
void groups(const Job& job, size_t begin, size_t end) noexcept
{
    const Job local = job; // the old loop held these in its closure
    for (size_t i = begin; i < end; ++i)
        group<D>(local, i);
}

#pragma GCC pop_options

// The old entry: targets ascending, matrix row-major (applied as given).
inline void apply(std::complex<double>* state, size_t qubits_num, const std::vector<size_t>& targets,
                  const std::vector<std::complex<double>>& matrix)
{
    const size_t k = targets.size();
    const size_t d = size_t{1} << k;
    constexpr size_t line_doubles = 8;
    std::vector<double> columns(2 * d * d + line_doubles);
    double* column_re = columns.data();
    column_re +=
        (line_doubles - reinterpret_cast<std::uintptr_t>(column_re) / sizeof(double) % line_doubles) % line_doubles;
    double* column_im = column_re + d * d;
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c) {
            column_re[c * d + r] = matrix[r * d + c].real();
            column_im[c * d + r] = matrix[r * d + c].imag();
        }
    std::vector<size_t> low_masks(k);
    for (size_t j = 0; j < k; ++j)
        low_masks[j] = (size_t{1} << targets[j]) - 1;
    std::vector<size_t> offsets(d, 0);
    for (size_t j = 0; j < k; ++j)
        for (size_t m = 0; m < d; ++m)
            if (m >> j & 1)
                offsets[m] += size_t{1} << targets[j];
    Job job;
    job.state = reinterpret_cast<double*>(state);
    job.blocks = size_t{1} << (qubits_num - k);
    job.targets = k;
    job.low_masks = low_masks.data();
    job.offsets = offsets.data();
    job.column_re = column_re;
    job.column_im = column_im;
    const size_t top = targets.back();
    const size_t span = (size_t{2} << top) * 2;
    job.prefetch_ahead = std::max<size_t>(256, 2 * span);
    job.prefetch_lines = top < 6 ? std::max<size_t>(1, span / 8) : 0;
    void (*run)(const Job&, size_t, size_t) noexcept = k == 3 ? groups<8> : k == 4 ? groups<16> : groups<32>;
    Tavrin3::parallel::blocks(job.blocks, job.blocks, [&](size_t begin, size_t end) noexcept { run(job, begin, end); });
}

} // namespace baseline_dense
