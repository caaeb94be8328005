// Gate kernels of QStateCPU against dense references.
//
// One- and two-qubit gates: the reference is the gate's expanded matrix (QGate::matrix(true):
// controls included, dagger applied, bit j = j-th smallest of the gate's qubits), applied by
// a plain loop over the basis; the simulator receives what the program walker hands it:
// the native matrix in row-major order, the targets in gate order, the controls sorted.
// Dense gates on 3-5 targets: the reference applies the matrix with bit j of its local index
// standing for the j-th smallest target, to the basis states whose control bits are all 1.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumMachine/KernelDispatch.h"
#include "Core/QuantumMachine/QStateCPU.h"
#include "common/omp_threads.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

using namespace Tavrin3;
using cvec = std::vector<std::complex<double>>;
using ivec = std::vector<size_t>;

namespace {

cvec random_state(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> g;
    cvec s(size_t{1} << n);
    double norm = 0.0;
    for (auto& a : s) {
        a = {g(gen), g(gen)};
        norm += std::norm(a);
    }
    for (auto& a : s)
        a /= std::sqrt(norm);
    return s;
}

Eigen::MatrixXcd random_unitary(size_t d, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> g;
    Eigen::MatrixXcd m(d, d);
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c)
            m(r, c) = {g(gen), g(gen)};
    // Gram-Schmidt over the columns.
    for (size_t c = 0; c < d; ++c) {
        for (size_t p = 0; p < c; ++p)
            m.col(c) -= m.col(p).dot(m.col(c)) * m.col(p);
        m.col(c).normalize();
    }
    return m;
}

cvec row_major(const Eigen::MatrixXcd& m)
{
    cvec flat(m.rows() * m.cols());
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            flat[r * m.cols() + c] = m(r, c);
    return flat;
}

// out = M applied to the qubits (bit j of M's index = qubits[j]) of every basis state whose
// control bits are set; other amplitudes unchanged.
cvec apply_reference(const cvec& in, const ivec& qubits, const ivec& controls, const Eigen::MatrixXcd& m)
{
    size_t gate_mask = 0, control_mask = 0;
    for (size_t q : qubits)
        gate_mask |= size_t{1} << q;
    for (size_t c : controls)
        control_mask |= size_t{1} << c;
    auto local = [&](size_t i) {
        size_t r = 0;
        for (size_t j = 0; j < qubits.size(); ++j)
            r |= ((i >> qubits[j]) & 1) << j;
        return r;
    };
    auto spread = [&](size_t c) {
        size_t x = 0;
        for (size_t j = 0; j < qubits.size(); ++j)
            x |= ((c >> j) & 1) << qubits[j];
        return x;
    };
    cvec out = in;
    for (size_t i = 0; i < in.size(); ++i) {
        if ((i & control_mask) != control_mask)
            continue;
        std::complex<double> sum = 0.0;
        const size_t base = i & ~gate_mask;
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            sum += m(local(i), c) * in[base | spread(c)];
        out[i] = sum;
    }
    return out;
}

double max_diff(const cvec& a, const cvec& b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

ivec sorted(ivec v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::string describe(const QGate& g, const ivec& controls, bool dagger)
{
    std::string s = g.name + " targets";
    for (size_t t : g.target_qubits())
        s += " " + std::to_string(t);
    s += " controls";
    for (size_t c : controls)
        s += " " + std::to_string(c);
    return s + (dagger ? " dagger" : "");
}

struct GateCase {
    GateType type;
    std::vector<double> params;
};

const GateCase one_qubit_cases[] = {
    {GateType::P0, {}},
    {GateType::P1, {}},
    {GateType::I, {}},
    {GateType::X, {}},
    {GateType::Y, {}},
    {GateType::Z, {}},
    {GateType::X1, {}},
    {GateType::Y1, {}},
    {GateType::Z1, {}},
    {GateType::H, {}},
    {GateType::T, {}},
    {GateType::S, {}},
    {GateType::P, {0.7}},
    {GateType::RX, {0.9}},
    {GateType::RY, {-1.3}},
    {GateType::RZ, {2.1}},
    {GateType::RPHI, {0.4, 1.1}},
    {GateType::U1, {0.6}},
    {GateType::U2, {0.3, -0.8}},
    {GateType::U3, {1.2, 0.5, -0.4}},
    {GateType::U4, {0.3, 1.1, -0.7, 2.2}},
};

const GateCase two_qubit_cases[] = {
    {GateType::P00, {}},
    {GateType::P11, {}},
    {GateType::CNOT, {}},
    {GateType::CZ, {}},
    {GateType::CU, {0.3, 1.1, -0.7, 2.2}},
    {GateType::CP, {0.8}},
    {GateType::MS, {}},
    {GateType::RYY, {0.5}},
    {GateType::RXX, {-1.2}},
    {GateType::RZZ, {0.9}},
    {GateType::RZX, {1.4}},
    {GateType::ISWAP, {}},
    {GateType::SQISWAP, {}},
    {GateType::SWAP, {}},
};

constexpr size_t N = 12; // > 512 groups for one- and two-qubit gates: the threaded loops run

} // namespace

TEST(StateCPUKernels, OneQubitGatesMatchExpandedMatrix)
{
    // Two threads run the threaded loops; a full team on a busy machine only waits.
    const sim_test::ScopedOmpThreads team(2);
    const ivec targets = {0, 5, 11};
    const std::vector<ivec> control_sets = {{}, {3}, {1, 10}, {0}};
    const cvec start = random_state(N, 1);
    for (KernelSetId set : available_kernel_sets()) {
        const ScopedKernelSet use(set);
        for (const auto& gc : one_qubit_cases)
            for (size_t t : targets)
                for (const auto& controls : control_sets)
                    for (bool dagger : {false, true}) {
                        if (std::find(controls.begin(), controls.end(), t) != controls.end())
                            continue;
                        QGate gate(gc.type, {t}, controls, gc.params);
                        gate.set_dagger(dagger);
                        ivec qubits = controls;
                        qubits.push_back(t);
                        const cvec expected = apply_reference(start, sorted(qubits), {}, gate.matrix(true));

                        QStateCPU<double> s;
                        s.qubits_num = N;
                        s.state = start;
                        cvec m = row_major(gate.matrix(false));
                        if (controls.empty())
                            s.apply_single_qubit_gate(t, m, dagger, gc.type);
                        else
                            s.apply_single_qubit_gate(t, controls, m, dagger, gc.type);
                        EXPECT_LT(max_diff(s.state, expected), 1e-13)
                            << kernel_set_name(set) << " " << describe(gate, controls, dagger);

                        // The general dense path (used for Kraus operators) agrees on one target.
                        QStateCPU<double> dense;
                        dense.qubits_num = N;
                        dense.state = start;
                        cvec m2 = row_major(gate.matrix(false));
                        ivec tl = {t};
                        dense.apply_multi_qubit_gate(tl, controls, m2, dagger);
                        EXPECT_LT(max_diff(dense.state, expected), 1e-13)
                            << "dense " << describe(gate, controls, dagger);
                    }
    }
}

TEST(StateCPUKernels, TwoQubitGatesMatchExpandedMatrix)
{
    // Two threads run the threaded loops; a full team on a busy machine only waits.
    const sim_test::ScopedOmpThreads team(2);
    const std::vector<std::pair<size_t, size_t>> pairs = {{0, 1}, {1, 0}, {3, 9}, {9, 3}, {11, 0}, {4, 5}};
    const std::vector<ivec> control_sets = {{}, {7}, {2, 10}};
    const cvec start = random_state(N, 2);
    for (KernelSetId set : available_kernel_sets()) {
        const ScopedKernelSet use(set);
        for (const auto& gc : two_qubit_cases)
            for (const auto& p : pairs)
                for (const auto& controls : control_sets)
                    for (bool dagger : {false, true}) {
                        if (std::find(controls.begin(), controls.end(), p.first) != controls.end() ||
                            std::find(controls.begin(), controls.end(), p.second) != controls.end())
                            continue;
                        QGate gate(gc.type, {p.first, p.second}, controls, gc.params);
                        gate.set_dagger(dagger);
                        ivec qubits = controls;
                        qubits.push_back(p.first);
                        qubits.push_back(p.second);
                        const cvec expected = apply_reference(start, sorted(qubits), {}, gate.matrix(true));

                        QStateCPU<double> s;
                        s.qubits_num = N;
                        s.state = start;
                        cvec m = row_major(gate.matrix(false));
                        if (controls.empty())
                            s.apply_double_qubit_gate(p.first, p.second, m, dagger, gc.type);
                        else
                            s.apply_double_qubit_gate(p.first, p.second, controls, m, dagger, gc.type);
                        EXPECT_LT(max_diff(s.state, expected), 1e-13)
                            << kernel_set_name(set) << " " << describe(gate, controls, dagger);
                    }
    }
}

TEST(StateCPUKernels, DenseGatesOnOneToSixTargets)
{
    // Target lists in several orders, covering every grouping of the vectorised path
    // (qubits 0 and 1 both targets, one of them, neither) and targets at the top.
    const std::vector<ivec> target_lists = {
        {1, 0},         {3, 1},          {0, 1, 2},        {2, 0, 1},        {0, 1, 6},         {0, 2, 5},
        {1, 2, 5},      {2, 3, 4},       {11, 4, 9},       {0, 1, 2, 3},     {7, 1, 0, 10},     {5, 2, 9, 0},
        {8, 9, 10, 11}, {0, 1, 2, 3, 4}, {4, 0, 11, 1, 7}, {6, 3, 9, 2, 10}, {11, 10, 9, 8, 7}, {0, 11, 3, 7, 5, 2},
    };
    const std::vector<ivec> control_sets = {{}, {6}, {6, 8}};
    const cvec start = random_state(N, 3);
    for (const auto& targets : target_lists)
        for (const auto& controls : control_sets)
            for (bool dagger : {false, true}) {
                bool overlap = false;
                for (size_t c : controls)
                    overlap |= std::find(targets.begin(), targets.end(), c) != targets.end();
                if (overlap)
                    continue;
                const size_t k = targets.size();
                const Eigen::MatrixXcd u = random_unitary(size_t{1} << k, unsigned(k * 100 + targets[0]));
                const Eigen::MatrixXcd applied = dagger ? Eigen::MatrixXcd(u.adjoint()) : u;
                const cvec expected = apply_reference(start, sorted(targets), controls, applied);
                std::string what = "targets";
                for (size_t t : targets)
                    what += " " + std::to_string(t);
                what += controls.empty() ? "" : " controlled";
                what += dagger ? " dagger" : "";

                // Through the dispatcher (AVX2 when the processor has it and there are no controls).
                QStateCPU<double> s;
                s.qubits_num = N;
                s.state = start;
                ivec tl = targets;
                cvec m = row_major(u);
                if (controls.empty())
                    s.apply_multi_qubit_gate(tl, m, dagger);
                else
                    s.apply_multi_qubit_gate(tl, controls, m, dagger);
                EXPECT_LT(max_diff(s.state, expected), 1e-12) << what;
                EXPECT_EQ(tl, sorted(targets)) << what;

                if (k < 3 || k > 5)
                    continue;
                // The portable kernels, and the AVX2 kernels against them.
                QStateCPU<double> p;
                p.qubits_num = N;
                p.state = start;
                ivec tp = targets;
                cvec mp = row_major(u);
                if (k == 3)
                    p.apply_three_qubit_gate(tp, mp, dagger, controls);
                else if (k == 4)
                    p.apply_four_qubit_gate(tp, mp, dagger, controls);
                else
                    p.apply_five_qubit_gate(tp, mp, dagger, controls);
                EXPECT_LT(max_diff(p.state, expected), 1e-12) << "portable " << what;
                EXPECT_EQ(tp, sorted(targets));

                if (!cpu_has_avx2_fma() || !controls.empty())
                    continue;
                const ScopedKernelSet use(KernelSetId::avx2);
                QStateCPU<double> a;
                a.qubits_num = N;
                a.state = start;
                ivec ta = targets;
                cvec ma = row_major(u);
                a.apply_multi_qubit_gate(ta, ma, dagger);
                EXPECT_LT(max_diff(a.state, p.state), 1e-12) << "avx2 vs portable " << what;
                EXPECT_EQ(ta, sorted(targets));
            }
}

TEST(StateCPUKernels, VectorisedAndPortablePathsAgree)
{
    // The same gates with the AVX2/FMA kernels enabled and disabled, to 1e-12; each path
    // is also checked against the expanded matrices above (both run in that table when the
    // processor has AVX2, see below).
    if (!cpu_has_avx2_fma())
        GTEST_SKIP() << "no AVX2/FMA on this processor";
    const cvec start = random_state(N, 12);
    auto run = [&](KernelSetId set) {
        const ScopedKernelSet use(set);
        QStateCPU<double> s;
        s.qubits_num = N;
        s.state = start;
        unsigned seed = 40;
        for (size_t q : {0, 1, 7, 11}) {
            cvec m = row_major(random_unitary(2, seed++));
            s.apply_single_qubit_gate(q, m, seed % 2 == 0, GateType::U4);
        }
        for (auto p : {std::pair<size_t, size_t>{0, 1}, {1, 0}, {0, 9}, {10, 3}, {11, 10}}) {
            cvec m = row_major(random_unitary(4, seed++));
            s.apply_double_qubit_gate(p.first, p.second, m, seed % 2 == 0, GateType::ORACLE);
        }
        for (const ivec& t : {ivec{0, 1, 2}, ivec{4, 0, 9}, ivec{2, 3, 4, 5}, ivec{11, 1, 6, 3, 8}}) {
            ivec tl = t;
            cvec m = row_major(random_unitary(size_t{1} << t.size(), seed++));
            s.apply_multi_qubit_gate(tl, m, seed % 2 == 0);
        }
        return s.state;
    };
    const cvec vectorised = run(KernelSetId::avx2), portable = run(KernelSetId::portable);
    EXPECT_LT(max_diff(vectorised, portable), 1e-12);
    EXPECT_GT(max_diff(vectorised, start), 1e-3); // the gates did act
}

TEST(StateCPUKernels, ToffoliThroughTheMultiQubitPath)
{
    // TOFFOLI flips the smallest of its three targets when the other two are 1.
    const cvec start = random_state(7, 4);
    for (const ivec& targets : {ivec{0, 1, 2}, ivec{5, 2, 6}, ivec{3, 6, 0}})
        for (bool dagger : {false, true}) {
            QGate gate(GateType::TOFFOLI, targets, {});
            gate.set_dagger(dagger);
            const cvec expected = apply_reference(start, sorted(targets), {}, gate.matrix(true));
            QStateCPU<double> s;
            s.qubits_num = 7;
            s.state = start;
            ivec tl = targets;
            cvec m = row_major(gate.matrix(false));
            s.apply_multi_qubit_gate(tl, m, dagger);
            EXPECT_LT(max_diff(s.state, expected), 1e-14);
        }
}

TEST(StateCPUKernels, DenseGateCoveringTheWholeState)
{
    // n = k: a single group, on one thread; six targets on six qubits through the general path.
    for (size_t k : {3, 5, 6}) {
        const Eigen::MatrixXcd u = random_unitary(size_t{1} << k, 77);
        ivec targets(k);
        for (size_t j = 0; j < k; ++j)
            targets[j] = k - 1 - j;
        const cvec start = random_state(k, 5);
        const cvec expected = apply_reference(start, sorted(targets), {}, u);
        QStateCPU<double> s;
        s.qubits_num = k;
        s.state = start;
        cvec m = row_major(u);
        s.apply_multi_qubit_gate(targets, m, false);
        EXPECT_LT(max_diff(s.state, expected), 1e-12) << k;
    }
}

TEST(StateCPUKernels, ResultsDoNotDependOnTheThreadCount)
{
    // 2^14 amplitudes: every kernel below runs threaded; the amplitudes must match bit for bit.
    const size_t n = 14;
    const cvec start = random_state(n, 6);
    const Eigen::MatrixXcd u2 = random_unitary(2, 8), u4 = random_unitary(4, 9), u8 = random_unitary(8, 10),
                           u32 = random_unitary(32, 11);
    auto run = [&](int threads) {
        const sim_test::ScopedOmpThreads team(threads);
        QStateCPU<double> s;
        s.qubits_num = n;
        s.state = start;
        cvec m2 = row_major(u2), m4 = row_major(u4), m8 = row_major(u8), m32 = row_major(u32);
        s.apply_single_qubit_gate(3, m2, false, GateType::U4);
        s.apply_single_qubit_gate(0, {5, 9}, m2, true, GateType::U4);
        s.apply_single_qubit_gate(13, m2, false, GateType::H);
        s.apply_double_qubit_gate(2, 11, m4, true, GateType::ORACLE);
        s.apply_double_qubit_gate(7, 1, {4}, m4, false, GateType::CU);
        ivec t3 = {1, 8, 4}, t5 = {0, 2, 13, 6, 9}, t3c = {3, 10, 12};
        s.apply_multi_qubit_gate(t3, m8, false);
        s.apply_multi_qubit_gate(t5, m32, true);
        s.apply_multi_qubit_gate(t3c, {5}, m8, false);
        s.apply_five_qubit_gate(t5, m32, false, {});
        return s.state;
    };
    const cvec one = run(1);
    const cvec many = run(std::max(4, omp_get_num_procs()));
    ASSERT_EQ(one.size(), many.size());
    for (size_t i = 0; i < one.size(); ++i)
        ASSERT_TRUE(one[i] == many[i]) << i;
}

TEST(StateCPUKernels, BlockBaseIndexIsSixtyFourBit)
{
    // Zero-bit insertion above bit 31: compare with inserting bit by bit.
    const ivec targets = {3, 31, 40};
    for (size_t i : {size_t{0}, size_t{0x7fffffff}, size_t{0x123456789}, size_t{0xfffffffff}}) {
        size_t expected = 0, src = 0;
        for (size_t bit = 0; bit < 64; ++bit) {
            if (std::find(targets.begin(), targets.end(), bit) != targets.end())
                continue;
            expected |= ((i >> src++) & 1) << bit;
            if (src >= 61)
                break;
        }
        EXPECT_EQ(QStateCPU<double>::block_base_index(i, targets), expected) << i;
    }
}

TEST(StateCPUKernels, SmallCasesWithKnownAmplitudes)
{
    QStateCPU<double> s;
    cvec none;
    // H twice on |0>: h * h = 0.5000000000000001.
    s.init_state(1, {});
    s.apply_H(0, none);
    s.apply_H(0, none);
    EXPECT_EQ(s.state[0], std::complex<double>(1.0000000000000002, 0.0));
    EXPECT_EQ(s.state[1], std::complex<double>(0.0, 0.0));
    // S and S dagger on |1>.
    s.init_state(1, {0.0, 1.0});
    s.apply_S(0, false);
    EXPECT_EQ(s.state[1], std::complex<double>(0.0, 1.0));
    s.init_state(1, {0.0, 1.0});
    s.apply_S(0, true);
    EXPECT_EQ(s.state[1], std::complex<double>(0.0, -1.0));
    // Y on |0> and |1>.
    s.init_state(1, {1.0, 0.0});
    s.apply_Y(0);
    EXPECT_EQ(s.state[1], std::complex<double>(0.0, 1.0));
    s.init_state(1, {0.0, 1.0});
    s.apply_Y(0);
    EXPECT_EQ(s.state[0], std::complex<double>(0.0, -1.0));
    // CNOT with target0 the control: |index 1> -> |index 3>, |index 2> unchanged.
    s.init_state(2, {0.0, 1.0, 0.0, 0.0});
    s.apply_CNOT(0, 1);
    EXPECT_EQ(s.state[3], std::complex<double>(1.0, 0.0));
    s.init_state(2, {0.0, 0.0, 1.0, 0.0});
    s.apply_CNOT(0, 1);
    EXPECT_EQ(s.state[2], std::complex<double>(1.0, 0.0));
    // General 4x4: local index 1 is target0 set.
    for (auto p : {std::pair<size_t, size_t>{0, 1}, {1, 0}}) {
        cvec m(16);
        m[4] = 1.0; // M(1, 0)
        s.init_state(2, {});
        s.apply_double_gate(p.first, p.second, m, false);
        EXPECT_EQ(s.state[size_t{1} << p.first], std::complex<double>(1.0, 0.0));
    }
    // ISWAP under dagger uses -i whatever the matrix holds, and adjusts the caller's matrix.
    cvec iswap(16);
    iswap[0] = iswap[15] = 1.0;
    iswap[6] = iswap[9] = 5.0;
    s.init_state(2, {0.0, 1.0, 0.0, 0.0});
    s.apply_ISWAP(0, 1, iswap, true);
    EXPECT_EQ(s.state[2], std::complex<double>(0.0, -1.0));
    EXPECT_EQ(iswap[6], std::complex<double>(0.0, -1.0));
    // Three-target dense path, only A(1, 0) = 1 on targets (3, 1): amplitude moves to index 2.
    QStateCPU<double> d;
    d.init_state(4, {});
    cvec a(16);
    a[4] = 1.0;
    ivec t = {3, 1};
    d.apply_multi_qubit_gate(t, a, false);
    EXPECT_EQ(d.state[2], std::complex<double>(1.0, 0.0));
}

TEST(StateCPUKernels, ScopedKernelSetRestoresTheSetInUse)
{
    // The set chosen at start-up is the widest this processor runs.
    const KernelSetId chosen = active_kernel_set();
    EXPECT_EQ(chosen, available_kernel_sets().back());
    {
        const ScopedKernelSet outer(KernelSetId::portable);
        EXPECT_EQ(active_kernel_set(), KernelSetId::portable);
        if (cpu_has_avx2_fma()) {
            const ScopedKernelSet inner(KernelSetId::avx2);
            EXPECT_EQ(active_kernel_set(), KernelSetId::avx2);
        }
        EXPECT_EQ(active_kernel_set(), KernelSetId::portable);
    }
    EXPECT_EQ(active_kernel_set(), chosen);
    if (!cpu_has_avx2_fma()) {
        EXPECT_THROW(ScopedKernelSet(KernelSetId::avx2), std::invalid_argument);
    }
}
