// QStateCPU store (initial state, measurement with collapse), dispatch errors, the
// expectation value, the random draws and QResult.
#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumMachine/QResult.h"
#include "Core/QuantumMachine/QStateCPU.h"
#include "Core/QuantumMachine/RandomEngine.h"
#include "common/omp_threads.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace Tavrin3;
using cvec = std::vector<std::complex<double>>;

namespace {

// Runs f, expecting E with the given text; returns what went to standard error.
template <class E>
std::string expect_throw(const std::function<void()>& f, const std::string& what)
{
    std::ostringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << what;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), what);
    } catch (...) {
        ADD_FAILURE() << "wrong exception type, expected " << what;
    }
    std::cerr.rdbuf(old);
    return err.str();
}

const double r2 = 1.0 / std::sqrt(2.0);

} // namespace

TEST(StateCPUStore, InitialStates)
{
    QStateCPU<double> s;
    EXPECT_FALSE(s.has_initial_state);
    s.qubits_num = 3;
    s.init_state();
    ASSERT_EQ(s.state.size(), 8u);
    EXPECT_EQ(s.state[0], std::complex<double>(1.0));
    for (size_t i = 1; i < 8; ++i)
        EXPECT_EQ(s.state[i], std::complex<double>(0.0));

    // A stored state widens the register back to its own qubit count.
    const cvec amps = {0.5, {0.0, 0.5}, -0.5, 0.5};
    s.init_state(2, amps);
    EXPECT_TRUE(s.has_initial_state);
    s.state.assign(4, 0.0);
    s.qubits_num = 1;
    s.init_state();
    EXPECT_EQ(s.qubits_num, 2u);
    EXPECT_EQ(s.state, amps);

    // A stored state on fewer qubits than the register: diagnostic line, nothing changed.
    s.qubits_num = 3;
    const std::string line = expect_throw<std::runtime_error>([&] { s.init_state(); }, "init_state qubits num error.");
    EXPECT_EQ(line, "QStateCPU.cpp 217 Tavrin3::QStateCPU<double>::init_state init_state qubits num error.\n");
    EXPECT_EQ(s.qubits_num, 3u);
    EXPECT_EQ(s.state, amps);

    // Empty amplitudes: |00>, no stored state (the old one is kept but unused).
    s.init_state(2, {});
    EXPECT_FALSE(s.has_initial_state);
    EXPECT_EQ(s.state, (cvec{1.0, 0.0, 0.0, 0.0}));

    // take_state hands the vector over and leaves the store empty.
    const cvec taken = s.take_state();
    EXPECT_EQ(taken.size(), 4u);
    EXPECT_TRUE(s.state.empty());
}

TEST(StateCPUStore, InitialStateOfWrongSize)
{
    QStateCPU<double> s;
    const std::string line = expect_throw<std::runtime_error>(
        [&] {
            s.init_state(2, {1.0, 0.0, 0.0});
        },
        "Error: init_state size.");
    EXPECT_EQ(line, "");
    // Refused before anything changed: the new store stays new.
    EXPECT_EQ(s.qubits_num, 0u);
    EXPECT_TRUE(s.initial_state.empty());
    EXPECT_FALSE(s.has_initial_state);
    EXPECT_TRUE(s.state.empty());
}

TEST(StateCPUStore, RegistersBeyondTheIndexWidthAreRefused)
{
    // 2^64 amplitudes and more cannot even be counted: refused as memory, never a
    // shifted-away size that the kernels would then overrun.
    for (size_t n : {64u, 70u, 128u}) {
        QStateCPU<double> s;
        s.qubits_num = n;
        EXPECT_THROW(s.init_state(), std::bad_alloc) << n;
        EXPECT_TRUE(s.state.empty());
        EXPECT_THROW(s.init_state(n, {1.0, 0.0}), std::bad_alloc) << n;
        EXPECT_FALSE(s.has_initial_state);
    }
}

TEST(StateCPUStore, MeasurementCollapsesAndRenormalises)
{
    sampling_random_engine().seed(2024);
    // |0...0> reads 0 and is left as it was.
    QStateCPU<double> s;
    s.qubits_num = 4;
    s.init_state();
    EXPECT_FALSE(s.measure_qubit(2));
    EXPECT_EQ(s.state[0], std::complex<double>(1.0));

    // Qubit 1 certainly 1: reads 1 for every draw, scale 1.
    s.init_state(3, {0.0, 0.0, 0.6, 0.0, 0.0, 0.0, 0.0, {0.0, 0.8}});
    EXPECT_TRUE(s.measure_qubit(1));
    EXPECT_EQ(s.state[2], std::complex<double>(0.6));
    EXPECT_EQ(s.state[7], std::complex<double>(0.0, 0.8));

    // P(qubit 0 = 0) = 0.36: collapse onto the matching half, renormalised.
    s.init_state(2, {0.6, 0.0, 0.0, {0.0, 0.8}});
    const bool one = s.measure_qubit(0);
    if (one)
        EXPECT_EQ(s.state, (cvec{0.0, 0.0, 0.0, {0.0, 0.8 / std::sqrt(1.0 - 0.36)}}));
    else
        EXPECT_EQ(s.state, (cvec{0.6 / std::sqrt(0.36), 0.0, 0.0, 0.0}));
}

TEST(StateCPUStore, MeasurementStatistics)
{
    // 20000 measurements of a qubit with P(1) = 0.3.
    sampling_random_engine().seed(7);
    const size_t n = 9, q = 8, trials = 20000; // 512 amplitudes: every loop on the calling thread
    cvec start(size_t{1} << n, 0.0);
    start[0] = std::sqrt(0.7);
    start[(size_t{1} << q) | 5] = std::sqrt(0.3);
    QStateCPU<double> s;
    s.init_state(n, start);
    size_t ones = 0;
    for (size_t t = 0; t < trials; ++t) {
        s.init_state();
        ones += s.measure_qubit(q);
    }
    // Binomial: sigma = sqrt(20000 * 0.21) ~ 65; allow 5 sigma.
    EXPECT_NEAR(double(ones), 0.3 * trials, 325.0);
}

TEST(StateCPUStore, ThreadedMeasurementIsDeterministic)
{
    // 2^13 pairs: the probability sum and the collapse run threaded. Same draw, same
    // outcome and bit-identical amplitudes with 1 thread and with many.
    const size_t n = 14, q = 6;
    cvec start(size_t{1} << n);
    double norm = 0.0;
    for (size_t i = 0; i < start.size(); ++i) {
        start[i] = {std::sin(0.37 * i + 0.1), std::cos(1.3 * i)};
        norm += std::norm(start[i]);
    }
    for (auto& a : start)
        a /= std::sqrt(norm);
    double p0 = 0.0;
    for (size_t i = 0; i < start.size(); ++i)
        if (!((i >> q) & 1))
            p0 += std::norm(start[i]);

    auto run = [&](int threads, bool& outcome) {
        const sim_test::ScopedOmpThreads team(threads);
        sampling_random_engine().seed(31);
        QStateCPU<double> s;
        s.init_state(n, start);
        outcome = s.measure_qubit(q);
        return s.state;
    };
    bool o1 = false, o2 = false;
    const cvec one = run(1, o1);
    const cvec many = run(std::max(4, omp_get_num_procs()), o2);
    EXPECT_EQ(o1, o2);
    EXPECT_TRUE(one == many);
    const double scale = 1.0 / std::sqrt(o1 ? 1.0 - p0 : p0);
    for (size_t i = 0; i < start.size(); ++i) {
        const bool kept = ((i >> q) & 1) == (o1 ? 1u : 0u);
        EXPECT_NEAR(std::abs(one[i] - (kept ? start[i] * scale : 0.0)), 0.0, 1e-14) << i;
    }
}

TEST(StateCPUStore, MeasurementWithZeroProbabilityOfZero)
{
    // P0 = 0 must give outcome 1 for every draw (a draw of exactly 0 included: outcome 0
    // would divide by zero); checked over many draws, no amplitude may become NaN.
    sampling_random_engine().seed(1);
    QStateCPU<double> s;
    s.init_state(1, {0.0, 1.0});
    for (int i = 0; i < 1000; ++i) {
        s.init_state();
        EXPECT_TRUE(s.measure_qubit(0));
        EXPECT_EQ(s.state[1], std::complex<double>(1.0));
        EXPECT_EQ(s.state[0], std::complex<double>(0.0));
    }
    // A state with no weight at all on the qubit (all amplitudes zero) stays finite.
    s.init_state(1, {0.0, 0.0});
    EXPECT_TRUE(s.measure_qubit(0));
    EXPECT_FALSE(std::isnan(s.state[0].real()));
}

TEST(StateCPUDispatch, UnknownCodesAndIdentity)
{
    QStateCPU<double> s;
    s.init_state(2, {0.5, 0.5, 0.5, {0.0, 0.5}});
    const cvec before = s.state;
    cvec m2(4), m4(16);
    for (int code : {int(GateType::I), int(GateType::BARRIER), int(GateType::ECHO)})
        s.apply_single_qubit_gate(1, m2, true, code);
    EXPECT_EQ(s.state, before);
    for (int code : {14, 24, 39, 56, 58, -1, 1})
        EXPECT_EQ(expect_throw<std::runtime_error>([&] { s.apply_single_qubit_gate(0, m2, false, code); },
                                                   "Error: gate type: " + std::to_string(code)),
                  "");
    for (int code : {23, 39, 11})
        expect_throw<std::runtime_error>([&] { s.apply_double_qubit_gate(0, 1, {}, m4, false, code); },
                                         "Error: gate type: " + std::to_string(code));
    EXPECT_EQ(s.state, before);
}

TEST(StateCPUDispatch, ExpectationValue)
{
    QStateCPU<double> s;
    s.init_state(1, {r2, r2});
    cvec p0 = {1.0, 0.0, 0.0, 0.0};
    EXPECT_NEAR(s.get_expectation_value({0}, p0), 0.5, 1e-15);
    EXPECT_EQ(s.state, (cvec{r2, r2}));
    EXPECT_EQ(p0, (cvec{1.0, 0.0, 0.0, 0.0}));

    // Two qubits, bit 0 of the local index is qubits[0]: projector on (qubits[0]=1, qubits[1]=0).
    s.init_state(3, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, {0.0, 0.8}});
    cvec proj(16);
    proj[5] = 1.0; // local index 1
    // qubits (2, 0): qubit 2 set, qubit 0 clear: indices 4 and 6.
    EXPECT_NEAR(s.get_expectation_value({2, 0}, proj), 0.25 + 0.49, 1e-15);

    const std::string line = expect_throw<std::runtime_error>(
        [&] {
            s.get_expectation_value({0, 1, 2}, proj);
        },
        "get_expectation_value error");
    EXPECT_EQ(line, "QStateCPU.cpp 1832 Tavrin3::QStateCPU<double>::get_expectation_value "
                    "get_expectation_value error\n");
}

TEST(StateCPUDispatch, ConjugateTransposeFlatMatrix)
{
    cvec m = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    conjugate_transpose_flat_matrix(m, false);
    EXPECT_EQ(m, (cvec{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
    conjugate_transpose_flat_matrix(m, true);
    EXPECT_EQ(m, (cvec{{1, -1}, {3, -3}, {2, -2}, {4, -4}}));

    cvec odd = {1.0, 2.0, 3.0};
    conjugate_transpose_flat_matrix(odd, false);
    expect_throw<std::runtime_error>([&] { conjugate_transpose_flat_matrix(odd, true); },
                                     "Matrix size is not a perfect square.");
    EXPECT_EQ(odd, (cvec{1.0, 2.0, 3.0}));
    cvec empty;
    conjugate_transpose_flat_matrix(empty, true);
    EXPECT_TRUE(empty.empty());
}

TEST(RandomDraws, RangesAndDiscreteIndex)
{
    sampling_random_engine().seed(11);
    for (int i = 0; i < 10000; ++i) {
        const double u = random_double(0.0, 1.0);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    EXPECT_EQ(random_double(2.5, 2.5), 2.5);

    std::mt19937_64 e(3);
    EXPECT_EQ(random_discrete_index(e, {}), 0u);
    EXPECT_EQ(random_discrete_index(e, {4.0}), 0u);

    // Over [2, 2]: 0 exactly for draws up to 0.5. Replay the engine to know each draw.
    std::mt19937_64 a(99), b(99);
    for (int i = 0; i < 2000; ++i) {
        const double u = uniform_draw(b);
        EXPECT_EQ(random_discrete_index(a, {2.0, 2.0}), u <= 0.5 ? 0u : 1u);
    }
    // Weights 1:3:0:6 -> frequencies 0.1, 0.3, 0, 0.6.
    std::mt19937_64 c(5);
    size_t hits[4] = {0, 0, 0, 0};
    for (int i = 0; i < 40000; ++i)
        ++hits[random_discrete_index(c, {1.0, 3.0, 0.0, 6.0})];
    EXPECT_NEAR(hits[0] / 40000.0, 0.1, 0.01);
    EXPECT_NEAR(hits[1] / 40000.0, 0.3, 0.01);
    EXPECT_EQ(hits[2], 0u);
    EXPECT_NEAR(hits[3] / 40000.0, 0.6, 0.01);

    // The uniform draw is one 64-bit output times 2^-64.
    std::mt19937_64 x(17), y(17);
    EXPECT_EQ(uniform_draw(x), std::ldexp(static_cast<double>(y()), -64));
}

TEST(QResultTest, ProbabilitiesFromTheState)
{
    QResult r;
    r.final_state = {r2, r2};
    const auto half = r.get_prob_list({});
    ASSERT_EQ(half.size(), 2u);
    EXPECT_NEAR(half[0], 0.5, 1e-15);
    EXPECT_NEAR(half[1], 0.5, 1e-15);

    // Three qubits, only basis state 6 (qubits 1 and 2 set).
    r.final_state.assign(8, 0.0);
    r.final_state[6] = 1.0;
    EXPECT_EQ(r.get_prob_list({2, 0}), (std::vector<double>{0, 1, 0, 0}));
    EXPECT_EQ(r.get_prob_list({0, 2}), (std::vector<double>{0, 0, 1, 0}));
    // A qubit listed twice ties two index bits together.
    EXPECT_EQ(r.get_prob_list({1, 1}), (std::vector<double>{0, 0, 0, 1}));

    r.final_state = {0.6, 0.0, 0.0, 0.8};
    std::ostringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    EXPECT_THROW(
        {
            try {
                r.get_prob_list({2});
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "qubits_list arg error.");
                throw;
            }
        },
        std::runtime_error);
    std::cerr.rdbuf(old);
    EXPECT_EQ(err.str(), "QResult.cpp 88 Tavrin3::QResult::get_prob_list qubits_list arg error.\n");
}

TEST(QResultTest, ProbabilitiesFromTheCounts)
{
    QResult r;
    r.final_state = {1.0, 0.0};
    r.shots = 4;
    r.counts = {{"01", 3}, {"11", 1}};
    EXPECT_EQ(r.get_prob_list({0}), (std::vector<double>{0, 0.75, 0, 0.25}));
    EXPECT_EQ(r.get_prob_list({}), (std::vector<double>{0, 0.75, 0, 0.25}));

    // Keys of different lengths are refused instead of writing outside the table.
    r.counts = {{"1", 2}, {"110", 2}};
    EXPECT_THROW(r.get_prob_list({}), std::runtime_error);
    r.counts = {{"1x", 2}};
    expect_throw<std::invalid_argument>([&] { r.get_prob_list({}); }, "invalid stoull argument");
    r.counts = {{std::string(40, '1'), 2}};
    EXPECT_THROW(r.get_prob_list({}), std::runtime_error);

    // clear keeps qubits and the final state.
    r.qubits = {0};
    r.set_cbit_value(3, true);
    r.set_cbit_value(3, false);
    r.set_cbit_value(1, true);
    EXPECT_EQ(r.cbit_values, (std::map<size_t, bool>{{1, true}, {3, false}}));
    r.clear();
    EXPECT_EQ(r.shots, 0u);
    EXPECT_TRUE(r.counts.empty());
    EXPECT_TRUE(r.cbit_values.empty());
    EXPECT_EQ(r.qubits, (std::vector<size_t>{0}));
    EXPECT_EQ(r.get_prob_list({}), (std::vector<double>{1.0, 0.0}));

    cvec next = {0.0, 1.0};
    r.set_state(std::move(next));
    EXPECT_EQ(r.final_state, (cvec{0.0, 1.0}));
    r.set_state(std::move(r.final_state));
    EXPECT_EQ(r.final_state, (cvec{0.0, 1.0}));
}

TEST(QResultTest, IndexToBitString)
{
    EXPECT_EQ(index_to_bit_string(6, 4), "0110");
    EXPECT_EQ(index_to_bit_string(6, 2), "10");
    EXPECT_EQ(index_to_bit_string(6, 0), "");
    EXPECT_EQ(index_to_bit_string(1, 70), std::string(69, '0') + "1");
}
