#pragma once
// Gate functors of the device state-vector kernels.
//
// The same source serves the device unit FunGates.cu (nvcc) and the host tests (g++),
// which run the thread bodies below under a launch emulator. Every functor is a plain
// standard-layout record of trivially copyable fields passed by value into a launch, with
// non-virtual __host__ __device__ members: a class with virtual functions cannot cross
// into a kernel argument.
//
// Conventions:
//  - an amplitude is two doubles (real part first); qubit q is bit q of the amplitude index;
//  - a flat state is one array of 2^n amplitudes, a chunked state a linked list of chunks
//    (QCuda::device_data_ptr) that must cover all 2^n amplitudes;
//  - a thread gets a compressed index i; zero bits inserted at the target positions turn it
//    into the base index of its group of amplitudes (2, 4 or 2^k of them);
//  - a gate acts on a group only when every control bit of its base index is 1;
//  - all index arithmetic is 64-bit, the thread index included.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__CUDACC__)
#define SK_HD __host__ __device__
#else
#define SK_HD
#endif

namespace QCuda {

struct device_complex_t {
    double real;
    double imag;
};

// One chunk of a chunked state.
struct device_data_ptr {
    uint64_t size;     // amplitudes in this chunk
    uint64_t capacity; // for the host side; no kernel reads it
    device_complex_t* data;
    device_data_ptr* next;
};

} // namespace QCuda

namespace gpu_detail {

using QCuda::device_complex_t;

// The most targets an oracle functor takes: its thread keeps 2^10 indices and amplitudes.
constexpr uint64_t kMaxOracleTargets = 10;
constexpr uint64_t kMaxOracleDim = uint64_t{1} << kMaxOracleTargets;

// sqrt(2)/2 rounded up by one ulp, the factor of the Hadamard kernels (the CPU kernel
// uses the same literal). The device unit reads its constant kSqrt2 instead.
constexpr double kSqrt2Host = 0.7071067811865476;

SK_HD inline device_complex_t cmul(device_complex_t a, device_complex_t b)
{
    return {a.real * b.real - a.imag * b.imag, a.real * b.imag + a.imag * b.real};
}
SK_HD inline device_complex_t cadd(device_complex_t a, device_complex_t b)
{
    return {a.real + b.real, a.imag + b.imag};
}
SK_HD inline device_complex_t csub(device_complex_t a, device_complex_t b)
{
    return {a.real - b.real, a.imag - b.imag};
}
SK_HD inline device_complex_t cscale(device_complex_t a, double s)
{
    return {a.real * s, a.imag * s};
}
SK_HD inline device_complex_t cneg(device_complex_t a)
{
    return {-a.real, -a.imag};
}
// i a and -i a
SK_HD inline device_complex_t ctimes_i(device_complex_t a)
{
    return {-a.imag, a.real};
}
SK_HD inline device_complex_t ctimes_minus_i(device_complex_t a)
{
    return {a.imag, -a.real};
}
SK_HD inline double cnorm2(device_complex_t a)
{
    return a.real * a.real + a.imag * a.imag;
}

// Zero bit inserted at position t: the bits from t upwards move up by one.
SK_HD inline uint64_t insert_zero_bit(uint64_t i, uint64_t t)
{
    const uint64_t low = (uint64_t{1} << t) - 1;
    return ((i & ~low) << 1) | (i & low);
}

// Amplitude access on a flat state.
struct FlatState {
    device_complex_t* amplitudes;
    SK_HD device_complex_t& operator[](uint64_t g) const { return amplitudes[g]; }
};

// Amplitude access on a chunked state: walk the list from its first node.
struct ChunkedState {
    const QCuda::device_data_ptr* head;
    SK_HD device_complex_t& operator[](uint64_t g) const
    {
        const QCuda::device_data_ptr* node = head;
        while (g >= node->size) {
            g -= node->size;
            node = node->next;
        }
        return node->data[g];
    }
};

// Global thread index of a launch, widened before the product so that a launch may
// cover more than 2^32 compressed indices.
SK_HD inline uint64_t thread_index(uint32_t block_idx, uint32_t block_dim, uint32_t thread_idx)
{
    return uint64_t{block_idx} * uint64_t{block_dim} + uint64_t{thread_idx};
}

} // namespace gpu_detail

// Fields shared by every gate functor, in this order.
struct BaseGateFun {
    uint64_t ctrl_mask;              // OR of 1 << c over the controls; 0 without controls
    uint64_t target_bit;             // 1 << targets[0]
    uint64_t target_bit2;            // 1 << targets[1] (two-qubit functors)
    bool is_dagger;                  // read by SFun only; other gates get a daggered matrix
    uint64_t target_count;           // number of targets (oracle functors)
    QCuda::device_data_ptr* chunks;  // chunked state
    QCuda::device_complex_t* state;  // flat state
    QCuda::device_complex_t* matrix; // row-major gate matrix
    uint64_t* targets;               // target qubits; ascending for the oracles

    SK_HD bool controls_met(uint64_t base) const { return (base & ctrl_mask) == ctrl_mask; }

    // Base index of a pair: zero bit at the first target.
    SK_HD uint64_t insert(uint64_t i) const { return gpu_detail::insert_zero_bit(i, targets[0]); }

    // Base index of a quadruple: zero bits at both targets, the lower one first.
    SK_HD uint64_t insert2(uint64_t i) const
    {
        const uint64_t t0 = targets[0], t1 = targets[1];
        const uint64_t lo = t0 < t1 ? t0 : t1, hi = t0 < t1 ? t1 : t0;
        return gpu_detail::insert_zero_bit(gpu_detail::insert_zero_bit(i, lo), hi);
    }

    // Entry (row, col) of the row-major dim x dim matrix.
    SK_HD QCuda::device_complex_t entry(uint64_t row, uint64_t col, uint64_t dim) const
    {
        return matrix[row * dim + col];
    }
};

// ---------------------------------------------------------------------------
// One-qubit functors: a0 = a[j], a1 = a[j | target_bit], j the base index.
// ---------------------------------------------------------------------------

// Any one-qubit matrix: (a0, a1) <- M (a0, a1).
struct SingleGateFun : BaseGateFun {
    // j must have the target bit clear.
    template <class A>
    SK_HD void product(const A& a, uint64_t j) const
    {
        using namespace gpu_detail;
        if (!controls_met(j))
            return;
        device_complex_t& p0 = a[j];
        device_complex_t& p1 = a[j | target_bit];
        const device_complex_t a0 = p0, a1 = p1;
        p0 = cadd(cmul(entry(0, 0, 2), a0), cmul(entry(0, 1, 2), a1));
        p1 = cadd(cmul(entry(1, 0, 2), a0), cmul(entry(1, 1, 2), a1));
    }
    // The product on the chunked and on the flat state; both return 0.
    SK_HD double operator()(uint64_t j) const
    {
        product(gpu_detail::ChunkedState{chunks}, j);
        return 0.0;
    }
    SK_HD double operator[](uint64_t j) const
    {
        product(gpu_detail::FlatState{state}, j);
        return 0.0;
    }
    template <class A>
    SK_HD void apply(const A& a, uint64_t i) const
    {
        product(a, insert(i));
    }
};

// Shared body of the dedicated one-qubit functors: Action(p0, p1) on each selected pair.
template <class Derived>
struct PairGateFun : BaseGateFun {
    template <class A>
    SK_HD void apply(const A& a, uint64_t i) const
    {
        const uint64_t j = insert(i);
        if (!controls_met(j))
            return;
        static_cast<const Derived*>(this)->act(a[j], a[j | target_bit]);
    }
};

struct XFun : PairGateFun<XFun> {
    SK_HD void act(QCuda::device_complex_t& p0, QCuda::device_complex_t& p1) const
    {
        const QCuda::device_complex_t a0 = p0;
        p0 = p1;
        p1 = a0;
    }
};

struct YFun : PairGateFun<YFun> {
    SK_HD void act(QCuda::device_complex_t& p0, QCuda::device_complex_t& p1) const
    {
        const QCuda::device_complex_t a0 = p0, a1 = p1;
        p0 = gpu_detail::ctimes_minus_i(a1);
        p1 = gpu_detail::ctimes_i(a0);
    }
};

struct ZFun : PairGateFun<ZFun> {
    SK_HD void act(QCuda::device_complex_t&, QCuda::device_complex_t& p1) const { p1 = gpu_detail::cneg(p1); }
};

struct HFun : PairGateFun<HFun> {
    SK_HD void act(QCuda::device_complex_t& p0, QCuda::device_complex_t& p1) const
    {
#if defined(__CUDA_ARCH__) && defined(STATEKIT_GPU_HAS_KSQRT2)
        const double h = kSqrt2;
#else
        const double h = gpu_detail::kSqrt2Host;
#endif
        const QCuda::device_complex_t a0 = p0, a1 = p1;
        p0 = gpu_detail::cscale(gpu_detail::cadd(a0, a1), h);
        p1 = gpu_detail::cscale(gpu_detail::csub(a0, a1), h);
    }
};

struct SFun : PairGateFun<SFun> {
    SK_HD void act(QCuda::device_complex_t&, QCuda::device_complex_t& p1) const
    {
        p1 = is_dagger ? gpu_detail::ctimes_minus_i(p1) : gpu_detail::ctimes_i(p1);
    }
};

// a1 <- M[1][1] a1
struct PFun : PairGateFun<PFun> {
    SK_HD void act(QCuda::device_complex_t&, QCuda::device_complex_t& p1) const
    {
        p1 = gpu_detail::cmul(entry(1, 1, 2), p1);
    }
};

struct U1Fun : PairGateFun<U1Fun> {
    SK_HD void act(QCuda::device_complex_t&, QCuda::device_complex_t& p1) const
    {
        p1 = gpu_detail::cmul(entry(1, 1, 2), p1);
    }
};

// a0 <- M[0][0] a0, a1 <- M[1][1] a1
struct RZFun : PairGateFun<RZFun> {
    SK_HD void act(QCuda::device_complex_t& p0, QCuda::device_complex_t& p1) const
    {
        p0 = gpu_detail::cmul(entry(0, 0, 2), p0);
        p1 = gpu_detail::cmul(entry(1, 1, 2), p1);
    }
};

// ---------------------------------------------------------------------------
// Two-qubit functors. The group is a00 = a[j], a10 = a[j | target_bit],
// a01 = a[j | target_bit2], a11 = a[j | target_bit | target_bit2].
// CNOT, CZ, CP, CR, CU, ISWAP and ISWAPTheta index their 4x4 matrix as
// 2 x (first target bit) + (second target bit); DoubleGateFun as
// (first target bit) + 2 x (second target bit).
// ---------------------------------------------------------------------------

template <class Derived>
struct QuadGateFun : BaseGateFun {
    using Ref = QCuda::device_complex_t&;

    template <class A>
    SK_HD void apply(const A& a, uint64_t i) const
    {
        const uint64_t j = insert2(i);
        if (!controls_met(j))
            return;
        static_cast<const Derived*>(this)->act(a[j], a[j | target_bit], a[j | target_bit2],
                                               a[j | target_bit | target_bit2]);
    }
};

struct CNOTFun : QuadGateFun<CNOTFun> {
    SK_HD void act(Ref, Ref a10, Ref, Ref a11) const
    {
        const QCuda::device_complex_t x = a10;
        a10 = a11;
        a11 = x;
    }
};

struct CZFun : QuadGateFun<CZFun> {
    SK_HD void act(Ref, Ref, Ref, Ref a11) const { a11 = gpu_detail::cneg(a11); }
};

// a11 <- M[3][3] a11
struct CPFun : QuadGateFun<CPFun> {
    SK_HD void act(Ref, Ref, Ref, Ref a11) const { a11 = gpu_detail::cmul(entry(3, 3, 4), a11); }
};

struct CRFun : QuadGateFun<CRFun> {
    SK_HD void act(Ref, Ref, Ref, Ref a11) const { a11 = gpu_detail::cmul(entry(3, 3, 4), a11); }
};

// (a10, a11) <- lower-right 2x2 block of M times (a10, a11)
struct CUFun : QuadGateFun<CUFun> {
    SK_HD void act(Ref, Ref a10, Ref, Ref a11) const
    {
        using namespace gpu_detail;
        const QCuda::device_complex_t x = a10, y = a11;
        a10 = cadd(cmul(entry(2, 2, 4), x), cmul(entry(2, 3, 4), y));
        a11 = cadd(cmul(entry(3, 2, 4), x), cmul(entry(3, 3, 4), y));
    }
};

struct SWAPFun : QuadGateFun<SWAPFun> {
    SK_HD void act(Ref, Ref a10, Ref a01, Ref) const
    {
        const QCuda::device_complex_t x = a01;
        a01 = a10;
        a10 = x;
    }
};

// a01 <- M[1][2] a10, a10 <- M[2][1] a01
struct ISWAPFun : QuadGateFun<ISWAPFun> {
    SK_HD void act(Ref, Ref a10, Ref a01, Ref) const
    {
        const QCuda::device_complex_t x = a01, y = a10;
        a01 = gpu_detail::cmul(entry(1, 2, 4), y);
        a10 = gpu_detail::cmul(entry(2, 1, 4), x);
    }
};

// (a01, a10) <- middle 2x2 block of M times (a01, a10)
struct ISWAPThetaFun : QuadGateFun<ISWAPThetaFun> {
    SK_HD void act(Ref, Ref a10, Ref a01, Ref) const
    {
        using namespace gpu_detail;
        const QCuda::device_complex_t x = a01, y = a10;
        a01 = cadd(cmul(entry(1, 1, 4), x), cmul(entry(1, 2, 4), y));
        a10 = cadd(cmul(entry(2, 1, 4), x), cmul(entry(2, 2, 4), y));
    }
};

// Any 4x4 matrix, first target as the low bit of its index.
struct DoubleGateFun : QuadGateFun<DoubleGateFun> {
    SK_HD void act(Ref p0, Ref p1, Ref p2, Ref p3) const
    {
        using namespace gpu_detail;
        const QCuda::device_complex_t v[4] = {p0, p1, p2, p3};
        QCuda::device_complex_t* out[4] = {&p0, &p1, &p2, &p3};
        for (uint64_t r = 0; r < 4; ++r) {
            QCuda::device_complex_t s = cmul(entry(r, 0, 4), v[0]);
            for (uint64_t c = 1; c < 4; ++c)
                s = cadd(s, cmul(entry(r, c, 4), v[c]));
            *out[r] = s;
        }
    }
};

// ---------------------------------------------------------------------------
// Oracle functors: any 2^k x 2^k matrix on k ascending targets (1 <= k <= 10); bit j of
// the local index is the j-th smallest target. ORACLEFun ignores ctrl_mask, CORACLEFun
// honours it. A functor with more than ten targets leaves the state alone: its group
// would not fit the thread's storage.
// ---------------------------------------------------------------------------

template <bool Controlled>
struct OracleGateFun : BaseGateFun {
    // Base index of group i: zero bits inserted at every target, lowest first.
    SK_HD uint64_t oracle_base(uint64_t i) const
    {
        for (uint64_t j = 0; j < target_count; ++j)
            i = gpu_detail::insert_zero_bit(i, targets[j]);
        return i;
    }

    template <class A>
    SK_HD void apply(const A& a, uint64_t i) const
    {
        using namespace gpu_detail;
        const uint64_t k = target_count;
        if (k > kMaxOracleTargets)
            return;
        const uint64_t base = oracle_base(i);
        if (Controlled && !controls_met(base))
            return;
        const uint64_t dim = uint64_t{1} << k;
        uint64_t idx[kMaxOracleDim];
        device_complex_t amp[kMaxOracleDim];
        idx[0] = base;
        for (uint64_t j = 0; j < k; ++j) {
            const uint64_t half = uint64_t{1} << j, bit = uint64_t{1} << targets[j];
            for (uint64_t m0 = 0; m0 < half; ++m0)
                idx[half + m0] = idx[m0] + bit;
        }
        for (uint64_t c = 0; c < dim; ++c)
            amp[c] = a[idx[c]];
        for (uint64_t r = 0; r < dim; ++r) {
            device_complex_t s = {0.0, 0.0};
            for (uint64_t c = 0; c < dim; ++c)
                s = cadd(s, cmul(matrix[r * dim + c], amp[c]));
            a[idx[r]] = s;
        }
    }
};

struct ORACLEFun : OracleGateFun<false> {};
struct CORACLEFun : OracleGateFun<true> {};

// ---------------------------------------------------------------------------
// Measurement functors, used with reductions over i in [0, 2^(n-1)).
// ---------------------------------------------------------------------------

// |a[insert(i)]|^2 on the flat state when state is set, else on the chunked state; the sum
// is the probability that the first target reads 0. No control test.
struct MeasureFun : SingleGateFun {
    SK_HD double operator()(uint64_t i) const
    {
        const uint64_t j = insert(i);
        return state ? gpu_detail::cnorm2(gpu_detail::FlatState{state}[j])
                     : gpu_detail::cnorm2(gpu_detail::ChunkedState{chunks}[j]);
    }
};

// Collapse onto one outcome of the first target: the kept amplitude of each pair is
// multiplied by scale, the other set to zero. Returns 0.
struct NormlizeFun {
    SingleGateFun gate;
    double scale; // factor of the kept amplitudes
    bool outcome; // true keeps the amplitudes whose target bit is 1

    template <class A>
    SK_HD void collapse(const A& a, uint64_t j) const
    {
        QCuda::device_complex_t& p0 = a[j];
        QCuda::device_complex_t& p1 = a[j | gate.target_bit];
        if (outcome) {
            p0 = {0.0, 0.0};
            p1 = gpu_detail::cscale(p1, scale);
        } else {
            p0 = gpu_detail::cscale(p0, scale);
            p1 = {0.0, 0.0};
        }
    }
    SK_HD double operator()(uint64_t i) const
    {
        const uint64_t j = gate.insert(i);
        if (gate.state)
            collapse(gpu_detail::FlatState{gate.state}, j);
        else
            collapse(gpu_detail::ChunkedState{gate.chunks}, j);
        return 0.0;
    }
};

// ---------------------------------------------------------------------------
// Thread bodies of exec_gate_kernel (flat state) and exec_gate_kernel_multi (chunked
// state): the thread with index idx handles compressed index offset + idx when
// idx < count and offset + idx < limit.
// ---------------------------------------------------------------------------

template <class F>
SK_HD inline void gate_thread(const F& f, uint64_t limit, uint64_t offset, uint64_t count, uint64_t idx)
{
    if (idx < count && offset + idx < limit)
        f.apply(gpu_detail::FlatState{f.state}, offset + idx);
}

template <class F>
SK_HD inline void gate_thread_multi(const F& f, uint64_t limit, uint64_t offset, uint64_t count, uint64_t idx)
{
    if (idx < count && offset + idx < limit)
        f.apply(gpu_detail::ChunkedState{f.chunks}, offset + idx);
}

// Every functor is a plain record that can be copied into a kernel's arguments as bytes.
#define STATEKIT_GPU_PLAIN_RECORD(F)                                                                                   \
    static_assert(std::is_standard_layout<F>::value && std::is_trivially_copyable<F>::value &&                         \
                      !std::is_polymorphic<F>::value,                                                                  \
                  #F " must be a plain record")
STATEKIT_GPU_PLAIN_RECORD(SingleGateFun);
STATEKIT_GPU_PLAIN_RECORD(XFun);
STATEKIT_GPU_PLAIN_RECORD(YFun);
STATEKIT_GPU_PLAIN_RECORD(ZFun);
STATEKIT_GPU_PLAIN_RECORD(HFun);
STATEKIT_GPU_PLAIN_RECORD(SFun);
STATEKIT_GPU_PLAIN_RECORD(PFun);
STATEKIT_GPU_PLAIN_RECORD(U1Fun);
STATEKIT_GPU_PLAIN_RECORD(RZFun);
STATEKIT_GPU_PLAIN_RECORD(CNOTFun);
STATEKIT_GPU_PLAIN_RECORD(CZFun);
STATEKIT_GPU_PLAIN_RECORD(CPFun);
STATEKIT_GPU_PLAIN_RECORD(CRFun);
STATEKIT_GPU_PLAIN_RECORD(CUFun);
STATEKIT_GPU_PLAIN_RECORD(SWAPFun);
STATEKIT_GPU_PLAIN_RECORD(ISWAPFun);
STATEKIT_GPU_PLAIN_RECORD(ISWAPThetaFun);
STATEKIT_GPU_PLAIN_RECORD(DoubleGateFun);
STATEKIT_GPU_PLAIN_RECORD(ORACLEFun);
STATEKIT_GPU_PLAIN_RECORD(CORACLEFun);
STATEKIT_GPU_PLAIN_RECORD(MeasureFun);
STATEKIT_GPU_PLAIN_RECORD(NormlizeFun);
#undef STATEKIT_GPU_PLAIN_RECORD

// The record layout: one field after another, no table pointer in front.
static_assert(offsetof(BaseGateFun, ctrl_mask) == 0 && offsetof(BaseGateFun, target_bit) == 8 &&
                  offsetof(BaseGateFun, target_bit2) == 16 && offsetof(BaseGateFun, is_dagger) == 24 &&
                  offsetof(BaseGateFun, target_count) == 32 && offsetof(BaseGateFun, chunks) == 40 &&
                  offsetof(BaseGateFun, state) == 48 && offsetof(BaseGateFun, matrix) == 56 &&
                  offsetof(BaseGateFun, targets) == 64 && sizeof(BaseGateFun) == 72,
              "gate functor field order");
static_assert(offsetof(NormlizeFun, scale) == sizeof(BaseGateFun) && offsetof(NormlizeFun, outcome) == 80,
              "NormlizeFun appends scale and outcome");

// Device entry points of the reductions (FunGates.cu). They launch kernels and throw
// thrust::system_error when a launch fails; the module itself never calls them.
namespace QCuda {
double probability_zero(const MeasureFun& measure, uint64_t pairs);
void collapse(const NormlizeFun& normalize, uint64_t pairs);
void copy_doubles(const double* source, double* destination, uint64_t n);
} // namespace QCuda
