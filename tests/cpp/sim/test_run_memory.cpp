// What a run and its results allocate beyond the register is refused before it is
// allocated when it does not fit: the sampled probability table and draws, the
// outcome counts, the register's copies for a collapse kept and for a Kraus weight,
// a dense gate's copies and the program's. The memory is set through the test seam
// (UsableMemoryForTesting) on objects of a few KiB; the peaks are counted here from
// what each run is known to hold, in entries of 16 bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Core/Common/SystemMemory.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "common/sim_test_util.h"
#include "common/refusal_text.h"

using namespace Tavrin3;
using cd = std::complex<double>;

namespace {

constexpr double kEntry = 16.0;    // bytes of an amplitude
constexpr double kDouble = 8.0;    // bytes of a probability or a draw
constexpr double kRegister = 1024; // amplitudes of the 10-qubit programs below
// The final state of simulator_after_known_run (|11>), held while the next run works.
constexpr double kKnownFinalState = 4;

std::string beyond(const std::string& what, size_t qubits)
{
    return "a " + what + " of " + std::to_string(qubits) + " qubits does not fit in the memory of this machine";
}

// X on qubit 9, then each of the first `measured` qubits measured into its bit.
QProg measured_program(size_t measured)
{
    QProg p;
    p << X(9);
    for (size_t q = 0; q < measured; ++q)
        p << QMeasure(q, q);
    return p;
}

// Qubit 0 measured shot by shot with a read-out table of the one row its outcome (0) needs.
QProg one_row_readout_program()
{
    QMeasure measure(0, 0);
    measure.set_readout_probabilities({{1.0, 0.0}});
    QProg p;
    p << X(9) << measure << X(9);
    p.shot_by_shot = true;
    return p;
}

// A bit flip of weight 0.2 on qubit 0: two operators of four entries.
QProg kraus_program()
{
    const double keep = std::sqrt(0.8), flip = std::sqrt(0.2);
    QProg p;
    p << X(9) << QKarus{{0}, {{keep, 0.0, 0.0, keep}, {0.0, flip, flip, 0.0}}};
    p.shot_by_shot = true;
    return p;
}

// An oracle on qubits 0-4 (1024 entries) in a program of six qubits.
QProg oracle_program()
{
    QProg p;
    p << X(5) << Oracle({0, 1, 2, 3, 4}, Eigen::MatrixXcd::Identity(32, 32));
    return p;
}

} // namespace

// Each run is refused 1 byte under its peak, with its text, and leaves the simulator as
// the run before left it; at its peak it runs. Every case starts from a simulator
// that has run before, whose final state the new run holds beside its own objects.
TEST(RunMemory, EachRunIsCheckedForItsPeak)
{
    struct Case {
        const char* run;
        double peak_bytes;
        std::string text;
        QProg program;
        size_t shots;
    };
    const double register_bytes = kEntry * (kRegister + kKnownFinalState);
    const std::vector<Case> cases = {
        {"8 of 10 qubits sampled: the register, the table of 2^8 outcomes, 1000 draws",
         register_bytes + kDouble * (256 + 1000), "a sample of 1000 shots does not fit in the memory of this machine",
         measured_program(8), 1000},
        {"a collapse whose read-out table lacks a row: the register and the state kept",
         register_bytes + kEntry * kRegister, beyond("state", 10), one_row_readout_program(), 1},
        // The operators (8 entries) are held in the run's list of operations, and
        // the chosen one's dense copies (3 x 4 entries) come after the weights.
        {"a Kraus operation: the register and its image for the weights", register_bytes + kEntry * (kRegister + 8),
         beyond("state", 10), kraus_program(), 1},
    };
    for (const Case& c : cases) {
        for (const bool under_peak : {true, false}) {
            CPUQVM<double> qvm = sim_test::simulator_after_known_run();
            std::string text;
            {
                UsableMemoryForTesting limit(under_peak ? c.peak_bytes - 1.0 : c.peak_bytes);
                text = refusal_text([&] { qvm.run(c.program, c.shots, NoiseModel()); });
            }
            EXPECT_EQ(text, under_peak ? c.text : "<no exception>") << c.run;
            if (under_peak) {
                EXPECT_EQ(sim_test::refused_run_fault(qvm), "") << c.run;
            } else {
                EXPECT_EQ(qvm.result.shots, c.shots) << c.run;
            }
        }
    }
}

// A run that samples all of its 10 qubits makes the register, then the table of 2^10
// outcomes and the draws of its 100 shots beside it, each checked before the run
// makes anything: a limit just under each refuses the run with the text of what does
// not fit (the register alone would fit), and it goes through at its peak.
TEST(RunMemory, ASampledRunIsRefusedBeforeItMakesAnything)
{
    const double reg = kEntry * (kRegister + kKnownFinalState);
    const double table = reg + kDouble * kRegister;
    const double peak = table + kDouble * 100;
    const struct {
        double limit;
        std::string text;
    } steps[] = {
        {reg - 1.0, beyond("state", 10)},
        {table - 1.0, beyond("probability table", 10)},
        {peak - 1.0, "a sample of 100 shots does not fit in the memory of this machine"},
        {peak, "<no exception>"},
    };
    for (const auto& step : steps) {
        CPUQVM<double> qvm = sim_test::simulator_after_known_run();
        std::string text;
        {
            UsableMemoryForTesting limit(step.limit);
            text = refusal_text([&] { qvm.run(measured_program(10), 100, NoiseModel()); });
        }
        EXPECT_EQ(text, step.text) << step.limit;
        if (step.text != "<no exception>") {
            EXPECT_EQ(sim_test::refused_run_fault(qvm), "") << step.limit;
        } else {
            EXPECT_EQ(qvm.result.shots, 100u);
        }
    }
}

// A run of an oracle makes its list of operations (a copy of the oracle), the register,
// then the kernels' three copies of the oracle: a limit just under each refuses it with
// the text of what does not fit, and the run goes through at its peak. A noisy shot
// holds two more copies of the oracle beside the list all the while: the noise walk's
// expansion of the program beside the rewritten program (each gate copied into it
// once), then that program beside the expansion the shot walks.
TEST(RunMemory, AnOracleRunIsRefusedAtEachOfItsSteps)
{
    const double oracle = 1024, reg = 64;
    NoiseModel noise;
    noise.readout_tables[-1] = {{1.0, 0.0}, {0.0, 1.0}};
    ASSERT_TRUE(noise.is_enabled());
    const struct {
        const char* run;
        NoiseModel noise;
        double program_copies;
    } runs[] = {{"noiseless", NoiseModel(), 1}, {"noisy", noise, 3}};
    for (const auto& run : runs) {
        const double list = kEntry * (kKnownFinalState + run.program_copies * oracle);
        const double with_register = list + kEntry * reg;
        const double peak = with_register + kEntry * 3 * oracle;
        const struct {
            double limit;
            std::string text;
        } steps[] = {
            {list - 1.0, beyond("program", 6)},
            {with_register - 1.0, beyond("state", 6)},
            {peak - 1.0, beyond("unitary", 5)},
            {peak, "<no exception>"},
        };
        for (const auto& step : steps) {
            CPUQVM<double> qvm = sim_test::simulator_after_known_run();
            std::string text;
            {
                UsableMemoryForTesting limit(step.limit);
                text = refusal_text([&] { qvm.run(oracle_program(), 1, run.noise); });
            }
            EXPECT_EQ(text, step.text) << run.run << " at " << step.limit;
            if (step.text != "<no exception>") {
                EXPECT_EQ(sim_test::refused_run_fault(qvm), "") << run.run << " at " << step.limit;
            } else {
                EXPECT_EQ(qvm.result.final_state.size(), size_t{1} << 6) << run.run;
            }
        }
    }
}

// The counts of a sampled run whose outcomes are spread (13 qubits in |+>, 20000
// shots: about 7500 outcomes) are checked as they grow past 4096 keys, each step of at
// least 4 MiB with what the process holds and the reserve: with 8 MiB the step is
// refused, with 16 MiB the run goes through.
TEST(RunMemory, GrowingCountsAreChecked)
{
    QProg spread;
    for (size_t q = 0; q < 13; ++q)
        spread << H(q);
    for (size_t q = 0; q < 13; ++q)
        spread << QMeasure(q, q);
    constexpr double MiB = 1024.0 * 1024.0;
    CPUQVM<double> qvm = sim_test::simulator_after_known_run();
    {
        UsableMemoryForTesting limit(8 * MiB, 0.0);
        EXPECT_EQ(refusal_text([&] { qvm.run(spread, 20000, NoiseModel()); }),
                  "the counts of more than 4096 outcomes do not fit in the memory of this machine");
    }
    EXPECT_EQ(sim_test::refused_run_fault(qvm), "");
    {
        UsableMemoryForTesting limit(16 * MiB, 0.0);
        qvm.run(spread, 20000, NoiseModel());
    }
    size_t shots = 0;
    for (const auto& [key, n] : qvm.result.counts)
        shots += n;
    EXPECT_EQ(shots, 20000u);
    EXPECT_GT(qvm.result.counts.size(), 4096u);
}

// The counts hold each outcome's key, whose text lives beside the map's node once it
// is longer than a string holds inline (15 characters). Two sampled runs of the same
// outcomes: 13 qubits in |+> and 3 in |0> measured into 16 bits, or the 3 measured
// first into bits 0-2, which the 13 then take over (a bit measured twice keeps its
// last qubit: 13 measured qubits, keys of 13 bits). The least memory at which each
// runs (resident set 0, found by bisection) differs by the probability table
// (2^16 against 2^13 doubles) and the longer keys' text at the first check of the
// counts (4096 keys of 48 bytes: 30 characters reserved, the terminator and the
// allocator's header, in blocks of 16 bytes).
TEST(RunMemory, CountsCountTheirKeysText)
{
    const auto program = [](size_t first_bit_of_fixed) {
        QProg p;
        for (size_t q = 0; q < 13; ++q)
            p << H(q);
        for (size_t q = 13; q < 16; ++q)
            p << QMeasure(q, first_bit_of_fixed + q - 13);
        for (size_t q = 0; q < 13; ++q)
            p << QMeasure(q, q);
        return p;
    };
    const auto least_memory = [](const QProg& p) {
        const auto runs = [&p](double limit) {
            CPUQVM<double> qvm;
            UsableMemoryForTesting memory(limit, 0.0);
            return refusal_text([&] { qvm.run(p, 10000, NoiseModel()); }) == "<no exception>";
        };
        double low = 1.0, high = 64.0 * 1024 * 1024;
        EXPECT_FALSE(runs(low));
        EXPECT_TRUE(runs(high));
        while (high - low > 1.0) {
            const double mid = std::floor((low + high) / 2);
            (runs(mid) ? high : low) = mid;
        }
        return high;
    };
    const QProg long_keys = program(13);
    const QProg short_keys = program(0);
    CPUQVM<double> qvm;
    qvm.run(long_keys, 10000, NoiseModel());
    ASSERT_GT(qvm.result.counts.size(), 4096u);
    EXPECT_EQ(qvm.result.counts.begin()->first.size(), 16u);
    qvm.run(short_keys, 10000, NoiseModel());
    ASSERT_GT(qvm.result.counts.size(), 4096u);
    EXPECT_EQ(qvm.result.counts.begin()->first.size(), 13u);
    // The keys' text, within what rounding each check's step to whole keys adds.
    const double table = 8.0 * (65536 - 8192);
    const double text = 4096 * 48.0;
    EXPECT_NEAR(least_memory(long_keys) - least_memory(short_keys), table + text, 64.0);
}

// The probability list of a final state or of counts is refused beside the final
// state, whatever its qubits (a qubit listed twice counts twice), and the result stays.
TEST(RunMemory, ProbabilityListsAreCheckedBesideTheFinalState)
{
    CPUQVM<double> qvm;
    qvm.run(measured_program(0), 1, NoiseModel());
    CPUQVM<double> sampled;
    sampled.run(measured_program(10), 5, NoiseModel());
    const std::vector<size_t> twelve(12, 0);
    const struct {
        const char* list;
        const QResult& result;
        std::vector<size_t> qubits;
        double peak_bytes;
        size_t qubits_named;
    } cases[] = {
        {"every qubit of the final state", qvm.result, {}, kEntry * kRegister + kDouble * kRegister, 10},
        {"qubit 0 twelve times", qvm.result, twelve, kEntry * kRegister + kDouble * 4096, 12},
        {"ten-bit counts", sampled.result, {}, kEntry * kRegister + kDouble * kRegister, 10},
    };
    for (const auto& c : cases) {
        const std::vector<cd> final_state = c.result.final_state;
        {
            UsableMemoryForTesting limit(c.peak_bytes - 1.0);
            EXPECT_EQ(refusal_text([&] { c.result.get_prob_list(c.qubits); }),
                      beyond("probability table", c.qubits_named))
                << c.list;
        }
        EXPECT_EQ(c.result.final_state, final_state) << c.list;
        UsableMemoryForTesting limit(c.peak_bytes);
        EXPECT_EQ(c.result.get_prob_list(c.qubits).size(), size_t{1} << c.qubits_named) << c.list;
    }
}

// Sizes no machine holds are refused at once, before anything is allocated.
TEST(RunMemory, SizesBeyondAnyMachineAreRefusedAtOnce)
{
    CPUQVM<double> qvm = sim_test::simulator_after_known_run();
    const size_t far = size_t{1} << 40;
    EXPECT_EQ(refusal_text([&] { qvm.run(QProg() << X(far), 1, NoiseModel()); }), beyond("register", far + 1));
    EXPECT_EQ(sim_test::refused_run_fault(qvm), "");
    const size_t shots = size_t{1} << 62;
    EXPECT_EQ(refusal_text([&] { qvm.run(measured_program(10), shots, NoiseModel()); }),
              "a sample of " + std::to_string(shots) + " shots does not fit in the memory of this machine");
    EXPECT_EQ(sim_test::refused_run_fault(qvm), "");
    CPUQVM<double> unmeasured;
    unmeasured.run(measured_program(0), 1, NoiseModel());
    EXPECT_EQ(refusal_text([&] { unmeasured.result.get_prob_list(std::vector<size_t>(64, 0)); }),
              beyond("probability table", 64));
}
