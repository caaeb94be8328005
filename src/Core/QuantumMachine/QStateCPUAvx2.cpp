// AVX2/FMA kernels: the general one- and two-qubit gates and the dense gates on 3, 4
// and 5 targets. This unit alone is compiled with AVX2 and FMA code generation; it is
// reached only after the run-time processor check, and it defines nothing that other
// units could share (the loop skeletons it includes have internal linkage).
//
// One- and two-qubit gates: a 256-bit vector holds two amplitudes of the output (two
// rows of the matrix); each input amplitude is broadcast to both halves and multiplied
// by the matching column pair, with (u + iv)(x + iy) = (u, u)(x, y) + (-v, v)(y, x).
//
// Dense gates, layout: the four lanes of a vector hold four consecutive rows of the matrix for one
// group of amplitudes. For each column c the amplitude a[c] is broadcast and multiplied
// with column c of the matrix, so every output amplitude is accumulated in one lane in
// ascending column order:
//   c = 0:  re = ar*mr; re = fma(-ai, mi, re); im = ar*mi; im = fma(ai, mr, im)
//   c >= 1: re = fma(ar, mr, re); im = fma(ar, mi, im); re = fma(-ai, mi, re); im = fma(ai, mr, im)
// The result of an amplitude therefore depends only on its group and its matrix row,
// never on the thread count.
#include "DenseAvx2.h"
#include "StateLoops.h"

#include <immintrin.h>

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

    const auto block = [=](size_t i) {
        alignas(32) double ar[D], ai[D], out_re[D], out_im[D];
        size_t base = i;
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
    };

    parallel::blocks(job.blocks, job.blocks, [&](size_t begin, size_t end) noexcept {
        for (size_t i = begin; i < end; ++i)
            block(i);
    });
}

// Column c of rows (r, r + 1): real parts doubled, imaginary parts with the sign pattern.
struct ColumnPair {
    __m256d re, im;
};

inline ColumnPair column_pair(const double* m, size_t d, size_t r, size_t c)
{
    const double* e0 = m + 2 * (r * d + c);
    const double* e1 = m + 2 * ((r + 1) * d + c);
    return {_mm256_setr_pd(e0[0], e0[0], e1[0], e1[0]), _mm256_setr_pd(-e0[1], e0[1], -e1[1], e1[1])};
}

inline __m256d broadcast_amplitude(const double* p)
{
    return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p));
}
inline __m256d swap_parts(__m256d a)
{
    return _mm256_permute_pd(a, 0x5);
}
inline __m256d first_term(const ColumnPair& m, __m256d a)
{
    return _mm256_fmadd_pd(m.im, swap_parts(a), _mm256_mul_pd(m.re, a));
}
inline __m256d add_term(const ColumnPair& m, __m256d a, __m256d acc)
{
    return _mm256_fmadd_pd(m.im, swap_parts(a), _mm256_fmadd_pd(m.re, a, acc));
}
inline void store_pair(double* lo, double* hi, __m256d v)
{
    _mm_storeu_pd(lo, _mm256_castpd256_pd128(v));
    _mm_storeu_pd(hi, _mm256_extractf128_pd(v, 1));
}

struct OneQubitBody {
    ColumnPair c0, c1;
    void operator()(double* p0, double* p1) const
    {
        const __m256d a0 = broadcast_amplitude(p0), a1 = broadcast_amplitude(p1);
        store_pair(p0, p1, add_term(c1, a1, first_term(c0, a0)));
    }
};

struct TwoQubitBody {
    ColumnPair m[2][4]; // [row pair][column]
    void operator()(double* p0, double* p1, double* p2, double* p3) const
    {
        const __m256d a0 = broadcast_amplitude(p0), a1 = broadcast_amplitude(p1), a2 = broadcast_amplitude(p2),
                      a3 = broadcast_amplitude(p3);
        __m256d lo = first_term(m[0][0], a0), hi = first_term(m[1][0], a0);
        lo = add_term(m[0][1], a1, lo);
        hi = add_term(m[1][1], a1, hi);
        lo = add_term(m[0][2], a2, lo);
        hi = add_term(m[1][2], a2, hi);
        lo = add_term(m[0][3], a3, lo);
        hi = add_term(m[1][3], a3, hi);
        store_pair(p0, p1, lo);
        store_pair(p2, p3, hi);
    }
};

} // namespace

void apply_one_qubit_gate(double* state, size_t qubits_num, size_t target, const double* matrix)
{
    const OneQubitBody body{column_pair(matrix, 2, 0, 0), column_pair(matrix, 2, 0, 1)};
    state_loops::for_each_pair_plain(state, qubits_num, target, body);
}

void apply_two_qubit_gate(double* state, size_t qubits_num, size_t target0, size_t target1, const double* matrix)
{
    TwoQubitBody body;
    for (size_t h = 0; h < 2; ++h)
        for (size_t c = 0; c < 4; ++c)
            body.m[h][c] = column_pair(matrix, 4, 2 * h, c);
    state_loops::for_each_quad_plain(state, qubits_num, target0, target1, body);
}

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
