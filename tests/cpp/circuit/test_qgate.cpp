// QGate: construction, names, oracle size check, dagger and control forms.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "common/circuit_helpers.h"

using namespace Tavrin3;
using Qubits = std::vector<size_t>;

namespace {

using circuit_test::error_text;

} // namespace

TEST(QGateConstruction, FieldsAndNames)
{
    // The three-argument form takes targets and parameters only; kind, controls, extra indices and
    // the oracle matrix are left zero or empty.
    QGate g(GateType::RX, {3}, {0.25});
    EXPECT_EQ(g.name, "RX");
    EXPECT_EQ(g.kind, 0);
    EXPECT_EQ(g.gate_type(), GateType::RX);
    EXPECT_FALSE(g.is_dagger());
    EXPECT_EQ(g.target_qubits(), Qubits({3}));
    EXPECT_TRUE(g.control_qubits().empty());
    EXPECT_TRUE(g.extra_indices.empty());
    EXPECT_EQ(g.parameters(), std::vector<double>({0.25}));
    EXPECT_EQ(g.oracle_matrix.size(), 0);

    // Controls keep their order and duplicates, and qubits() lists them before the targets, so
    // controls {0,2,0} with targets {1,4} give five qubits, the repeated 0 counted twice.
    QGate c(GateType::CNOT, {1, 4}, {0, 2, 0}, {});
    EXPECT_EQ(c.name, "CNOT");
    EXPECT_EQ(c.control_qubits(), Qubits({0, 2, 0}));
    EXPECT_EQ(c.qubits(), Qubits({0, 2, 0, 1, 4}));
    EXPECT_EQ(c.qubits_num(), 5u);
    EXPECT_EQ(g.qubits(), Qubits({3}));

    EXPECT_EQ(QGate(GateType::Measure, {0}, {}).name, "Measure");
    EXPECT_EQ(QGate(GateType::BARRIER, {0, 1, 2}, {}).name, "BARRIER");

    // A default-constructed gate is named "unknown" and carries the undefined type.
    QGate empty;
    EXPECT_EQ(empty.name, "unknown");
    EXPECT_EQ(empty.gate_type(), GateType::GATE_UNDEFINED);
}

TEST(QGateConstruction, UnnamedCodesAreRefused)
{
    // None of these codes has an entry in the name table, the negative one included, so both
    // constructors throw the map's std::out_of_range text and no gate is built.
    for (int code : {14, 40, 47, 54, 59, -3}) {
        EXPECT_EQ(error_text<std::out_of_range>([&] { QGate(static_cast<GateType>(code), {0}, {}); }),
                  "invalid map<K, T> key")
            << code;
        EXPECT_EQ(error_text<std::out_of_range>([&] { QGate(static_cast<GateType>(code), {0}, {1}, {}); }),
                  "invalid map<K, T> key")
            << code;
    }
}

TEST(QGateConstruction, RelabelledTypeKeepsItsName)
{
    QGate g(GateType::Y, {0}, {1}, {});
    // The name is fixed at construction: assigning the type afterwards changes gate_type() while
    // the name stays "Y".
    g.type = GateType::CY;
    EXPECT_EQ(g.gate_type(), GateType::CY);
    EXPECT_EQ(g.name, "Y");
}

TEST(QGateOracle, SizeMustBeExactlyTwoToTheQubits)
{
    const Eigen::MatrixXcd m4 = Eigen::MatrixXcd::Identity(4, 4);
    // Both argument orders build the same oracle, and target order is kept as given. A 4x4 matrix
    // fits two qubits because 2^2 = 4.
    QGate a(m4, {2, 5});
    QGate b(Qubits{5, 2}, m4);
    EXPECT_EQ(a.name, "ORACLE");
    EXPECT_EQ(a.gate_type(), GateType::ORACLE);
    EXPECT_TRUE(a.parameters().empty());
    EXPECT_EQ(a.oracle_matrix, m4);
    EXPECT_EQ(b.target_qubits(), Qubits({5, 2}));

    struct Bad {
        Eigen::Index rows, cols;
        Qubits qubits;
    };
    // 4x2 on one qubit; 3x3 on one qubit (whole-part logarithm would pass it);
    // 0x0 on no qubit; 8x8 on two; 5x5 on two; 2x2 on two; 1x1 on one.
    const std::vector<Bad> bad = {
        {4, 2, {0}}, {3, 3, {0}}, {0, 0, {}}, {8, 8, {0, 1}}, {5, 5, {0, 1}}, {2, 2, {0, 1}}, {1, 1, {0}},
    };
    for (const auto& c : bad) {
        // Each refusal also writes a diagnostic line to stderr, which is captured here and
        // compared exactly, so the constructor must report the error before it throws.
        testing::internal::CaptureStderr();
        EXPECT_EQ(error_text<std::runtime_error>([&] { QGate(Eigen::MatrixXcd::Zero(c.rows, c.cols), c.qubits); }),
                  "Oracle gate arg error.")
            << c.rows << "x" << c.cols;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "QGate.cpp 44 Tavrin3::QGate::QGate Oracle gate arg error.\n");
    }
    // A copy owns its matrix.
    QGate copy = a;
    // Writing an entry of the copy leaves the original's identity entry at 1, which shows the copy
    // does not share the original's matrix.
    copy.oracle_matrix(0, 0) = 7.0;
    EXPECT_EQ(a.oracle_matrix(0, 0), std::complex<double>(1.0, 0.0));
}

TEST(QGateDagger, CopyAndInPlaceForms)
{
    QGate g(GateType::S, {0}, {});
    // dagger() returns a flipped copy. apply_dagger() toggles the flag in place and returns the
    // gate, so a second call restores false. set_dagger(true) gives the same result when repeated,
    // and none of these calls changes the type.
    QGate d = g.dagger();
    EXPECT_TRUE(d.is_dagger());
    EXPECT_FALSE(g.is_dagger());
    EXPECT_FALSE(d.dagger().is_dagger());
    EXPECT_TRUE(g.apply_dagger().is_dagger());
    EXPECT_FALSE(g.apply_dagger().is_dagger());
    EXPECT_TRUE(g.set_dagger(true).is_dagger());
    EXPECT_TRUE(g.set_dagger(true).is_dagger());
    EXPECT_EQ(g.gate_type(), GateType::S);
}

TEST(QGateControl, ListFormsReplaceTheControls)
{
    QGate g(GateType::H, {2}, {7}, {});
    // With a list, control() returns a copy whose controls are replaced by the list, duplicates
    // kept, while the original keeps {7}. An empty list clears the controls.
    QGate c = g.control(Qubits{1, 1, 2});
    EXPECT_EQ(c.control_qubits(), Qubits({1, 1, 2}));
    EXPECT_EQ(g.control_qubits(), Qubits({7}));
    EXPECT_TRUE(g.control(Qubits{}).control_qubits().empty());

    // A braced list reaches the list form, not the one-qubit form.
    EXPECT_EQ(g.control({2}).control_qubits(), Qubits({2}));
    EXPECT_EQ(g.control({3, 4}).control_qubits(), Qubits({3, 4}));

    // apply_control replaces the controls on the gate itself and returns a reference to it, as the
    // address comparison checks.
    QGate& same = g.apply_control({0, 3});
    EXPECT_EQ(&same, &g);
    EXPECT_EQ(g.control_qubits(), Qubits({0, 3}));
    g.apply_control({});
    EXPECT_TRUE(g.control_qubits().empty());
}

TEST(QGateControl, ListFormsRefuseNonUnitaryCodes)
{
    const std::vector<std::pair<GateType, std::string>> refused = {
        {GateType::BARRIER, "Gate BARRIER not support control."},
        {GateType::Measure, "Gate Measure not support control."},
        {GateType::ECHO, "Gate ECHO not support control."},
        {GateType::IDLE, "Gate IDLE not support control."},
    };
    for (const auto& r : refused) {
        // For each of these codes both list forms throw before touching the controls, so the gate
        // keeps {5}, and nothing is written to stderr.
        QGate g(r.first, {0}, {5}, {});
        testing::internal::CaptureStderr();
        EXPECT_EQ(error_text<std::runtime_error>([&] { g.control({1}); }), r.second);
        EXPECT_EQ(error_text<std::runtime_error>([&] { g.apply_control({1}); }), r.second);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(g.control_qubits(), Qubits({5}));
    }
    // Above the table the name lookup fails first.
    QGate g(GateType::X, {0}, {});
    // A type past the name table makes control() fail in the name lookup with the map's
    // out_of_range before any refusal check is reached.
    g.type = static_cast<GateType>(59);
    EXPECT_EQ(error_text<std::out_of_range>([&] { g.control(Qubits{1}); }), "invalid map<K, T> key");
    // The one-control forms 40-54 are below 55 and accepted.
    g.type = GateType::CY;
    EXPECT_EQ(g.control(Qubits{1}).control_qubits(), Qubits({1}));
}

TEST(QGateControl, SingleQubitForm)
{
    QGate g(GateType::CNOT, {3, 4}, {0, 1}, {});
    EXPECT_EQ(g.control(size_t{2}).control_qubits(), Qubits({2}));
    EXPECT_EQ(g.control(size_t{4}).control_qubits(), Qubits({4})); // only the first target is compared
    // The single-qubit form throws only when the qubit equals the first target, 3 here. On success
    // it returns a copy with just that one control, and the refused call leaves {0,1} on the gate.
    EXPECT_EQ(error_text<std::runtime_error>([&] { g.control(size_t{3}); }), "Control error!!!!");
    EXPECT_EQ(g.control_qubits(), Qubits({0, 1}));
    // Accepted on any code, and on a gate without targets.
    EXPECT_EQ(QGate(GateType::BARRIER, {0}, {}).control(size_t{1}).control_qubits(), Qubits({1}));
    // With no targets there is no first target to compare against, so qubit 0 is accepted.
    QGate no_targets(GateType::BARRIER, {}, {});
    EXPECT_EQ(no_targets.control(size_t{0}).control_qubits(), Qubits({0}));
}

TEST(QGateControl, AddControlsAppendsUnseenQubits)
{
    QGate g(GateType::X, {0}, {3}, {});
    // add_controls appends, in list order, each qubit not already a control, and returns the gate
    // itself. With controls {3}, the list {2,2,3} adds 2 once and skips the second 2 and the 3,
    // giving {3,2}.
    QGate& same = g.add_controls({2, 2, 3});
    EXPECT_EQ(&same, &g);
    EXPECT_EQ(g.control_qubits(), Qubits({3, 2}));
    g.add_controls({0}); // a target is not looked at
    EXPECT_EQ(g.control_qubits(), Qubits({3, 2, 0}));
    // Unlike the list forms of control(), add_controls does not refuse BARRIER.
    QGate b(GateType::BARRIER, {0}, {});
    b.add_controls({4});
    EXPECT_EQ(b.control_qubits(), Qubits({4}));
}
