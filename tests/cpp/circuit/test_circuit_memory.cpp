// Objects of the circuit model sized from outside are refused before they are made
// when they do not fit: a gate's matrix over its controls and targets
// (QGate::matrix(true)), 2^(2n) entries of 16 bytes for n qubits beside the gate's own
// matrix (a daggered gate is made its adjoint in place); a register's list of qubits;
// the bulk copies of a circuit's gates (copies, appending a circuit, gates(), the
// Python module's list of gates) and a circuit's list of items where it grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumCircuit/QuantumRegister.h"

using namespace Tavrin3;
using cd = std::complex<double>;

namespace {

std::string refusal_text(const QGate& gate)
{
    try {
        gate.matrix(true);
    } catch (const std::bad_alloc& e) {
        return e.what();
    }
    return "<no exception>";
}

} // namespace

// S on qubit 0 under five controls, daggered: 4096 entries and the 2 x 2 matrix placed.
TEST(ExpandedMatrixMemory, IsCheckedForItsPeak)
{
    const QGate gate = S(0).control(std::vector<size_t>{1, 2, 3, 4, 5}).dagger();
    const double peak = 16.0 * (4096 + 4);
    {
        UsableMemoryForTesting limit(peak - 1.0);
        EXPECT_EQ(refusal_text(gate), "a unitary of 6 qubits does not fit in the memory of this machine");
    }
    UsableMemoryForTesting limit(peak);
    Eigen::VectorXcd expected = Eigen::VectorXcd::Ones(64);
    expected(63) = cd(0.0, -1.0); // S^dagger on the state with every control and the target 1
    EXPECT_EQ(gate.matrix(true), Eigen::MatrixXcd(expected.asDiagonal()));
}

TEST(ExpandedMatrixMemory, SizesBeyondAnyMachineAreRefusedAtOnce)
{
    std::vector<size_t> controls;
    for (size_t q = 1; q < 30; ++q)
        controls.push_back(q);
    EXPECT_EQ(refusal_text(X(0).control(controls)),
              "a unitary of 30 qubits does not fit in the memory of this machine");
}

// The list 0 .. n-1 takes 8 bytes a qubit; a list given is taken as it is.
TEST(RegisterMemory, ACountedListIsCheckedBeforeItIsMade)
{
    UsableMemoryForTesting limit(8.0 * 1000 - 1.0);
    try {
        QuantumRegister r(1000, "r", {});
        FAIL() << "made a register of " << r.size << " qubits";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "a register of 1000 qubits does not fit in the memory of this machine");
    }
    EXPECT_EQ(QuantumRegister(999, "r", {}).qubits.size(), 999u);
    EXPECT_EQ(QuantumRegister(4, "r", {0, 1, 2, 3}).qubits.size(), 4u);
}

namespace {

constexpr double kReserve = 4.0 * 1024 * 1024;

// The limit at which `bytes` just fit, with nothing else held: the check counts them
// and its reserve.
double limit_for(double bytes)
{
    return bytes + kReserve + bytes / 128.0;
}

// glibc's block for `bytes`: an 8-byte header, rounded up to 16, at least 32.
double block(double bytes)
{
    return std::max(32.0, 16.0 * std::ceil((bytes + 8.0) / 16.0));
}

std::string memory_refusal(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::bad_alloc& e) {
        return e.what();
    }
    return "<no refusal>";
}

QCircuit of_gates(const QGate& gate, size_t n)
{
    QCircuit c;
    for (size_t i = 0; i < n; ++i)
        c << gate;
    return c;
}

// The gate names of a circuit's gates, by which a refused operation is seen to
// leave it unchanged.
std::vector<std::string> names(const QCircuit& c)
{
    std::vector<std::string> out;
    for (const auto& g : c.gates())
        out.push_back(g.name);
    return out;
}

struct BulkCase {
    const char* what;
    std::function<QCircuit()> make;
    double gates;
    double list_bytes;     // the circuits' own blocks: each list of items (200 bytes a slot),
                           // its register's name ("QuantumRegister<k>", 32 bytes), ...
    double gate_block;     // a gate's heap blocks as stored
    double resolved_block; // the same once its segments' controls are added
};

std::vector<BulkCase> bulk_cases()
{
    Eigen::MatrixXcd swap = Eigen::MatrixXcd::Zero(4, 4);
    swap(0, 0) = swap(1, 2) = swap(2, 1) = swap(3, 3) = 1.0;
    return {
        // One target (a 32-byte block).
        {"1000 H", [] { return of_gates(H(0), 1000); }, 1000, block(200000) + 32, 32, 32},
        // A target and three parameters (two blocks).
        {"1000 U3", [] { return of_gates(U3(1, 0.1, 0.2, 0.3), 1000); }, 1000, block(200000) + 32, 64, 64},
        // Two targets and a 4 x 4 matrix (32 + 272 bytes).
        {"1000 oracles", [swap] { return of_gates(Oracle({0, 1}, swap), 1000); }, 1000, block(200000) + 32,
         32 + 272, 32 + 272},
        // Controls of a segment added to each gate by gates() (a block of two); the
        // circuit holds the segment (48 bytes), its controls and its used qubits (32 each).
        {"1000 H controlled", [] { return of_gates(H(0), 1000).apply_control({5, 6}); }, 1000,
         block(200000) + 32 + 48 + 32 + 32, 32, 64},
        // Ten nested circuits of 100 gates: eleven lists.
        {"10 x 100 H nested",
         [] {
             const QCircuit inner = of_gates(H(0), 100);
             QCircuit c;
             for (int i = 0; i < 10; ++i)
                 c << inner;
             return c;
         },
         1000, block(2000) + 32 + 10 * (block(20000) + 32), 32, 32},
    };
}

} // namespace

// Every bulk copy of gates is refused a byte under its counted peak, leaving the
// circuits unchanged, and runs at it; each row counts what the copy allocates.
TEST(CircuitMemory, BulkCopiesAreCheckedForTheirPeak)
{
    const std::string text = "a circuit of 1000 gates does not fit in the memory of this machine";
    for (const auto& c : bulk_cases()) {
        SCOPED_TRACE(c.what);
        const QCircuit source = c.make();
        const auto before = names(source);
        const double copy = c.list_bytes + c.gates * c.gate_block;
        const double gates = c.list_bytes + c.gates * (c.resolved_block + 168.0);
        const double python_list = c.gates * (c.resolved_block + 462.0);
        struct Operation {
            const char* what;
            double bytes;
            std::function<void()> run;
        };
        QCircuit target;
        const std::vector<Operation> operations{
            {"copy", copy, [&] { QCircuit made(source); }},
            {"assignment", copy, [&] { QCircuit made; made = source; }},
            {"dagger", copy, [&] { source.dagger(); }},
            {"program", copy, [&] { QProg p(source); }},
            {"append", copy, [&] { target << source; }},
            {"gates", gates, [&] { source.gates(); }},
            {"list of gates", python_list, [&] { check_gate_list_fits(source); }},
        };
        for (const auto& op : operations) {
            SCOPED_TRACE(op.what);
            target = of_gates(H(3), 1);
            {
                UsableMemoryForTesting limit(limit_for(op.bytes) - 1.0, 0.0);
                EXPECT_EQ(memory_refusal(op.run), text);
                EXPECT_EQ(target.items.size(), 1u);
            }
            UsableMemoryForTesting limit(limit_for(op.bytes), 0.0);
            EXPECT_EQ(memory_refusal(op.run), "<no refusal>");
        }
        EXPECT_EQ(names(source), before);
    }
}

// A list of items that grows by 4 MiB or more is checked where it reallocates: the new
// list beside the old, which is freed once its items are moved (the growth: the old
// list's bytes, beside what the process holds); below that, and while it has room,
// nothing is checked.
TEST(CircuitMemory, AListOfItemsIsCheckedWhereItGrows)
{
    QCircuit c = of_gates(X(0), 32768); // a list of 2^15 items, full
    ASSERT_EQ(c.items.capacity(), 32768u);
    const double grown = 200.0 * 32768;
    const double held = 64.0 * 1024 * 1024;
    {
        UsableMemoryForTesting limit(limit_for(grown) + held - 1.0, held);
        EXPECT_EQ(memory_refusal([&] { c << H(1); }),
                  "a circuit of 32769 gates does not fit in the memory of this machine");
        EXPECT_EQ(memory_refusal([&] { c << of_gates(H(1), 2); }),
                  "a circuit of 32769 gates does not fit in the memory of this machine");
        EXPECT_EQ(c.items.size(), 32768u);
        EXPECT_EQ(c.items.capacity(), 32768u);
    }
    UsableMemoryForTesting limit(limit_for(grown) + held, held);
    c << H(1);
    EXPECT_EQ(c.items.size(), 32769u);
    EXPECT_EQ(c.items.capacity(), 65536u);
    // With room, and below 4 MiB, the items are taken under any limit.
    UsableMemoryForTesting none(0.5);
    c << H(2);
    QCircuit small;
    small << H(0) << H(1);
    EXPECT_EQ(c.items.size(), 32770u);
    EXPECT_EQ(small.items.size(), 2u);
}

// A program's list of operations grows the same way (296 bytes an operation; the
// program starts with room for 2000, doubling to 16000 and then by 4.7 MB).
TEST(CircuitMemory, AProgramsListIsCheckedWhereItGrows)
{
    QProg p;
    for (int i = 0; i < 16000; ++i)
        p << X(0);
    ASSERT_EQ(p.operations.capacity(), 16000u);
    const double grown = 296.0 * 16000;
    {
        UsableMemoryForTesting limit(limit_for(grown) - 1.0, 0.0);
        EXPECT_EQ(memory_refusal([&] { p << H(1); }),
                  "a circuit of 16001 gates does not fit in the memory of this machine");
        EXPECT_EQ(p.operations.size(), 16000u);
    }
    UsableMemoryForTesting limit(limit_for(grown), 0.0);
    p << H(1);
    EXPECT_EQ(p.operations.size(), 16001u);
}

namespace {

// A program's operations, by which a refused operation is seen to leave it unchanged.
struct ProgramShape {
    size_t operations;
    size_t gates;
    bool shot_by_shot;
    bool operator==(const ProgramShape& o) const
    {
        return operations == o.operations && gates == o.gates && shot_by_shot == o.shot_by_shot;
    }
};

ProgramShape shape(const QProg& p)
{
    return {p.operations.size(), p.gates().size(), p.shot_by_shot};
}

QProg program_of_gates(size_t n)
{
    QProg p;
    for (size_t i = 0; i < n; ++i)
        p << H(i % 3);
    return p;
}

constexpr double kSlot = sizeof(QProgNode);  // a program's list of operations, a slot each (296)
constexpr double kGateSlot = sizeof(QGate);  // a list of gates (168)
constexpr double kRegisterName = 32.0;       // "QuantumRegister<k>", a program's register's name
constexpr double kMeasureBlocks = 64 + 2 * 32; // a read-out table: its two rows' list, each row

struct ProgramCase {
    const char* what;
    std::function<QProg()> make;
    const char* text;
    // Counted peaks: a copy, expand_operations, flatten_operations, flatten, gates(),
    // measure_operations (0: nothing to count, not tried).
    double copy, expand, flatten_operations, flatten, gates, measures;
};

std::vector<ProgramCase> program_cases()
{
    // The working copy of a circuit of 100 H while its gates are taken: its list of
    // items, its register's name, and the list of its gates.
    const double circuit_lists = block(200 * 100) + 32;
    const double working_copy = circuit_lists + block(kGateSlot * 100);
    const double gates_expanded = kSlot * 1000 + 32 * 1000;
    const double gate_list = kGateSlot * 1000 + 32 * 1000;
    const double own = block(kSlot * 1000) + kRegisterName;
    // A branch program of two plain programs of 500 H: its list, its register's name
    // and its conditions' list; each program's own blocks.
    const double branch_own = block(kSlot * 2) + kRegisterName + block(2 * sizeof(CbitCondition));
    const double half = block(kSlot * 500) + kRegisterName + 500 * 32;
    return {
        {"1000 H", [] { return program_of_gates(1000); }, "a circuit of 1000 gates does not fit in the memory of this machine",
         own + 1000 * 32, gates_expanded, gates_expanded, gates_expanded, gate_list, 0},
        {"10 circuits of 100 H",
         [] {
             QCircuit c;
             for (int i = 0; i < 100; ++i)
                 c << H(i % 3);
             QProg p;
             for (int i = 0; i < 10; ++i)
                 p << c;
             return p;
         },
         "a circuit of 1000 gates does not fit in the memory of this machine",
         block(kSlot * 10) + kRegisterName + 10 * (circuit_lists + 100 * 32), gates_expanded + working_copy,
         gates_expanded + working_copy, gates_expanded + working_copy, gate_list + working_copy, 0},
        {"1000 measurements",
         [] {
             QProg p;
             for (size_t i = 0; i < 1000; ++i)
                 p << QMeasure(i % 3, i);
             return p;
         },
         "a program of 1000 operations does not fit in the memory of this machine", own + 1000 * kMeasureBlocks,
         (kSlot + kMeasureBlocks) * 1000, (kSlot + kMeasureBlocks) * 1000, (kSlot + kMeasureBlocks) * 1000, 0,
         (kSlot + kMeasureBlocks) * 1000},
        {"a branch of two programs of 500 H",
         [] {
             QProg p;
             p.operations.clear();
             p.kind = QProg::branch_kind;
             p.branch_data = BranchData{{CbitCondition{}, CbitCondition{}}, std::nullopt};
             p.append_subprogram(program_of_gates(500)).append_subprogram(program_of_gates(500));
             return p;
         },
         "a circuit of 1000 gates does not fit in the memory of this machine", branch_own + 2 * half,
         kSlot * 2 + 2 * half, gates_expanded, branch_own + 2 * half, gate_list, 0},
    };
}

} // namespace

// Each bulk copy of a program is refused a byte under its counted peak, leaving the
// program (and a program it was to replace or join) unchanged, and runs at it.
TEST(ProgramMemory, BulkCopiesAreCheckedForTheirPeak)
{
    for (const auto& c : program_cases()) {
        SCOPED_TRACE(c.what);
        const QProg source = c.make();
        const ProgramShape before = shape(source);
        QProg target = program_of_gates(1);
        struct Operation {
            const char* what;
            double bytes;
            std::function<void()> run;
        };
        const std::vector<Operation> operations{
            {"copy", c.copy, [&] { QProg made(source); }},
            {"assignment", c.copy, [&] { target = source; }},
            {"sub-program", c.copy, [&] { target.append_subprogram(source); }},
            {"expand_operations", c.expand, [&] { source.expand_operations(); }},
            {"flatten_operations", c.flatten_operations, [&] { source.flatten_operations(); }},
            {"flatten", c.flatten, [&] { source.flatten(); }},
            {"gates", c.gates, [&] { source.gates(); }},
            {"measure_operations", c.measures, [&] { source.measure_operations(); }},
        };
        for (const auto& op : operations) {
            if (op.bytes == 0)
                continue;
            SCOPED_TRACE(op.what);
            target = program_of_gates(1);
            target.shot_by_shot = false;
            const ProgramShape target_before = shape(target);
            {
                UsableMemoryForTesting limit(limit_for(op.bytes) - 1.0, 0.0);
                EXPECT_EQ(memory_refusal(op.run), c.text);
                EXPECT_EQ(shape(target), target_before);
            }
            UsableMemoryForTesting limit(limit_for(op.bytes), 0.0);
            EXPECT_EQ(memory_refusal(op.run), "<no refusal>");
        }
        EXPECT_EQ(shape(source), before);
    }
}

// What the bulk copies make is what they made before they were counted: a flattened
// branch program keeps its kind, conditions and name; expanded lists hold every operation.
TEST(ProgramMemory, CountedCopiesKeepTheirResults)
{
    const auto cases = program_cases();
    const QProg branch = cases[3].make();
    const QProg flat = branch.flatten();
    EXPECT_EQ(flat.kind, QProg::branch_kind);
    EXPECT_EQ(flat.name, branch.name);
    ASSERT_TRUE(flat.branch_data.has_value());
    EXPECT_EQ(flat.branch_data->branch_exps.size(), 2u);
    ASSERT_EQ(flat.operations.size(), 2u);
    EXPECT_EQ(std::get<QProg>(flat.operations[1]).operations.size(), 500u);
    EXPECT_EQ(branch.flatten_operations().size(), 1000u);
    EXPECT_EQ(branch.expand_operations().size(), 2u);
    const QProg circuits = cases[1].make();
    EXPECT_EQ(circuits.expand_operations().size(), 1000u);
    EXPECT_EQ(circuits.expand_operations().capacity(), 1000u); // made at once, at its size
    EXPECT_EQ(circuits.flatten().operations.capacity(), 1000u);
    EXPECT_EQ(circuits.gates(true).size(), 0u);
    EXPECT_EQ(cases[2].make().measure_operations().size(), 1000u);
    QProg copy;
    copy = circuits;
    EXPECT_EQ(copy.name, circuits.name);
    EXPECT_EQ(copy.gates().size(), 1000u);
}
