// CZ basis decomposer: CZ counts per Weyl class, emitted circuits rebuilt with
// the reference helper and compared with the target, qubit placement, the
// identity-up-to-phase test, the shared instance under concurrent first use,
// and the refusal of bad shapes and qubit lists.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/CZDecomposer.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"
#include "synthesis/two_qubit_refs.h"

using namespace Tavrin3;
using namespace synthesis_test;
using namespace two_qubit_refs;

namespace {

// Bound for every rebuild check in this file that compares entries directly or up to one phase;
// the HardTargets fidelity and noise checks use their own bounds.
const double kRebuildTol = 1e-12;

// Tally of one emitted circuit: its CZ and U4 gates, any other gate, and whether each CZ and U4
// stays on the two qubits passed to count_gates.
struct Counts {
    size_t cz = 0;
    size_t u4 = 0;
    size_t other = 0;
    // Starts true and can only be cleared, so one misplaced gate marks the whole circuit; gates
    // counted in `other` never touch it.
    bool on_given_qubits = true;
};

Counts count_gates(const QCircuit& circuit, size_t q0, size_t q1)
{
    Counts counts;
    for (const QGate& g : circuit.gates()) {
        if (g.gate_type() == GateType::CZ) {
            ++counts.cz;
            // A CZ counts as placed only with targets exactly {q0, q1}, in that order, and no
            // controls. A CZ listed as {q1, q0}, or one with a control, clears the flag.
            counts.on_given_qubits &= g.targets == std::vector<size_t>{q0, q1} && g.controls.empty();
        } else if (g.gate_type() == GateType::U4) {
            ++counts.u4;
            // A U4 must have a single target, and that target must be one of the two given qubits.
            counts.on_given_qubits &= g.targets.size() == 1 && (g.targets[0] == q0 || g.targets[0] == q1);
        } else {
            ++counts.other;
        }
    }
    return counts;
}

// The distance that the invariant promises: with the phase when every factor
// was emitted, else up to one global phase.
double rebuild_error(const QCircuit& circuit, const Mat& target, const Counts& counts)
{
    const Mat u = circuit_unitary(circuit, 2);
    // For example, 3 CZ with 8 U4 meets 2 * 3 + 2 and is compared entry by entry with its phase. 3
    // CZ with 7 U4 falls back to phase_distance.
    return counts.u4 == 2 * counts.cz + 2 ? max_abs_diff(u, target) : phase_distance(u, target);
}

// The 2^n matrix of a two-qubit target on (q0 low bit, q1 high bit).
Mat embed(const Mat& target, size_t q0, size_t q1, size_t n)
{
    const size_t dim = size_t{1} << n;
    Mat full = Mat::Zero(dim, dim);
    for (size_t col = 0; col < dim; ++col) {
        // sub_col takes bit q0 of col as its bit 0 and bit q1 as its bit 1. rest keeps every other
        // bit, and the target leaves those bits unchanged. Example: q0 = 3, q1 = 1, n = 4, col =
        // 10 (binary 1010). Both bits are set, so sub_col = 3 and rest = 0.
        const size_t sub_col = ((col >> q0) & 1) | (((col >> q1) & 1) << 1);
        const size_t rest = col & ~((size_t{1} << q0) | (size_t{1} << q1));
        for (size_t sub_row = 0; sub_row < 4; ++sub_row) {
            // The row puts sub_row's two bits back at q0 and q1 over the same rest, so only
            // indices that agree off the pair are linked. In the example, sub_row = 1 gives row =
            // 8.
            const size_t row = rest | ((sub_row & 1) << q0) | (((sub_row >> 1) & 1) << q1);
            full(row, col) = target(sub_row, sub_col);
        }
    }
    return full;
}

} // namespace

TEST(CZDecomposer, CZCountPerClassAndRebuild)
{
    // Each target comes with the CZ count its Weyl class needs, from 0 for products of one-qubit
    // gates to 3 for SWAP-like and generic targets.
    struct Case {
        std::string name;
        Mat u;
        size_t cz;
    };
    const std::vector<Case> cases = {
        {"I", Mat::Identity(4, 4), 0},
        {"A (x) B", std::polar(1.0, 0.4) * kron(haar_unitary(2, 1), haar_unitary(2, 2)), 0},
        {"CZ", cz(), 1},
        {"CNOT control 0", cnot_control0(), 1},
        {"CNOT control 1", cnot_control1(), 1},
        {"CP(0.7)", cp(0.7), 2},
        {"RZZ(0.4)", rzz(0.4), 2},
        {"iSWAP", iswap(), 2},
        {"sqrt(iSWAP)", sqrt_iswap(), 2},
        {"B gate", b_gate(), 2},
        {"SWAP", swap(), 3},
        {"sqrt(SWAP)", sqrt_swap(), 3},
        {"Haar", haar_unitary(4, 77), 3},
    };
    const CZDecomposer& decomposer = shared_cz_decomposer();
    // The seed advances by 4 for every case, dressed or not, so no two dressed targets share a
    // seed.
    uint64_t seed = 500;
    for (const auto& c : cases) {
        for (int dressed = 0; dressed < 2; ++dressed) {
            const Mat u = dressed ? dress(c.u, seed) : c.u;
            seed += 4;
            // Each run draws its own random signs: repeat.
            for (int run = 0; run < 3; ++run) {
                const std::string label = c.name + (dressed ? " dressed" : "") + " run " + std::to_string(run);
                const QCircuit circuit = decomposer.decompose(u, {0, 1});
                const Counts counts = count_gates(circuit, 0, 1);
                EXPECT_EQ(counts.cz, c.cz) << label;
                // The U4 count may fall below 2 * cz + 2 but never above it. rebuild_error relies
                // on this bound to choose between the exact check and the phase-free check.
                EXPECT_LE(counts.u4, 2 * counts.cz + 2) << label;
                EXPECT_EQ(counts.other, 0u) << label;
                EXPECT_TRUE(counts.on_given_qubits) << label;
                EXPECT_LT(rebuild_error(circuit, u, counts), kRebuildTol) << label;
            }
        }
    }
    // The identity yields a circuit with no items at all, not just one with no gates.
    EXPECT_TRUE(decomposer.decompose(Mat::Identity(4, 4), {0, 1}).items.empty());
}

TEST(CZDecomposer, HaarTargetsRebuild)
{
    CZDecomposer own; // an instance of its own works like the shared one
    // There are 300 Haar draws, and each must use all three CZ gates; a draw decomposed with fewer
    // fails the count.
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        const Mat u = haar_unitary(4, seed);
        const QCircuit circuit = own.decompose(u, {0, 1});
        const Counts counts = count_gates(circuit, 0, 1);
        EXPECT_EQ(counts.cz, 3u) << seed;
        EXPECT_LT(rebuild_error(circuit, u, counts), kRebuildTol) << seed;
    }
}

TEST(CZDecomposer, QubitPlacement)
{
    const Mat u = haar_unitary(4, 9);
    struct Case {
        std::vector<size_t> qubits;
        size_t n;
    };
    // The first case swaps the pair. The second places it in a 4-qubit register with qubit 3 as
    // the target's low bit. The third passes three qubits and is compared as a target on qubits 0
    // and 2 of a 3-qubit register.
    for (const Case& c : std::vector<Case>{{{1, 0}, 2}, {{3, 1}, 4}, {{0, 2, 5}, 3}}) {
        const QCircuit circuit = shared_cz_decomposer().decompose(u, c.qubits);
        const Counts counts = count_gates(circuit, c.qubits[0], c.qubits[1]);
        EXPECT_TRUE(counts.on_given_qubits);
        const Mat expected = embed(u, c.qubits[0], c.qubits[1], c.n);
        // Compared exactly, phase included, whatever the U4 count.
        EXPECT_LT(max_abs_diff(circuit_unitary(circuit, c.n), expected), kRebuildTol) << c.qubits[0] << c.qubits[1];
    }
}

TEST(CZDecomposer, HardTargets)
{
    // Near special points, lines and planes, and targets unitary only to about
    // 1e-9 .. 1e-7: no throw, and the circuit stays as close to the target as
    // the snapping (fidelity 1 - 1e-9) and the target's own error allow.
    const std::vector<std::vector<double>> points = {
        {0, 0, 0},
        {kPi / 4, kPi / 4, kPi / 4},
        {kPi / 8, kPi / 8, -kPi / 8},
        {kPi / 4, 0, 0},
        {kPi / 4, kPi / 4, 0},
        {0.5, 0.5, 0.1},
        {0.6, 0.3, 0.3},
        {0.6, 0.3, -0.3},
        {0.3, 0.2, 0},
    };
    const CZDecomposer& decomposer = shared_cz_decomposer();
    uint64_t seed = 2000;
    for (const auto& p : points) {
        for (double eps : {1e-5, 1e-9, 1e-12}) {
            // Each coordinate is moved off the point by a different multiple of eps, so the target
            // lies just beside the special point, line or plane rather than on it. It is then
            // dressed under a fresh seed.
            const Mat u = dress(canonical(p[0] - eps, p[1] + eps * 0.7, p[2] - eps * 0.2), seed);
            seed += 4;
            const QCircuit circuit = decomposer.decompose(u, {0, 1});
            const Mat r = circuit_unitary(circuit, 2);
            // This is the average gate fidelity for d = 4, (|Tr(R^H U)|^2 + d) / (d(d + 1)), which
            // ignores global phase. A perfect rebuild has |Tr| = 4, giving (16 + 4) / 20 = 1.
            const double fidelity = (std::norm((r.adjoint() * u).trace()) + 4) / 20;
            // 1.01e-9 allows a 1% margin over the 1e-9 snapping budget.
            EXPECT_GE(fidelity, 1 - 1.01e-9) << p[0] << " " << p[1] << " " << p[2] << " eps " << eps;
        }
    }
    for (double noise : {1e-9, 1e-8, 1e-7}) {
        for (uint64_t s = 0; s < 20; ++s) {
            const Mat u = haar_unitary(4, 3000 + s);
            // The target is only nearly unitary. The circuit is measured against the clean u, not
            // the noisy input, and may be off by up to ten times the noise.
            const Mat target = u + noise * haar_unitary(4, 4000 + s);
            const QCircuit circuit = decomposer.decompose(target, {0, 1});
            EXPECT_LT(phase_distance(circuit_unitary(circuit, 2), u), 10 * noise) << noise << " " << s;
        }
    }
}

TEST(CZDecomposer, PhaseEquivalence)
{
    const Mat id = Mat::Identity(2, 2);
    // A rotation by 2e-6 still passes at 1e-12, even though its entries stay about 1e-6 from any
    // phase of the identity, while 1e-5 fails. So the tolerance does not bound the entry distance.
    EXPECT_TRUE(is_phase_equivalent(rz(2e-6), id, 1e-12));
    EXPECT_FALSE(is_phase_equivalent(rz(1e-5), id, 1e-12));
    EXPECT_TRUE(is_phase_equivalent(std::polar(1.0, 2.0) * id, id, 1e-12));
    const Mat u = haar_unitary(4, 5);
    EXPECT_TRUE(is_phase_equivalent(std::polar(1.0, -0.9) * u, u, 1e-12));
    EXPECT_FALSE(is_phase_equivalent(u, haar_unitary(4, 6), 1e-12));
    Mat nan = id;
    nan(0, 1) = std::numeric_limits<double>::quiet_NaN();
    // A NaN entry makes the result false rather than raising an error.
    EXPECT_FALSE(is_phase_equivalent(nan, id, 1e-12));
    // Shapes that differ raise an error instead, whether or not the matrices are square.
    circuit_test::expect_error<std::invalid_argument>([&] { is_phase_equivalent(id, u, 1e-12); },
                                                      "Matrices A and B must have the same dimensions.");
    circuit_test::expect_error<std::invalid_argument>(
        [&] { is_phase_equivalent(Mat::Zero(2, 4), Mat::Zero(4, 2), 1e-12); },
        "Matrices A and B must have the same dimensions.");
}

TEST(CZDecomposer, SharedInstanceUnderConcurrentFirstUse)
{
    // Run alone (ctest starts each test in its own process), this is the first
    // use of the shared instance: eight threads race to build it and decompose.
    const size_t threads = 8;
    // go holds every thread until all eight exist, so their first calls to shared_cz_decomposer
    // overlap. failures is atomic because all threads increment it.
    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (uint64_t k = 0; k < 20; ++k) {
                // Seeds 9000 + 100 * t + k with k < 20 never repeat across threads.
                const Mat u = haar_unitary(4, 9000 + 100 * t + k);
                const QCircuit circuit = shared_cz_decomposer().decompose(u, {0, 1});
                // The test is written as !(d < tol), so a NaN distance also counts as a failure.
                if (!(max_abs_diff(circuit_unitary(circuit, 2), u) < kRebuildTol))
                    ++failures;
            }
        });
    }
    go = true;
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(CZDecomposer, RefusesBadShapesAndQubitLists)
{
    using circuit_test::expect_error;
    const CZDecomposer& decomposer = shared_cz_decomposer();
    // stderr is captured over every refused call and over the successful call at the end.
    testing::internal::CaptureStderr();
    for (const Mat& m : {Mat(Mat::Identity(2, 2)), Mat(Mat::Identity(8, 8)), Mat(Mat::Zero(4, 2)), Mat()}) {
        expect_error<std::invalid_argument>(
            [&] {
                decomposer.decompose(m, {0, 1});
            },
            "Expected a 4x4 matrix for target.");
        // The shape is checked before the qubits.
        expect_error<std::invalid_argument>([&] { decomposer.decompose(m, {}); }, "Expected a 4x4 matrix for target.");
    }
    const Mat u = haar_unitary(4, 1);
    // An empty list and a one-qubit list both raise the count message. A repeated qubit raises a
    // message of its own.
    expect_error<std::invalid_argument>([&] { decomposer.decompose(u, {}); },
                                        "Expected two qubits for a two-qubit target.");
    expect_error<std::invalid_argument>([&] { decomposer.decompose(u, {3}); },
                                        "Expected two qubits for a two-qubit target.");
    expect_error<std::invalid_argument>(
        [&] {
            decomposer.decompose(u, {2, 2});
        },
        "Expected two different qubits for a two-qubit target.");
    Mat nan = u;
    // A NaN entry trips the finiteness check before unitarity is tested.
    nan(3, 0) = std::numeric_limits<double>::quiet_NaN();
    expect_error<std::invalid_argument>(
        [&] {
            decomposer.decompose(nan, {0, 1});
        },
        "Expected a finite matrix for target.");
    expect_error<std::invalid_argument>(
        [&] {
            // Scaling by 2 keeps every entry finite and the shape 4x4, so only the unitarity check
            // can fail.
            decomposer.decompose(Mat(2.0 * u), {0, 1});
        },
        "Expected a unitary matrix for target.");
    decomposer.decompose(u, {0, 1});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // nothing written, failing or not
}
