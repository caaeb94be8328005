// Portable gate kernels of QStateCPU: one- and two-qubit gate bodies and the dense
// multi-qubit product, and the portable entries of the kernel table. Each kernel is a
// body handed to a loop skeleton of StateLoops.h; the arithmetic is done on real and
// imaginary parts. A kernel that reads its matrix and takes a dagger flag forms the
// conjugate transpose with conjugate_transpose_flat_matrix, the one function that does
// (S and ISWAP know their adjoint).
#include "Core/QuantumMachine/QStateCPU.h"

#include "Core/QuantumMachine/StateLoops.h"
#include "KernelSet.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace Tavrin3 {

namespace {

using state_loops::for_each_pair;
using state_loops::for_each_quad;
using state_loops::GroupIndex;
using cvec = std::vector<cplx>;

const std::vector<size_t> no_controls;

// An amplitude as a vector of two doubles (real, imaginary) in the compiler's generic
// vector type: two-lane arithmetic on every target, and the products below never go
// through std::complex's multiplication (and its NaN recovery).
typedef double v2d __attribute__((vector_size(16)));

inline v2d load(const double* p)
{
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(double* p, v2d v)
{
    std::memcpy(p, &v, sizeof v);
}
inline v2d swap_parts(v2d a)
{
    return __builtin_shufflevector(a, a, 1, 0);
}

// A matrix entry u + iv prepared for the product with an amplitude x + iy:
// (u + iv)(x + iy) = (ux - vy) + i(uy + vx) = (u, u) * (x, y) + (-v, v) * (y, x).
struct C {
    v2d re, im;
};
inline C entry(const cplx& z)
{
    return {v2d{z.real(), z.real()}, v2d{-z.imag(), z.imag()}};
}
inline v2d mul(C m, v2d a)
{
    return m.re * a + m.im * swap_parts(a);
}

inline void swap_amplitudes(double* a, double* b)
{
    const v2d x = load(a), y = load(b);
    store(a, y);
    store(b, x);
}

// 2x2 product on a pair: a0' = m00 a0 + m01 a1, a1' = m10 a0 + m11 a1.
struct Mat2 {
    C m00, m01, m10, m11;
    void operator()(double* p0, double* p1) const
    {
        const v2d a0 = load(p0), a1 = load(p1);
        store(p0, mul(m00, a0) + mul(m01, a1));
        store(p1, mul(m10, a0) + mul(m11, a1));
    }
};

// 4x4 product on a group, local index (target0 bit) + 2 x (target1 bit); the matrix
// row-major with interleaved real and imaginary parts.
struct Mat4 {
    C m[16];
    explicit Mat4(const double* matrix)
    {
        for (size_t i = 0; i < 16; ++i)
            m[i] = entry(cplx(matrix[2 * i], matrix[2 * i + 1]));
    }
    void operator()(double* p0, double* p1, double* p2, double* p3) const
    {
        const v2d a0 = load(p0), a1 = load(p1), a2 = load(p2), a3 = load(p3);
        store(p0, mul(m[0], a0) + mul(m[1], a1) + mul(m[2], a2) + mul(m[3], a3));
        store(p1, mul(m[4], a0) + mul(m[5], a1) + mul(m[6], a2) + mul(m[7], a3));
        store(p2, mul(m[8], a0) + mul(m[9], a1) + mul(m[10], a2) + mul(m[11], a3));
        store(p3, mul(m[12], a0) + mul(m[13], a1) + mul(m[14], a2) + mul(m[15], a3));
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Portable entries of the kernel table
// ---------------------------------------------------------------------------

void portable_one_qubit_gate(double* state, size_t qubits_num, size_t target, const double* m)
{
    const Mat2 body{entry(cplx(m[0], m[1])), entry(cplx(m[2], m[3])), entry(cplx(m[4], m[5])), entry(cplx(m[6], m[7]))};
    state_loops::for_each_pair_plain(state, qubits_num, target, body);
}

void portable_two_qubit_gate(double* state, size_t qubits_num, size_t target0, size_t target1, const double* m)
{
    state_loops::for_each_quad_plain(state, qubits_num, target0, target1, Mat4(m));
}

// ---------------------------------------------------------------------------
// One-qubit kernels
// ---------------------------------------------------------------------------

template <typename T>
void QStateCPU<T>::apply_X(size_t q, const std::vector<size_t>& controls)
{
    for_each_pair(state.data(), qubits_num, q, controls, [](double* a0, double* a1) { swap_amplitudes(a0, a1); });
}

template <typename T>
void QStateCPU<T>::apply_Y(size_t q, const std::vector<size_t>& controls)
{
    // a0' = -i a1, a1' = i a0
    for_each_pair(state.data(), qubits_num, q, controls, [](double* a0, double* a1) {
        const v2d x = load(a0), y = load(a1);
        store(a0, swap_parts(y) * v2d{1.0, -1.0});
        store(a1, swap_parts(x) * v2d{-1.0, 1.0});
    });
}

template <typename T>
void QStateCPU<T>::apply_Z(size_t q, const std::vector<size_t>& controls)
{
    for_each_pair(state.data(), qubits_num, q, controls, [](double*, double* a1) { store(a1, -load(a1)); });
}

template <typename T>
void QStateCPU<T>::apply_H(size_t q, const std::vector<size_t>& controls, cvec&)
{
    constexpr double h = 0.7071067811865476;
    for_each_pair(state.data(), qubits_num, q, controls, [](double* a0, double* a1) {
        const v2d x = load(a0), y = load(a1);
        store(a0, (x + y) * h);
        store(a1, (x - y) * h);
    });
}

template <typename T>
void QStateCPU<T>::apply_S(size_t q, const std::vector<size_t>& controls, bool dagger)
{
    // i a1, or -i a1 under dagger
    const v2d sign = dagger ? v2d{1.0, -1.0} : v2d{-1.0, 1.0};
    for_each_pair(state.data(), qubits_num, q, controls,
                  [sign](double*, double* a1) { store(a1, swap_parts(load(a1)) * sign); });
}

template <typename T>
void QStateCPU<T>::apply_P(size_t q, const std::vector<size_t>& controls, cvec& matrix, bool dagger)
{
    conjugate_transpose_flat_matrix(matrix, dagger);
    const C m = entry(convert_precision(matrix)[3]);
    for_each_pair(state.data(), qubits_num, q, controls, [m](double*, double* a1) { store(a1, mul(m, load(a1))); });
}

template <typename T>
void QStateCPU<T>::apply_RZ(size_t q, const std::vector<size_t>& controls, cvec& matrix, bool dagger)
{
    conjugate_transpose_flat_matrix(matrix, dagger);
    const cvec m = convert_precision(matrix);
    const C m0 = entry(m[0]), m1 = entry(m[3]);
    for_each_pair(state.data(), qubits_num, q, controls, [m0, m1](double* a0, double* a1) {
        store(a0, mul(m0, load(a0)));
        store(a1, mul(m1, load(a1)));
    });
}

template <typename T>
void QStateCPU<T>::apply_single_gate(size_t q, const std::vector<size_t>& controls, cvec& matrix, bool dagger)
{
    conjugate_transpose_flat_matrix(matrix, dagger);
    const cvec m = convert_precision(matrix);
    if (controls.empty())
        return kernels().one_qubit(reinterpret_cast<double*>(state.data()), qubits_num, q,
                                   reinterpret_cast<const double*>(m.data()));
    for_each_pair(state.data(), qubits_num, q, controls, Mat2{entry(m[0]), entry(m[1]), entry(m[2]), entry(m[3])});
}

// ---------------------------------------------------------------------------
// Two-qubit kernels. The skeleton hands the group as (0,0), (1,0), (0,1), (1,1), the
// first coordinate being target0.
// ---------------------------------------------------------------------------

template <typename T>
void QStateCPU<T>::apply_CNOT(size_t t0, size_t t1, const std::vector<size_t>& controls)
{
    for_each_quad(state.data(), qubits_num, t0, t1, controls,
                  [](double*, double* a10, double*, double* a11) { swap_amplitudes(a10, a11); });
}

template <typename T>
void QStateCPU<T>::apply_CZ(size_t t0, size_t t1, const std::vector<size_t>& controls)
{
    for_each_quad(state.data(), qubits_num, t0, t1, controls,
                  [](double*, double*, double*, double* a11) { store(a11, -load(a11)); });
}

template <typename T>
void QStateCPU<T>::apply_SWAP(size_t t0, size_t t1, const std::vector<size_t>& controls)
{
    for_each_quad(state.data(), qubits_num, t0, t1, controls,
                  [](double*, double* a10, double* a01, double*) { swap_amplitudes(a10, a01); });
}

template <typename T>
void QStateCPU<T>::apply_CP(size_t t0, size_t t1, const std::vector<size_t>& controls, cvec& matrix, bool dagger)
{
    conjugate_transpose_flat_matrix(matrix, dagger);
    const C m = entry(convert_precision(matrix)[15]);
    for_each_quad(state.data(), qubits_num, t0, t1, controls,
                  [m](double*, double*, double*, double* a11) { store(a11, mul(m, load(a11))); });
}

template <typename T>
void QStateCPU<T>::apply_CU(size_t t0, size_t t1, const std::vector<size_t>& controls, cvec& matrix, bool dagger)
{
    // Local index 2 x (target0) + (target1): u = (1,0) is index 2, w = (1,1) index 3.
    conjugate_transpose_flat_matrix(matrix, dagger);
    const cvec m = convert_precision(matrix);
    const Mat2 body{entry(m[10]), entry(m[11]), entry(m[14]), entry(m[15])};
    for_each_quad(state.data(), qubits_num, t0, t1, controls,
                  [body](double*, double* a10, double*, double* a11) { body(a10, a11); });
}

template <typename T>
void QStateCPU<T>::apply_ISWAP(size_t t0, size_t t1, const std::vector<size_t>& controls, cvec& matrix, bool dagger)
{
    // Local index 2 x (target0) + (target1): u = (0,1) is index 1, w = (1,0) index 2.
    // The adjoint of ISWAP exchanges with -i, whatever the matrix holds there.
    if (dagger) {
        matrix[6] = {0.0, -1.0};
        matrix[9] = {0.0, -1.0};
    }
    const cvec m = convert_precision(matrix);
    const C m12 = entry(m[6]), m21 = entry(m[9]);
    for_each_quad(state.data(), qubits_num, t0, t1, controls, [m12, m21](double*, double* a10, double* a01, double*) {
        const v2d u = load(a01), w = load(a10);
        store(a01, mul(m12, w));
        store(a10, mul(m21, u));
    });
}

template <typename T>
void QStateCPU<T>::apply_ISWAPTheta(size_t t0, size_t t1, const std::vector<size_t>& controls, cvec& matrix,
                                    bool dagger)
{
    conjugate_transpose_flat_matrix(matrix, dagger);
    const cvec m = convert_precision(matrix);
    const Mat2 body{entry(m[5]), entry(m[6]), entry(m[9]), entry(m[10])};
    for_each_quad(state.data(), qubits_num, t0, t1, controls,
                  [body](double*, double* a10, double* a01, double*) { body(a01, a10); });
}

template <typename T>
void QStateCPU<T>::apply_double_gate(size_t t0, size_t t1, const std::vector<size_t>& controls, cvec& matrix,
                                     bool dagger)
{
    // Local index (target0) + 2 x (target1).
    conjugate_transpose_flat_matrix(matrix, dagger);
    const cvec mc = convert_precision(matrix);
    const double* m = reinterpret_cast<const double*>(mc.data());
    double* s = reinterpret_cast<double*>(state.data());
    if (controls.empty())
        return kernels().two_qubit(s, qubits_num, t0, t1, m);
    for_each_quad(state.data(), qubits_num, t0, t1, controls, Mat4(m));
}

// Plain forms: the controlled kernels with no controls take the uncontrolled loop.
template <typename T>
void QStateCPU<T>::apply_X(size_t q)
{
    apply_X(q, no_controls);
}
template <typename T>
void QStateCPU<T>::apply_Y(size_t q)
{
    apply_Y(q, no_controls);
}
template <typename T>
void QStateCPU<T>::apply_Z(size_t q)
{
    apply_Z(q, no_controls);
}
template <typename T>
void QStateCPU<T>::apply_H(size_t q, cvec& m)
{
    apply_H(q, no_controls, m);
}
template <typename T>
void QStateCPU<T>::apply_S(size_t q, bool dagger)
{
    apply_S(q, no_controls, dagger);
}
template <typename T>
void QStateCPU<T>::apply_P(size_t q, cvec& m, bool dagger)
{
    apply_P(q, no_controls, m, dagger);
}
template <typename T>
void QStateCPU<T>::apply_RZ(size_t q, cvec& m, bool dagger)
{
    apply_RZ(q, no_controls, m, dagger);
}
template <typename T>
void QStateCPU<T>::apply_single_gate(size_t q, cvec& m, bool dagger)
{
    apply_single_gate(q, no_controls, m, dagger);
}
template <typename T>
void QStateCPU<T>::apply_CNOT(size_t t0, size_t t1)
{
    apply_CNOT(t0, t1, no_controls);
}
template <typename T>
void QStateCPU<T>::apply_CZ(size_t t0, size_t t1)
{
    apply_CZ(t0, t1, no_controls);
}
template <typename T>
void QStateCPU<T>::apply_SWAP(size_t t0, size_t t1)
{
    apply_SWAP(t0, t1, no_controls);
}
template <typename T>
void QStateCPU<T>::apply_CP(size_t t0, size_t t1, cvec& m, bool dagger)
{
    apply_CP(t0, t1, no_controls, m, dagger);
}
template <typename T>
void QStateCPU<T>::apply_CU(size_t t0, size_t t1, cvec& m, bool dagger)
{
    apply_CU(t0, t1, no_controls, m, dagger);
}
template <typename T>
void QStateCPU<T>::apply_ISWAP(size_t t0, size_t t1, cvec& m, bool dagger)
{
    apply_ISWAP(t0, t1, no_controls, m, dagger);
}
template <typename T>
void QStateCPU<T>::apply_ISWAPTheta(size_t t0, size_t t1, cvec& m, bool dagger)
{
    apply_ISWAPTheta(t0, t1, no_controls, m, dagger);
}
template <typename T>
void QStateCPU<T>::apply_double_gate(size_t t0, size_t t1, cvec& m, bool dagger)
{
    apply_double_gate(t0, t1, no_controls, m, dagger);
}

// ---------------------------------------------------------------------------
// Dense product on k targets: gather the 2^k amplitudes of a group, multiply by the
// matrix, scatter back. Bit j of the local index is the j-th smallest target.
// ---------------------------------------------------------------------------

namespace {

// Gathers the groups [begin, end), multiplies each by the split matrix (mr, mi) and
// scatters it back. D is the group size when known at compile time (0: use d).
template <size_t D>
void dense_groups(double* s, const GroupIndex& groups, const std::vector<size_t>& offset, const double* mr,
                  const double* mi, size_t d, size_t begin, size_t end)
{
    // A fixed size gathers into local arrays, which the stores into the state cannot alias.
    std::vector<double> heap_r(D ? 0 : d), heap_i(D ? 0 : d);
    double local_r[D ? D : 1], local_i[D ? D : 1];
    double* vr = D ? local_r : heap_r.data();
    double* vi = D ? local_i : heap_i.data();
    if (D)
        d = D;
    for (size_t i = begin; i < end; ++i) {
        double* base = s + 2 * groups.base(i);
        for (size_t c = 0; c < d; ++c) {
            vr[c] = base[2 * offset[c]];
            vi[c] = base[2 * offset[c] + 1];
        }
        for (size_t r = 0; r < d; ++r) {
            const double* rr = mr + r * d;
            const double* ri = mi + r * d;
            double re = 0.0, im = 0.0;
            for (size_t c = 0; c < d; ++c) {
                re += rr[c] * vr[c] - ri[c] * vi[c];
                im += rr[c] * vi[c] + ri[c] * vr[c];
            }
            base[2 * offset[r]] = re;
            base[2 * offset[r] + 1] = im;
        }
    }
}

} // namespace

void portable_dense_gate(cplx* state, size_t qubits_num, const std::vector<size_t>& targets,
                         const std::vector<size_t>& controls, const std::vector<cplx>& matrix)
{
    const size_t k = targets.size();
    if (k >= 32)
        throw std::bad_alloc(); // 4^k entries cannot be counted
    const size_t d = size_t{1} << k;

    // Working matrix in split form.
    std::vector<double> mr(d * d), mi(d * d);
    for (size_t i = 0; i < d * d; ++i) {
        mr[i] = matrix[i].real();
        mi[i] = matrix[i].imag();
    }

    const std::vector<size_t> offset = state_loops::group_offsets(targets);

    const GroupIndex groups(qubits_num, targets, controls);
    double* s = reinterpret_cast<double*>(state);
    // The common sizes get a loop of fixed length; the sums run in the same order.
    auto run = dense_groups<0>;
    switch (d) {
    case 2:
        run = dense_groups<2>;
        break;
    case 4:
        run = dense_groups<4>;
        break;
    case 8:
        run = dense_groups<8>;
        break;
    case 16:
        run = dense_groups<16>;
        break;
    case 32:
        run = dense_groups<32>;
        break;
    default:
        break;
    }
    parallel::blocks(groups.count(), groups.nominal(),
                     [&](size_t begin, size_t end) { run(s, groups, offset, mr.data(), mi.data(), d, begin, end); });
}

template <typename T>
void QStateCPU<T>::apply_dense(std::vector<size_t>& targets, const std::vector<size_t>& controls, const cvec& matrix)
{
    std::sort(targets.begin(), targets.end());
    portable_dense_gate(state.data(), qubits_num, targets, controls, convert_precision(matrix));
}

template <typename T>
void QStateCPU<T>::apply_three_qubit_gate(std::vector<size_t>& targets, cvec& matrix, bool dagger,
                                          const std::vector<size_t>& controls)
{
    conjugate_transpose_flat_matrix(matrix, dagger);
    apply_dense(targets, controls, matrix);
}

template <typename T>
void QStateCPU<T>::apply_four_qubit_gate(std::vector<size_t>& targets, cvec& matrix, bool dagger,
                                         const std::vector<size_t>& controls)
{
    conjugate_transpose_flat_matrix(matrix, dagger);
    apply_dense(targets, controls, matrix);
}

template <typename T>
void QStateCPU<T>::apply_five_qubit_gate(std::vector<size_t>& targets, cvec& matrix, bool dagger,
                                         const std::vector<size_t>& controls)
{
    conjugate_transpose_flat_matrix(matrix, dagger);
    apply_dense(targets, controls, matrix);
}

template <typename T>
size_t QStateCPU<T>::block_base_index(size_t i, const std::vector<size_t>& targets)
{
    for (size_t t : targets)
        i = state_loops::insert_zero_bit(i, t);
    return i;
}

// The simulator works in double precision only.
using CV = std::vector<cplx>;
using IV = std::vector<size_t>;
template void QStateCPU<double>::apply_X(size_t);
template void QStateCPU<double>::apply_X(size_t, const IV&);
template void QStateCPU<double>::apply_Y(size_t);
template void QStateCPU<double>::apply_Y(size_t, const IV&);
template void QStateCPU<double>::apply_Z(size_t);
template void QStateCPU<double>::apply_Z(size_t, const IV&);
template void QStateCPU<double>::apply_H(size_t, CV&);
template void QStateCPU<double>::apply_H(size_t, const IV&, CV&);
template void QStateCPU<double>::apply_S(size_t, bool);
template void QStateCPU<double>::apply_S(size_t, const IV&, bool);
template void QStateCPU<double>::apply_P(size_t, CV&, bool);
template void QStateCPU<double>::apply_P(size_t, const IV&, CV&, bool);
template void QStateCPU<double>::apply_RZ(size_t, CV&, bool);
template void QStateCPU<double>::apply_RZ(size_t, const IV&, CV&, bool);
template void QStateCPU<double>::apply_single_gate(size_t, CV&, bool);
template void QStateCPU<double>::apply_single_gate(size_t, const IV&, CV&, bool);
template void QStateCPU<double>::apply_CNOT(size_t, size_t);
template void QStateCPU<double>::apply_CNOT(size_t, size_t, const IV&);
template void QStateCPU<double>::apply_CZ(size_t, size_t);
template void QStateCPU<double>::apply_CZ(size_t, size_t, const IV&);
template void QStateCPU<double>::apply_SWAP(size_t, size_t);
template void QStateCPU<double>::apply_SWAP(size_t, size_t, const IV&);
template void QStateCPU<double>::apply_CP(size_t, size_t, CV&, bool);
template void QStateCPU<double>::apply_CP(size_t, size_t, const IV&, CV&, bool);
template void QStateCPU<double>::apply_CU(size_t, size_t, CV&, bool);
template void QStateCPU<double>::apply_CU(size_t, size_t, const IV&, CV&, bool);
template void QStateCPU<double>::apply_ISWAP(size_t, size_t, CV&, bool);
template void QStateCPU<double>::apply_ISWAP(size_t, size_t, const IV&, CV&, bool);
template void QStateCPU<double>::apply_ISWAPTheta(size_t, size_t, CV&, bool);
template void QStateCPU<double>::apply_ISWAPTheta(size_t, size_t, const IV&, CV&, bool);
template void QStateCPU<double>::apply_double_gate(size_t, size_t, CV&, bool);
template void QStateCPU<double>::apply_double_gate(size_t, size_t, const IV&, CV&, bool);
template void QStateCPU<double>::apply_dense(IV&, const IV&, const CV&);
template void QStateCPU<double>::apply_three_qubit_gate(IV&, CV&, bool, const IV&);
template void QStateCPU<double>::apply_four_qubit_gate(IV&, CV&, bool, const IV&);
template void QStateCPU<double>::apply_five_qubit_gate(IV&, CV&, bool, const IV&);
template size_t QStateCPU<double>::block_base_index(size_t, const IV&);

} // namespace Tavrin3
