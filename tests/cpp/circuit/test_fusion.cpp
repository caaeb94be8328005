// Gate fusion: the fused program must do what the input does. Unitaries are
// rebuilt here by embedding every gate's expanded matrix into the full space.

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QProgFusion.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "common/circuit_helpers.h"

namespace {

using namespace Tavrin3;
using cplx = std::complex<double>;

// Reports the gate type codes that unitary_of leaves out of a reference matrix: 55 and every code
// from 57 up. Both the input and the fused program go through the same filter, so such gates count
// on neither side.
bool is_dropped_code(const QGate& g)
{
    const int code = g.gate_type();
    return code == 55 || code >= 57;
}

// `full` becomes (gate embedded in 2^num_qubits) * full. Bit k of the gate's
// expanded matrix belongs to its k-th smallest qubit.
void apply_embedded(Eigen::MatrixXcd& full, const QGate& gate, size_t num_qubits)
{
    // Sorting fixes the bit order of the expanded matrix, with qs[b] being the qubit of local bit
    // b. The assertion refuses a repeated qubit, because two local bits would then map to one
    // global bit.
    std::vector<size_t> qs = gate.qubits();
    std::sort(qs.begin(), qs.end());
    ASSERT_TRUE(std::adjacent_find(qs.begin(), qs.end()) == qs.end());
    // The expanded matrix must have 2^k rows, for example 4 for a CNOT, whose control and target
    // are both in qs.
    const Eigen::MatrixXcd m = gate.matrix(true);
    const size_t k = qs.size();
    ASSERT_EQ(static_cast<size_t>(m.rows()), size_t{1} << k);
    const size_t dim = size_t{1} << num_qubits;
    // mask marks the gate's qubits in a global index, so i & ~mask below keeps only the bits of
    // the qubits the gate does not touch.
    size_t mask = 0;
    for (size_t q : qs)
        mask |= size_t{1} << q;
    // Places local bit b at global bit qs[b]. With qs = {2,5}, local 3 (binary 11) becomes
    // (1<<2)|(1<<5) = 36.
    auto spread = [&](size_t local) {
        size_t index = 0;
        for (size_t b = 0; b < k; ++b) {
            if (local >> b & 1)
                index |= size_t{1} << qs[b];
        }
        return index;
    };
    // Gathers bit qs[b] of a global index into local bit b and ignores the other bits. With qs =
    // {2,5}, index 36 gives back 3.
    auto local_of = [&](size_t index) {
        size_t local = 0;
        for (size_t b = 0; b < k; ++b)
            local |= (index >> qs[b] & 1) << b;
        return local;
    };
    // The product goes into a fresh matrix, because each output row reads several rows of full
    // that an in-place update would already have overwritten.
    Eigen::MatrixXcd out = Eigen::MatrixXcd::Zero(full.rows(), full.cols());
    // Row i of the result sums, over every local column c, m(local_of(i), c) times the row of full
    // whose gate bits are c and whose other bits match i. That is gate * full, so each later gate
    // acts after the earlier ones.
    for (size_t i = 0; i < dim; ++i) {
        const size_t rest = i & ~mask;
        const size_t row = local_of(i);
        for (size_t c = 0; c < (size_t{1} << k); ++c) {
            const cplx w = m(static_cast<long>(row), static_cast<long>(c));
            // Zero entries are skipped, which saves most of the work for sparse matrices such as a
            // CNOT's.
            if (w != cplx(0.0, 0.0))
                out.row(static_cast<long>(i)) += w * full.row(static_cast<long>(rest | spread(c)));
        }
    }
    full = out;
}

// Starts from the identity of size 2^num_qubits and left-multiplies each kept gate in program
// order, giving last gate times ... times first gate. num_qubits must exceed every qubit index
// used, or spread produces row indices past the matrix.
Eigen::MatrixXcd unitary_of(const std::vector<QGate>& gates, size_t num_qubits)
{
    Eigen::MatrixXcd full = Eigen::MatrixXcd::Identity(size_t{1} << num_qubits, size_t{1} << num_qubits);
    for (const QGate& g : gates) {
        if (!is_dropped_code(g))
            apply_embedded(full, g, num_qubits);
    }
    return full;
}

// std::get throws std::bad_variant_access on any operation that is not a QGate, so callers pass
// only programs that fusion left as plain gate lists.
std::vector<QGate> gates_of(const std::vector<QProgNode>& ops)
{
    std::vector<QGate> out;
    for (const auto& op : ops)
        out.push_back(std::get<QGate>(op));
    return out;
}

// Largest entrywise modulus of a - b; the tests compare it against 1e-12 or 1e-11.
double max_diff(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    return (a - b).cwiseAbs().maxCoeff();
}

// Every fused gate: U4 on one qubit or ORACLE on 2..n ascending qubits.
void expect_fused_shape(const QGate& g, int n)
{
    // A fused gate must carry no controls and no dagger flag, so its targets alone fix its qubits.
    // It has at most n targets, in ascending order to match apply_embedded's bit order. One target
    // means U4 and more than one means ORACLE.
    const auto t = g.target_qubits();
    EXPECT_TRUE(g.control_qubits().empty());
    EXPECT_FALSE(g.is_dagger());
    ASSERT_FALSE(t.empty());
    EXPECT_LE(t.size(), static_cast<size_t>(n));
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    EXPECT_EQ(g.gate_type(), t.size() == 1 ? GateType::U4 : GateType::ORACLE);
}

// Wrapper over make_gate with empty controls and params by default, so a case can give just a type
// and its targets.
QGate gate(GateType type, std::vector<size_t> targets, std::vector<size_t> controls = {},
           std::vector<double> params = {})
{
    return make_gate(type, std::move(targets), std::move(controls), params);
}

// n is the block width passed to collect_nq_blocks. num_qubits sizes the reference unitaries and
// must exceed every qubit index in the program; the "empty" case uses 1, which compares two 2x2
// identities.
struct FusionCase {
    std::string name;
    std::function<QProg()> build;
    int n;
    size_t num_qubits;
    // Expected fused gates (type, targets) when the grouping is pinned down;
    // empty `check_shape` leaves it to the unitary comparison alone.
    bool check_shape;
    // Read only when check_shape is true: one (type, ascending targets) pair per fused gate, in
    // order.
    std::vector<std::pair<GateType, std::vector<size_t>>> shape;
};

TEST(Fusion, HandMadePrograms)
{
    const std::vector<FusionCase> cases = {
        {"chain of CNOTs",
         [] {
             QProg p;
             // With n = 4, H and the first three CNOTs span qubits 0..3 and form one block.
             // CNOT(3,4) would need a fifth qubit, so it starts a block of its own on {3,4}.
             p << H(0) << CNOT(0, 1) << CNOT(1, 2) << CNOT(2, 3) << CNOT(3, 4);
             return p;
         },
         4,
         5,
         true,
         {{GateType::ORACLE, {0, 1, 2, 3}}, {GateType::ORACLE, {3, 4}}}},
        {"five one-qubit gates",
         [] {
             QProg p;
             // Four independent one-qubit gates fill one 4-qubit ORACLE. RY on qubit 4 would
             // exceed n, so it is left as a lone U4.
             p << H(0) << X(1) << T(2) << RX(3, 0.3) << RY(4, -1.2);
             return p;
         },
         4,
         5,
         true,
         {{GateType::ORACLE, {0, 1, 2, 3}}, {GateType::U4, {4}}}},
        {"one gate",
         [] {
             QProg p;
             p << RX(3, 0.7);
             return p;
         },
         4,
         4,
         true,
         {{GateType::U4, {3}}}},
        {"run on one qubit",
         [] {
             QProg p;
             // Five gates on the same qubit, including a daggered U3, collapse into a single U4.
             p << H(2) << T(2) << RY(2, 0.4) << S(2) << gate(GateType::U3, {2}, {}, {0.1, 0.2, 0.3}).dagger();
             return p;
         },
         2,
         3,
         true,
         {{GateType::U4, {2}}}},
        {"empty", [] { return QProg(); }, 4, 1, true, {}},
        {"barrier echo idle only",
         [] {
             QProg p;
             // Barrier, echo and idle produce no fused gate at all; the expected shape is empty.
             p << QGate(GateType::BARRIER, {0, 1, 2}, {}) << QGate(GateType::ECHO, {1}, {})
               << QGate(GateType::IDLE, {0}, {1.0});
             return p;
         },
         2,
         3,
         true,
         {}},
        {"order-sensitive two-qubit gates",
         [] {
             QProg p;
             // RZX and ISWAP appear with their targets in both orders. A single ORACLE on {1,3}
             // must still reproduce the product, which exercises the bit order of the block
             // matrix.
             p << gate(GateType::RZX, {3, 1}, {}, {0.9}) << H(1) << gate(GateType::CU, {1, 3}, {}, {0.1, 0.2, 0.3, 0.4})
               << gate(GateType::RZX, {1, 3}, {}, {-0.5}) << gate(GateType::ISWAP, {3, 1}).dagger();
             return p;
         },
         2,
         4,
         true,
         {{GateType::ORACLE, {1, 3}}}},
        {"controlled one-qubit gates",
         [] {
             QProg p;
             // Controls count as block qubits; RY on 0 controlled by 2 occupies {0,2}. The
             // grouping is left open, and only the unitary is compared.
             p << gate(GateType::RY, {0}, {2}, {0.8}) << gate(GateType::H, {2}, {0})
               << gate(GateType::S, {1}, {2}).dagger() << gate(GateType::X, {3}, {1});
             return p;
         },
         3,
         4,
         false,
         {}},
        {"circuits and plain sub-programs",
         [] {
             // Covers a daggered circuit, a circuit with a circuit-level control and two plain
             // sub-programs. input.gates(false) flattens all of them for the reference matrix.
             QCircuit c;
             c << H(0) << CNOT(0, 1) << RZ(1, 0.3) << T(2);
             c.apply_dagger();
             QCircuit d;
             d << RX(2, 0.2) << CZ(2, 3);
             d.apply_control({0});
             QProg sub;
             sub << CNOT(3, 2) << S(3);
             QProg p;
             p << X(1) << c;
             p.append_subprogram(sub);
             p << RY(0, 1.1);
             QProg p2;
             p2 << CZ(0, 3);
             p.append_subprogram(p2);
             return p;
         },
         3,
         4,
         false,
         {}},
        // Joining the block of the previous gate of a layer can make two blocks
        // wait for each other; every gate must still be in the result.
        {"blocks that would wait for each other",
         [] {
             QProg p;
             p << H(1) << CZ(2, 5) << CZ(0, 4) << CZ(1, 7) << RX(0, 0.3) << CZ(6, 7) << CZ(4, 1) << T(0) << H(0)
               << CZ(3, 1);
             return p;
         },
         4,
         8,
         false,
         {}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QProg input = c.build();
        // collect_nq_blocks returns a new program; the input is left as built.
        const QProg fused = input.collect_nq_blocks(c.n);
        const auto ops = fused.expand_operations();
        // Equal sizes, together with index 0 for every operation, mean the fused program is a flat
        // list of gates with no nested sub-programs.
        ASSERT_EQ(ops.size(), fused.operations.size());
        for (const auto& op : ops) {
            ASSERT_EQ(op.index(), 0u);
            expect_fused_shape(std::get<QGate>(op), c.n);
        }
        const auto fused_gates = gates_of(ops);
        if (c.check_shape) {
            ASSERT_EQ(fused_gates.size(), c.shape.size());
            for (size_t k = 0; k < c.shape.size(); ++k) {
                EXPECT_EQ(fused_gates[k].gate_type(), c.shape[k].first) << "gate " << k;
                EXPECT_EQ(fused_gates[k].target_qubits(), c.shape[k].second) << "gate " << k;
            }
        }
        // Both sides go through unitary_of on the same num_qubits; the tolerance allows for
        // rounding in the multiplied block matrices.
        EXPECT_LT(max_diff(unitary_of(fused_gates, c.num_qubits), unitary_of(input.gates(false), c.num_qubits)), 1e-12);
        // The result gets a new name starting with "QProg_", plain kind and shot_by_shot false.
        // None of these inputs sets shot_by_shot.
        EXPECT_NE(fused.name, input.name);
        EXPECT_EQ(fused.name.rfind("QProg_", 0), 0u);
        EXPECT_EQ(fused.kind, QProg::plain_kind);
        EXPECT_FALSE(fused.shot_by_shot);
    }
}

// CNOT with control 5 and target 2: bit 0 of the block unitary is qubit 2, bit 1
// is qubit 5, so columns 0 and 1 stay, column 2 goes to 3 and column 3 to 2.
TEST(Fusion, BlockUnitaryBitOrder)
{
    QProg p;
    p << CNOT(5, 2);
    const QProg fused = p.collect_nq_blocks(4);
    ASSERT_EQ(fused.operations.size(), 1u);
    const QGate& g = std::get<QGate>(fused.operations[0]);
    // The targets come out ascending as {2,5}, although qubit 5 is the CNOT's control.
    EXPECT_EQ(g.target_qubits(), (std::vector<size_t>{2, 5}));
    Eigen::MatrixXcd want = Eigen::MatrixXcd::Zero(4, 4);
    want(0, 0) = want(1, 1) = want(3, 2) = want(2, 3) = 1.0;
    // Exact equality is possible because the block matrix of one CNOT holds only zeros and ones.
    EXPECT_EQ(g.oracle_matrix, want);
}

// Draws two distinct qubits, so num_qubits must be at least 2 or the loop below never ends. Cases
// 7 and the default give CNOT in both directions, case 13 is a controlled RY, and about one gate
// in four is daggered.
QGate random_gate(std::mt19937_64& rng, size_t num_qubits)
{
    std::uniform_int_distribution<size_t> pick_qubit(0, num_qubits - 1);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::uniform_int_distribution<int> pick(0, 15);
    const size_t a = pick_qubit(rng);
    size_t b = pick_qubit(rng);
    while (b == a)
        b = pick_qubit(rng);
    QGate g;
    switch (pick(rng)) {
    case 0:
        g = H(a);
        break;
    case 1:
        g = T(a);
        break;
    case 2:
        g = RX(a, angle(rng));
        break;
    case 3:
        g = RY(a, angle(rng));
        break;
    case 4:
        g = gate(GateType::U3, {a}, {}, {angle(rng), angle(rng), angle(rng)});
        break;
    case 5:
        g = X1(a);
        break;
    case 6:
        g = P(a, angle(rng));
        break;
    case 7:
        g = CNOT(a, b);
        break;
    case 8:
        g = CZ(a, b);
        break;
    case 9:
        g = gate(GateType::SWAP, {a, b});
        break;
    case 10:
        g = gate(GateType::RZX, {a, b}, {}, {angle(rng)});
        break;
    case 11:
        g = gate(GateType::CU, {a, b}, {}, {angle(rng), angle(rng), angle(rng), angle(rng)});
        break;
    case 12:
        g = gate(GateType::SQISWAP, {a, b});
        break;
    case 13:
        g = gate(GateType::RY, {a}, {b}, {angle(rng)});
        break;
    case 14:
        g = gate(GateType::RXX, {a, b}, {}, {angle(rng)});
        break;
    default:
        g = CNOT(b, a);
        break;
    }
    if (rng() % 4 == 0)
        g.apply_dagger();
    return g;
}

TEST(Fusion, RandomProgramsKeepTheirUnitary)
{
    // 4 qubit counts times 3 widths times 3 seeds gives 36 programs of 20 to 69 gates each. The
    // seed mixes all three values, so every combination gets its own sequence.
    for (size_t num_qubits = 5; num_qubits <= 8; ++num_qubits) {
        for (int n = 2; n <= 4; ++n) {
            for (unsigned seed = 1; seed <= 3; ++seed) {
                SCOPED_TRACE("qubits " + std::to_string(num_qubits) + ", n " + std::to_string(n) + ", seed " +
                             std::to_string(seed));
                std::mt19937_64 rng(seed * 7919 + num_qubits * 31 + static_cast<unsigned>(n));
                QProg p;
                const int count = 20 + static_cast<int>(rng() % 50);
                for (int k = 0; k < count; ++k)
                    p << random_gate(rng, num_qubits);
                const QProg fused = p.collect_nq_blocks(n);
                ASSERT_GE(fused.operations.size(), 1u);
                // At least one fused gate, since every program has 20 or more gates, and never
                // more operations than input gates.
                EXPECT_LE(fused.operations.size(), static_cast<size_t>(count));
                const auto fused_gates = gates_of(fused.operations);
                for (const auto& g : fused_gates)
                    expect_fused_shape(g, n);
                // The looser tolerance covers longer products on up to 256 x 256 matrices.
                EXPECT_LT(max_diff(unitary_of(fused_gates, num_qubits), unitary_of(p.gates(false), num_qubits)), 1e-11);
            }
        }
    }
}

// Measurements, Kraus operations and branch or loop sub-programs stay where
// they are; the gates between them are fused run by run.
TEST(Fusion, NonGateOperationsKeepTheirPlace)
{
    QProg branch_body;
    branch_body << X(0);
    QProg branch;
    branch.kind = QProg::branch_kind;
    branch.branch_data = BranchData{};
    branch.branch_data->branch_exps.push_back(CbitCondition{{0}, false, 0});
    branch.append_subprogram(branch_body);

    QProg sub;
    sub << CZ(1, 2) << H(2);
    // A Kraus operation on qubit 1; it is only checked for its position and qubits.
    const QKarus kraus{{1}, {{1.0, 0.0, 0.0, 1.0}}};

    QProg p;
    p << H(0) << CNOT(0, 1) << QMeasure(0, 0) << RX(1, 0.4) << kraus;
    p.append_subprogram(sub);
    p.append_subprogram(branch);
    p << QGate(GateType::BARRIER, {0, 1, 2}, {}) << QMeasure(1, 1);
    // Set so the test can check that fusion carries the flag over to its result.
    p.shot_by_shot = true;

    const QProg fused = p.collect_nq_blocks(4);
    EXPECT_TRUE(fused.shot_by_shot);
    EXPECT_NE(fused.name, p.name);
    // Variant indices, matched by the std::get calls below: 0 gate, 2 Kraus, 3 measurement, 4
    // sub-program. The order is fused H and CNOT, measure, fused RX, Kraus, fused plain
    // sub-program, the kept branch, and the final measure; the barrier leaves nothing.
    const std::vector<size_t> kinds = {0, 3, 0, 2, 0, 4, 3};
    ASSERT_EQ(fused.operations.size(), kinds.size());
    for (size_t k = 0; k < kinds.size(); ++k)
        EXPECT_EQ(fused.operations[k].index(), kinds[k]) << "operation " << k;

    EXPECT_EQ(std::get<QMeasure>(fused.operations[1]).qubit(), 0u);
    EXPECT_EQ(std::get<QMeasure>(fused.operations[6]).qubit(), 1u);
    EXPECT_EQ(std::get<QMeasure>(fused.operations[6]).cbit(), 1u);
    EXPECT_EQ(std::get<QKarus>(fused.operations[3]).qubits(), std::vector<size_t>{1});
    const QProg& kept = std::get<QProg>(fused.operations[5]);
    EXPECT_EQ(kept.name, branch.name);
    EXPECT_EQ(kept.kind, QProg::branch_kind);
    ASSERT_EQ(kept.operations.size(), 1u);

    const auto first = std::get<QGate>(fused.operations[0]);
    // Each fused gate is compared, on 3 qubits, with just the run of gates it replaced.
    EXPECT_LT(max_diff(unitary_of({first}, 3), unitary_of({H(0), CNOT(0, 1)}, 3)), 1e-12);
    const auto second = std::get<QGate>(fused.operations[2]);
    EXPECT_EQ(second.gate_type(), GateType::U4);
    EXPECT_LT(max_diff(unitary_of({second}, 3), unitary_of({RX(1, 0.4)}, 3)), 1e-12);
    const auto third = std::get<QGate>(fused.operations[4]);
    EXPECT_LT(max_diff(unitary_of({third}, 3), unitary_of({CZ(1, 2), H(2)}, 3)), 1e-12);

    // Terminal measurements after gates: the gates, then the measurements.
    QProg terminal;
    terminal << H(0) << CNOT(0, 1) << QMeasure(0, 0) << QMeasure(1, 1);
    // With n = 2, H and CNOT fuse into one gate, and both measurements follow it in their order.
    const QProg t = terminal.collect_nq_blocks(2);
    ASSERT_EQ(t.operations.size(), 3u);
    EXPECT_EQ(t.operations[0].index(), 0u);
    EXPECT_EQ(t.operations[1].index(), 3u);
    EXPECT_EQ(t.operations[2].index(), 3u);

    // A branch program as the input keeps its kind and conditions.
    const QProg b = branch.collect_nq_blocks(3);
    EXPECT_EQ(b.kind, QProg::branch_kind);
    ASSERT_TRUE(b.branch_data.has_value());
    EXPECT_EQ(b.branch_data->branch_exps.size(), 1u);
    ASSERT_EQ(b.operations.size(), 1u);
    EXPECT_EQ(b.operations[0].index(), 4u);
}

using circuit_test::expect_error;

TEST(Fusion, Errors)
{
    QProg simple;
    simple << H(0) << CNOT(0, 1);
    // Widths below 2 are refused with std::invalid_argument before any fusion.
    for (int n : {1, 0, -3}) {
        EXPECT_THROW(simple.collect_nq_blocks(n), std::invalid_argument) << n;
    }

    // Expected whenever a gate spans more than two qubits counting controls, at any nesting depth,
    // and also for a gate with no qubits.
    const std::string too_wide = "QProg::collect_nq_blocks not support circuits with more than two qubits";
    QProg inner;
    inner << gate(GateType::TOFFOLI, {0, 1, 2});
    QProg nested;
    nested << H(0);
    nested.append_subprogram(inner);
    expect_error<std::runtime_error>([&] { nested.collect_nq_blocks(4); }, too_wide);
    QProg controlled;
    controlled << gate(GateType::CNOT, {0, 1}, {2});
    expect_error<std::runtime_error>([&] { controlled.collect_nq_blocks(4); }, too_wide);
    QProg nothing;
    nothing << QGate(GateType::H, {}, {});
    expect_error<std::runtime_error>([&] { nothing.collect_nq_blocks(4); }, too_wide);

    // A gate of the measurement code has no matrix: its error leaves the
    // parallel column loop as it is.
    QProg measure_gate;
    // The stderr output of this failure is captured and thrown away; only the exception message is
    // checked.
    measure_gate << H(1) << QGate(GateType::Measure, {1}, {});
    testing::internal::CaptureStderr();
    expect_error<std::runtime_error>([&] { measure_gate.collect_nq_blocks(2); },
                                     "QGate::matrix() error gate identifier.");
    testing::internal::GetCapturedStderr();

    // A two-qubit gate on one qubit twice is refused.
    QProg repeated;
    // A gate listing the same qubit twice is refused with std::runtime_error.
    repeated << QGate(GateType::CZ, {1, 1}, {});
    EXPECT_THROW(repeated.collect_nq_blocks(3), std::runtime_error);

    // The input is left as it was.
    EXPECT_EQ(simple.operations.size(), 2u);
}

// The layering against a direct reading of its definition: repeated passes, each
// taking the entries none of whose qubits an earlier remaining entry uses.
std::vector<std::vector<size_t>> layers_by_passes(std::vector<std::vector<size_t>> lists)
{
    // Each pass scans the remaining entries in order. An entry joins the layer only if no earlier
    // remaining entry in this pass, taken or not, used one of its qubits, and its qubits are then
    // marked used either way. Empty lists never join a layer. The loop ends on a pass that takes
    // nothing.
    std::vector<std::vector<size_t>> layers;
    while (true) {
        std::vector<size_t> layer;
        std::vector<size_t> used;
        for (size_t i = 0; i < lists.size(); ++i) {
            if (lists[i].empty())
                continue;
            bool free = true;
            for (size_t q : lists[i])
                free = free && std::find(used.begin(), used.end(), q) == used.end();
            if (free)
                layer.push_back(i);
            used.insert(used.end(), lists[i].begin(), lists[i].end());
        }
        if (layer.empty())
            return layers;
        for (size_t i : layer)
            lists[i].clear();
        layers.push_back(layer);
    }
}

TEST(Fusion, LayerQubitGroups)
{
    const std::vector<std::vector<size_t>> lists = {{0}, {1}, {0, 1}, {}, {2}, {1}};
    // Pass 1 takes 0, 1 and 4; entry 2 waits on qubit 0, and entry 5 waits on entry 1. Pass 2
    // takes 2, while entry 5 still waits on its qubit 1. Pass 3 takes 5.
    EXPECT_EQ(layer_qubit_groups(lists), (std::vector<std::vector<size_t>>{{0, 1, 4}, {2}, {5}}));
    EXPECT_TRUE(layer_qubit_groups({}).empty());
    EXPECT_TRUE(layer_qubit_groups({{}, {}}).empty());

    std::mt19937_64 rng(99);
    for (int round = 0; round < 50; ++round) {
        // Up to 39 lists of 0 to 2 qubits drawn from 0..5; a list may repeat a qubit.
        std::vector<std::vector<size_t>> random_lists(rng() % 40);
        for (auto& l : random_lists) {
            const size_t len = rng() % 3;
            for (size_t k = 0; k < len; ++k)
                l.push_back(rng() % 6);
        }
        EXPECT_EQ(layer_qubit_groups(random_lists), layers_by_passes(random_lists)) << "round " << round;
    }
}

TEST(Fusion, CircuitStateOnSmallBlocks)
{
    // Qubit 3 is bit 0 and qubit 7 bit 1: X on 3 then CNOT (3 -> 7) gives |11>.
    std::unordered_map<size_t, int> table{{3, 0}, {7, 1}};
    // Four amplitudes for two qubits, with the table giving each qubit's bit position.
    std::vector<cplx> state = {1, 0, 0, 0};
    get_circuit_state(state, {X(3), CNOT(3, 7)}, {3, 7}, table);
    EXPECT_EQ(state, (std::vector<cplx>{0, 0, 0, 1}));

    // Three amplitudes are not 2^2, so the size check throws before any gate is applied.
    std::vector<cplx> wrong(3, 0.0);
    expect_error<std::runtime_error>(
        [&] {
            get_circuit_state(wrong, {}, {3, 7}, table);
        },
        "init_state.size() != std::pow(2, qubits.size())");
    std::unordered_map<size_t, int> three{{0, 0}, {1, 1}, {2, 2}};
    std::vector<cplx> s8(8, 0.0);
    expect_error<std::runtime_error>(
        [&] {
            // A Toffoli spans three qubits and is refused even with an 8-amplitude state.
            get_circuit_state(s8, {gate(GateType::TOFFOLI, {0, 1, 2})}, {0, 1, 2}, three);
        },
        "get_circuit_state not support circuits with more than two qubits");

    // A table that sends a qubit past the state's bits is refused, not written through.
    std::unordered_map<size_t, int> past_end{{3, 0}, {7, 2}};
    std::vector<cplx> s4 = {1, 0, 0, 0};
    expect_error<std::out_of_range>(
        [&] {
            get_circuit_state(s4, {X(7)}, {3, 7}, past_end);
        },
        "get_circuit_state: qubit 7 has no bit in the state");
    // The state is left untouched when the table maps qubit 7 past its bits.
    EXPECT_EQ(s4, (std::vector<cplx>{1, 0, 0, 0}));
}

} // namespace
