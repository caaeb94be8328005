// Multiplexed rotations, multiplexed one-qubit gates and diagonal gates against
// reference matrices built on basis states.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <variant>
#include <vector>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Utils/UniformlyControlledGates.h"
#include "common/omp_threads.h"
#include "common/synthesis_test_util.h"
#include "synthesis/synthesis_refs.h"

using namespace Tavrin3;
using namespace synthesis_test;
using namespace synthesis_refs;

namespace {

const double kExact = 1e-12; // exact constructions, phase included
const double kPhase = 1e-10; // constructions exact up to one global phase

// Uniform angles in [-4, 4) from a seeded engine, so equal seeds give equal lists.
std::vector<double> random_angles(size_t count, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> dist(-4.0, 4.0);
    std::vector<double> a(count);
    for (auto& x : a)
        x = dist(engine);
    return a;
}

// Seeds seed * 1000 + i keep every matrix in a list distinct and keep lists with different seeds
// apart while count stays below 1000.
std::vector<Mat> haar_list(size_t count, uint64_t seed)
{
    std::vector<Mat> ops;
    for (size_t i = 0; i < count; ++i)
        ops.push_back(haar_unitary(2, seed * 1000 + i));
    return ops;
}

// Control lists of 0 to 4 controls on a 6-qubit register, target 2, in
// scrambled order so that list position and qubit index differ.
const std::vector<std::vector<size_t>> kControlSets = {{}, {5}, {4, 0}, {0, 5, 3}, {3, 1, 5, 0}};
// The control sets use qubits 0, 1, 3, 4 and 5 but never 2, so the target never collides with a
// control, and width 6 covers qubit 5.
const size_t kTarget = 2;
const size_t kWidth = 6;

} // namespace

TEST(UniformlyControlledRotation, MatchesMultiplexedRotationExactly)
{
    // rot 0 builds RY multiplexors and rot 1 RZ multiplexors, each checked with phase included.
    for (int rot = 0; rot < 2; ++rot) {
        for (const auto& controls : kControlSets) {
            const size_t count = size_t{1} << controls.size();
            // The seed 7 * count + rot differs for every control-set size and rotation kind.
            const auto angles = random_angles(count, static_cast<unsigned>(7 * count + rot));
            const QCircuit c = rot == 0 ? uc_ry(controls, kTarget, angles) : uc_rz(controls, kTarget, angles);
            std::vector<Mat> ops;
            for (double a : angles)
                ops.push_back(rot == 0 ? ry(a) : rz(a));
            const auto gates = c.gates();
            EXPECT_LT(max_abs_diff(gates_unitary(gates, kWidth), multiplexed(controls, {kTarget}, ops, kWidth)), kExact)
                << "rotation " << rot << ", " << controls.size() << " controls";
            // With k controls both counts are 2^k, for example 8 CNOTs and 8 rotations for three
            // controls; with none there is one rotation and no CNOT.
            EXPECT_EQ(type_count(gates, GateType::CNOT), controls.empty() ? 0u : count);
            EXPECT_EQ(type_count(gates, rot == 0 ? GateType::RY : GateType::RZ), count);
        }
    }
}

TEST(UniformlyControlledRotation, DropsNegligibleRotationsButKeepsEveryCnot)
{
    // Without controls: nothing for |angle| <= 1e-10, one rotation above.
    EXPECT_TRUE(uc_rz({}, 0, {1e-10}).gates().empty());
    EXPECT_TRUE(uc_ry({}, 0, {-1e-10}).gates().empty());
    // 2e-10 lies above the 1e-10 drop threshold, so one rotation remains.
    EXPECT_EQ(uc_ry({}, 0, {2e-10}).gates().size(), 1u);

    // Equal angles: one rotation, then all 2^k CNOTs; zero angles: CNOTs only.
    const std::vector<size_t> controls = {1, 2, 3};
    const auto equal = uc_ry(controls, 0, std::vector<double>(8, 0.7)).gates();
    // Nine gates: one RY leading, then the 8 CNOTs.
    ASSERT_EQ(equal.size(), 9u);
    EXPECT_EQ(equal[0].gate_type(), GateType::RY);
    EXPECT_EQ(type_count(equal, GateType::CNOT), 8u);
    // The test expects the 8 CNOTs to compose to the identity, leaving RY(0.7) on qubit 0.
    EXPECT_LT(max_abs_diff(gates_unitary(equal, 4), controlled({}, {0}, ry(0.7), 4)), kExact);
    const auto zero = uc_rz(controls, 0, std::vector<double>(8, 0.0)).gates();
    // Every zero rotation is dropped while all 8 CNOTs stay, and the product is the identity.
    EXPECT_EQ(zero.size(), 8u);
    EXPECT_EQ(type_count(zero, GateType::CNOT), 8u);
    EXPECT_LT(max_abs_diff(gates_unitary(zero, 4), Mat::Identity(16, 16)), kExact);
}

TEST(UniformlyControlledRotation, RefusesAngleCountThatDoesNotMatchControls)
{
    // With no controls exactly one angle is required, so counts 0, 2 and 3 are all rejected.
    const std::vector<std::vector<double>> bad = {{}, {0.1, 0.2}, {0.1, 0.2, 0.3}};
    for (const auto& angles : bad) {
        EXPECT_THROW(uc_ry({}, 0, angles), std::invalid_argument) << angles.size();
    }
    EXPECT_THROW(uc_rz({1, 2}, 0, {0.1, 0.2}), std::invalid_argument);
    EXPECT_THROW(uc_rz({1}, 0, {}), std::invalid_argument);
    // Three is not a power of two; gray_codes rejects -1 and 31 as bit counts.
    EXPECT_THROW(uc_rotation_angles({0.1, 0.2, 0.3}), std::invalid_argument);
    EXPECT_THROW(gray_codes(-1), std::invalid_argument);
    EXPECT_THROW(gray_codes(31), std::invalid_argument);
}

TEST(UniformlyControlledRotation, AnglesDoNotDependOnThreadCount)
{
    // Consecutive codes differ in one bit: 0, 1, 3, 2, 6, 7, 5, 4.
    EXPECT_EQ(gray_codes(3), (std::vector<int>{0, 1, 3, 2, 6, 7, 5, 4}));
    const auto angles = random_angles(1024, 99);
    std::vector<double> one, many;
    {
        sim_test::ScopedOmpThreads threads(1);
        one = uc_rotation_angles(angles);
    }
    {
        sim_test::ScopedOmpThreads threads(8);
        many = uc_rotation_angles(angles);
    }
    ASSERT_EQ(one.size(), many.size());
    for (size_t i = 0; i < one.size(); ++i)
        ASSERT_EQ(one[i], many[i]) << i;
}

TEST(UniformlyControlledGate, EqualsMultiplexedGateUpToPhase)
{
    // For k controls the count is 3 (2^k - 1): 0, 3, 9, 21, 45.
    const size_t expected_cnots[] = {0, 3, 9, 21, 45};
    for (const auto& controls : kControlSets) {
        const size_t count = size_t{1} << controls.size();
        const auto ops = haar_list(count, 11 + count);
        // A copy of the inputs to check that decomposition leaves them unchanged.
        const auto input_copy = ops;
        const QCircuit c = uc_decomposition(controls, kTarget, ops, false);
        const auto gates = c.gates();
        EXPECT_LT(phase_distance(gates_unitary(gates, kWidth), multiplexed(controls, {kTarget}, ops, kWidth)), kPhase)
            << controls.size() << " controls";
        EXPECT_EQ(type_count(gates, GateType::CNOT), expected_cnots[controls.size()]);
        // One U4 for each input matrix.
        EXPECT_EQ(type_count(gates, GateType::U4), count);
        for (size_t i = 0; i < ops.size(); ++i)
            EXPECT_EQ(ops[i], input_copy[i]);
    }
}

TEST(UniformlyControlledGate, OmittedDiagonalLeavesOnlyADiagonalDifference)
{
    const std::vector<size_t> controls = {0, 3};
    const auto ops = haar_list(4, 5);
    const QCircuit full = uc_decomposition(controls, 1, ops, false);
    const QCircuit bare = uc_decomposition(controls, 1, ops, true);
    // The full circuit is the bare one plus one nested circuit for the diagonal.
    ASSERT_EQ(full.items.size(), bare.items.size() + 1);
    EXPECT_TRUE(std::holds_alternative<QCircuit>(full.items.back()));
    for (const auto& item : bare.items)
        EXPECT_TRUE(std::holds_alternative<QGate>(item));
    // Two controls give 3 (2^2 - 1) = 3 CNOTs beside 4 U4 gates.
    EXPECT_EQ(bare.gates().size(), 7u); // 4 U4 and 3 CNOTs

    const Mat target = multiplexed(controls, {1}, ops, 4);
    // If target equals D times the bare unitary for some diagonal D, then rest equals D, so the
    // check means the omitted diagonal acts after the bare circuit.
    const Mat rest = target * gates_unitary(bare.gates(), 4).adjoint();
    const Mat diag = rest.diagonal().asDiagonal();
    EXPECT_LT(max_abs_diff(rest, diag), kPhase);

    // One gate without controls: a single U4 whatever the flag says.
    for (bool omit : {false, true}) {
        // Without controls the flag makes no difference and the match is exact.
        const auto g = uc_decomposition({}, 3, {ops[0]}, omit).gates();
        ASSERT_EQ(g.size(), 1u);
        EXPECT_LT(max_abs_diff(gates_unitary(g, 4), controlled({}, {3}, ops[0], 4)), kExact);
    }
}

TEST(UniformlyControlledGate, EntryErrorsInOrder)
{
    const Mat u = haar_unitary(2, 1);
    Mat almost = u;
    // A relative change of 1e-5 in one entry breaks unitarity enough to be rejected.
    almost(0, 0) *= 1.0 + 1e-5;
    // A 3x3 matrix is rejected with the same message as a non-unitary one.
    const Mat three = Mat::Identity(3, 3);
    struct Case {
        std::vector<size_t> controls;
        std::vector<Mat> gates;
        std::string message;
        bool logged;
    };
    // The size checks come before the matrix check, the power-of-two check fires before the count
    // check for three gates on two controls, and only the matrix failure writes a line to stderr;
    // messages, double space included, are compared verbatim.
    const std::vector<Case> cases = {
        {{}, {}, "not correspond  ctrl qubits size", false},
        {{0}, {}, "not correspond  ctrl qubits size", false},
        {{0, 1}, {u, u, u}, "need power of 2", false},
        {{0}, {u, u, u, u}, "not correspond  ctrl qubits size", false},
        {{0}, {u, almost}, "uc_circuit not valid matrix!", true},
        {{}, {three}, "uc_circuit not valid matrix!", true},
    };
    for (const auto& c : cases) {
        // Records the runtime_error's message together with whatever the call wrote to stderr.
        const Failure f = capture_failure<std::runtime_error>([&] { uc_decomposition(c.controls, 5, c.gates, false); });
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.stderr_text,
                  c.logged ? "UniformlyControlledGates.cpp 227 Tavrin3::uc_decomposition uc_circuit not valid matrix!\n"
                           : "");
    }
}

TEST(DiagonalGate, EqualsDiagonalUpToPhaseWithTheExpectedCnotCount)
{
    // One to five qubits, in scrambled order, on a five-qubit register.
    const std::vector<std::vector<size_t>> qubit_lists = {{3}, {2, 0}, {1, 3, 0}, {4, 0, 2, 1}, {0, 1, 2, 3, 4}};
    for (const auto& qubits : qubit_lists) {
        const size_t m = qubits.size();
        const auto phases = random_angles(size_t{1} << m, static_cast<unsigned>(m));
        std::vector<cd> diag;
        for (double p : phases)
            diag.push_back(std::polar(1.0, p));
        std::vector<Mat> ops;
        for (cd d : diag)
            ops.push_back(Mat::Constant(1, 1, d));
        // A diagonal is an operator that multiplexes 1x1 phases over all its qubits.
        const Mat ref = multiplexed(qubits, {}, ops, 5);
        const auto gates = diagonal_decomposition(qubits, diag).gates();
        EXPECT_LT(phase_distance(gates_unitary(gates, 5), ref), kPhase) << m << " qubits";
        // Expected CNOTs are 2^m - 2: 0 for one qubit, 2 for two, 30 for five.
        EXPECT_EQ(type_count(gates, GateType::CNOT), (size_t{1} << m) - 2);
    }
}

TEST(DiagonalGate, SmallCasesAndModulusBoundary)
{
    EXPECT_TRUE(diagonal_decomposition({}, {}).items.empty());
    EXPECT_TRUE(diagonal_decomposition({0}, {cd(0, 1)}).items.empty());

    // diag(1, i) equals e^(i pi/4) RZ(pi/2), since RZ(t) = diag(e^(-it/2), e^(it/2)); the global
    // phase is dropped and one RZ(pi/2) on qubit 4 remains.
    const QCircuit one = diagonal_decomposition({4}, {1.0, cd(0, 1)});
    const auto g = one.gates();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].gate_type(), GateType::RZ);
    EXPECT_EQ(g[0].targets, (std::vector<size_t>{4}));
    EXPECT_NEAR(g[0].params[0], M_PI / 2, 1e-15);

    const cd a = std::polar(1.0, 0.4);
    // Equal entries are only a global phase: one item that holds no gates.
    const QCircuit constant = diagonal_decomposition({0}, {a, a});
    ASSERT_EQ(constant.items.size(), 1u);
    EXPECT_TRUE(constant.gates().empty());

    // The modulus check passes 1 + 5e-11 and fails 1 + 2e-10, so its tolerance lies between the
    // two; the failure also logs one line.
    EXPECT_NO_THROW(diagonal_decomposition({0}, {1.0 + 5e-11, 1.0}));
    const Failure f = capture_failure<std::runtime_error>([] { diagonal_decomposition({0}, {1.0, 1.0 + 2e-10}); });
    EXPECT_EQ(f.message, "val error");
    EXPECT_EQ(f.stderr_text, "UniformlyControlledGates.cpp 169 Tavrin3::diagonal_decomposition val error\n");

    // Three entries for two qubits raise a runtime_error with no log, while four entries for one
    // qubit raise invalid_argument.
    const Failure size = capture_failure<std::runtime_error>([] { diagonal_decomposition({0, 1}, {1.0, 1.0, 1.0}); });
    EXPECT_EQ(size.message, "diag size must be 2^k");
    EXPECT_EQ(size.stderr_text, "");
    EXPECT_THROW(diagonal_decomposition({0}, {1.0, 1.0, 1.0, 1.0}), std::invalid_argument);
}
