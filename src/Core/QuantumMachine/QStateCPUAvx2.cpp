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
// every lane of every pass carries one output amplitude through all the columns, as
// the product of four amplitudes and four matrix entries (split form), so each output
// has its own lane and no lane computes a value that is thrown away. The four blocks
// of a four-block group sit one per lane, against a broadcast matrix entry; a single
// block's a[c] is broadcast to every lane, against four rows of a matrix panel; a
// two-block group holds a[c] of the block in two lanes and of its partner in the other
// two, against two rows of a panel. The dispatcher lays the matrix copy out for the
// shape (lay_out_block_matrix).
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

// v with its middle lanes exchanged: the vector order (0, 2, 1, 3) becomes amplitude
// order, and amplitude order the vector order.
inline __m256d exchange_middle(__m256d v)
{
    return _mm256_permute4x64_pd(v, 0xD8);
}

// Four lanes of complex values in split form: the amplitudes or the matrix entries that
// one column contributes to a pass.
struct Entry {
    __m256d re, im;
};

// Accumulators of P passes, one per pass and part.
template <size_t P>
struct Passes {
    __m256d re[P], im[P];
};

// P passes over the columns in ascending order, each lane running the fused sequence on
// its amplitude (amplitude(c)) and its matrix entry (entry(j, c) for pass j);
// -ai * mi + re is fnmadd(ai, mi, re), one rounding.
template <size_t D, size_t P, class Amplitudes, class Entries>
inline Passes<P> accumulate(const Amplitudes& amplitude, const Entries& entry)
{
    Passes<P> acc;
    {
        const Entry a = amplitude(0);
#pragma GCC unroll 4
        for (size_t j = 0; j < P; ++j) {
            const Entry m = entry(j, 0);
            acc.re[j] = _mm256_fnmadd_pd(a.im, m.im, _mm256_mul_pd(a.re, m.re));
            acc.im[j] = _mm256_fmadd_pd(a.im, m.re, _mm256_mul_pd(a.re, m.im));
        }
    }
#pragma GCC unroll 4
    for (size_t c = 1; c < D; ++c) {
        const Entry a = amplitude(c);
#pragma GCC unroll 4
        for (size_t j = 0; j < P; ++j) {
            const Entry m = entry(j, c);
            acc.re[j] = _mm256_fmadd_pd(a.re, m.re, acc.re[j]);
            acc.im[j] = _mm256_fmadd_pd(a.re, m.im, acc.im[j]);
            acc.re[j] = _mm256_fnmadd_pd(a.im, m.im, acc.re[j]);
            acc.im[j] = _mm256_fmadd_pd(a.im, m.re, acc.im[j]);
        }
    }
    return acc;
}

// Gather-table entries in split form, one vector per part.
struct TableEntries {
    const __m256d* re;
    const __m256d* im;
    Entry operator()(size_t c) const
    {
        return {re[c], im[c]};
    }
};

// Amplitudes kept as scalars, each broadcast to the four lanes as it is used.
struct ScalarEntries {
    const double* re;
    const double* im;
    Entry operator()(size_t c) const
    {
        return {_mm256_broadcast_sd(re + c), _mm256_broadcast_sd(im + c)};
    }
};

// Matrix entries of a row-major copy from row r on (m points at it): pass j is row
// r + j, its entry broadcast to the four lanes.
template <size_t D>
struct RowEntries {
    const double* m;
    Entry operator()(size_t j, size_t c) const
    {
        const double* e = m + 2 * (j * D + c);
        return {_mm256_broadcast_sd(e), _mm256_broadcast_sd(e + 1)};
    }
};

// Matrix entries of a panel copy from panel h on (p points at it): pass j is panel
// h + j, its four rows in the panel's lane order.
template <size_t D>
struct PanelEntries {
    const double* p;
    Entry operator()(size_t j, size_t c) const
    {
        const double* e = p + 8 * (j * D + c);
        return {_mm256_load_pd(e), _mm256_load_pd(e + 4)};
    }
};

// Matrix entries of a panel copy in row order from panel h on: pass j is rows
// 4h + 2j and 4h + 2j + 1, the pair repeated in both halves of the vector.
template <size_t D>
struct RowPairEntries {
    const double* p;
    Entry operator()(size_t j, size_t c) const
    {
        const double* e = p + 8 * ((j / 2) * D + c) + 2 * (j % 2);
        return {_mm256_broadcast_pd(reinterpret_cast<const __m128d*>(e)),
                _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(e + 4))};
    }
};

// v, computed in a general register. Built with vector additions, the index table would
// be read back through a store-forwarding stall that waits for every earlier block to
// retire, so that no two blocks' arithmetic could overlap.
inline size_t scalar(size_t v)
{
    asm("" : "+r"(v));
    return v;
}

// Index table of a block: idx[m] = base + the sum of 2^t_j over the set bits j of m.
template <size_t K>
inline void index_table(const size_t* targets, size_t base, size_t* idx)
{
    idx[0] = base;
    for (size_t j = 0; j < K; ++j) {
        const size_t half = size_t{1} << j, w = size_t{1} << targets[j];
        for (size_t m = 0; m < half; ++m)
            idx[m + half] = scalar(idx[m] + w);
    }
}

// Qubits 0 and 1 are targets: one block, loaded four matrix indices at a time and kept
// as scalars in memory order, so that a[c] is broadcast to every lane. A pass computes
// the rows of one panel, row 4h + j in lane j, and stores them at idx[4h] as they stand
// (the panels hold their rows in the vector order 0, 2, 1, 3).
template <size_t D>
inline void single_block(const double* m, const size_t* idx, double* s)
{
    constexpr size_t P = D / 4 < 4 ? D / 4 : 4;
    alignas(32) double ar[D], ai[D];
    for (size_t c = 0; c < D; c += 4) {
        const Quad v = load_quad(s + 2 * idx[c]);
        _mm256_store_pd(ar + c, exchange_middle(v.re));
        _mm256_store_pd(ai + c, exchange_middle(v.im));
    }
    for (size_t r = 0; r < D; r += 4 * P) {
        const Passes<P> a = accumulate<D, P>(ScalarEntries{ar, ai}, PanelEntries<D>{m + 2 * r * D});
#pragma GCC unroll 4
        for (size_t j = 0; j < P; ++j)
            store_quad(s + 2 * idx[r + 4 * j], a.re[j], a.im[j]);
    }
}

// Exactly one of qubits 0 and 1 is a target: the block and its partner at base +
// Partner (2 when qubit 0 is the target, 1 when qubit 1 is). A load at even c holds
// indices c and c + 1 of both blocks: (own c, own c+1, partner c, partner c+1) for
// Partner 2, (own c, partner c, own c+1, partner c+1) for Partner 1. Gather entry c
// holds (own c, own c, partner c, partner c) in vector order, against rows (r, r + 1,
// r, r + 1) of the matrix, so a pass computes rows r and r + 1 of both blocks in the
// vector order (own r, own r+1, partner r, partner r+1): the order of the store at
// idx[r] for Partner 1, one exchange away from it for Partner 2.
template <size_t D, size_t Partner>
inline void two_block(const double* m, const size_t* idx, double* s)
{
    __m256d tr[D], ti[D];
    for (size_t c = 0; c < D; c += 2) {
        const Quad v = load_quad(s + 2 * idx[c]);
        if constexpr (Partner == 2) { // vector order (own c, partner c, own c+1, partner c+1)
            tr[c] = _mm256_permute4x64_pd(v.re, 0x50), ti[c] = _mm256_permute4x64_pd(v.im, 0x50);
            tr[c + 1] = _mm256_permute4x64_pd(v.re, 0xFA), ti[c + 1] = _mm256_permute4x64_pd(v.im, 0xFA);
        } else { // vector order (own c, own c+1, partner c, partner c+1)
            tr[c] = _mm256_movedup_pd(v.re), ti[c] = _mm256_movedup_pd(v.im);
            tr[c + 1] = _mm256_permute_pd(v.re, 0xF), ti[c + 1] = _mm256_permute_pd(v.im, 0xF);
        }
    }
    for (size_t r = 0; r < D; r += 8) {
        const Passes<4> a = accumulate<D, 4>(TableEntries{tr, ti}, RowPairEntries<D>{m + 2 * r * D});
#pragma GCC unroll 4
        for (size_t j = 0; j < 4; ++j) {
            if constexpr (Partner == 2)
                store_quad(s + 2 * idx[r + 2 * j], exchange_middle(a.re[j]), exchange_middle(a.im[j]));
            else
                store_quad(s + 2 * idx[r + 2 * j], a.re[j], a.im[j]);
        }
    }
}

// Neither qubit 0 nor 1 is a target: four blocks at base .. base + 3, one per lane;
// a pass computes one row of all four.
template <size_t D>
inline void four_block(const double* m, const size_t* idx, double* s)
{
    __m256d tr[D], ti[D];
    for (size_t c = 0; c < D; ++c) {
        const Quad v = load_quad(s + 2 * idx[c]);
        tr[c] = v.re, ti[c] = v.im;
    }
    for (size_t r = 0; r < D; r += 4) {
        const Passes<4> a = accumulate<D, 4>(TableEntries{tr, ti}, RowEntries<D>{m + 2 * r * D});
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

// Base index of the group of loop step `step`: zero bits inserted at the targets,
// ascending, so each lands above the last (low[j] = 2^t_j - 1).
template <size_t K>
inline size_t group_base(size_t step, size_t per_call, const size_t* low)
{
    size_t base = step * per_call;
    for (size_t j = 0; j < K; ++j)
        base = ((base & ~low[j]) << 1) | (base & low[j]);
    return base;
}

template <size_t K, BlockShape Shape>
void block_loop_steps(const BlockJob& job, size_t begin, size_t end) noexcept
{
    constexpr size_t per_call = Shape == BlockShape::single_block ? 1 : Shape == BlockShape::two_block ? 2 : 4;
    size_t low[K];
    for (size_t j = 0; j < K; ++j)
        low[j] = (size_t{1} << job.targets[j]) - 1;
    // With every target below 6 the groups of consecutive steps tile runs of 2^(top + 1)
    // amplitudes (2 KiB at most) one after the other, so a share of the steps reads one
    // stretch of the state: it is fetched ahead (for writing) as a stream, at the pace
    // the steps consume it, 2 KiB or two runs in front of the current step.
    const size_t top = job.targets[K - 1];
    const bool stream = top < 6 && begin < end;
    constexpr size_t step_doubles = 2 * per_call << K, step_lines = step_doubles / 8;
    const size_t run_doubles = size_t{4} << top;
    size_t fetch = 0, fetch_end = 0; // positions in doubles
    if (stream) {
        const size_t distance = run_doubles * 2 > 256 ? run_doubles * 2 : 256;
        const size_t first_run = 2 * group_base<K>(begin, per_call, low) & ~(run_doubles - 1);
        const size_t last_run = 2 * group_base<K>(end - 1, per_call, low) & ~(run_doubles - 1);
        fetch = first_run + distance;
        fetch_end = last_run + run_doubles;
    }
    for (size_t step = begin; step < end; ++step) {
        if (fetch + step_doubles <= fetch_end) {
            for (size_t l = 0; l < step_lines; ++l)
                __builtin_prefetch(job.state + fetch + 8 * l, 1);
            fetch += step_doubles;
        }
        avx2_block_kernel<K, Shape>(job.matrix, job.targets, group_base<K>(step, per_call, low), job.state);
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

void lay_out_block_matrix(size_t k, BlockShape shape, const cplx* matrix, double* copy)
{
    const size_t d = size_t{1} << k;
    if (shape == BlockShape::four_block) {
        for (size_t e = 0; e < d * d; ++e)
            copy[2 * e] = matrix[e].real(), copy[2 * e + 1] = matrix[e].imag();
        return;
    }
    // Panels of four rows; each column's four real parts, then its four imaginary parts.
    const int vector_order[4] = {position(0), position(1), position(2), position(3)};
    const int row_order[4] = {0, 1, 2, 3};
    const int* order = shape == BlockShape::single_block ? vector_order : row_order;
    for (size_t h = 0; h < d / 4; ++h)
        for (size_t c = 0; c < d; ++c)
            for (size_t l = 0; l < 4; ++l) {
                const cplx z = matrix[(4 * h + order[l]) * d + c];
                copy[8 * (h * d + c) + l] = z.real();
                copy[8 * (h * d + c) + 4 + l] = z.imag();
            }
}

BlockSteps block_steps(size_t k, BlockShape shape)
{
    return k == 3 ? steps_of<3>(shape) : k == 4 ? steps_of<4>(shape) : steps_of<5>(shape);
}

} // namespace avx2_detail
} // namespace Tavrin3
