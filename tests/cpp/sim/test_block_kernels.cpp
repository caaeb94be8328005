// The AVX2/FMA block kernels of dense gates on 3, 4 and 5 targets, bit for bit against
// a scalar model of their arithmetic written here: for every output amplitude, row r of
// the matrix times the block's amplitudes over the columns in ascending order,
//   column 0:   re = ar*mr; re = fma(-ai, mi, re); im = ar*mi; im = fma(ai, mr, im)
//   column c>0: re = fma(ar, mr, re); im = fma(ar, mi, im); re = fma(-ai, mi, re); im = fma(ai, mr, im)
// with std::fma. Blocks are found by scanning the indices whose target bits are all 0,
// not by zero-bit insertion. The shape and team of each case come from the dispatchers'
// own plan.
#include "Core/QuantumMachine/KernelDispatch.h"
#include "Core/QuantumMachine/QStateCPU.h"
#include "common/omp_threads.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>

using namespace Tavrin3;
using cvec = std::vector<std::complex<double>>;
using ivec = std::vector<size_t>;

namespace {

// Normal random amplitudes, with signed zeros in some real and imaginary parts.
cvec random_amplitudes(size_t count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> g;
    cvec v(count);
    for (size_t i = 0; i < count; ++i) {
        const double re = i % 7 == 3 ? -0.0 : g(gen);
        const double im = i % 5 == 1 ? (i % 2 ? -0.0 : 0.0) : g(gen);
        v[i] = {re, im};
    }
    return v;
}

cvec fma_reference(const cvec& in, ivec targets, const cvec& m)
{
    std::sort(targets.begin(), targets.end());
    const size_t k = targets.size(), d = size_t{1} << k;
    size_t mask = 0;
    for (size_t t : targets)
        mask |= size_t{1} << t;
    cvec out = in;
    ivec idx(d);
    for (size_t base = 0; base < in.size(); ++base) {
        if (base & mask)
            continue;
        for (size_t c = 0; c < d; ++c) {
            idx[c] = base;
            for (size_t j = 0; j < k; ++j)
                if (c >> j & 1)
                    idx[c] |= size_t{1} << targets[j];
        }
        for (size_t r = 0; r < d; ++r) {
            double re = 0.0, im = 0.0;
            for (size_t c = 0; c < d; ++c) {
                const double ar = in[idx[c]].real(), ai = in[idx[c]].imag();
                const double mr = m[r * d + c].real(), mi = m[r * d + c].imag();
                if (c == 0) {
                    re = ar * mr;
                    re = std::fma(-ai, mi, re);
                    im = ar * mi;
                    im = std::fma(ai, mr, im);
                } else {
                    re = std::fma(ar, mr, re);
                    im = std::fma(ar, mi, im);
                    re = std::fma(-ai, mi, re);
                    im = std::fma(ai, mr, im);
                }
            }
            out[idx[r]] = {re, im};
        }
    }
    return out;
}

// Index of the first amplitude whose bits differ (signed zeros included), or "none".
std::string first_difference(const cvec& a, const cvec& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(a[i])) != 0)
            return std::to_string(i);
    return "none";
}

void apply_block_gate(cvec& state, ivec& targets, const cvec& m, size_t n)
{
    switch (targets.size()) {
    case 3:
        return avx2_apply_three_qubit_gate(state, targets, m, n);
    case 4:
        return avx2_apply_four_qubit_gate(state, targets, m, n);
    default:
        return avx2_apply_five_qubit_gate(state, targets, m, n);
    }
}

std::string describe(const ivec& targets)
{
    std::string s;
    for (size_t t : targets)
        s += (s.empty() ? "" : ",") + std::to_string(t);
    return s;
}

class BlockKernels : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!cpu_has_avx2_fma())
            GTEST_SKIP() << "no AVX2/FMA on this processor";
    }
};

} // namespace

TEST(BlockPlan, ShapeBlocksAndTeam)
{
    // The shape follows qubits 0 and 1 of the sorted targets; the team is decided on the
    // block count (2^(n-k)), not on the number of kernel calls.
    const sim_test::ScopedOmpThreads team(3);
    struct Case {
        ivec sorted;
        size_t n;
        BlockShape shape;
        size_t per_call, blocks;
        int threads;
    };
    const Case cases[] = {
        {{0, 1, 6}, 12, BlockShape::single_block, 1, 512, 1},
        {{0, 1, 6}, 13, BlockShape::single_block, 1, 1024, 3},
        {{0, 2, 5}, 12, BlockShape::two_block, 2, 512, 1},
        {{1, 2, 5}, 13, BlockShape::two_block, 2, 1024, 3},
        {{2, 3, 4}, 12, BlockShape::four_block, 4, 512, 1},
        {{2, 3, 4}, 13, BlockShape::four_block, 4, 1024, 3},
        {{0, 1, 2, 3, 4}, 5, BlockShape::single_block, 1, 1, 1},
        {{1, 3, 4, 8}, 14, BlockShape::two_block, 2, 1024, 3},
        {{3, 9, 10, 11, 40}, 50, BlockShape::four_block, 4, size_t{1} << 45, 3},
    };
    for (const Case& c : cases) {
        const BlockPlan plan = avx2_block_plan(c.sorted, c.n);
        const std::string what = describe(c.sorted) + " n=" + std::to_string(c.n);
        EXPECT_STREQ(block_shape_name(plan.shape), block_shape_name(c.shape)) << what;
        EXPECT_EQ(plan.blocks_per_call, c.per_call) << what;
        EXPECT_EQ(plan.blocks, c.blocks) << what;
        EXPECT_EQ(plan.threads, c.threads) << what;
    }
}

TEST_F(BlockKernels, EveryShapeAndSizeMatchesTheFusedSequenceBitForBit)
{
    // Targets given in a scrambled order; the matrix is not unitary, so that every entry
    // and every lane matters.
    struct Case {
        ivec targets;
        BlockShape shape;
    };
    const Case cases[] = {
        {{6, 0, 1}, BlockShape::single_block},     {{5, 0, 2}, BlockShape::two_block}, // partner at base + 2
        {{1, 5, 2}, BlockShape::two_block},                                            // partner at base + 1
        {{4, 2, 3}, BlockShape::four_block},       {{1, 0, 3, 6}, BlockShape::single_block},
        {{0, 5, 3, 2}, BlockShape::two_block},     {{2, 6, 1, 4}, BlockShape::two_block},
        {{5, 2, 7, 3}, BlockShape::four_block},    {{7, 1, 0, 2, 4}, BlockShape::single_block},
        {{0, 3, 7, 2, 5}, BlockShape::two_block},  {{1, 2, 6, 7, 4}, BlockShape::two_block},
        {{8, 2, 3, 4, 6}, BlockShape::four_block},
    };
    const size_t n = 9;
    unsigned seed = 1;
    for (const Case& c : cases) {
        const size_t d = size_t{1} << c.targets.size();
        const cvec start = random_amplitudes(size_t{1} << n, seed++);
        const cvec m = random_amplitudes(d * d, seed++);
        ivec sorted = c.targets;
        std::sort(sorted.begin(), sorted.end());
        const std::string what = describe(c.targets);
        EXPECT_EQ(avx2_block_plan(sorted, n).shape, c.shape) << what;

        cvec state = start;
        ivec targets = c.targets;
        apply_block_gate(state, targets, m, n);
        EXPECT_EQ(first_difference(state, fma_reference(start, c.targets, m)), "none") << what;
        EXPECT_EQ(targets, sorted) << what;
    }
}

TEST_F(BlockKernels, WholeStateAsOneBlock)
{
    // n = k: one block, single-block shape, on the calling thread.
    for (size_t k = 3; k <= 5; ++k) {
        const size_t d = size_t{1} << k;
        ivec targets(k);
        std::iota(targets.rbegin(), targets.rend(), size_t{0});
        const ivec sorted(targets.rbegin(), targets.rend());
        const BlockPlan plan = avx2_block_plan(sorted, k);
        EXPECT_EQ(plan.shape, BlockShape::single_block);
        EXPECT_EQ(plan.blocks, 1u);
        EXPECT_EQ(plan.threads, 1);
        const cvec start = random_amplitudes(d, unsigned(10 + k)), m = random_amplitudes(d * d, unsigned(20 + k));
        cvec state = start;
        apply_block_gate(state, targets, m, k);
        EXPECT_EQ(first_difference(state, fma_reference(start, sorted, m)), "none") << k;
        EXPECT_EQ(targets, sorted);
    }
}

TEST_F(BlockKernels, TargetOrderDoesNotPermuteTheMatrix)
{
    // (2, 0, 1) and (0, 1, 2) leave the same state: bit j of the matrix index is the
    // j-th smallest target, and the caller's list is sorted.
    const cvec start = random_amplitudes(size_t{1} << 6, 31), m = random_amplitudes(64, 32);
    cvec scrambled = start, ordered = start;
    ivec given = {2, 0, 1}, in_order = {0, 1, 2};
    avx2_apply_three_qubit_gate(scrambled, given, m, 6);
    avx2_apply_three_qubit_gate(ordered, in_order, m, 6);
    EXPECT_EQ(first_difference(scrambled, ordered), "none");
    EXPECT_EQ(given, (ivec{0, 1, 2}));
}

TEST_F(BlockKernels, SameBitsOnOneThreadAndOnATeam)
{
    // 512 blocks run on the calling thread, 1024 on the team; each shape and target count
    // gives the reference's bits with one thread and with several.
    const std::vector<ivec> target_lists = {{0, 1, 5}, {0, 3, 4}, {1, 2, 6}, {2, 5, 6}, {2, 3, 4, 5, 7}};
    unsigned seed = 40;
    for (const ivec& targets : target_lists)
        for (size_t blocks_log : {9, 10}) {
            const size_t k = targets.size(), n = k + blocks_log, d = size_t{1} << k;
            const cvec start = random_amplitudes(size_t{1} << n, seed++), m = random_amplitudes(d * d, seed++);
            const cvec expected = fma_reference(start, targets, m);
            for (int threads : {1, 4}) {
                const sim_test::ScopedOmpThreads team(threads);
                EXPECT_EQ(avx2_block_plan(targets, n).threads, blocks_log == 9 ? 1 : threads);
                cvec state = start;
                ivec tl = targets;
                apply_block_gate(state, tl, m, n);
                EXPECT_EQ(first_difference(state, expected), "none")
                    << describe(targets) << " n=" << n << " threads=" << threads;
            }
        }
}

TEST_F(BlockKernels, PermutationMatrixMovesAmplitudesUnchanged)
{
    // M(p(c), c) = 1: amplitude c of every block lands at p(c) with its value (a zero part
    // may change sign, which == ignores). The identity is the first permutation.
    const size_t n = 8;
    const cvec start = random_amplitudes(size_t{1} << n, 50);
    std::mt19937 gen(51);
    for (const ivec& targets : {ivec{0, 1, 4}, ivec{0, 2, 3, 7}, ivec{1, 3, 4, 5, 6}, ivec{2, 4, 5, 6, 7}})
        for (bool identity : {true, false}) {
            const size_t k = targets.size(), d = size_t{1} << k;
            ivec p(d);
            std::iota(p.begin(), p.end(), size_t{0});
            if (!identity)
                std::shuffle(p.begin(), p.end(), gen);
            cvec m(d * d);
            for (size_t c = 0; c < d; ++c)
                m[p[c] * d + c] = 1.0;
            cvec state = start;
            ivec tl = targets;
            apply_block_gate(state, tl, m, n);
            for (size_t i = 0; i < state.size(); ++i) {
                size_t c = 0, moved = i;
                for (size_t j = 0; j < k; ++j) {
                    c |= (i >> targets[j] & 1) << j;
                    moved &= ~(size_t{1} << targets[j]);
                }
                for (size_t j = 0; j < k; ++j)
                    moved |= (p[c] >> j & 1) << targets[j];
                ASSERT_EQ(state[moved], start[i]) << describe(targets) << " amplitude " << i;
            }
        }
}

TEST_F(BlockKernels, MultiQubitDispatchRoutes)
{
    // Without controls on the AVX2/FMA set: the conjugate transpose under dagger, then the
    // block kernels (the fused reference's bits). With controls, or on the portable set:
    // the portable kernels, bit for bit.
    const size_t n = 8;
    const cvec start = random_amplitudes(size_t{1} << n, 60);
    unsigned seed = 61;
    for (const ivec& targets : {ivec{5, 0, 2}, ivec{7, 3, 2, 6}, ivec{1, 0, 6, 3, 4}})
        for (bool dagger : {false, true}) {
            const size_t d = size_t{1} << targets.size();
            const cvec m = random_amplitudes(d * d, seed++);
            cvec applied = m;
            if (dagger)
                for (size_t r = 0; r < d; ++r)
                    for (size_t c = 0; c < d; ++c)
                        applied[r * d + c] = std::conj(m[c * d + r]);
            const std::string what = describe(targets) + (dagger ? " dagger" : "");

            QStateCPU<double> s;
            s.qubits_num = n;
            s.state = start;
            ivec tl = targets;
            cvec mm = m;
            s.apply_multi_qubit_gate(tl, mm, dagger);
            EXPECT_EQ(first_difference(s.state, fma_reference(start, targets, applied)), "none") << what;

            // The portable kernels, directly, with and without a control.
            auto portable = [&](const ivec& controls) {
                QStateCPU<double> p;
                p.qubits_num = n;
                p.state = start;
                ivec tp = targets;
                cvec mp = m;
                if (d == 8)
                    p.apply_three_qubit_gate(tp, mp, dagger, controls);
                else if (d == 16)
                    p.apply_four_qubit_gate(tp, mp, dagger, controls);
                else
                    p.apply_five_qubit_gate(tp, mp, dagger, controls);
                return p.state;
            };
            const size_t control = targets.size() == 5 ? 2 : 1;
            QStateCPU<double> c;
            c.qubits_num = n;
            c.state = start;
            tl = targets;
            mm = m;
            c.apply_multi_qubit_gate(tl, {control}, mm, dagger);
            EXPECT_EQ(first_difference(c.state, portable({control})), "none") << what << " controlled";

            const ScopedKernelSet use(KernelSetId::portable);
            QStateCPU<double> q;
            q.qubits_num = n;
            q.state = start;
            tl = targets;
            mm = m;
            q.apply_multi_qubit_gate(tl, mm, dagger);
            EXPECT_EQ(first_difference(q.state, portable({})), "none") << what << " portable set";
        }
}
