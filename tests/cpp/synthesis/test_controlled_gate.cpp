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
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/ControlledGateDecomposition.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"
#include "synthesis/synthesis_refs.h"

using namespace Tavrin3;
using namespace synthesis_test;
using namespace synthesis_refs;

namespace {

const double kExact = 1e-12;

// m qubits: controls first, target last, scrambled over 0 .. m-1.
std::vector<size_t> scrambled_qubits(size_t m)
{
    std::vector<size_t> q(m);
    std::iota(q.begin(), q.end(), size_t{0});
    std::rotate(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(m / 2), q.end());
    return q;
}

Mat mcu_reference(const std::vector<size_t>& q, const Mat& u)
{
    const std::vector<size_t> controls(q.begin(), q.end() - 1);
    return controlled(controls, {q.back()}, u, q.size());
}

} // namespace

TEST(MultiControlledUnitary, ExactFromOneControlGatesWithExpectedCount)
{
    const size_t counts[] = {0, 0, 1, 5, 17, 53, 161};
    for (size_t m = 2; m <= 6; ++m) {
        const auto q = scrambled_qubits(m);
        const Eigen::Matrix2cd u = haar_unitary(2, 300 + m);
        const auto gates = mcu_decompose(q, u, false).gates();
        EXPECT_EQ(gates.size(), counts[m]);
        for (const auto& g : gates) {
            EXPECT_TRUE(g.gate_type() == GateType::RX || g.gate_type() == GateType::U4) << g.name;
            EXPECT_EQ(g.controls.size(), 1u);
            EXPECT_EQ(g.targets.size(), 1u);
        }
        EXPECT_LT(max_abs_diff(gates_unitary(gates, m), mcu_reference(q, u)), kExact) << m;
        const auto adjoint = mcu_decompose(q, u, true).gates();
        EXPECT_LT(max_abs_diff(gates_unitary(adjoint, m), mcu_reference(q, u.adjoint())), kExact) << m;
    }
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
        for (int k : {1, 2, 4}) {
            const QGate root = controlled_root_gate(1, 0, u, k);
            Mat r = root.matrix(false);
            Mat power = Mat::Identity(2, 2);
            for (int i = 0; i < k; ++i) power *= r;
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
    EXPECT_EQ(circuit_test::gate_lists(g), "U4 t{2} c{4}");
    EXPECT_LT(max_abs_diff(g.matrix(false), u), kExact);
    EXPECT_LT(max_abs_diff(u4_gate_from_matrix(0, u).matrix(false), u), kExact);
    EXPECT_THROW(controlled_root_gate(2, 4, u, 0), std::invalid_argument);
    // -I: eigenvalues on the branch cut; the root still squares back to -I.
    const Mat minus = controlled_root_gate(0, 1, -Eigen::Matrix2cd::Identity(), 2).matrix(false);
    EXPECT_LT(max_abs_diff(minus * minus, -Mat::Identity(2, 2)), kExact);
}
