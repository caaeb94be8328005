// QProg with its operations: measurement, Kraus operation, construction from
// circuits, the qubit cache, expansion, flattening and gate collection.

#include <complex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "common/circuit_helpers.h"

namespace {

using namespace Tavrin3;
using Qubits = std::vector<size_t>;

// Consecutive QProg constructions put increasing numbers into their names; the tests compare these
// numbers to count constructions.
long long number_of(const std::string& name)
{
    return circuit_test::name_number(name, "QProg");
}

// " dag" is added so that a daggered gate and its plain twin give different strings.
std::string describe(const QGate& g)
{
    return circuit_test::gate_lists(g) + (g.is_dagger() ? " dag" : "");
}

// One line per operation: gates described, other kinds by kind (and name for
// programs).
std::vector<std::string> describe(const std::vector<QProgNode>& ops)
{
    std::vector<std::string> out;
    for (const auto& op : ops) {
        // The variant's alternatives are, in order: gate, circuit, Kraus operation, measurement
        // and sub-program. The strings let EXPECT_EQ print readable differences.
        switch (op.index()) {
        case 0:
            out.push_back(describe(std::get<0>(op)));
            break;
        case 1:
            out.push_back("circuit " + std::get<1>(op).name);
            break;
        case 2:
            out.push_back("karus");
            break;
        case 3:
            out.push_back("measure " + std::to_string(std::get<3>(op).qubit()));
            break;
        default:
            out.push_back("prog kind " + std::to_string(std::get<4>(op).kind));
            break;
        }
    }
    return out;
}

std::vector<std::string> describe(const std::vector<QGate>& gates)
{
    std::vector<std::string> out;
    for (const auto& g : gates)
        out.push_back(describe(g));
    return out;
}

// Takes the gate by value, so the caller's gate stays undaggered.
QGate dag(QGate g)
{
    return g.apply_dagger();
}

// The loop is conditioned on cbits {0, 2}, and the body is stored as one sub-program operation.
// Later checks show this kind prints as 1.
QProg make_qwhile(const QProg& body)
{
    QProg loop;
    loop.kind = QProg::qwhile_kind;
    loop.loop_condition = CbitCondition{{0, 2}, false, 0};
    loop.append_subprogram(body);
    return loop;
}

QProg make_branch(const std::vector<QProg>& arms)
{
    QProg branch;
    branch.kind = QProg::branch_kind;
    // branch_data must be set before branch_exps() is used; on a plain program that call throws.
    // Each arm is paired with one condition on cbit 1.
    branch.branch_data = BranchData{};
    for (const auto& arm : arms) {
        branch.append_subprogram(arm);
        branch.branch_exps().push_back(CbitCondition{{1}, false, 0});
    }
    return branch;
}

// ---------------------------------------------------------------- operations

TEST(QMeasureTest, FieldsAndReadoutTable)
{
    const QMeasure m(3, 5);
    EXPECT_EQ(m.qubit(), 3u);
    EXPECT_EQ(m.cbit(), 5u);
    // The default readout table is the 2×2 identity, meaning perfect readout.
    EXPECT_EQ(m.qubits(), (Qubits{3}));
    EXPECT_EQ(m.name, "unknown");
    EXPECT_EQ(m.kind, 1);
    EXPECT_TRUE(m.targets.empty());
    EXPECT_TRUE(m.controls.empty());
    EXPECT_TRUE(m.extra_indices.empty());
    EXPECT_EQ(m.readout_probabilities(), (std::vector<std::vector<double>>{{1.0, 0.0}, {0.0, 1.0}}));

    // Setting the table on the copy must leave m's identity table alone. Setting it from its own
    // getter, and self-assignment at the end, must keep the three rows intact.
    QMeasure copy = m;
    const std::vector<std::vector<double>> three = {{0.9, 0.1}, {0.2, 0.8}, {0.5, 0.5}};
    copy.set_readout_probabilities(three);
    EXPECT_EQ(copy.readout_probabilities(), three);
    EXPECT_EQ(m.readout_probabilities(), (std::vector<std::vector<double>>{{1.0, 0.0}, {0.0, 1.0}}));
    copy.set_readout_probabilities(copy.readout_probabilities());
    EXPECT_EQ(copy.readout_probabilities(), three);

    QMeasure assigned(0, 0);
    assigned = copy;
    EXPECT_EQ(assigned.qubit(), 3u);
    EXPECT_EQ(assigned.cbit(), 5u);
    EXPECT_EQ(assigned.readout_probabilities(), three);
    EXPECT_EQ(assigned.kind, 1);
    assigned = assigned;
    EXPECT_EQ(assigned.readout_probabilities(), three);
}

TEST(QKarusTest, ValueWithFlatOperators)
{
    const QKarus empty;
    EXPECT_TRUE(empty.qubits().empty());
    EXPECT_TRUE(empty.karus_matrices.empty());

    using c = std::complex<double>;
    // Each operator is stored flat as four entries. kraus_matrices() gives write access to the
    // copy's storage, but qubits() returns a copy: pushing 9 onto q changes nothing, while pushing
    // 8 onto karus_qubits does.
    QKarus k{{4, 1}, {{c(1), c(0), c(0), c(1)}, {c(0), c(0, 1), c(0, -1), c(0)}}};
    QKarus copy = k;
    copy.kraus_matrices()[0][0] = c(7);
    Qubits q = copy.qubits();
    q.push_back(9);
    copy.karus_qubits.push_back(8);
    EXPECT_EQ(k.qubits(), (Qubits{4, 1}));
    EXPECT_EQ(k.kraus_matrices()[0][0], c(1));
    EXPECT_EQ(copy.qubits(), (Qubits{4, 1, 8}));
}

// ---------------------------------------------------------------- construction

TEST(QProgTest, NewProgramIsPlainEmptyAndNamed)
{
    QProg a;
    QProg b;
    EXPECT_EQ(number_of(b.name), number_of(a.name) + 1);
    EXPECT_EQ(a.kind, 3);
    EXPECT_FALSE(a.branch_data.has_value());
    EXPECT_FALSE(a.loop_condition.has_value());
    EXPECT_FALSE(a.shot_by_shot);
    // A fresh program is plain (kind 3) and reserves room for at least 2000 operations. Copying or
    // assigning it keeps its name rather than drawing a new number.
    EXPECT_GE(a.operations.capacity(), 2000u);
    EXPECT_EQ(a.qubits_num(), 0u);
    EXPECT_TRUE(a.qubits().empty());
    EXPECT_TRUE(a.gates().empty());
    EXPECT_TRUE(a.expand_operations().empty());
    EXPECT_TRUE(a.measure_operations().empty());
    EXPECT_EQ(QProg(a).name, a.name);
    QProg assigned;
    assigned = a;
    EXPECT_EQ(assigned.name, a.name);
}

TEST(QProgTest, ProgramFromCircuit)
{
    QCircuit c;
    c << X(0) << CNOT(2, 4);
    // apply_control adds control 3 to the gates already in the circuit, but not to the X(3)
    // appended after it.
    c.apply_control({3});
    c << X(3); // 3 is now listed twice by the circuit
    ASSERT_EQ(c.qubits(), (Qubits{3, 0, 2, 4, 3}));

    QProg p(c);
    ASSERT_EQ(p.operations.size(), 1u);
    EXPECT_EQ(p.operations[0].index(), 1u);
    EXPECT_EQ(std::get<1>(p.operations[0]).name, c.name);
    EXPECT_NE(p.name, c.name);
    EXPECT_EQ(p.name.rfind("QProg_", 0), 0u);
    // The program lists each qubit once, in first-seen order, while qubits_num is the highest
    // index plus one: 4 + 1 = 5.
    EXPECT_EQ(p.qubits(), (Qubits{3, 0, 2, 4}));
    EXPECT_EQ(p.qubits_num(), 5u);
    EXPECT_EQ(describe(p.gates()), describe(std::vector<QGate>{make_gate(GateType::X, {0}, {3}, {}),
                                                               make_gate(GateType::CNOT, {2, 4}, {3}, {}), X(3)}));

    // A daggered circuit comes out in adjoint order, reversed exactly once.
    QCircuit d;
    d << H(0) << RZ(1, 0.5) << CNOT(0, 1);
    d.apply_dagger();
    const QProg pd(d);
    // The gates come out reversed and each one daggered; expand_operations yields the same
    // sequence.
    EXPECT_EQ(describe(pd.gates()), describe(std::vector<QGate>{dag(CNOT(0, 1)), dag(RZ(1, 0.5)), dag(H(0))}));
    EXPECT_EQ(describe(pd.expand_operations()), describe(pd.gates()));
}

TEST(QProgTest, QubitCacheIsIncremental)
{
    QProg p;
    p << QMeasure(7, 0);
    EXPECT_EQ(p.qubits(), (Qubits{7}));
    EXPECT_EQ(p.qubits_num(), 8u);
    // scanned_count counts how many operations the cache has read. Appending clears qubits_cached,
    // and the next qubits() reads only the new operations, so three operations give 3. qubits_num
    // follows the maximum: 7 gives 8, then 9 gives 10.
    EXPECT_EQ(p.qubit_register.scanned_count, 1u);

    p << QKarus{{4, 1}, {}};
    EXPECT_FALSE(p.qubit_register.qubits_cached);
    EXPECT_EQ(p.qubits(), (Qubits{7, 4, 1}));
    EXPECT_EQ(p.qubits_num(), 8u);
    p << X(9);
    EXPECT_EQ(p.qubits(), (Qubits{7, 4, 1, 9}));
    EXPECT_EQ(p.qubits_num(), 10u);
    EXPECT_EQ(p.qubit_register.scanned_count, 3u);

    // Sub-programs count with all their branches; their caches refresh in place.
    QProg arm;
    arm << H(12);
    p.append_subprogram(make_branch({arm}));
    EXPECT_EQ(p.qubits(), (Qubits{7, 4, 1, 9, 12}));
    EXPECT_EQ(p.qubits_num(), 13u);
    // Reading the parent's qubits also refreshes the cache of the stored sub-program.
    EXPECT_TRUE(std::get<4>(p.operations.back()).qubit_register.qubits_cached);

    QProg q;
    q << CNOT(1, 0);
    // The order is 1, 0, as first seen in the CNOT, not sorted.
    EXPECT_EQ(q.qubits(), (Qubits{1, 0}));
}

TEST(QProgTest, AppendSubprogramCarriesTheShotFlagUp)
{
    QProg parent;
    QProg quiet;
    parent.append_subprogram(quiet);
    EXPECT_FALSE(parent.shot_by_shot);
    QProg noisy;
    noisy.shot_by_shot = true;
    // shot_by_shot is ORed up from each appended sub-program, so a later quiet sub-program cannot
    // clear it.
    parent.append_subprogram(noisy);
    EXPECT_TRUE(parent.shot_by_shot);
    parent.append_subprogram(quiet);
    EXPECT_TRUE(parent.shot_by_shot);
    ASSERT_EQ(parent.operations.size(), 3u);
    EXPECT_EQ(parent.operations[1].index(), 4u);
}

TEST(QProgTest, BranchExpsOnlyOnBranchPrograms)
{
    QProg plain;
    try {
        plain.branch_exps();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "The prog is not branch qprog. Shouldn't use branch_exps()");
    }
    const QProg branch = make_branch({QProg(), QProg()});
    EXPECT_EQ(branch.branch_exps().size(), 2u);
    EXPECT_EQ(branch.branch_exps()[1].cbits, (Qubits{1}));
}

// ---------------------------------------------------------------- taking apart

TEST(QProgTest, GatesAtEveryDepthAndTwoQubitFilter)
{
    QProg p;
    p << CNOT(0, 1) << X(2) << make_gate(GateType::TOFFOLI, {0, 1, 2}, {}, {});
    p << make_gate(GateType::X, {3}, {4}, {}) << QMeasure(0, 0) << QKarus{{1}, {}};
    QProg arm;
    arm << CZ(5, 6) << H(5);
    QProg body;
    body << CNOT(7, 8);
    p.append_subprogram(make_branch({arm}));
    p.append_subprogram(make_qwhile(body));

    // With true, only gates touching two qubits, controls included, are kept: X on 3 with control
    // 4 counts, while TOFFOLI and plain X do not. Gates are collected from branch arms and loop
    // bodies. With false, all seven gates come back; the measurement and the Kraus operation are
    // never included.
    EXPECT_EQ(describe(p.gates(true)),
              describe(std::vector<QGate>{CNOT(0, 1), make_gate(GateType::X, {3}, {4}, {}), CZ(5, 6), CNOT(7, 8)}));
    EXPECT_EQ(p.gates(false).size(), 7u);
}

TEST(QProgTest, ExpandOperationsDissolvesPlainSubprogramsOnly)
{
    QCircuit c;
    c << H(0) << CNOT(0, 1);
    QProg inner;
    inner << c;
    QProg deeper;
    deeper.append_subprogram(inner);
    QProg body;
    body << X(2);
    const QProg loop = make_qwhile(body);

    QProg p;
    p << X(3) << QMeasure(3, 1);
    p.append_subprogram(deeper);
    p.append_subprogram(loop);
    p << QKarus{{0}, {}};

    // Plain sub-programs dissolve at every depth (deeper → inner → circuit → gates), while the
    // loop stays a sub-program and the measurement and Kraus operation keep their places.
    const auto ops = p.expand_operations();
    EXPECT_EQ(describe(ops), (std::vector<std::string>{"X t{3} c{}", "measure 3", "H t{0} c{}", "CNOT t{0,1} c{}",
                                                       "prog kind 1", "karus"}));
    // The loop comes back unchanged, still holding its body.
    const QProg& kept = std::get<4>(ops[4]);
    EXPECT_EQ(kept.name, loop.name);
    ASSERT_EQ(kept.operations.size(), 1u);
    EXPECT_EQ(std::get<4>(kept.operations[0]).name, body.name);

    // A branch program returns a copy of its operations, unexpanded.
    QProg arm;
    arm << c;
    const QProg branch = make_branch({arm});
    const auto branch_ops = branch.expand_operations();
    ASSERT_EQ(branch_ops.size(), 1u);
    EXPECT_EQ(std::get<4>(branch_ops[0]).name, arm.name);
    // The arm still holds its circuit as an unexpanded circuit operation (index 1).
    EXPECT_EQ(std::get<4>(branch_ops[0]).operations[0].index(), 1u);
}

TEST(QProgTest, MeasureOperationsAreTopLevelOnly)
{
    QProg inner;
    inner << QMeasure(1, 1);
    QProg p;
    p << X(0) << QMeasure(0, 0);
    p.append_subprogram(inner);
    p << QMeasure(2, 5);
    const auto ms = p.measure_operations();
    // The measurement inside the appended sub-program is not returned.
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(std::get<3>(ms[0]).qubit(), 0u);
    EXPECT_EQ(std::get<3>(ms[1]).cbit(), 5u);
}

TEST(QProgTest, FlattenPlainProgram)
{
    QCircuit c;
    c << H(0) << CNOT(0, 1);
    c.apply_dagger();
    QProg inner;
    inner << c << QMeasure(1, 0);
    QProg p;
    p.shot_by_shot = true;
    p << X(2);
    p.append_subprogram(inner);

    const long long before = number_of(QProg().name);
    const QProg flat = p.flatten();
    // The flattened program takes the next name number. It is plain, does not carry shot_by_shot,
    // and has an empty cache. The daggered circuit is unrolled in reverse with each gate daggered,
    // and the nested measurement is inlined.
    EXPECT_EQ(number_of(flat.name), before + 1);
    EXPECT_EQ(flat.kind, 3);
    EXPECT_FALSE(flat.shot_by_shot);
    EXPECT_FALSE(flat.qubit_register.qubits_cached);
    EXPECT_EQ(describe(flat.operations),
              (std::vector<std::string>{"X t{2} c{}", "CNOT t{0,1} c{} dag", "H t{0} c{} dag", "measure 1"}));
    EXPECT_EQ(describe(flat.operations), describe(p.flatten_operations()));
    // The source is unchanged.
    EXPECT_EQ(p.operations.size(), 2u);
    EXPECT_TRUE(p.shot_by_shot);
}

TEST(QProgTest, FlattenLoopAndBranchPrograms)
{
    QCircuit c;
    c << H(0) << X(1);
    QProg body;
    body << c;
    QProg loop = make_qwhile(body);
    loop.shot_by_shot = true;

    const long long before = number_of(QProg().name);
    const QProg flat = loop.flatten();
    // One number goes to no program, the next names the new body.
    const long long after = number_of(QProg().name);
    EXPECT_EQ(after, before + 3);
    // A loop keeps its name, kind, condition and shot flag; only its body is replaced by a new
    // plain program holding the gates.
    EXPECT_EQ(flat.name, loop.name);
    EXPECT_EQ(flat.kind, 1);
    ASSERT_TRUE(flat.loop_condition.has_value());
    EXPECT_EQ(flat.loop_condition->cbits, (Qubits{0, 2}));
    EXPECT_TRUE(flat.shot_by_shot);
    ASSERT_EQ(flat.operations.size(), 1u);
    const QProg& new_body = std::get<4>(flat.operations[0]);
    EXPECT_EQ(number_of(new_body.name), before + 2);
    EXPECT_EQ(new_body.kind, 3);
    EXPECT_EQ(describe(new_body.operations), (std::vector<std::string>{"H t{0} c{}", "X t{1} c{}"}));

    // Branch programs keep their conditions; a branch nested in a plain program
    // is flattened in place by flatten_operations.
    const QProg branch = make_branch({body, body});
    QProg outer;
    outer << X(4);
    outer.append_subprogram(branch);
    const auto ops = outer.flatten_operations();
    ASSERT_EQ(ops.size(), 2u);
    const QProg& fb = std::get<4>(ops[1]);
    EXPECT_EQ(fb.name, branch.name);
    // The flattened branch keeps kind 0 and its two conditions. Each arm becomes a plain program
    // whose circuit has turned into two gate operations (index 0).
    EXPECT_EQ(fb.kind, 0);
    EXPECT_EQ(fb.branch_exps().size(), 2u);
    ASSERT_EQ(fb.operations.size(), 2u);
    EXPECT_EQ(std::get<4>(fb.operations[1]).operations.size(), 2u);
    EXPECT_EQ(std::get<4>(fb.operations[1]).operations[0].index(), 0u);

    // A branch holding anything but sub-programs cannot be flattened.
    QProg bad = make_branch({body});
    bad << X(0);
    // The same failure is raised again on the second call, so its message can be checked.
    EXPECT_THROW(bad.flatten(), std::bad_variant_access);
    try {
        bad.flatten();
    } catch (const std::bad_variant_access& e) {
        EXPECT_EQ(std::string(e.what()), "bad variant access");
    }
}

} // namespace
