// The device gate functors, compiled by the host compiler and run under a launch emulator
// (grid and block loops around the same thread bodies the kernels run), against the CPU
// simulator's kernels and a dense reference built from each functor's matrix convention.
// Nothing here runs on a device.
#include "FunGates.h"

#include "Core/QuantumMachine/QStateCPU.h"

#include <gtest/gtest.h>

#if defined(STATEKIT_HAVE_THRUST_HEADERS)
#include "FunGatesReductions.h"
#include <thrust/execution_policy.h>
#endif

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using cplx = std::complex<double>;
using cvec = std::vector<cplx>;
using ivec = std::vector<size_t>;
using QCuda::device_complex_t;

namespace {

// Shared bound for comparisons of results built by different arithmetic on states of unit norm,
// where only rounding can differ.
constexpr double kTol = 1e-12;

// The functors write through this pointer into memory the test later reads as
// std::complex<double>, so the buffers are shared, not copied, and the two types are used as the
// same pair of doubles.
device_complex_t* as_device(cplx* p)
{
    return reinterpret_cast<device_complex_t*>(p);
}

// Each entry has independent standard normal real and imaginary parts. Inside the braced
// initialiser the two draws run left to right, so one seed always gives the same vector. Nothing
// is normalised here, so the result also serves as an arbitrary gate matrix.
cvec random_vector(size_t size, std::mt19937& gen)
{
    std::normal_distribution<double> g;
    cvec v(size);
    for (auto& a : v)
        a = {g(gen), g(gen)};
    return v;
}

// Draws 2^n amplitudes and divides them by their Euclidean norm. A norm of zero would need every
// normal draw to be exactly zero.
cvec random_state(size_t n, std::mt19937& gen)
{
    cvec s = random_vector(size_t{1} << n, gen);
    double norm = 0.0;
    for (const auto& a : s)
        norm += std::norm(a);
    for (auto& a : s)
        a /= std::sqrt(norm);
    return s;
}

// Walks only a's length and returns the largest |a[i] - b[i]|, so callers pass vectors of equal
// length. Two empty vectors give 0.
double max_diff(const cvec& a, const cvec& b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// A state held as a chain of chunks of sizes 3, 5, 3, 5, ... (2^n is a multiple of 8).
class ChunkedHost {
public:
    // Cuts the flat state into consecutive buffers of 3, 5, 3, 5, ... amplitudes, and the last one
    // is clipped by the min. For 16 amplitudes that gives 3, 5, 3, 5. The sizes are not powers of
    // two, so the two amplitudes a gate pairs often fall in different buffers, and the chunk walk
    // has to cross buffer boundaries.
    explicit ChunkedHost(const cvec& flat)
    {
        size_t at = 0;
        for (size_t k = 0; at < flat.size(); ++k) {
            const size_t size = std::min<size_t>(k % 2 == 0 ? 3 : 5, flat.size() - at);
            buffers_.emplace_back(flat.begin() + at, flat.begin() + at + size);
            at += size;
        }
        // The nodes are built only after buffers_ has stopped growing. Each node keeps a pointer
        // into its buffer and to the next element of nodes_, so neither vector may reallocate
        // after this point.
        nodes_.resize(buffers_.size());
        // Each node records its buffer's length twice, its data and the following node. The last
        // node's nullptr ends the chain.
        for (size_t k = 0; k < nodes_.size(); ++k)
            nodes_[k] = {buffers_[k].size(), buffers_[k].size(), as_device(buffers_[k].data()),
                         k + 1 < nodes_.size() ? &nodes_[k + 1] : nullptr};
    }
    // The first node. The chunked functors start their walk over the whole state here.
    QCuda::device_data_ptr* head() { return nodes_.data(); }
    // Joins the buffers back in order, so a chunked run can be compared entry by entry with a flat
    // run.
    cvec flat() const
    {
        cvec out;
        for (const auto& b : buffers_)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }

private:
    // Owns the amplitudes. The functors edit them in place through the node pointers.
    std::vector<cvec> buffers_;
    std::vector<QCuda::device_data_ptr> nodes_;
};

// ---------------------------------------------------------------------------
// Launch emulator: every (block, thread) of the grid runs the kernel's thread body.
// ---------------------------------------------------------------------------

struct Launch {
    // Number of blocks and threads per block. The emulated launch has grid * block threads.
    uint32_t grid, block;
    // As the XFun guard test shows, thread idx handles group offset + idx, and it does nothing
    // when idx >= count or when offset + idx >= limit.
    uint64_t limit, offset, count;
};

// Runs every thread body one after another. The real launch runs them concurrently, which gives
// the same result only because each group touches amplitudes no other group touches.
template <class F>
void emulate(const F& f, const Launch& l, bool multi)
{
    for (uint32_t b = 0; b < l.grid; ++b)
        for (uint32_t t = 0; t < l.block; ++t) {
            // By the 64-bit test below, thread_index gives b * block + t without 32-bit
            // wraparound.
            const uint64_t idx = gpu_detail::thread_index(b, l.block, t);
            // The multi path walks the chunk chain, and the plain path indexes the flat state.
            if (multi)
                gate_thread_multi(f, l.limit, l.offset, l.count, idx);
            else
                gate_thread(f, l.limit, l.offset, l.count, idx);
        }
}

// Covers [0, groups) in two launches split at a random point, each with spare threads
// past its count (block of 4, one extra block).
template <class F>
void emulate_all(const F& f, uint64_t groups, bool multi, std::mt19937& gen)
{
    // The bounds of the split are inclusive, so one of the two launches can have count 0 and must
    // then change nothing.
    const uint64_t split = std::uniform_int_distribution<uint64_t>(0, groups)(gen);
    const uint64_t parts[2][2] = {{0, split}, {split, groups - split}};
    for (const auto& p : parts) {
        // grid * 4 = 4·floor(count/4) + 8 threads, which is 5 to 8 threads past count. For groups
        // 8 and split 3, the launches are {2, 4, 8, 0, 3} with 8 threads and {3, 4, 8, 3, 5} with
        // 12 threads.
        const uint32_t grid = static_cast<uint32_t>(p[1] / 4 + 2);
        emulate(f, Launch{grid, 4, groups, p[0], p[1]}, multi);
    }
}

// ---------------------------------------------------------------------------
// Dense reference: E applied with bit j of its local index standing for order[j], to the
// basis states whose control bits are all 1.
// ---------------------------------------------------------------------------

using Dense = std::vector<cvec>; // rows

// Row g of the result is the dot product of row local(g) of e with the group's amplitudes, read
// from the untouched input. Rows whose control bits are not all set are copied. For order {2, 0},
// g = 5 has local index 3, and local column 1 maps to global index 4.
cvec apply_dense(const cvec& in, const ivec& order, uint64_t ctrl_mask, const Dense& e)
{
    uint64_t gate_mask = 0;
    for (size_t q : order)
        gate_mask |= uint64_t{1} << q;
    // Gathers the bits of g at order[0], order[1], ... into bits 0, 1, ... of the local index.
    auto local = [&](uint64_t g) {
        uint64_t r = 0;
        for (size_t j = 0; j < order.size(); ++j)
            r |= ((g >> order[j]) & 1) << j;
        return r;
    };
    // The inverse scatter. Bit j of m is set at qubit order[j] on top of base, whose gate bits are
    // already cleared.
    auto global = [&](uint64_t base, uint64_t m) {
        for (size_t j = 0; j < order.size(); ++j)
            if ((m >> j) & 1)
                base |= uint64_t{1} << order[j];
        return base;
    };
    cvec out = in;
    // Reads only from in while writing out, so rows already updated never feed later rows.
    for (uint64_t g = 0; g < in.size(); ++g) {
        if ((g & ctrl_mask) != ctrl_mask)
            continue;
        cplx s = 0.0;
        for (uint64_t c = 0; c < e.size(); ++c)
            s += e[local(g)][c] * in[global(g & ~gate_mask, c)];
        out[g] = s;
    }
    return out;
}

// A d x d identity. The effective matrices start from it and overwrite only the entries a functor
// actually uses.
Dense identity(size_t d)
{
    Dense e(d, cvec(d, 0.0));
    for (size_t i = 0; i < d; ++i)
        e[i][i] = 1.0;
    return e;
}

// Turns the row-major flat matrix of side d into rows, so m[r * d + c] becomes e[r][c].
Dense full(const cvec& m, size_t d)
{
    Dense e(d, cvec(d));
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c)
            e[r][c] = m[r * d + c];
    return e;
}

// ---------------------------------------------------------------------------
// The twenty functors: how each is filled, the CPU kernel it twins and its effective
// matrix in its own index convention.
// ---------------------------------------------------------------------------

enum class Shape { One, Two, Oracle };

// One randomly drawn gate. Every field feeds both the functor and the CPU kernel.
struct Gate {
    // Two-target functors treat targets[0] and targets[1] differently (see the order functions),
    // so this order matters.
    ivec targets; // in gate order (ascending for the oracles)
    ivec controls;
    // Random entries, not unitary. Each effective matrix picks out only the entries its functor
    // reads.
    cvec matrix; // row-major, 2x2 / 4x4 / 2^k x 2^k
    // Drawn at random. Only SFun's expected result depends on it, so every other functor must give
    // the same result for both values.
    bool dagger = false;
};

// One row of the table: how to run a functor, the CPU kernel it is compared with, and the dense
// matrix and bit order that describe what it should do.
struct Case {
    // Shown in the SCOPED_TRACE of a failing trial.
    std::string name;
    // Fixes how many targets random_gate draws and how many groups a launch covers.
    Shape shape;
    bool controlled = true; // false: the functor ignores ctrl_mask
    // Runs the functor with one emulated launch set over the state (flat or chunked).
    std::function<void(const Gate&, cplx* flat, QCuda::device_data_ptr* chunks, size_t n, std::mt19937&)> run;
    // The CPU state's own kernel, run on a copy of the input state.
    std::function<void(Tavrin3::QStateCPU<double>&, Gate)> cpu;
    // Built in the functor's index convention. Entries of g.matrix that the functor ignores are
    // replaced by fixed values here.
    std::function<Dense(const Gate&)> effective;
    // Bit order of the effective matrix's index (first entry = low bit).
    std::function<ivec(const Gate&)> order;
};

// Fills the fields through a BaseGateFun reference, so all twenty types are set up the same way.
// For one-target gates, target_bit2 is 0. The matrix and targets pointers are borrowed from g and
// the caller, and the functor must not outlive them.
template <class F>
F make_functor(const Gate& g, cplx* flat, QCuda::device_data_ptr* chunks, uint64_t* targets)
{
    F f{};
    BaseGateFun& b = f;
    for (size_t c : g.controls)
        b.ctrl_mask |= uint64_t{1} << c;
    b.target_bit = uint64_t{1} << g.targets[0];
    b.target_bit2 = g.targets.size() > 1 ? uint64_t{1} << g.targets[1] : 0;
    b.is_dagger = g.dagger;
    b.target_count = g.targets.size();
    b.chunks = chunks;
    b.state = as_device(flat);
    b.matrix = as_device(const_cast<cplx*>(g.matrix.data()));
    b.targets = targets;
    return f;
}

// The target list is widened to uint64_t and lives until emulation ends. There are 2^(n-k) groups,
// one per setting of the non-target bits; for n = 5 and two targets that is 8 groups of 4
// amplitudes. A null flat pointer selects the chunked path.
template <class F>
auto runner(Shape shape)
{
    return [shape](const Gate& g, cplx* flat, QCuda::device_data_ptr* chunks, size_t n, std::mt19937& gen) {
        std::vector<uint64_t> targets(g.targets.begin(), g.targets.end());
        const F f = make_functor<F>(g, flat, chunks, targets.data());
        const size_t k = shape == Shape::One ? 1 : shape == Shape::Two ? 2 : g.targets.size();
        emulate_all(f, uint64_t{1} << (n - k), flat == nullptr, gen);
    };
}

// A one-target matrix has a single index bit.
ivec one_order(const Gate& g)
{
    return {g.targets[0]};
}
// targets[0] is the high bit of the local index. In the CNOT row, rows 2 and 3 swap, so targets[1]
// flips when targets[0] is set.
ivec high_first(const Gate& g)
{
    return {g.targets[1], g.targets[0]};
}
// targets[0] is the low bit, the convention of DoubleGateFun, as the worked example below shows.
ivec low_first(const Gate& g)
{
    return {g.targets[0], g.targets[1]};
}
// The oracles index their group with the targets in ascending qubit order.
ivec sorted_order(const Gate& g)
{
    ivec t = g.targets;
    std::sort(t.begin(), t.end());
    return t;
}

// Identity of the list's length with the diagonal overwritten in list order.
Dense diag(std::initializer_list<cplx> d)
{
    Dense e = identity(d.size());
    size_t i = 0;
    for (cplx v : d) {
        e[i][i] = v;
        ++i;
    }
    return e;
}

// Row-major element (r, c) of a 2x2 gate matrix.
cplx m2(const Gate& g, size_t r, size_t c)
{
    return g.matrix[r * 2 + c];
}
// The same for 4x4 matrices.
cplx m4(const Gate& g, size_t r, size_t c)
{
    return g.matrix[r * 4 + c];
}

// Builds the cases in a fixed order. PFun, U1Fun, CPFun and CRFun read only the last diagonal
// entry, RZFun the diagonal, CUFun the lower-right block, and ISWAPFun the two middle off-diagonal
// entries. Since the matrices are random, a functor that read any other entry would fail the test.
std::vector<Case> cases()
{
    using S = Tavrin3::QStateCPU<double>;
    const cplx I(0.0, 1.0);
    // The Hadamard entry 1/√2, rounded to a double.
    const double h = 0.7071067811865476;
    std::vector<Case> v;
    // Uses the full random 2x2 matrix. The dagger flag is not applied, and the CPU kernel is also
    // given false.
    v.push_back({"SingleGateFun", Shape::One, true, runner<SingleGateFun>(Shape::One),
                 [](S& s, Gate g) { s.apply_single_gate(g.targets[0], g.controls, g.matrix, false); },
                 [](const Gate& g) { return full(g.matrix, 2); }, one_order});
    // The fixed X matrix. g.matrix plays no part.
    v.push_back({"XFun", Shape::One, true, runner<XFun>(Shape::One),
                 [](S& s, Gate g) { s.apply_X(g.targets[0], g.controls); },
                 [](const Gate&) {
                     return Dense{{0.0, 1.0}, {1.0, 0.0}};
                 },
                 one_order});
    v.push_back({"YFun", Shape::One, true, runner<YFun>(Shape::One),
                 [](S& s, Gate g) { s.apply_Y(g.targets[0], g.controls); },
                 [I](const Gate&) {
                     return Dense{{0.0, -I}, {I, 0.0}};
                 },
                 one_order});
    v.push_back({"ZFun", Shape::One, true, runner<ZFun>(Shape::One),
                 [](S& s, Gate g) { s.apply_Z(g.targets[0], g.controls); },
                 [](const Gate&) {
                     return diag({1.0, -1.0});
                 },
                 one_order});
    // The expected matrix is the fixed Hadamard, even though apply_H receives the random g.matrix.
    // The test therefore requires both kernels to ignore those entries.
    v.push_back({"HFun", Shape::One, true, runner<HFun>(Shape::One),
                 [](S& s, Gate g) { s.apply_H(g.targets[0], g.controls, g.matrix); },
                 [h](const Gate&) {
                     return Dense{{h, h}, {h, -h}};
                 },
                 one_order});
    // diag(1, i), or diag(1, -i) under dagger. This is the only case whose CPU call passes
    // g.dagger.
    v.push_back({"SFun", Shape::One, true, runner<SFun>(Shape::One),
                 [](S& s, Gate g) { s.apply_S(g.targets[0], g.controls, g.dagger); },
                 [I](const Gate& g) {
                     return diag({1.0, g.dagger ? -I : I});
                 },
                 one_order});
    v.push_back({"PFun", Shape::One, true, runner<PFun>(Shape::One),
                 [](S& s, Gate g) { s.apply_P(g.targets[0], g.controls, g.matrix, false); },
                 [](const Gate& g) {
                     return diag({1.0, m2(g, 1, 1)});
                 },
                 one_order});
    // Shares apply_P and its expected matrix with PFun, so the two functors must agree on every
    // input.
    v.push_back({"U1Fun", Shape::One, true, runner<U1Fun>(Shape::One),
                 [](S& s, Gate g) { s.apply_P(g.targets[0], g.controls, g.matrix, false); },
                 [](const Gate& g) {
                     return diag({1.0, m2(g, 1, 1)});
                 },
                 one_order});
    // Both diagonal entries come from the random matrix, and the off-diagonal entries are ignored.
    v.push_back({"RZFun", Shape::One, true, runner<RZFun>(Shape::One),
                 [](S& s, Gate g) { s.apply_RZ(g.targets[0], g.controls, g.matrix, false); },
                 [](const Gate& g) {
                     return diag({m2(g, 0, 0), m2(g, 1, 1)});
                 },
                 one_order});
    // In high_first order, local bit 1 is targets[0]. Swapping rows 2 and 3 flips targets[1] when
    // targets[0] is 1.
    v.push_back({"CNOTFun", Shape::Two, true, runner<CNOTFun>(Shape::Two),
                 [](S& s, Gate g) { s.apply_CNOT(g.targets[0], g.targets[1], g.controls); },
                 [](const Gate&) {
                     Dense e = identity(4);
                     std::swap(e[2], e[3]);
                     return e;
                 },
                 high_first});
    // Negates only the amplitudes where both targets are 1.
    v.push_back({"CZFun", Shape::Two, true, runner<CZFun>(Shape::Two),
                 [](S& s, Gate g) { s.apply_CZ(g.targets[0], g.targets[1], g.controls); },
                 [](const Gate&) {
                     return diag({1.0, 1.0, 1.0, -1.0});
                 },
                 high_first});
    v.push_back({"CPFun", Shape::Two, true, runner<CPFun>(Shape::Two),
                 [](S& s, Gate g) { s.apply_CP(g.targets[0], g.targets[1], g.controls, g.matrix, false); },
                 [](const Gate& g) {
                     return diag({1.0, 1.0, 1.0, m4(g, 3, 3)});
                 },
                 high_first});
    // Same kernel and expectation as CPFun.
    v.push_back({"CRFun", Shape::Two, true, runner<CRFun>(Shape::Two),
                 [](S& s, Gate g) { s.apply_CP(g.targets[0], g.targets[1], g.controls, g.matrix, false); },
                 [](const Gate& g) {
                     return diag({1.0, 1.0, 1.0, m4(g, 3, 3)});
                 },
                 high_first});
    // When targets[0] is 1, the lower-right 2x2 block mixes the two targets[1] values. The worked
    // example checks this with m[10], m[11], m[14] and m[15].
    v.push_back({"CUFun", Shape::Two, true, runner<CUFun>(Shape::Two),
                 [](S& s, Gate g) { s.apply_CU(g.targets[0], g.targets[1], g.controls, g.matrix, false); },
                 [](const Gate& g) {
                     Dense e = identity(4);
                     for (size_t r = 2; r < 4; ++r)
                         for (size_t c = 2; c < 4; ++c)
                             e[r][c] = m4(g, r, c);
                     return e;
                 },
                 high_first});
    // Exchanges local states 1 and 2, where exactly one target is set.
    v.push_back({"SWAPFun", Shape::Two, true, runner<SWAPFun>(Shape::Two),
                 [](S& s, Gate g) { s.apply_SWAP(g.targets[0], g.targets[1], g.controls); },
                 [](const Gate&) {
                     Dense e = identity(4);
                     std::swap(e[1], e[2]);
                     return e;
                 },
                 high_first});
    // Local states 1 and 2 are exchanged and weighted by m[1][2] and m[2][1]. States 0 and 3 stay
    // as they are.
    v.push_back({"ISWAPFun", Shape::Two, true, runner<ISWAPFun>(Shape::Two),
                 [](S& s, Gate g) { s.apply_ISWAP(g.targets[0], g.targets[1], g.controls, g.matrix, false); },
                 [](const Gate& g) {
                     Dense e = identity(4);
                     e[1][1] = e[2][2] = 0.0;
                     e[1][2] = m4(g, 1, 2);
                     e[2][1] = m4(g, 2, 1);
                     return e;
                 },
                 high_first});
    // The whole middle 2x2 block acts on local states 1 and 2.
    v.push_back({"ISWAPThetaFun", Shape::Two, true, runner<ISWAPThetaFun>(Shape::Two),
                 [](S& s, Gate g) { s.apply_ISWAPTheta(g.targets[0], g.targets[1], g.controls, g.matrix, false); },
                 [](const Gate& g) {
                     Dense e = identity(4);
                     for (size_t r = 1; r < 3; ++r)
                         for (size_t c = 1; c < 3; ++c)
                             e[r][c] = m4(g, r, c);
                     return e;
                 },
                 high_first});
    // The full random 4x4 matrix in low_first order.
    v.push_back({"DoubleGateFun", Shape::Two, true, runner<DoubleGateFun>(Shape::Two),
                 [](S& s, Gate g) { s.apply_double_gate(g.targets[0], g.targets[1], g.controls, g.matrix, false); },
                 [](const Gate& g) { return full(g.matrix, 4); }, low_first});
    // Marked uncontrolled. random_gate still draws controls, but the expected result uses mask 0
    // and the CPU call gets none, so the functor must ignore ctrl_mask.
    v.push_back({"ORACLEFun", Shape::Oracle, false, runner<ORACLEFun>(Shape::Oracle),
                 [](S& s, Gate g) { s.apply_multi_qubit_gate(g.targets, g.matrix, false); },
                 [](const Gate& g) { return full(g.matrix, size_t{1} << g.targets.size()); }, sorted_order});
    // Same matrix and order as ORACLEFun, but the control mask applies.
    v.push_back({"CORACLEFun", Shape::Oracle, true, runner<CORACLEFun>(Shape::Oracle),
                 [](S& s, Gate g) { s.apply_multi_qubit_gate(g.targets, g.controls, g.matrix, false); },
                 [](const Gate& g) { return full(g.matrix, size_t{1} << g.targets.size()); }, sorted_order});
    return v;
}

// Targets and controls come from disjoint slices of one shuffled list, so no qubit repeats. For
// oracles, k ≤ n - controls keeps them within the register; one- and two-target gates fit because
// n ≥ 4. Two-target gates keep their shuffled order, so targets[0] can lie above or below
// targets[1].
Gate random_gate(Shape shape, size_t n, std::mt19937& gen)
{
    ivec qubits(n);
    std::iota(qubits.begin(), qubits.end(), 0);
    std::shuffle(qubits.begin(), qubits.end(), gen);
    const size_t controls = std::uniform_int_distribution<size_t>(0, 2)(gen);
    size_t k = shape == Shape::One ? 1 : 2;
    if (shape == Shape::Oracle)
        k = std::uniform_int_distribution<size_t>(1, n - controls)(gen);
    Gate g;
    g.targets.assign(qubits.begin(), qubits.begin() + k);
    g.controls.assign(qubits.begin() + k, qubits.begin() + k + controls);
    // The oracle functors and sorted_order both take ascending targets.
    if (shape == Shape::Oracle)
        std::sort(g.targets.begin(), g.targets.end());
    std::sort(g.controls.begin(), g.controls.end());
    const size_t d = size_t{1} << k;
    g.matrix = random_vector(d * d, gen); // any matrix: the kernels are linear
    g.dagger = std::bernoulli_distribution(0.5)(gen);
    return g;
}

// One bit per listed qubit. An empty list gives 0.
uint64_t mask_of(const ivec& qubits)
{
    uint64_t m = 0;
    for (size_t q : qubits)
        m |= uint64_t{1} << q;
    return m;
}

// ---------------------------------------------------------------------------

TEST(GpuFunctors, AllTwentyMatchCpuKernelsAndDenseReferenceOnFlatAndChunkedStates)
{
    // 20 cases × 4 register sizes × 4 trials, each checked on a flat and a chunked state.
    const auto all = cases();
    ASSERT_EQ(all.size(), 20u);
    // Fixed seed. The runs also draw their split points from gen, so any change in call order
    // changes every later gate.
    std::mt19937 gen(20);
    for (const Case& c : all)
        for (size_t n = 4; n <= 7; ++n)
            for (int trial = 0; trial < 4; ++trial) {
                const Gate g = random_gate(c.shape, n, gen);
                const cvec in = random_state(n, gen);
                SCOPED_TRACE(c.name + " n=" + std::to_string(n) + " trial " + std::to_string(trial));

                cvec flat = in;
                c.run(g, flat.data(), nullptr, n, gen);
                ChunkedHost chunked(in);
                c.run(g, nullptr, chunked.head(), n, gen);

                // Uncontrolled functors are checked against mask 0.
                const uint64_t ctrl = c.controlled ? mask_of(g.controls) : 0;
                const cvec dense = apply_dense(in, c.order(g), ctrl, c.effective(g));
                // The CPU state is built by setting its qubit count and amplitudes directly, with
                // no gate history.
                Tavrin3::QStateCPU<double> cpu;
                cpu.qubits_num = n;
                cpu.state = in;
                c.cpu(cpu, g);

                EXPECT_LT(max_diff(flat, dense), kTol);
                EXPECT_LT(max_diff(flat, cpu.state), kTol);
                EXPECT_EQ(chunked.flat(), flat); // same arithmetic, same bits
            }
}

// Amplitude i is i - i·i, so every entry is distinct, any misplaced swap is visible, and exact
// comparison is possible.
cvec counting_state(size_t n)
{
    cvec s(size_t{1} << n);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = {double(i), -double(i)};
    return s;
}

// Applies the swaps one after another to a copy.
cvec permuted(const cvec& s, std::initializer_list<std::pair<size_t, size_t>> swaps)
{
    cvec out = s;
    for (auto [a, b] : swaps)
        std::swap(out[a], out[b]);
    return out;
}

// Flat XFun on target 0 of three qubits.
cvec run_x(uint64_t ctrl_mask, std::initializer_list<Launch> launches)
{
    // Target 0 on three qubits gives four groups, the pairs (0,1), (2,3), (4,5) and (6,7). The
    // local target must stay alive through the launches because f.targets points to it.
    cvec s = counting_state(3);
    uint64_t target = 0;
    XFun f{};
    f.ctrl_mask = ctrl_mask;
    f.target_bit = 1;
    f.target_count = 1;
    f.state = as_device(s.data());
    f.targets = &target;
    for (const Launch& l : launches)
        emulate(f, l, false);
    return s;
}

TEST(GpuFunctors, LaunchGuardsOnXFun)
{
    // Launch fields are {grid, block, limit, offset, count}. The first launch has 4 threads for 4
    // groups.
    const cvec s = counting_state(3);
    const cvec all_pairs = permuted(s, {{0, 1}, {2, 3}, {4, 5}, {6, 7}});
    EXPECT_EQ(run_x(0, {{1, 4, 4, 0, 4}}), all_pairs);
    // Control mask 4 is qubit 2, so only the pairs whose index has bit 2 set are swapped.
    EXPECT_EQ(run_x(4, {{1, 4, 4, 0, 4}}), permuted(s, {{4, 5}, {6, 7}}));
    // Threads past the limit, or past the count, do nothing.
    EXPECT_EQ(run_x(0, {{2, 4, 2, 0, 8}}), permuted(s, {{0, 1}, {2, 3}}));
    // 8 threads under limit 8, but count 3 keeps only groups 0 to 2.
    EXPECT_EQ(run_x(0, {{2, 4, 8, 0, 3}}), permuted(s, {{0, 1}, {2, 3}, {4, 5}}));
    // Offset 3 sends thread 0 to group 3. Threads 1 to 3 would reach groups 4 to 6, which are at
    // or past limit 4.
    EXPECT_EQ(run_x(0, {{1, 4, 4, 3, 4}}), permuted(s, {{6, 7}}));
    // Two launches with offsets 0 and 2 and count 2 equal one launch of count 4.
    EXPECT_EQ(run_x(0, {{1, 2, 4, 0, 2}, {1, 2, 4, 2, 2}}), all_pairs);
    // The same coverage spread over blocks of one thread.
    EXPECT_EQ(run_x(0, {{4, 1, 4, 0, 4}}), all_pairs);
}

TEST(GpuFunctors, WorkedExamplesOfIndexConventions)
{
    const cplx I(0.0, 1.0);
    std::mt19937 gen(7);
    const cvec m = random_vector(16, gen);
    // targets[0] = 1 is the high bit for CUFun and the low bit for DoubleGateFun.
    uint64_t targets[2] = {1, 0};
    // CUFun with targets (1, 0): pairs whose qubit-1 bit is set, mixed by the lower-right block.
    {
        // ctrl_mask is zero from value-initialisation. One thread covers the only group of the
        // 2-qubit state.
        cvec s = {1.0, 2.0, 3.0, 4.0};
        CUFun f{};
        f.target_bit = 2;
        f.target_bit2 = 1;
        f.state = as_device(s.data());
        f.matrix = as_device(const_cast<cplx*>(m.data()));
        f.targets = targets;
        emulate(f, {1, 1, 1, 0, 1}, false);
        // Amplitudes 2 and 3 have qubit 1 set. Each becomes row 2 or 3 of m times (3, 4) over
        // columns 2 and 3, and amplitudes 0 and 1 are unchanged.
        const cvec want = {1.0, 2.0, m[10] * 3.0 + m[11] * 4.0, m[14] * 3.0 + m[15] * 4.0};
        EXPECT_LT(max_diff(s, want), kTol);
    }
    // DoubleGateFun with targets (1, 0) reads qubit 1 as the low bit of its index: |01>
    // (qubit 0 set) is its local index 2.
    {
        // Basis state 1 has only qubit 0 set, and qubit 0 is local bit 1.
        cvec s = {0.0, 1.0, 0.0, 0.0};
        DoubleGateFun f{};
        f.target_bit = 2;
        f.target_bit2 = 1;
        f.state = as_device(s.data());
        f.matrix = as_device(const_cast<cplx*>(m.data()));
        f.targets = targets;
        emulate(f, {1, 1, 1, 0, 1}, false);
        // global 0 -> local 0, 1 -> 2, 2 -> 1, 3 -> 3
        const cvec want = {m[0 * 4 + 2], m[2 * 4 + 2], m[1 * 4 + 2], m[3 * 4 + 2]};
        // The result is column 2 of m, with each global index taking row local(g).
        EXPECT_LT(max_diff(s, want), kTol);
    }
    // SFun: +i on |1> amplitudes, -i under dagger.
    for (bool dagger : {false, true}) {
        // Exact comparison is valid because multiplying by ±i only moves and negates exact values.
        cvec s = {1.0, 1.0};
        uint64_t t = 0;
        SFun f{};
        f.target_bit = 1;
        f.is_dagger = dagger;
        f.state = as_device(s.data());
        f.targets = &t;
        emulate(f, {1, 1, 1, 0, 1}, false);
        EXPECT_EQ(s[1], dagger ? -I : I);
        EXPECT_EQ(s[0], 1.0);
    }
    // ORACLEFun with targets (0, 2) on three qubits: group 0 is {0, 1, 4, 5}, group 1 {2, 3, 6, 7}.
    {
        uint64_t t[2] = {0, 2};
        ORACLEFun f{};
        f.target_count = 2;
        f.targets = t;
        // oracle_base spreads the group number over the non-target bits, here only qubit 1, so
        // group 1 starts at 2.
        EXPECT_EQ(f.oracle_base(0), 0u);
        EXPECT_EQ(f.oracle_base(1), 2u);
        // A cyclic shift of the local index shows the group order: 0 -> 1 -> 2 -> 3 -> 0.
        cvec shift(16, 0.0);
        // Column c has its single 1 in row (c + 1) mod 4, so the amplitude at local c moves to
        // local c + 1.
        for (size_t c = 0; c < 4; ++c)
            shift[((c + 1) % 4) * 4 + c] = 1.0;
        cvec s = counting_state(3);
        f.state = as_device(s.data());
        f.matrix = as_device(shift.data());
        // One block of 2 threads covers both groups.
        emulate(f, {1, 2, 2, 0, 2}, false);
        const cvec in = counting_state(3);
        // In group 0, local 0, 1, 2, 3 are globals 0, 1, 4, 5, because qubit 2 is local bit 1.
        // Global 1 receives global 0, global 4 receives global 1, and global 0 receives global 5.
        const cvec want = {in[5], in[0], in[7], in[2], in[1], in[4], in[3], in[6]};
        EXPECT_EQ(s, want);
    }
}

TEST(GpuFunctors, OracleWithTenTargetsFillsItsWholeGroup)
{
    std::mt19937 gen(10);
    // Ten targets cover the whole register, so there is one group and the functor applies the full
    // 1024 x 1024 matrix.
    const size_t n = 10, d = size_t{1} << n;
    const cvec in = random_state(n, gen);
    const cvec m = random_vector(d * d, gen);
    std::vector<uint64_t> targets(n);
    std::iota(targets.begin(), targets.end(), 0);
    cvec s = in;
    ORACLEFun f{};
    f.target_count = n;
    f.state = as_device(s.data());
    f.matrix = as_device(const_cast<cplx*>(m.data()));
    f.targets = targets.data();
    emulate(f, {1, 1, 1, 0, 1}, false);
    cvec want(d, 0.0);
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c)
            want[r] += m[r * d + c] * in[c];
    // The tolerance is looser because each output sums 1024 products.
    EXPECT_LT(max_diff(s, want), 1e-10);

    // Eleven targets would overflow the thread's storage: the functor leaves the state alone.
    targets.push_back(10);
    cvec big = random_state(11, gen), before = big;
    f.target_count = 11;
    f.state = as_device(big.data());
    // The eleven targets again make one group, and the exact comparison requires every amplitude
    // to be left as it was.
    emulate(f, {1, 1, 1, 0, 1}, false);
    EXPECT_EQ(big, before);
}

// ---------------------------------------------------------------------------
// 64-bit indices: thread index and the masks of targets and controls above bit 31, on a
// sparse stand-in for a state too large to hold.
// ---------------------------------------------------------------------------

struct SparseState {
    // std::map::operator[] value-initialises an absent index on first access. Only the amplitudes
    // a functor touches exist, so indices above 2^40 cost nothing.
    std::map<uint64_t, device_complex_t>* amplitudes;
    device_complex_t& operator[](uint64_t g) const { return (*amplitudes)[g]; }
};

// Bit-by-bit reference of zero-bit insertion at the (ascending) targets.
uint64_t deposit(uint64_t i, const std::vector<uint64_t>& targets)
{
    // Fills the non-target bit positions from the bits of i, lowest first. With targets {0, 2} and
    // i = 1, bit 0 is skipped and bit 1 receives the 1, giving 2.
    uint64_t out = 0, from = 0;
    for (uint64_t bit = 0; bit < 64; ++bit) {
        if (std::find(targets.begin(), targets.end(), bit) != targets.end())
            continue;
        out |= ((i >> from) & 1) << bit;
        ++from;
    }
    return out;
}

TEST(GpuFunctors, IndexArithmeticIs64Bit)
{
    // 2^22 blocks × 1024 threads reach 2^32, one past the 32-bit range.
    EXPECT_EQ(gpu_detail::thread_index(1u << 22, 1024, 5), (uint64_t{1} << 32) + 5);
    const uint64_t most = 0xffffffffu;
    // (2^32 - 1)² + (2^32 - 1) = 2^64 - 2^32, which still fits in 64 bits.
    EXPECT_EQ(gpu_detail::thread_index(0xffffffffu, 0xffffffffu, 0xffffffffu), most * most + most);

    std::mt19937_64 gen(64);
    // Targets straddle bit 31 and reach bit 58.
    std::vector<uint64_t> targets = {3, 31, 33, 40, 58};
    ORACLEFun oracle{};
    oracle.targets = targets.data();
    oracle.target_count = targets.size();
    for (int trial = 0; trial < 100; ++trial) {
        const uint64_t i = gen() >> 5; // below 2^59 = 2^(64 - 5)
        // oracle_base must match the bit-by-bit reference on every draw.
        ASSERT_EQ(oracle.oracle_base(i), deposit(i, targets));
    }

    // XFun on target 40 controlled by qubit 45.
    std::map<uint64_t, device_complex_t> amps;
    // g has control bit 45 set and target bit 40 clear. Its partner differs only in bit 40.
    const uint64_t g = (uint64_t{1} << 45) | 7, partner = g | (uint64_t{1} << 40);
    amps[g] = {1.0, 2.0};
    uint64_t t40 = 40;
    XFun x{};
    x.ctrl_mask = uint64_t{1} << 45;
    x.target_bit = uint64_t{1} << 40;
    x.targets = &t40;
    // apply takes the group index with target bit 40 removed, so bits above 40 move down by one
    // and control bit 45 appears as bit 44. The partner was absent, so after the swap g holds a
    // value-initialised zero.
    x.apply(SparseState{&amps}, (uint64_t{1} << 44) | 7);
    EXPECT_EQ(amps[g].real, 0.0);
    EXPECT_EQ(amps[partner].real, 1.0);
    EXPECT_EQ(amps[partner].imag, 2.0);

    // CZFun on targets (50, 35) under control 63.
    uint64_t tz[2] = {50, 35};
    CZFun z{};
    z.ctrl_mask = uint64_t{1} << 63;
    z.target_bit = uint64_t{1} << 50;
    z.target_bit2 = uint64_t{1} << 35;
    z.targets = tz;
    const uint64_t both = (uint64_t{1} << 63) | (uint64_t{1} << 50) | (uint64_t{1} << 35) | 1;
    amps.clear();
    amps[both] = {3.0, 0.0};
    z.apply(SparseState{&amps}, (uint64_t{1} << 61) | 1); // bit 63 -> compressed bit 61
    // The sign changes only when the control bit and both targets are set.
    EXPECT_EQ(amps[both].real, -3.0);
}

// ---------------------------------------------------------------------------
// Measurement functors.
// ---------------------------------------------------------------------------

struct MeasureSetup {
    // flat and chunked are separate copies of the same state, so a flat run and a chunked run
    // never see each other's writes.
    cvec flat;
    ChunkedHost chunked;
    uint64_t target;
    // Probability that the target qubit reads 0, computed directly from the flat amplitudes.
    double p0;
};

// Sums |a|² over the indices whose target bit is 0. In the aggregate, the ChunkedHost member is
// initialised directly from the temporary.
MeasureSetup measure_setup(size_t n, uint64_t target, std::mt19937& gen)
{
    cvec s = random_state(n, gen);
    double p0 = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
        if (((i >> target) & 1) == 0)
            p0 += std::norm(s[i]);
    return {s, ChunkedHost(s), target, p0};
}

// Exactly one of chunks and state is set, and the other stays null from value-initialisation.
// f.targets points into m, so m must outlive f.
MeasureFun measure_fun(MeasureSetup& m, bool chunked)
{
    MeasureFun f{};
    f.target_bit = uint64_t{1} << m.target;
    f.targets = &m.target;
    if (chunked)
        f.chunks = m.chunked.head();
    else
        f.state = as_device(m.flat.data());
    return f;
}

// scale is 1/√P(outcome). With p0 = 0.25, outcome 0 gives 2 and outcome 1 gives 1/√0.75.
NormlizeFun normalize_fun(MeasureSetup& m, bool chunked, bool outcome)
{
    NormlizeFun f{};
    f.gate = measure_fun(m, chunked);
    f.outcome = outcome;
    f.scale = 1.0 / std::sqrt(outcome ? 1.0 - m.p0 : m.p0);
    return f;
}

// The collapsed state: normalised, the discarded half zero.
void expect_collapsed(const cvec& after, const cvec& before, uint64_t target, bool outcome, double scale)
{
    double norm = 0.0;
    for (size_t i = 0; i < after.size(); ++i) {
        const bool one = (i >> target) & 1;
        if (one == outcome)
            EXPECT_LT(std::abs(after[i] - before[i] * scale), kTol);
        else
            EXPECT_EQ(after[i], 0.0);
        norm += std::norm(after[i]);
    }
    EXPECT_NEAR(norm, 1.0, kTol);
}

// Calling the measure functor once for each of the 2^(n-1) pair indices must total p0. The
// collapse functor must return 0.0 for every pair while it rewrites the state in place.
TEST(GpuFunctors, MeasureSumsToP0AndNormlizeCollapses)
{
    std::mt19937 gen(3);
    for (size_t n : {3, 5, 7})
        for (bool chunked : {false, true})
            for (bool outcome : {false, true}) {
                // A target drawn from all n qubits, so the high and low bits are both exercised.
                const uint64_t target = std::uniform_int_distribution<uint64_t>(0, n - 1)(gen);
                MeasureSetup m = measure_setup(n, target, gen);
                const uint64_t pairs = uint64_t{1} << (n - 1);
                const MeasureFun f = measure_fun(m, chunked);
                double sum = 0.0;
                for (uint64_t i = 0; i < pairs; ++i)
                    sum += f(i);
                EXPECT_NEAR(sum, m.p0, kTol);

                const cvec before = m.flat;
                const NormlizeFun c = normalize_fun(m, chunked, outcome);
                for (uint64_t i = 0; i < pairs; ++i)
                    EXPECT_EQ(c(i), 0.0);
                // Checks whichever buffer the functor wrote.
                expect_collapsed(chunked ? m.chunked.flat() : m.flat, before, target, outcome, c.scale);
            }
}

// Runs the same functors through probability_zero and collapse on Thrust's host backend. Target 4
// on six qubits gives 32 pairs.
TEST(GpuFunctors, ReductionsThroughThrustHostBackend)
{
#if defined(STATEKIT_HAVE_THRUST_HEADERS)
    std::mt19937 gen(5);
    for (bool chunked : {false, true}) {
        const size_t n = 6;
        MeasureSetup m = measure_setup(n, 4, gen);
        const cvec before = m.flat;
        const uint64_t pairs = uint64_t{1} << (n - 1);
        EXPECT_NEAR(QCuda::probability_zero(thrust::host, measure_fun(m, chunked), pairs), m.p0, kTol);
        const NormlizeFun c = normalize_fun(m, chunked, false);
        QCuda::collapse(thrust::host, c, pairs);
        expect_collapsed(chunked ? m.chunked.flat() : m.flat, before, 4, false, c.scale);
    }
#else
    GTEST_SKIP() << "Thrust headers not found (no CUDA toolkit): the reductions are checked by the plain loop only";
#endif
}

} // namespace
