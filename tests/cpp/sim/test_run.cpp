// Simulator runs: sampling, mid-circuit measurement, Kraus operations and the
// gate handler's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "common/sim_test_util.h"

using namespace Tavrin3;
using sim_test::error_text;
using sim_test::norm2;
using cd = std::complex<double>;

namespace {

const double s2 = 1.0 / std::sqrt(2.0);

size_t total(const QResult& r)
{
    size_t sum = 0;
    for (const auto& [key, n] : r.counts)
        sum += n;
    return sum;
}

// A single Kraus operator as a flat column-major matrix from a row-major list.
std::vector<cd> column_major(const std::vector<cd>& rows)
{
    const size_t d = static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(rows.size()))));
    std::vector<cd> out(rows.size());
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c)
            out[c * d + r] = rows[r * d + c];
    return out;
}

// Binomial count within 6 standard deviations.
void expect_binomial(size_t count, size_t shots, double p)
{
    const double mean = shots * p, sd = std::sqrt(shots * p * (1 - p));
    EXPECT_NEAR(static_cast<double>(count), mean, 6 * sd + 1);
}

} // namespace

TEST(Run, BellAndGhzStatesAndCounts)
{
    CPUQVM<double> qvm;
    QProg bell;
    bell << H(0) << CNOT(0, 1) << QMeasure(0, 0) << QMeasure(1, 1);
    qvm.run(bell, 2000, NoiseModel());
    ASSERT_EQ(qvm.result.final_state.size(), 4u);
    EXPECT_NEAR(qvm.result.final_state[0].real(), s2, 1e-12);
    EXPECT_NEAR(qvm.result.final_state[3].real(), s2, 1e-12);
    EXPECT_NEAR(std::abs(qvm.result.final_state[1]) + std::abs(qvm.result.final_state[2]), 0.0, 1e-12);
    EXPECT_EQ(qvm.result.shots, 2000u);
    EXPECT_EQ(total(qvm.result), 2000u);
    for (const auto& [key, n] : qvm.result.counts)
        EXPECT_TRUE(key == "00" || key == "11") << key;
    expect_binomial(qvm.result.counts["00"], 2000, 0.5);

    // GHZ on 11 qubits (over ten: runs without any compile step).
    QProg ghz;
    ghz << H(0);
    for (size_t q = 1; q < 11; ++q)
        ghz << CNOT(q - 1, q);
    for (size_t q = 0; q < 11; ++q)
        ghz << QMeasure(q, q);
    qvm.run(ghz, 1000, NoiseModel());
    const auto& st = qvm.result.final_state;
    ASSERT_EQ(st.size(), 2048u);
    EXPECT_NEAR(st[0].real(), s2, 1e-12);
    EXPECT_NEAR(st[2047].real(), s2, 1e-12);
    EXPECT_NEAR(norm2(st), 1.0, 1e-12);
    EXPECT_EQ(total(qvm.result), 1000u);
    for (const auto& [key, n] : qvm.result.counts)
        EXPECT_TRUE(key == std::string(11, '0') || key == std::string(11, '1')) << key;
}

TEST(Run, OutcomeKeysPutTheHighestClassicalBitFirst)
{
    CPUQVM<double> qvm;
    QProg p;
    p << X(1) << QMeasure(1, 0) << QMeasure(0, 1);
    qvm.run(p, 5, NoiseModel());
    EXPECT_EQ(qvm.result.shots, 5u);
    ASSERT_EQ(qvm.result.counts.size(), 1u);
    EXPECT_EQ(qvm.result.counts.at("01"), 5u);
    EXPECT_TRUE(qvm.result.cbit_values.at(0));
    EXPECT_FALSE(qvm.result.cbit_values.at(1));
}

TEST(Run, WithoutMeasurementsOneSimulationAndNoCounts)
{
    CPUQVM<double> qvm;
    QProg p;
    p << H(0) << X(2);
    qvm.run(p, 1, NoiseModel());
    EXPECT_EQ(qvm.result.shots, 0u);
    EXPECT_TRUE(qvm.result.counts.empty());
    EXPECT_EQ(qvm.result.qubits, (std::vector<size_t>{0, 1, 2}));
    ASSERT_EQ(qvm.result.final_state.size(), 8u);
    EXPECT_NEAR(qvm.result.final_state[4].real(), s2, 1e-12);
    EXPECT_NEAR(qvm.result.final_state[5].real(), s2, 1e-12);
}

TEST(Run, InitialStateIsTheStartOfEveryRun)
{
    CPUQVM<double> qvm;
    qvm.init_state({0, 0, 1, 0}); // |10>: qubit 1 set
    QProg p;
    p << CNOT(1, 0);
    for (int i = 0; i < 2; ++i) {
        qvm.run(p, 1, NoiseModel());
        ASSERT_EQ(qvm.result.final_state.size(), 4u);
        EXPECT_NEAR(qvm.result.final_state[3].real(), 1.0, 1e-15);
    }
    // One amplitude is ignored: the start state stays as it was.
    CPUQVM<double> fresh;
    fresh.init_state({cd(0.3, 0)});
    fresh.run(p, 1, NoiseModel());
    EXPECT_NEAR(fresh.result.final_state[0].real(), 1.0, 1e-15);
}

TEST(Run, MidCircuitMeasurementCollapses)
{
    CPUQVM<double> qvm;
    QProg p;
    p << H(0) << QMeasure(0, 0) << CNOT(0, 1) << QMeasure(1, 1);
    for (int i = 0; i < 20; ++i) {
        qvm.run(p, 1, NoiseModel());
        const bool c0 = qvm.result.cbit_values.at(0), c1 = qvm.result.cbit_values.at(1);
        EXPECT_EQ(c0, c1);
        // The last shot's state is the collapsed basis state.
        const size_t index = c0 ? 3 : 0;
        EXPECT_NEAR(std::abs(qvm.result.final_state[index]), 1.0, 1e-12);
        EXPECT_NEAR(norm2(qvm.result.final_state), 1.0, 1e-12);
    }
    qvm.run(p, 1000, NoiseModel());
    EXPECT_EQ(qvm.result.shots, 1000u);
    EXPECT_EQ(qvm.result.counts["00"] + qvm.result.counts["11"], 1000u);
    expect_binomial(qvm.result.counts["11"], 1000, 0.5);
}

TEST(Run, ShotByShotFlagAndReadoutTables)
{
    CPUQVM<double> qvm;
    struct Case {
        const char* name;
        std::vector<std::vector<double>> table;
        bool recorded;
    };
    const std::vector<Case> cases = {
        {"default table records the true value", {{1, 0}, {0, 1}}, true},
        {"always-0 table", {{1, 0}, {1, 0}}, false},
        {"third weight counts as true", {{1, 0}, {0, 0, 1}}, true},
    };
    for (const auto& c : cases) {
        QMeasure m(0, 0);
        m.set_readout_probabilities(c.table);
        QProg p;
        p << X(0) << m;
        p.shot_by_shot = true; // measured mid-run, through the table
        qvm.run(p, 3, NoiseModel());
        EXPECT_EQ(qvm.result.cbit_values.at(0), c.recorded) << c.name;
        EXPECT_NEAR(std::abs(qvm.result.final_state[1]), 1.0, 1e-15) << c.name;
        EXPECT_EQ(qvm.result.shots, 3u) << c.name;
    }

    // A table without a row for the measured value is refused.
    QMeasure short_table(0, 0);
    short_table.set_readout_probabilities({{1, 0}});
    QProg p;
    p << X(0) << short_table;
    p.shot_by_shot = true;
    EXPECT_THROW(qvm.run(p, 1, NoiseModel()), std::runtime_error);
}

TEST(Run, SamplingNeverLosesShots)
{
    // Unnormalised start states: the probabilities sum to 0.72 and 0.5, so the
    // cumulative sum ends well below the largest draws.
    CPUQVM<double> qvm;
    qvm.init_state({0.6, 0.6});
    QProg p;
    p << QMeasure(0, 0);
    qvm.run(p, 1000, NoiseModel());
    EXPECT_EQ(qvm.result.shots, 1000u);
    EXPECT_EQ(total(qvm.result), 1000u);

    // The remaining shots go to the last outcome with any probability (index 1), not to index 3.
    CPUQVM<double> two;
    two.init_state({0.5, 0.5, 0, 0});
    QProg q;
    q << make_gate(GateType::I, {1}, {}, {}) << QMeasure(0, 0) << QMeasure(1, 1);
    two.run(q, 1000, NoiseModel());
    EXPECT_EQ(total(two.result), 1000u);
    EXPECT_EQ(two.result.counts.count("10") + two.result.counts.count("11"), 0u);
    EXPECT_GT(two.result.counts["01"], 500u);
}

TEST(Run, GateHandlerChecks)
{
    CPUQVM<double> qvm;
    Eigen::MatrixXcd identity4 = Eigen::MatrixXcd::Identity(4, 4);
    const std::vector<QGate> refused = {
        QGate(GateType::CNOT, {0, 0}, {}),
        QGate(GateType::SWAP, {1, 1}, {}),
        QGate(std::vector<size_t>{1, 1}, identity4),
        QGate(GateType::X, {1}, {1}, {}),
    };
    for (const auto& g : refused) {
        QProg p;
        p << X(0) << g;
        EXPECT_EQ(error_text([&] { qvm.run(p, 1, NoiseModel()); }), "Repeated qubit positions found.") << g.name;
    }
    // A control handed down by the walker onto a target is refused as well.
    QProg p;
    p << X(0);
    qvm.run(p, 1, NoiseModel());
    qvm.controls = {0};
    qvm.qstate.qubits_num = 1;
    qvm.qstate.init_state();
    EXPECT_EQ(error_text([&] { qvm.process_gate(X(0)); }), "Repeated qubit positions found.");
    qvm.controls.clear();

    // A gate without targets.
    QProg none;
    none << QGate(std::vector<size_t>{}, Eigen::MatrixXcd::Identity(1, 1));
    EXPECT_EQ(error_text([&] { qvm.run(none, 1, NoiseModel()); }), "gate.qubits_num() == 0.");

    // BARRIER does nothing.
    QProg barrier;
    barrier << X(0) << QGate(GateType::BARRIER, {0, 1}, {});
    qvm.run(barrier, 1, NoiseModel());
    EXPECT_NEAR(qvm.result.final_state[1].real(), 1.0, 1e-15);
}

TEST(Run, ControlledAndDaggeredGates)
{
    CPUQVM<double> qvm;
    // S then S^dagger on |+> returns |+>; a three-target TOFFOLI flips its smallest target.
    QProg p;
    p << H(0) << S(0) << S(0).dagger() << X(2) << X(3) << QGate(GateType::TOFFOLI, {3, 1, 2}, {});
    qvm.run(p, 1, NoiseModel());
    EXPECT_NEAR(std::abs(qvm.result.final_state[0b1100]), 0.0, 1e-15);
    EXPECT_NEAR(qvm.result.final_state[0b1111].real(), s2, 1e-12);
    EXPECT_NEAR(qvm.result.final_state[0b1110].real(), s2, 1e-12);

    // A circuit controlled by qubit 2 only acts when qubit 2 is set.
    QCircuit c;
    c << X(0);
    c.apply_control({2});
    QProg q;
    q << c << X(2) << c;
    qvm.run(q, 1, NoiseModel());
    EXPECT_NEAR(qvm.result.final_state[0b101].real(), 1.0, 1e-15);
}

TEST(RunKraus, SingleOperatorAndBitFlipStatistics)
{
    CPUQVM<double> qvm;
    // The identity on three qubits leaves the state unchanged.
    std::vector<cd> id8(64);
    for (size_t i = 0; i < 8; ++i)
        id8[i * 8 + i] = 1.0;
    QProg p;
    p.shot_by_shot = true;
    p << H(0) << QKarus{{0, 1, 2}, {id8}};
    qvm.run(p, 1, NoiseModel());
    EXPECT_NEAR(qvm.result.final_state[0].real(), s2, 1e-12);
    EXPECT_NEAR(qvm.result.final_state[1].real(), s2, 1e-12);

    // Bit flip with probability 0.1 on |0>.
    const double a = std::sqrt(0.9), b = std::sqrt(0.1);
    QProg flip;
    flip.shot_by_shot = true;
    flip << QKarus{{0}, {column_major({a, 0, 0, a}), column_major({0, b, b, 0})}} << QMeasure(0, 0);
    qvm.run(flip, 2000, NoiseModel());
    EXPECT_EQ(qvm.result.counts["0"] + qvm.result.counts["1"], 2000u);
    expect_binomial(qvm.result.counts["1"], 2000, 0.1);
    EXPECT_NEAR(norm2(qvm.result.final_state), 1.0, 1e-12);
}

TEST(RunKraus, AmplitudeDampingOnOne)
{
    const double g = 0.3;
    const auto k0 = column_major({1, 0, 0, std::sqrt(1 - g)});
    const auto k1 = column_major({0, std::sqrt(g), 0, 0});
    CPUQVM<double> qvm;
    QProg p;
    p.shot_by_shot = true;
    p << X(0) << QKarus{{0}, {k0, k1}} << QMeasure(0, 0);
    qvm.run(p, 2000, NoiseModel());
    expect_binomial(qvm.result.counts["0"], 2000, g);
    EXPECT_NEAR(norm2(qvm.result.final_state), 1.0, 1e-12);
}

TEST(RunKraus, TwoQubitOperatorsInBothQubitOrders)
{
    // Local bit 0 belongs to the first listed qubit. P0 / P1 project that qubit;
    // C flips the second listed qubit when the first is set.
    const auto p0 = column_major({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    const auto p1 = column_major({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const auto cflip = column_major({1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0});

    struct Case {
        std::vector<size_t> qubits;
        size_t flipped; // basis state after C on |q1 = 0, q0 = 1>
    };
    for (const auto& c : std::vector<Case>{{{1, 0}, 1}, {{0, 1}, 3}}) {
        CPUQVM<double> qvm;
        // Start |q1 = 0, q0 = 1>: the projection onto the first listed qubit is
        // certain, and the chosen operator must keep the state whole.
        for (int i = 0; i < 10; ++i) {
            QProg p;
            p.shot_by_shot = true;
            p << X(0) << QKarus{c.qubits, {p0, p1}};
            qvm.run(p, 1, NoiseModel());
            EXPECT_NEAR(norm2(qvm.result.final_state), 1.0, 1e-12);
            EXPECT_NEAR(std::abs(qvm.result.final_state[1]), 1.0, 1e-12);
        }
        QProg p;
        p.shot_by_shot = true;
        p << X(0) << QKarus{c.qubits, {cflip}};
        qvm.run(p, 1, NoiseModel());
        EXPECT_NEAR(std::abs(qvm.result.final_state[c.flipped]), 1.0, 1e-12) << c.qubits[0];

        // Half and half when the first listed qubit is in |+>.
        QProg half;
        half.shot_by_shot = true;
        half << H(c.qubits[0]) << QKarus{c.qubits, {p0, p1}} << QMeasure(c.qubits[0], 0);
        qvm.run(half, 1000, NoiseModel());
        expect_binomial(qvm.result.counts["1"], 1000, 0.5);
        EXPECT_NEAR(norm2(qvm.result.final_state), 1.0, 1e-12);
    }
}

TEST(RunKraus, FirstListedQubitIsBitZeroOfTheOperators)
{
    // The example of the README: one operator that flips its bit 1 when its
    // bit 0 is 1, on qubits {2, 0}, acts as CNOT(2, 0); on {0, 2} as CNOT(0, 2).
    // A second operator (increment of the local index) is not symmetric, so it
    // also shows the column-major layout.
    const auto flip = column_major({1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0});
    const auto increment = column_major({0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    const auto cnot = [](size_t c, size_t t) {
        return [=](size_t x) { return (x >> c & 1) ? x ^ (size_t{1} << t) : x; };
    };
    const auto add_one = [](size_t a, size_t b) { // local index bit 0 on a, bit 1 on b
        return [=](size_t x) {
            const size_t local = ((x >> a & 1) | (x >> b & 1) << 1) + 1;
            const size_t cleared = x & ~((size_t{1} << a) | (size_t{1} << b));
            return cleared | (local & 1) << a | (local >> 1 & 1) << b;
        };
    };
    struct Case {
        std::vector<size_t> qubits;
        std::vector<cd> op;
        std::function<size_t(size_t)> image;
    };
    const std::vector<Case> cases = {{{2, 0}, flip, cnot(2, 0)},
                                     {{0, 2}, flip, cnot(0, 2)},
                                     {{2, 0}, increment, add_one(2, 0)},
                                     {{0, 2}, increment, add_one(0, 2)}};
    for (const auto& c : cases) {
        for (size_t j = 0; j < 8; ++j) {
            CPUQVM<double> qvm;
            std::vector<cd> start(8);
            start[j] = 1.0;
            qvm.init_state(start);
            QProg p;
            p.shot_by_shot = true;
            p << QKarus{c.qubits, {c.op}};
            qvm.run(p, 1, NoiseModel());
            const size_t expected = c.image(j);
            for (size_t i = 0; i < 8; ++i)
                EXPECT_NEAR(std::abs(qvm.result.final_state[i] - (i == expected ? 1.0 : 0.0)), 0.0, 1e-12)
                    << c.qubits[0] << " " << j << " " << i;
        }
    }
}

TEST(RunKraus, MalformedOperationsAreRefused)
{
    CPUQVM<double> qvm;
    const auto run = [&](const QKarus& k) {
        QProg p;
        p.shot_by_shot = true;
        p << X(0) << k;
        qvm.run(p, 1, NoiseModel());
    };
    EXPECT_EQ(error_text([&] { run(QKarus{{0}, {}}); }), "Kraus operation without operators.");
    EXPECT_THROW(run(QKarus{{0, 1}, {{1, 0, 0, 1}}}), std::runtime_error); // 2x2 operator on two qubits
    EXPECT_THROW(run(QKarus{{0, 0}, {std::vector<cd>(16)}}), std::runtime_error);

    // No positive weight left for the last operator.
    CPUQVM<double> broken;
    broken.init_state({std::numeric_limits<double>::quiet_NaN(), 0});
    QProg p;
    p.shot_by_shot = true;
    p << QKarus{{0}, {column_major({1, 0, 0, 0}), column_major({0, 0, 0, 1})}};
    EXPECT_THROW(broken.run(p, 1, NoiseModel()), std::runtime_error);
}

TEST(Run, FlatMatrixHelpers)
{
    const Eigen::MatrixXcd m = (Eigen::MatrixXcd(2, 2) << cd(1, 0), cd(2, 0), cd(3, 0), cd(4, 0)).finished();
    EXPECT_EQ(to_row_major_vector(m), (std::vector<cd>{1, 2, 3, 4}));
    EXPECT_EQ(transpose_flat_matrix({1, 2, 3, 4, 5}), (std::vector<cd>{1, 3, 2, 4, 0}));
}

// A gate without targets reaches the gate handler with its matrix and is
// reported there, for every type; a target count that is present but wrong is
// refused by the dispatch for that count, and a parameter list too short for the
// type by the matrix, before anything is applied.
TEST(Run, GateWithoutTargetsIsReportedByTheGateHandler)
{
    const std::string report = "gate.qubits_num() == 0.";
    const std::string line =
        "QuantumState.cpp 42 Tavrin3::QuantumState<class Tavrin3::QStateCPU<double> >::process_gate " + report + "\n";
    const std::vector<double> angles = {0.3, -0.7, 1.1, 2.9};
    std::vector<QGate> without_targets;
    for (const GateDescriptor& row : gate_descriptors()) {
        if (row.has_matrix && row.code != GateType::ORACLE)
            without_targets.emplace_back(row.code, std::vector<size_t>{},
                                         std::vector<double>(angles.begin(), angles.begin() + row.parameters));
    }
    ASSERT_EQ(without_targets.size(), 36u);
    without_targets.emplace_back(Eigen::MatrixXcd::Identity(1, 1), std::vector<size_t>{});
    without_targets.emplace_back(GateType::X, std::vector<size_t>{}, std::vector<size_t>{1}, std::vector<double>{});

    CPUQVM<double> qvm;
    for (const QGate& g : without_targets) {
        QProg p;
        p << X(0) << g;
        testing::internal::CaptureStderr();
        EXPECT_EQ(error_text([&] { qvm.run(p, 1, NoiseModel()); }), report) << g.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << g.name;
    }

    const std::vector<std::pair<QGate, std::string>> refused = {
        {QGate(GateType::X, {0, 1}, {}), "Error: gate type: 5"},
        {QGate(GateType::CNOT, {1}, {}), "Error: gate type: 26"},
        {QGate(GateType::TOFFOLI, {0, 1}, {}), "Error: gate type: 39"},
        {QGate(GateType::RX, {}, {}), "Gate RX needs 1 parameter(s), but 0 were given."},
        {QGate(GateType::U3, {0}, {0.1, 0.2}), "Gate U3 needs 3 parameter(s), but 2 were given."},
    };
    for (const auto& [g, text] : refused) {
        QProg p;
        p << X(0) << g;
        testing::internal::CaptureStderr();
        EXPECT_EQ(error_text([&] { qvm.run(p, 1, NoiseModel()); }), text) << g.name;
        testing::internal::GetCapturedStderr();
    }
}

// Runs on one simulator one after the other: what each leaves for the next, and
// what a run that simulates no shot leaves as it found it. The shots of a
// shot-by-shot run start from the same state whatever the shot before left.
TEST(Run, RunAfterRunAndRunsWithoutShots)
{
    const std::vector<cd> eleven = {0.0, 0.0, 0.0, 1.0};
    const std::vector<cd> start = {0.0, 1.0, 0.0, 0.0}; // |01>: qubit 0 set
    QProg bell_measured;                                // X(0), CNOT(0, 1), qubit 1 read into bit 0, shot by shot
    bell_measured << X(0) << CNOT(0, 1) << QMeasure(1, 0);
    bell_measured.shot_by_shot = true;
    QProg nothing_simulated = bell_measured; // shot by shot: zero shots simulate nothing
    QProg flip_one;                          // from |01>: X(1) gives |11>, read shot by shot
    flip_one << X(1) << QMeasure(1, 0);
    flip_one.shot_by_shot = true;

    CPUQVM<double> qvm;
    qvm.run(bell_measured, 3, NoiseModel());
    EXPECT_EQ(qvm.result.final_state, eleven);
    EXPECT_EQ(qvm.result.counts, (std::unordered_map<std::string, size_t>{{"1", 3}}));
    qvm.run(bell_measured, 2, NoiseModel()); // each shot starts from |00> again
    EXPECT_EQ(qvm.result.final_state, eleven);
    EXPECT_EQ(qvm.result.counts, (std::unordered_map<std::string, size_t>{{"1", 2}}));

    qvm.run(nothing_simulated, 0, NoiseModel());
    EXPECT_EQ(qvm.result.shots, 0u);
    EXPECT_TRUE(qvm.result.counts.empty());
    EXPECT_EQ(qvm.result.final_state, eleven) << "the final state of the run before is kept";
    EXPECT_TRUE(qvm.qstate.state.empty());

    CPUQVM<double> started;
    started.init_state(start);
    started.run(nothing_simulated, 0, NoiseModel());
    EXPECT_EQ(started.qstate.state, start) << "the register keeps the start amplitudes";
    EXPECT_TRUE(started.result.final_state.empty());
    started.run(flip_one, 3, NoiseModel());
    EXPECT_EQ(started.result.final_state, eleven);
    EXPECT_EQ(started.result.counts, (std::unordered_map<std::string, size_t>{{"1", 3}}));
    started.run(flip_one, 2, NoiseModel());
    EXPECT_EQ(started.result.final_state, eleven);

    CPUQVM<double> set_by_hand;
    set_by_hand.qstate.qubits_num = 1;
    set_by_hand.qstate.state = {cd(0.6), cd(0.0, 0.8)};
    set_by_hand.run(nothing_simulated, 0, NoiseModel());
    EXPECT_EQ(set_by_hand.qstate.state, (std::vector<cd>{cd(0.6), cd(0.0, 0.8)}));
    EXPECT_EQ(set_by_hand.qstate.qubits_num, 1u);
}
