// Quantum Shannon decomposition: reconstruction of Haar unitaries in both
// modes, two-qubit gate counts, the shortcuts (identity, block-diagonal, 4x4),
// qubit order, the entry errors in order, and concurrent use.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

#include "Core/QuantumCircuit/GateType.h"
#include "Transpiler/Decomposition.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"
#include "synthesis/synthesis_refs.h"

using namespace Tavrin3;
using namespace synthesis_test;
using namespace synthesis_refs;

namespace {

// Bound for every comparison in this file made up to one global phase.
const double kPhase = 1e-10;

// U on `qubits` (entry b = bit b of U's index) inside a register of `width`.
Mat placed(const Mat& u, const std::vector<size_t>& qubits, size_t width)
{
    // With no controls and a single block, multiplexed just places u. With qubits {5, 3, 1}, qubit
    // 5 carries bit 0 of u's index.
    return multiplexed({}, qubits, {u}, width);
}

Mat block_diagonal(const Mat& a, const Mat& b)
{
    // a fills the top-left corner and b the bottom-right. For two 4x4 blocks on qubits {0, 1, 2},
    // the high index bit (qubit 2) chooses the block.
    Mat m = Mat::Zero(a.rows() + b.rows(), a.cols() + b.cols());
    m.topLeftCorner(a.rows(), a.cols()) = a;
    m.bottomRightCorner(b.rows(), b.cols()) = b;
    return m;
}

// The gates as text, the U4 gates left out: the two-qubit decomposer draws
// random numbers, so its one-qubit factors may differ from call to call while
// everything else is determined by the input.
std::string gate_text(const std::vector<QGate>& gates)
{
    std::string s;
    for (const auto& g : gates) {
        if (g.gate_type() == GateType::U4)
            continue;
        s += circuit_test::gate_lists(g);
        for (double p : g.params)
            s += " " + std::to_string(p);
        // A trailing " +" marks a daggered gate and ";" ends each gate, so neighbouring gates
        // cannot run together in the text.
        s += g.is_dagger() ? " +" : "";
        s += ";";
    }
    return s;
}

} // namespace

TEST(ShannonDecomposition, ReconstructsHaarUnitariesInBothModes)
{
    // Scrambled qubits of a 6-qubit register, entry b = bit b of the matrix index.
    const std::vector<size_t> qubits = {4, 1, 5, 0, 2};
    for (auto mode : {DecompositionMode::qsd, DecompositionMode::csd}) {
        for (size_t n = 1; n <= 5; ++n) {
            const std::vector<size_t> q(qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(n));
            const Mat u = haar_unitary(size_t{1} << n, 100 + n);
            QSDecomposition qsd;
            // The result is checked in a 6-qubit register, so qubits outside q must come back
            // untouched.
            const auto gates = qsd.decompose(u, q, mode, true).gates();
            EXPECT_LT(phase_distance(gates_unitary(gates, 6), placed(u, q, 6)), kPhase)
                << "mode " << static_cast<int>(mode) << ", n " << n;
            for (const auto& g : gates) {
                // In both modes, every emitted gate is at most two-qubit and carries no controls
                // list.
                EXPECT_LE(g.qubits_num(), 2u);
                EXPECT_TRUE(g.controls.empty());
            }
        }
    }
}

TEST(ShannonDecomposition, TwoQubitGateCounts)
{
    struct Count {
        size_t n, cz, cnot;
    };
    // CZ counts are 3 * 4^(n-2): 12, 48 and 192. two_qubit_count must equal CZ plus CNOT, so no
    // other two-qubit gate type appears.
    for (const Count c : {Count{3, 12, 12}, Count{4, 48, 72}, Count{5, 192, 336}}) {
        std::vector<size_t> q(c.n);
        for (size_t i = 0; i < c.n; ++i)
            q[i] = i;
        const auto gates = QSDecomposition()
                               .decompose(haar_unitary(size_t{1} << c.n, 7 * c.n), q, DecompositionMode::qsd, true)
                               .gates();
        EXPECT_EQ(type_count(gates, GateType::CZ), c.cz) << c.n;
        EXPECT_EQ(type_count(gates, GateType::CNOT), c.cnot) << c.n;
        EXPECT_EQ(two_qubit_count(gates), c.cz + c.cnot) << c.n;
    }
}

TEST(ShannonDecomposition, IdentityPhaseAndTwoQubitShortcuts)
{
    QSDecomposition qsd;
    for (size_t n : {1, 2, 3, 4}) {
        std::vector<size_t> q(n);
        for (size_t i = 0; i < n; ++i)
            q[i] = i;
        const auto dim = static_cast<Eigen::Index>(size_t{1} << n);
        Mat near = Mat::Identity(dim, dim);
        // A phase of 5e-8 on a single diagonal entry still counts as the identity, here in csd
        // mode with keep_order false.
        near(0, 0) = std::polar(1.0, 5e-8);
        EXPECT_TRUE(qsd.decompose(Mat::Identity(dim, dim), q, DecompositionMode::qsd, true).gates().empty()) << n;
        EXPECT_TRUE(qsd.decompose(near, q, DecompositionMode::csd, false).gates().empty()) << n;
    }
    // -I on one qubit is no identity: one U4 gate with the phase.
    const QCircuit minus = qsd.decompose(-Mat::Identity(2, 2), {3}, DecompositionMode::qsd, true);
    ASSERT_EQ(minus.gates().size(), 1u);
    EXPECT_EQ(minus.gates()[0].gate_type(), GateType::U4);
    // Compared with max_abs_diff, so the single U4 must carry the -1 phase exactly.
    EXPECT_LT(max_abs_diff(gates_unitary(minus.gates(), 4), placed(-Mat::Identity(2, 2), {3}, 4)), 1e-14);

    // A 4x4 unitary: one nested item, the CZ decomposer's circuit.
    const Mat u4 = haar_unitary(4, 3);
    const QCircuit two = qsd.decompose(u4, {2, 0}, DecompositionMode::qsd, true);
    ASSERT_EQ(two.items.size(), 1u);
    // The 4x4 target appears as one nested sub-circuit item, not flattened into gates.
    EXPECT_TRUE(std::holds_alternative<QCircuit>(two.items[0]));
    EXPECT_LT(phase_distance(gates_unitary(two.gates(), 3), placed(u4, {2, 0}, 3)), kPhase);
}

TEST(ShannonDecomposition, BlockDiagonalSkipsTheCosineSineStep)
{
    const Mat u0 = haar_unitary(4, 21);
    const Mat u1 = haar_unitary(4, 22);
    const Mat u = block_diagonal(u0, u1); // u0 when qubit 2 is 0, u1 when it is 1
    const QCircuit c = QSDecomposition().decompose(u, {0, 1, 2}, DecompositionMode::qsd, true);
    // W's circuit, the multiplexed RZ on qubit 2, V's circuit.
    ASSERT_EQ(c.items.size(), 3u);
    // items[1] is the multiplexed RZ. It has 4 CNOT for its two select qubits, and every gate's
    // last target is qubit 2.
    const auto& rz = std::get<QCircuit>(c.items[1]).gates();
    EXPECT_EQ(type_count(rz, GateType::RY), 0u);
    EXPECT_EQ(type_count(rz, GateType::CNOT), 4u);
    for (const auto& g : rz)
        EXPECT_EQ(g.targets.back(), 2u);
    // No RY appears anywhere: the cosine-sine step that would emit them is skipped for
    // block-diagonal input.
    EXPECT_EQ(type_count(c.gates(), GateType::RY), 0u);
    EXPECT_LT(phase_distance(circuit_unitary(c, 3), u), kPhase);
}

TEST(ShannonDecomposition, BlockDiagonalWithHermitianQuotientInBothModes)
{
    // U0 U1^H = I, -I and a reflection: exactly Hermitian, so the self-adjoint
    // eigen-solver demultiplexes them.
    const Mat u0 = haar_unitary(8, 61);
    Mat reflection = Mat::Identity(8, 8);
    reflection(3, 3) = -1.0;
    // The fourth partner is an independent Haar draw, so its quotient is generally not Hermitian
    // and covers the general path.
    const std::vector<Mat> partners = {u0, -u0, reflection * u0, haar_unitary(8, 62)};
    for (auto mode : {DecompositionMode::qsd, DecompositionMode::csd}) {
        for (const Mat& u1 : partners) {
            const Mat u = block_diagonal(u0, u1);
            const auto gates = QSDecomposition().decompose(u, {0, 1, 2, 3}, mode, true).gates();
            EXPECT_LT(phase_distance(gates_unitary(gates, 4), u), kPhase) << static_cast<int>(mode);
        }
    }
}

TEST(ShannonDecomposition, GenericTopLevelIsRightsRotationLefts)
{
    const Mat u = haar_unitary(16, 31);
    const QCircuit c = QSDecomposition().decompose(u, {0, 1, 2, 3}, DecompositionMode::qsd, true);
    ASSERT_EQ(c.items.size(), 3u);
    // items[1] is the multiplexed RY on the high qubit 3: 8 RY and 8 CNOT over three select
    // qubits.
    const auto mux = std::get<QCircuit>(c.items[1]).gates();
    EXPECT_EQ(type_count(mux, GateType::RY), 8u);
    EXPECT_EQ(type_count(mux, GateType::CNOT), 8u);
    for (const auto& g : mux)
        EXPECT_EQ(g.targets.back(), 3u);
}

TEST(ShannonDecomposition, KeepOrderFalseReversesTheList)
{
    const Mat u = haar_unitary(8, 41);
    QSDecomposition qsd;
    // The reversed list with keep_order false must give the same gates as {0, 1, 2} with
    // keep_order true. keep_order and mode keep the values from the last call.
    const auto reversed = qsd.decompose(u, {2, 1, 0}, DecompositionMode::qsd, false).gates();
    EXPECT_FALSE(qsd.keep_order);
    const auto kept = qsd.decompose(u, {0, 1, 2}, DecompositionMode::qsd, true).gates();
    EXPECT_TRUE(qsd.keep_order);
    // Text is compared without U4 gates, since those differ between calls.
    EXPECT_TRUE(gate_text(reversed) == gate_text(kept));
    EXPECT_LT(phase_distance(gates_unitary(reversed, 3), gates_unitary(kept, 3)), kPhase);
    // With the list taken as given, qubit 5 is the low bit.
    const auto gates = qsd.decompose(u, {1, 3, 5}, DecompositionMode::csd, false).gates();
    EXPECT_EQ(qsd.mode, DecompositionMode::csd);
    // The result is compared with u placed on {5, 3, 1}, the given list read backwards.
    EXPECT_LT(phase_distance(gates_unitary(gates, 6), placed(u, {5, 3, 1}, 6)), kPhase);
}

TEST(ShannonDecomposition, CosineSineModeEndsInUniformlyControlledGates)
{
    const Mat u = haar_unitary(8, 51);
    const QCircuit c = QSDecomposition().decompose(u, {0, 1, 2}, DecompositionMode::csd, true);
    const auto gates = c.gates();
    // Four multiplexed 2x2 layers on qubit 0 with their diagonals, no CZ.
    EXPECT_EQ(type_count(gates, GateType::CZ), 0u);
    EXPECT_EQ(type_count(gates, GateType::U4), 16u);
    EXPECT_LT(phase_distance(gates_unitary(gates, 3), u), kPhase);
}

TEST(ShannonDecomposition, EntryErrorsInOrderWithoutLogLines)
{
    const Mat u4 = haar_unitary(4, 1);
    struct Case {
        Mat u;
        std::vector<size_t> qubits;
        int mode;
        std::string message;
    };
    // Checks run in this order: mode first (mode 1 with repeated qubits still reports the mode),
    // then repeated qubits, then dimensions, then unitarity. Integers 2 and 3 pass the mode check;
    // 1 and 4 fail it.
    const std::vector<Case> cases = {
        {u4, {0, 0}, 1, "supports qsd or csd"},
        {u4, {0, 1}, 4, "supports qsd or csd"},
        {u4, {0, 0}, 2, "input repeated qubits, need check"},
        {u4, {0, 1, 2}, 3, "matrix dim not matching qubits size"},
        {Mat(0, 0), {}, 2, "matrix dim not matching qubits size"},
        {Mat::Identity(6, 6), {0, 1}, 2, "matrix dim need 2**qnum"},
        {u4 * 1.001, {0, 1}, 2, "is not a unitary matrix"},
        {Mat::Identity(4, 2), {0, 1}, 2, "is not a unitary matrix"},
        {Mat::Constant(2, 2, std::numeric_limits<double>::quiet_NaN()), {0}, 2, "is not a unitary matrix"},
    };
    for (const auto& c : cases) {
        const Failure f = capture_failure<std::runtime_error>(
            [&] { QSDecomposition().decompose(c.u, c.qubits, static_cast<DecompositionMode>(c.mode), true); });
        EXPECT_EQ(f.message, c.message);
        // No refused input writes anything to stderr.
        EXPECT_EQ(f.stderr_text, "");
    }
    // A 1x1 unitary on no qubits is a global phase: nothing to emit.
    const Mat phase = Mat::Constant(1, 1, std::polar(1.0, 0.3));
    EXPECT_TRUE(QSDecomposition().decompose(phase, {}, DecompositionMode::qsd, true).gates().empty());
}

TEST(ShannonDecomposition, EightThreadsAtOnceMatchSerialResults)
{
    const size_t threads = 8;
    std::vector<Mat> inputs;
    std::vector<std::string> serial;
    // Serial references are built first, before any thread starts.
    for (size_t t = 0; t < threads; ++t) {
        inputs.push_back(haar_unitary(16, 500 + t));
        serial.push_back(
            gate_text(QSDecomposition().decompose(inputs[t], {0, 1, 2, 3}, DecompositionMode::qsd, true).gates()));
    }
    std::vector<std::string> parallel(threads);
    std::vector<std::vector<QGate>> gates(threads);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Each thread owns its QSDecomposition and writes only slot t of parallel and gates.
            QSDecomposition qsd;
            gates[t] = qsd.decompose(inputs[t], {0, 1, 2, 3}, DecompositionMode::qsd, true).gates();
            parallel[t] = gate_text(gates[t]);
        });
    }
    for (auto& th : pool)
        th.join();
    for (size_t t = 0; t < threads; ++t) {
        // Each thread's text must equal the serial text, and its gates must rebuild its own input.
        EXPECT_TRUE(parallel[t] == serial[t]) << t;
        EXPECT_LT(phase_distance(gates_unitary(gates[t], 4), inputs[t]), kPhase) << t;
    }
}

TEST(MatrixApproxEqual, ShapesNonFiniteEntriesAndTolerance)
{
    const Mat a = Mat::Identity(2, 2);
    Mat b = a;
    b(1, 0) = std::complex<double>(3e-9, 4e-9); // modulus 5e-9
    // The tolerance just above the modulus passes, while 4.9e-9 fails even though the real part
    // 3e-9 and imaginary part 4e-9 are each under it. So the bound is on the modulus of the
    // difference.
    EXPECT_TRUE(matrix_approx_equal(a, b, 5e-9 + 1e-24));
    EXPECT_FALSE(matrix_approx_equal(a, b, 4.9e-9));
    // Different shapes give false rather than an error, even at tolerance 1.
    EXPECT_FALSE(matrix_approx_equal(a, Mat::Identity(2, 3), 1.0));
    Mat nan = a;
    nan(0, 1) = std::complex<double>(0, std::numeric_limits<double>::quiet_NaN());
    // A NaN in the imaginary part alone gives false, even at tolerance 10.
    EXPECT_FALSE(matrix_approx_equal(nan, a, 10.0));
    Mat inf = a;
    inf(0, 0) = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(matrix_approx_equal(a, inf, 10.0));
    // Two empty matrices compare equal at zero tolerance.
    EXPECT_TRUE(matrix_approx_equal(Mat(0, 0), Mat(0, 0), 0.0));
}
