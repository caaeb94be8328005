// Multi-controlled 2x2 unitaries from one-control gates, and the decomposition
// of controlled gates by type: circuit unitaries against controlled reference
// matrices and against the gates' own expanded matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/ControlledGateDecomposition.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"
#include "synthesis/synthesis_refs.h"

using namespace Tavrin3;
using namespace synthesis_test;
using namespace synthesis_refs;

namespace {

// The tolerance for results that must equal the reference entrywise, global phase included.
const double kExact = 1e-12;

// m qubits: controls first, target last, scrambled over 0 .. m-1.
std::vector<size_t> scrambled_qubits(size_t m)
{
    // Starts from 0 .. m-1, then rotates by m/2. For m = 5 this gives {2, 3, 4, 0, 1}: controls 2,
    // 3, 4, 0 and target 1. For m = 2 it gives {1, 0}.
    std::vector<size_t> q(m);
    std::iota(q.begin(), q.end(), size_t{0});
    std::rotate(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(m / 2), q.end());
    return q;
}

Mat mcu_reference(const std::vector<size_t>& q, const Mat& u)
{
    // Every entry but the last is a control. q must be non-empty, since q.back() and end() - 1 are
    // used.
    const std::vector<size_t> controls(q.begin(), q.end() - 1);
    return controlled(controls, {q.back()}, u, q.size());
}

} // namespace

TEST(MultiControlledUnitary, ExactFromOneControlGatesWithExpectedCount)
{
    // Indexed by qubit count m, so entries 0 and 1 are never read. From 1 gate at m = 2, each
    // extra control gives three times the previous count plus two: 5, 17, 53, 161.
    const size_t counts[] = {0, 0, 1, 5, 17, 53, 161};
    for (size_t m = 2; m <= 6; ++m) {
        const auto q = scrambled_qubits(m);
        // The seed 300 + m gives a different unitary per size.
        const Eigen::Matrix2cd u = haar_unitary(2, 300 + m);
        const auto gates = mcu_decompose(q, u, false).gates();
        EXPECT_EQ(gates.size(), counts[m]);
        for (const auto& g : gates) {
            // Every output gate is an RX or a U4 with exactly one control and one target.
            EXPECT_TRUE(g.gate_type() == GateType::RX || g.gate_type() == GateType::U4) << g.name;
            EXPECT_EQ(g.controls.size(), 1u);
            EXPECT_EQ(g.targets.size(), 1u);
        }
        EXPECT_LT(max_abs_diff(gates_unitary(gates, m), mcu_reference(q, u)), kExact) << m;
        // true requests the adjoint, which is compared against the reference built from u^H.
        const auto adjoint = mcu_decompose(q, u, true).gates();
        EXPECT_LT(max_abs_diff(gates_unitary(adjoint, m), mcu_reference(q, u.adjoint())), kExact) << m;
    }
    // Both a lone qubit (a target with no controls) and an empty list throw.
    EXPECT_THROW(mcu_decompose({3}, Eigen::Matrix2cd::Identity(), false), std::invalid_argument);
    EXPECT_THROW(mcu_decompose({}, Eigen::Matrix2cd::Identity(), false), std::invalid_argument);
}

TEST(MultiControlledUnitary, RootsOfNearlyDegenerateUnitariesStayExact)
{
    // Eigenvalues that differ by ~1e-13: a general eigen-solver may return
    // eigenvectors that are far from orthogonal.
    const std::vector<QGate> gates = {RX(0, 1e-13), RZ(0, 1e-14), make_gate(GateType::U4, {0}, {}, {0.3, 1e-13, 0, 0}),
                                      RY(0, 2e-13)};
    for (const auto& g : gates) {
        const Eigen::Matrix2cd u = g.matrix(false);
        for (size_t m : {3, 4}) {
            const auto q = scrambled_qubits(m);
            const auto out = mcu_decompose(q, u, false).gates();
            EXPECT_LT(max_abs_diff(gates_unitary(out, m), mcu_reference(q, u)), kExact)
                << g.name << " with " << m - 1 << " controls";
        }
        // controlled_root_gate(target, control, u, k) yields a 2x2 matrix whose k-th power must be
        // u. k = 1, 2 and 4 are checked.
        for (int k : {1, 2, 4}) {
            const QGate root = controlled_root_gate(1, 0, u, k);
            Mat r = root.matrix(false);
            Mat power = Mat::Identity(2, 2);
            // Computes r^k by repeated multiplication from the identity.
            for (int i = 0; i < k; ++i)
                power *= r;
            EXPECT_LT(max_abs_diff(power, u), kExact) << g.name << " root " << k;
        }
    }
}

TEST(MultiControlledUnitary, RootsOfRotatedNearlyDegenerateUnitariesStayExact)
{
    // U = W diag(e^(ia), e^(i(a + eps))) W^H for Haar W and tiny eps: the
    // eigen-solver's eigenvectors of such a U can be nearly parallel, and then
    // W^H is no inverse of them. Eigenvalues straddling the branch cut at -1
    // are included.
    const double phases[] = {0.7, -2.1, M_PI - 1e-15};
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        for (double eps : {3e-16, 1e-14, 1e-12}) {
            for (double a : phases) {
                // W depends only on the seed, so every eps and phase shares the same rotation for
                // a given seed.
                const Mat w = haar_unitary(2, seed);
                const Mat d = m2(std::polar(1.0, a), 0, 0, std::polar(1.0, a + eps));
                const Eigen::Matrix2cd u = w * d * w.adjoint();
                for (size_t m : {2, 3, 4}) {
                    const auto q = scrambled_qubits(m);
                    const auto out = mcu_decompose(q, u, false).gates();
                    EXPECT_LT(max_abs_diff(gates_unitary(out, m), mcu_reference(q, u)), kExact)
                        << "seed " << seed << " eps " << eps << " phase " << a << " m " << m;
                }
            }
        }
    }
}

TEST(MultiControlledUnitary, RootGateWithOrderOneIsTheUnitary)
{
    const Eigen::Matrix2cd u = haar_unitary(2, 5);
    const QGate g = controlled_root_gate(2, 4, u, 1);
    EXPECT_EQ(g.gate_type(), GateType::U4);
    // The first argument is the target and the second is the control.
    EXPECT_EQ(circuit_test::gate_lists(g), "U4 t{2} c{4}");
    EXPECT_LT(max_abs_diff(g.matrix(false), u), kExact);
    // U4_from_unitary must also reproduce u exactly, phase included.
    EXPECT_LT(max_abs_diff(U4_from_unitary(0, u).matrix(false), u), kExact);
    // Order 0 is refused.
    EXPECT_THROW(controlled_root_gate(2, 4, u, 0), std::invalid_argument);
    // -I: eigenvalues on the branch cut; the root still squares back to -I.
    const Mat minus = controlled_root_gate(0, 1, -Eigen::Matrix2cd::Identity(), 2).matrix(false);
    EXPECT_LT(max_abs_diff(minus * minus, -Mat::Identity(2, 2)), kExact);
}

namespace {

struct RouteCase {
    // Stored as int and cast to GateType where the gate is built.
    int type;
    std::vector<size_t> targets;
    std::vector<double> params;
    bool exact; // multi-controlled unitary route (phase included); else Shannon
};

// Every route of decompose_controlled_gate. Controls are added per case.
const std::vector<RouteCase> kRoutes = {
    {GateType::X, {1}, {}, true},
    {GateType::Y, {1}, {}, true},
    {GateType::Z, {1}, {}, true},
    {GateType::X1, {1}, {}, true},
    {GateType::Y1, {1}, {}, true},
    {GateType::Z1, {1}, {}, true},
    {GateType::H, {1}, {}, true},
    {GateType::T, {1}, {}, true},
    {GateType::S, {1}, {}, true},
    {GateType::RX, {1}, {0.7}, true},
    {GateType::RY, {1}, {-1.1}, true},
    {GateType::RZ, {1}, {2.3}, true},
    {GateType::RPHI, {1}, {0.4, 1.9}, true},
    {GateType::U1, {1}, {0.9}, true},
    {GateType::U2, {1}, {0.3, -0.8}, true},
    {GateType::U3, {1}, {0.5, 1.2, -2.0}, true},
    {GateType::U4, {1}, {0.2, 0.5, 1.2, -2.0}, true},
    {GateType::CNOT, {1, 3}, {}, true},
    {GateType::CNOT, {3, 1}, {}, true},
    {GateType::CZ, {1, 3}, {}, true},
    {GateType::CU, {3, 1}, {0.2, 0.5, 1.2, -2.0}, true},
    {GateType::CU, {1, 3}, {0.2, 0.5, 1.2, -2.0}, true},
    {GateType::CP, {1, 3}, {1.3}, true},
    {GateType::ISWAP, {1, 3}, {}, true},
    {GateType::ISWAP, {3, 1}, {}, true},
    {GateType::SQISWAP, {1, 3}, {}, true},
    {GateType::SQISWAP, {3, 1}, {}, true},
    {GateType::SWAP, {3, 1}, {}, true},
    {GateType::P, {1}, {0.6}, false},
    {GateType::RXX, {1, 3}, {0.8}, false},
    {GateType::RYY, {3, 1}, {0.8}, false},
    {GateType::RZZ, {1, 3}, {0.8}, false},
    {GateType::RZX, {3, 1}, {0.8}, false},
    {GateType::MS, {1, 3}, {}, false},
    {GateType::TOFFOLI, {3, 1, 4}, {}, false},
};

} // namespace

TEST(ControlledGateRoutes, EveryRouteReproducesTheGateAndItsDagger)
{
    // Targets lie in {1, 3, 4}, so the controls {0} and {2, 0} never overlap them and everything
    // fits in 5 qubits.
    const std::vector<std::vector<size_t>> control_sets = {{0}, {2, 0}};
    for (const auto& r : kRoutes) {
        for (const auto& controls : control_sets) {
            for (bool dagger : {false, true}) {
                QGate g = make_gate(static_cast<GateType>(r.type), r.targets, controls, r.params);
                g.set_dagger(dagger);
                const auto out = decompose_controlled_gate(g);
                // The reference is the gate's own expanded 5-qubit matrix, dagger included.
                const Mat ref = gates_unitary({g}, 5);
                const Mat got = gates_unitary(out, 5);
                // Exact routes are compared entrywise against kExact. Shannon routes are compared
                // only up to a global phase, against 1e-10.
                const double err = r.exact ? max_abs_diff(got, ref) : phase_distance(got, ref);
                EXPECT_LT(err, r.exact ? kExact : 1e-10)
                    << g.name << " controls " << controls.size() << (dagger ? " daggered" : "");
                // Every output gate acts on at most two qubits, counting controls.
                for (const auto& x : out)
                    EXPECT_LE(x.qubits_num(), 2u) << g.name;
            }
        }
    }
}

TEST(ControlledGateRoutes, OracleGoesThroughTheShannonDecomposition)
{
    const Mat u = haar_unitary(4, 77);
    for (bool dagger : {false, true}) {
        // A 4x4 matrix on {3, 1} with controls {0, 4} takes the Shannon route.
        QGate g = QGate(u, {3, 1}).control({0, 4});
        g.set_dagger(dagger);
        const auto out = decompose_controlled_gate(g);
        EXPECT_LT(phase_distance(gates_unitary(out, 5), gates_unitary({g}, 5)), 1e-10);
        // No output gate keeps a control.
        for (const auto& x : out)
            EXPECT_TRUE(x.controls.empty());
    }
}

TEST(ControlledGateRoutes, CountsEmptyGatesAndDaggerHandling)
{
    // Controlled RX: 5, 17, 53 gates for 2, 3, 4 controls; one control: 1 gate.
    const size_t counts[] = {1, 5, 17, 53};
    for (size_t k = 1; k <= 4; ++k) {
        std::vector<size_t> controls;
        for (size_t c = 1; c <= k; ++c)
            controls.push_back(c);
        const auto out = decompose_controlled_gate(make_gate(GateType::RX, {0}, controls, {0.3}));
        EXPECT_EQ(out.size(), counts[k - 1]) << k;
    }
    const auto h = decompose_controlled_gate(make_gate(GateType::H, {0}, {2}, {}));
    // H with one control becomes a single controlled U4.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(circuit_test::gate_lists(h[0]), "U4 t{0} c{2}");

    // A controlled identity and a barrier both produce no gates.
    EXPECT_TRUE(decompose_controlled_gate(make_gate(GateType::I, {0}, {1, 2}, {})).empty());
    EXPECT_TRUE(decompose_controlled_gate(make_gate(GateType::BARRIER, {0, 1}, {}, {})).empty());

    // One control on SWAP: three blocks of five gates.
    EXPECT_EQ(decompose_controlled_gate(make_gate(GateType::SWAP, {1, 2}, {0}, {})).size(), 15u);

    // A daggered controlled S is the decomposition of the controlled S^dagger:
    // same gates as mcu_decompose on S^H, no circuit adjoint.
    const QGate s = make_gate(GateType::S, {0}, {1, 2}, {}).dagger();
    // S^H as a plain 2x2 matrix, without controls.
    const Eigen::Matrix2cd s_adjoint = make_gate(GateType::S, {0}, {}, {}).matrix(false).adjoint();
    // {1, 2, 0}: controls 1 and 2, target 0, matching the gate above.
    const auto expected = mcu_decompose({1, 2, 0}, s_adjoint, false).gates();
    const auto got = decompose_controlled_gate(s);
    ASSERT_EQ(got.size(), expected.size());
    // Gate lists, parameters and dagger flags are compared one by one. The adjoint must therefore
    // already be folded into the matrix, with no flag set on the output gates.
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(circuit_test::gate_lists(got[i]), circuit_test::gate_lists(expected[i]));
        EXPECT_EQ(got[i].params, expected[i].params);
        EXPECT_EQ(got[i].is_dagger(), expected[i].is_dagger());
    }

    // A controlled P takes the Shannon route: no gate keeps a control.
    for (const auto& g : decompose_controlled_gate(make_gate(GateType::P, {0}, {1, 2}, {0.5}))) {
        // Checked for each gate in the P decomposition.
        EXPECT_TRUE(g.controls.empty());
    }
}

TEST(U4Builders, GateFromParametersIsThePhasedEulerProduct)
{
    const std::vector<std::vector<double>> cases = {{0, 0, 0, 0},
                                                    {0.2, 0.5, 1.2, -2.0},
                                                    {-1.7, 3.0, -0.4, 2.5},
                                                    {M_PI, 2 * M_PI, M_PI, -M_PI},
                                                    {9.0, -7.5, 6.9, 13.1}};
    for (const auto& p : cases) {
        // Arguments are target, global phase and three Euler angles. The matrix must be e^(i p0)
        // rz(p1) ry(p2) rz(p3).
        const QGate g = u4_gate(3, p[0], p[1], p[2], p[3]);
        EXPECT_EQ(g.gate_type(), GateType::U4);
        EXPECT_EQ(circuit_test::gate_lists(g), "U4 t{3} c{}");
        // Parameters are stored as given, e.g. {9.0, -7.5, 6.9, 13.1}, not reduced to a principal
        // range.
        EXPECT_EQ(g.params, p);
        EXPECT_FALSE(g.is_dagger());
        const Mat expected = std::polar(1.0, p[0]) * rz(p[1]) * ry(p[2]) * rz(p[3]);
        EXPECT_LT(max_abs_diff(g.matrix(false), expected), kExact) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
    }
}

TEST(U4Builders, GateFromMatrixReproducesTheMatrixWithItsPhase)
{
    // The angles carry det M's phase, so the gate's matrix is M itself, not
    // merely M up to a phase. Signed zeros move arg() by pi on the vanishing
    // entries and the determinant's phase across the branch cut at -1.
    const double z = 0.0;
    // Exact phases, permutation matrices and signed-zero entries probe the branch cut at -1 and
    // the handling of arg() on vanishing entries.
    std::vector<Mat> cases = {
        Mat::Identity(2, 2),
        -Mat::Identity(2, 2),
        m2(1, 0, 0, cd(-1, -z)),                                               // det on the cut from below
        m2(std::polar(1.0, 0.3), 0, 0, std::polar(1.0, -1.2)),                 // m10 = 0
        m2(std::polar(1.0, 2.9), cd(-z, z), cd(-z, -z), std::polar(1.0, 2.8)), // m10 = -0
        m2(0, std::polar(1.0, 0.7), std::polar(1.0, -2.2), 0),                 // m00 = 0
        m2(cd(-z, -z), std::polar(1.0, 3.1), std::polar(1.0, 3.0), cd(-z, z)), // m00 = -0
        m2(0, 1, 1, 0),
        m2(0, cd(0, -1), cd(0, 1), 0),
        m2(1, 1, 1, -1) / std::sqrt(2.0),
    };
    // Twenty Haar unitaries, seeds 901 to 920, add generic cases.
    for (uint64_t seed = 1; seed <= 20; ++seed)
        cases.push_back(haar_unitary(2, 900 + seed));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Eigen::Matrix2cd m = cases[i];
        const QGate g = u4_gate_from_matrix(5, m);
        EXPECT_EQ(g.gate_type(), GateType::U4);
        EXPECT_EQ(circuit_test::gate_lists(g), "U4 t{5} c{}");
        // Compared entrywise with kExact, so the gate's matrix must equal m including its global
        // phase.
        EXPECT_LT(max_abs_diff(g.matrix(false), m), kExact) << "case " << i;
    }
}
