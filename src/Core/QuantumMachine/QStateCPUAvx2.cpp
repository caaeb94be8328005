// AVX2/FMA kernels: the general one- and two-qubit gates and the block kernels of the
// dense gates on 3, 4 and 5 targets. This unit alone is compiled with AVX2 and FMA code
// generation; it is reached only after the run-time processor check, and it defines
// nothing that other units could share (the loop skeletons it includes have internal
// linkage).
//
// One- and two-qubit gates: a 256-bit vector holds two amplitudes of the output (two
// rows of the matrix); each input amplitude is broadcast to both halves and multiplied
// by the matching column pair, with (u + iv)(x + iy) = (u, u)(x, y) + (-v, v)(y, x).
//
// Block kernels (the shapes and the fused sequence are described in KernelDispatch.h):
// a vector lane carries one output amplitude of one block through all the columns, the
// matrix entry broadcast to the four lanes. The gather table holds, for every column c,
// four amplitudes in split form whose kept lanes are amplitude c of their block: the
// four blocks of a four-block group as loaded; in a two-block group the pairs loaded
// at even c, the odd entry with the pair of c exchanged into the kept lanes; in a
// single block the run of four loaded at c = 4h, entry 4h + v with lanes 0 and v
// exchanged. The lanes not kept compute values that are never stored.
#include "DenseAvx2.h"
#include "StateLoops.h"

#include <immintrin.h>

namespace Tavrin3 {
namespace avx2_detail {

namespace {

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

// ---- block kernels --------------------------------------------------------------

// Four consecutive amplitudes in split form. Both vectors hold the amplitudes in the
// lane order 0, 2, 1, 3: the order that unpacking the two 2-amplitude loads gives and
// that the two unpacks before the stores take, so that neither crosses the vectors'
// halves. Lane numbers elsewhere in this file are the amplitudes' (0 = lowest address).
struct Quad {
    __m256d re, im;
};

inline Quad load_quad(const double* p)
{
    const __m256d lo = _mm256_loadu_pd(p), hi = _mm256_loadu_pd(p + 4);
    return {_mm256_unpacklo_pd(lo, hi), _mm256_unpackhi_pd(lo, hi)};
}

inline void store_quad(double* p, __m256d re, __m256d im)
{
    _mm256_storeu_pd(p, _mm256_unpacklo_pd(re, im));
    _mm256_storeu_pd(p + 4, _mm256_unpackhi_pd(re, im));
}

// Vector position of amplitude lane l (the order 0, 2, 1, 3 is its own inverse).
constexpr int position(int l)
{
    return l == 1 ? 2 : l == 2 ? 1 : l;
}

// The quad whose lane l holds lane from_l of q.
template <int from0, int from1, int from2, int from3>
inline Quad exchange(const Quad& q)
{
    constexpr int from[4] = {from0, from1, from2, from3};
    constexpr int order = position(from[position(0)]) | position(from[position(1)]) << 2 |
                          position(from[position(2)]) << 4 | position(from[position(3)]) << 6;
    return {_mm256_permute4x64_pd(q.re, order), _mm256_permute4x64_pd(q.im, order)};
}

// Accumulators of four matrix rows, one per row and part.
struct Rows {
    __m256d re[4], im[4];
};

// Rows r .. r + 3 of the matrix (row r at m) times the gather table, lane by lane, over
// the columns in ascending order; -ai * mi + re is fnmadd(ai, mi, re), one rounding.
template <size_t D>
inline Rows accumulate(const __m256d* table_re, const __m256d* table_im, const double* m)
{
    Rows acc;
    {
        const __m256d ar = table_re[0], ai = table_im[0];
#pragma GCC unroll 4
        for (size_t j = 0; j < 4; ++j) {
            const __m256d mr = _mm256_broadcast_sd(m + 2 * j * D), mi = _mm256_broadcast_sd(m + 2 * j * D + 1);
            acc.re[j] = _mm256_fnmadd_pd(ai, mi, _mm256_mul_pd(ar, mr));
            acc.im[j] = _mm256_fmadd_pd(ai, mr, _mm256_mul_pd(ar, mi));
        }
    }
#pragma GCC unroll 4
    for (size_t c = 1; c < D; ++c) {
        const __m256d ar = table_re[c], ai = table_im[c];
#pragma GCC unroll 4
        for (size_t j = 0; j < 4; ++j) {
            const double* e = m + 2 * (j * D + c);
            const __m256d mr = _mm256_broadcast_sd(e), mi = _mm256_broadcast_sd(e + 1);
            acc.re[j] = _mm256_fmadd_pd(ar, mr, acc.re[j]);
            acc.im[j] = _mm256_fmadd_pd(ar, mi, acc.im[j]);
            acc.re[j] = _mm256_fnmadd_pd(ai, mi, acc.re[j]);
            acc.im[j] = _mm256_fmadd_pd(ai, mr, acc.im[j]);
        }
    }
    return acc;
}

// Index table of a block: idx[m] = base + the sum of 2^t_j over the set bits j of m.
template <size_t K>
inline void index_table(const size_t* targets, size_t base, size_t* idx)
{
    idx[0] = base;
    for (size_t j = 0; j < K; ++j) {
        const size_t half = size_t{1} << j, w = size_t{1} << targets[j];
        for (size_t m = 0; m < half; ++m)
            idx[m + half] = idx[m] + w;
    }
}

// Qubits 0 and 1 are targets: one block, loaded four matrix indices at a time; the
// pass of rows r .. r + 3 keeps lane 0 of each row and stores the four at idx[r].
template <size_t D>
inline void single_block(const double* m, const size_t* idx, double* s)
{
    __m256d tr[D], ti[D];
    for (size_t c = 0; c < D; c += 4) {
        const Quad v = load_quad(s + 2 * idx[c]);
        const Quad v1 = exchange<1, 0, 2, 3>(v), v2 = exchange<2, 1, 0, 3>(v), v3 = exchange<3, 1, 2, 0>(v);
        tr[c] = v.re, ti[c] = v.im;
        tr[c + 1] = v1.re, ti[c + 1] = v1.im;
        tr[c + 2] = v2.re, ti[c + 2] = v2.im;
        tr[c + 3] = v3.re, ti[c + 3] = v3.im;
    }
    for (size_t r = 0; r < D; r += 4) {
        const Rows a = accumulate<D>(tr, ti, m + 2 * r * D);
        // Lane 0 of row r + j into lane j: positions (0, 2, 1, 3) take rows (0, 2, 1, 3).
        const __m256d re =
            _mm256_permute2f128_pd(_mm256_unpacklo_pd(a.re[0], a.re[2]), _mm256_unpacklo_pd(a.re[1], a.re[3]), 0x20);
        const __m256d im =
            _mm256_permute2f128_pd(_mm256_unpacklo_pd(a.im[0], a.im[2]), _mm256_unpacklo_pd(a.im[1], a.im[3]), 0x20);
        store_quad(s + 2 * idx[r], re, im);
    }
}

// Exactly one of qubits 0 and 1 is a target: the block and its partner at base +
// Partner (2 when qubit 0 is the target, 1 when qubit 1 is). A load at even c holds
// indices c and c + 1 of both blocks: (own c, own c+1, partner c, partner c+1) for
// Partner 2, (own c, partner c, own c+1, partner c+1) for Partner 1. Rows r and r + 1
// form one store at idx[r], laid out the same way.
template <size_t D, size_t Partner>
inline void two_block(const double* m, const size_t* idx, double* s)
{
    __m256d tr[D], ti[D];
    for (size_t c = 0; c < D; c += 2) {
        const Quad v = load_quad(s + 2 * idx[c]);
        const Quad w = Partner == 2 ? exchange<1, 0, 3, 2>(v) : exchange<2, 3, 0, 1>(v);
        tr[c] = v.re, ti[c] = v.im;
        tr[c + 1] = w.re, ti[c + 1] = w.im;
    }
    for (size_t r = 0; r < D; r += 4) {
        const Rows a = accumulate<D>(tr, ti, m + 2 * r * D);
#pragma GCC unroll 2
        for (size_t h = 0; h < 4; h += 2) {
            // Partner 2 keeps lanes 0, 2 (positions 0, 1): the low halves of rows r, r + 1.
            // Partner 1 keeps lanes 0, 1 (positions 0, 2): the even positions, interleaved.
            const __m256d re = Partner == 2 ? _mm256_permute2f128_pd(a.re[h], a.re[h + 1], 0x20)
                                            : _mm256_unpacklo_pd(a.re[h], a.re[h + 1]);
            const __m256d im = Partner == 2 ? _mm256_permute2f128_pd(a.im[h], a.im[h + 1], 0x20)
                                            : _mm256_unpacklo_pd(a.im[h], a.im[h + 1]);
            store_quad(s + 2 * idx[r + h], re, im);
        }
    }
}

// Neither qubit 0 nor 1 is a target: four blocks at base .. base + 3, one per lane;
// every lane of every row is kept.
template <size_t D>
inline void four_block(const double* m, const size_t* idx, double* s)
{
    __m256d tr[D], ti[D];
    for (size_t c = 0; c < D; ++c) {
        const Quad v = load_quad(s + 2 * idx[c]);
        tr[c] = v.re, ti[c] = v.im;
    }
    for (size_t r = 0; r < D; r += 4) {
        const Rows a = accumulate<D>(tr, ti, m + 2 * r * D);
#pragma GCC unroll 4
        for (size_t j = 0; j < 4; ++j)
            store_quad(s + 2 * idx[r + j], a.re[j], a.im[j]);
    }
}

// One group in place: the gather completes before the first store.
template <size_t K, BlockShape Shape>
inline void avx2_block_kernel(const double* matrix, const size_t* targets, size_t base, double* state)
{
    constexpr size_t D = size_t{1} << K;
    size_t idx[D];
    index_table<K>(targets, base, idx);
    if constexpr (Shape == BlockShape::single_block)
        single_block<D>(matrix, idx, state);
    else if constexpr (Shape == BlockShape::two_block) {
        if (targets[0] == 0)
            two_block<D, 2>(matrix, idx, state);
        else
            two_block<D, 1>(matrix, idx, state);
    } else
        four_block<D>(matrix, idx, state);
}

template <size_t K, BlockShape Shape>
void block_loop_steps(const BlockJob& job, size_t begin, size_t end) noexcept
{
    constexpr size_t per_call = Shape == BlockShape::single_block ? 1 : Shape == BlockShape::two_block ? 2 : 4;
    size_t low[K];
    for (size_t j = 0; j < K; ++j)
        low[j] = (size_t{1} << job.targets[j]) - 1;
    for (size_t step = begin; step < end; ++step) {
        // Zero bits inserted at the targets, ascending, so each lands above the last.
        size_t base = step * per_call;
        for (size_t j = 0; j < K; ++j)
            base = ((base & ~low[j]) << 1) | (base & low[j]);
        avx2_block_kernel<K, Shape>(job.matrix, job.targets, base, job.state);
    }
}

template <size_t K>
constexpr BlockSteps steps_of(BlockShape shape)
{
    return shape == BlockShape::single_block ? block_loop_steps<K, BlockShape::single_block>
           : shape == BlockShape::two_block  ? block_loop_steps<K, BlockShape::two_block>
                                             : block_loop_steps<K, BlockShape::four_block>;
}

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

BlockSteps block_steps(size_t k, BlockShape shape)
{
    return k == 3 ? steps_of<3>(shape) : k == 4 ? steps_of<4>(shape) : steps_of<5>(shape);
}

} // namespace avx2_detail
} // namespace Tavrin3
