// The gate descriptor table against the matrices it describes, the unitary of a short
// gate list against an embedding of every gate into the full space, and the dependency
// graph fusion builds on.
#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/GateDependencyGraph.h"
#include "Core/QuantumCircuit/GateListUnitary.h"
#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "common/circuit_helpers.h"

namespace {

using namespace Tavrin3;

// Off-diagonal entries of magnitude at most 1e-14 count as zero.
bool is_diagonal(const Eigen::MatrixXcd& m)
{
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            if (r != c && std::abs(m(r, c)) > 1e-14)
                return false;
    return true;
}

TEST(GateTable, RowsAgreeWithTheirMatrices)
{
    // Each row takes the first row.parameters of these values, enough for four-parameter rows such
    // as U4 and CU.
    const std::vector<double> angles = {0.37, -1.21, 2.03, 0.58};
    for (const GateDescriptor& row : gate_descriptors()) {
        const std::string what = "code " + std::to_string(static_cast<int>(row.code));
        // A name in the row is the name in the tables, and the other way round.
        const auto named = gate_type_to_name.find(row.code);
        // A row has a name exactly when the name table has its code.
        EXPECT_EQ(row.name != nullptr, named != gate_type_to_name.end()) << what;
        if (row.name) {
            EXPECT_EQ(named->second, row.name) << what;
        }
        // Rows without a matrix function, such as directives and unnamed codes, skip every matrix
        // check.
        if (!row.matrix)
            continue;
        ASSERT_TRUE(row.has_matrix) << what;
        const Eigen::MatrixXcd m = row.matrix(std::vector<double>(angles.begin(), angles.begin() + row.parameters));
        // The size is 2^qubits; for example, a two-qubit row must give a 4×4 matrix.
        ASSERT_EQ(m.rows(), Eigen::Index{1} << row.qubits) << what;
        const Eigen::MatrixXcd id = Eigen::MatrixXcd::Identity(m.rows(), m.cols());
        EXPECT_EQ(is_diagonal(m), (row.flags & gate_flags::diagonal) != 0) << what;
        // Projector rows must be idempotent (M·M = M) and clearly not unitary, with M†M off the
        // identity by a norm above 0.5.
        if (row.flags & gate_flags::projector) {
            EXPECT_LT((m * m - m).norm(), 1e-14) << what;
            EXPECT_GT((m.adjoint() * m - id).norm(), 0.5) << what;
        } else {
            EXPECT_LT((m.adjoint() * m - id).norm(), 1e-13) << what;
        }
        // The self_inverse flag must match exactly whether M² = I, in both directions.
        EXPECT_EQ((m * m - id).norm() < 1e-13, (row.flags & gate_flags::self_inverse) != 0) << what;
        // Only a two-target matrix that changes when its targets are exchanged names
        // where its first target sits.
        const bool symmetric = row.qubits != 2 || (swap_two_qubits(m) - m).norm() < 1e-14;
        EXPECT_EQ(symmetric, row.target_order == GateTargetOrder::symmetric) << what;
    }
}

TEST(GateTable, ControlledFormsDirectivesAndCodesOutsideTheTable)
{
    for (const GateDescriptor& row : gate_descriptors()) {
        const int code = row.code;
        // Codes 40 to 54, except 47, are one-control forms built on a one-qubit base gate. Every
        // other row must have controlled_base GATE_UNDEFINED.
        const bool one_control_form = code >= 40 && code <= 54 && code != 47;
        EXPECT_EQ(row.controlled_base != GateType::GATE_UNDEFINED, one_control_form) << code;
        if (one_control_form) {
            const GateDescriptor& base = gate_descriptor(row.controlled_base);
            EXPECT_EQ(base.qubits, 1) << code;
            EXPECT_EQ(base.parameters, row.parameters) << code;
            // A controlled form keeps its base's diagonal and self-inverse flags.
            EXPECT_EQ(base.flags & (gate_flags::diagonal | gate_flags::self_inverse),
                      row.flags & (gate_flags::diagonal | gate_flags::self_inverse))
                << code;
        }
        // Directives are codes from 55 up. Matrices exist for codes 2 to 39 except the gap at 14.
        EXPECT_EQ(gate_is_directive(row.code), code >= 55) << code;
        EXPECT_EQ(gate_is_projector(row.code), code == 2 || code == 3 || code == 24 || code == 25) << code;
        EXPECT_EQ(gate_has_matrix(row.code), code >= 2 && code <= 39 && code != 14) << code;
    }
    // Above the table: nothing to apply; below it: no gate.
    EXPECT_TRUE(gate_is_directive(static_cast<GateType>(59)));
    EXPECT_TRUE(gate_is_directive(static_cast<GateType>(1000)));
    EXPECT_FALSE(gate_is_directive(static_cast<GateType>(-1)));
    EXPECT_FALSE(gate_has_matrix(static_cast<GateType>(-1)));
    EXPECT_EQ(gate_descriptor(static_cast<GateType>(70)).name, nullptr);
}

// (gate embedded over `qubits`) * full; bit k of the gate's expanded matrix belongs to
// its k-th smallest qubit.
Eigen::MatrixXcd embedded_product(const QGate& gate, const std::vector<size_t>& qubits, const Eigen::MatrixXcd& full)
{
    std::vector<size_t> qs = gate.qubits();
    // Sorting makes bit k of the gate's local index belong to its k-th smallest qubit.
    std::sort(qs.begin(), qs.end());
    std::vector<size_t> bits;
    for (size_t q : qs)
        bits.push_back(static_cast<size_t>(std::find(qubits.begin(), qubits.end(), q) - qubits.begin()));
    const Eigen::MatrixXcd m = gate.matrix(true);
    const size_t dim = size_t{1} << qubits.size();
    // This gathers the gate's bits out of a full index. With bits {0, 2}, i = 5 (101b) gives l = 1
    // | 1<<1 = 3.
    auto local = [&](size_t i) {
        size_t l = 0;
        for (size_t k = 0; k < bits.size(); ++k)
            l |= (i >> bits[k] & 1) << k;
        return l;
    };
    size_t mask = 0;
    for (size_t b : bits)
        mask |= size_t{1} << b;
    Eigen::MatrixXcd g = Eigen::MatrixXcd::Zero(dim, dim);
    for (size_t r = 0; r < dim; ++r)
        for (size_t c = 0; c < dim; ++c)
            if ((r & ~mask) == (c & ~mask))
                g(r, c) = m(local(r), local(c));
    // Left-multiplying makes each later gate act after the earlier ones.
    return g * full;
}

TEST(GateListUnitary, MatchesTheProductOfEmbeddedGates)
{
    // The labels 2, 5 and 9 become bits 0, 1 and 2 of the 8-dimensional space.
    const std::vector<size_t> qubits = {2, 5, 9};
    std::vector<QGate> gates = {
        QGate(GateType::H, {5}, {}),
        QGate(GateType::CNOT, {9, 2}, {}),
        QGate(GateType::U3, {2}, {5}, {0.4, -1.1, 2.3}),         // controlled one-qubit gate
        QGate(GateType::RZX, {9, 5}, {0.7}),                     // order-dependent two-qubit gate
        QGate(GateType::TOFFOLI, {5, 9, 2}, {}),                 // three qubits
        QGate(GateType::CU, {2, 9}, {5}, {0.3, 1.2, -0.6, 0.9}), // controlled two-qubit gate
        QGate(GateType::SQISWAP, {5, 2}, {}),
    };
    // The two controlled gates are daggered. The reference reaches them through QGate::matrix, so
    // both paths must treat the dagger alike.
    gates[2].set_dagger(true);
    gates[5].set_dagger(true);
    const size_t dim = size_t{1} << qubits.size();
    Eigen::MatrixXcd expected = Eigen::MatrixXcd::Identity(dim, dim);
    for (const QGate& g : gates)
        expected = embedded_product(g, qubits, expected);
    EXPECT_LT((gate_list_unitary(gates, qubits) - expected).norm(), 1e-13);
    // An empty list gives the exact identity.
    EXPECT_EQ(gate_list_unitary({}, qubits), Eigen::MatrixXcd::Identity(dim, dim));
}

TEST(GateListUnitary, ToffoliFlipsItsSmallestQubitAndOutsideQubitsAreRefused)
{
    // TOFFOLI on {3, 1, 6}: qubit 1 (bit 0 here) flips when qubits 3 and 6 are 1.
    const Eigen::MatrixXcd u = gate_list_unitary({QGate(GateType::TOFFOLI, {3, 1, 6}, {})}, {1, 3, 6});
    for (size_t c = 0; c < 8; ++c) {
        // (c & 6) == 6 means qubits 3 and 6 are set; for example, column 6 maps to row 7 and
        // column 7 to row 6.
        const size_t image = (c & 6) == 6 ? c ^ 1 : c;
        for (size_t r = 0; r < 8; ++r)
            EXPECT_EQ(u(r, c), std::complex<double>(r == image ? 1.0 : 0.0, 0.0)) << r << "," << c;
    }
    // A gate on a qubit missing from the list is refused with this out_of_range message.
    circuit_test::expect_error<std::out_of_range>(
        [] {
            gate_list_unitary({QGate(GateType::X, {4}, {})}, {1, 3});
        },
        "get_circuit_state: qubit 4 has no bit in the state");
}

TEST(DependencyGraph, PredecessorsLayersReachabilityAndLevels)
{
    // These are five gates given by the qubits they touch; gate 4 touches none.
    const GateDependencyGraph graph({{0, 1}, {1}, {2}, {2, 0}, {}});
    // Each qubit of a gate gets the last earlier gate on it, or -1. Gate 3 on {2, 0} gets gate 2
    // for qubit 2 and gate 0 for qubit 0.
    EXPECT_EQ(graph.predecessors(0), (std::vector<long>{-1, -1}));
    EXPECT_EQ(graph.predecessors(1), (std::vector<long>{0}));
    EXPECT_EQ(graph.predecessors(3), (std::vector<long>{2, 0}));
    // Gates 0 and 2 have no predecessors, and 1 and 3 come after them. Gate 4 touches no qubit, so
    // it has layer -1 and sits in no layer.
    EXPECT_EQ(graph.layers(), (std::vector<std::vector<size_t>>{{0, 2}, {1, 3}}));
    EXPECT_EQ(graph.layer(3), 1);
    EXPECT_EQ(graph.layer(4), -1);

    DependencyDag dag;
    for (int i = 0; i < 5; ++i)
        dag.add_node();
    dag.add_edge(0, 2);
    dag.add_edge(1, 2);
    dag.add_edge(2, 3);
    // The duplicate edge is accepted and changes neither reachability nor levels.
    dag.add_edge(2, 3);
    EXPECT_TRUE(dag.reaches(0, 3));
    // Every node reaches itself.
    EXPECT_TRUE(dag.reaches(4, 4));
    EXPECT_FALSE(dag.reaches(3, 0));
    EXPECT_FALSE(dag.reaches(1, 4));
    // Sources 0, 1 and 4 come first, 2 depends on 0 and 1, and 3 on 2.
    EXPECT_EQ(dag.levels(), (std::vector<std::vector<long>>{{0, 1, 4}, {2}, {3}}));
    dag.add_edge(3, 1); // a cycle 1 -> 2 -> 3 -> 1: its nodes stay out of the order
    // Node 0 stays in level 0 even though its edge leads into the cycle.
    EXPECT_EQ(dag.levels(), (std::vector<std::vector<long>>{{0, 4}}));
}

} // namespace
