// The driver: its checks in their order, refusal of what would be lost, the pipeline,
// and seeded random programs whose unitary must survive every level.
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/InitPass.h"
#include "Transpiler/OptimizationPass.h"
#include "Transpiler/TranspilationPass.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"
#include "transpiler/transpiler_test_util.h"

using namespace Tavrin3;
using circuit_test::expect_error;
using synthesis_test::phase_distance;

namespace {

constexpr double tol = 1e-8;

// Bundles one InitPass and two OptimizationPass objects; the vectors `all` and `init_only` point
// at this struct's own members, so a copy would still point at the original's passes.
struct Pipeline {
    InitPass init{"default", 1};
    OptimizationPass pre{"pre", 1};
    OptimizationPass post{"post", 1};
    // transpile receives the passes in this order: init, then pre, then post.
    std::vector<TranspilationPass*> all{&init, &pre, &post};
    std::vector<TranspilationPass*> init_only{&init};
};

// Takes the level by value so that it can hand transpile an address, because transpile reads
// optimization_level through a pointer. The null case is tested by calling transpile directly.
QProg run(std::vector<TranspilationPass*>& passes, const QProg& prog, int level,
          const std::vector<std::vector<int>>& edges = {}, const std::unordered_map<int, int>& mapping = {},
          const std::vector<std::string>& basic = {})
{
    // The pointer refers to this call's own parameter and is valid only until the call returns.
    return transpile(passes, prog, edges, mapping, &level, basic);
}

// A pass that records the parameter block it was given and may fail.
class Probe : public TranspilationPass {
public:
    bool fail = false;
    std::string routing;
    // Starts at -100, a level no test passes, so a run() that was never reached cannot match an
    // expected level.
    int level = -100;
    size_t nodes = 0;
    Probe() : TranspilationPass("default", 1) {}
    // Returns an empty graph; the tests look only at what run records.
    DAGQCircuit operate(const QCircuit&, const TranspilationParameter&) override { return {}; }
    void run(DAGQCircuit&, const TranspilationParameter& p) override
    {
        routing = p.routing_method;
        level = p.optimization_level;
        // Counts the entries of chip_topology.distances. With the edges of the first test this is
        // 3, one entry for each of qubits 0, 1 and 2.
        nodes = p.chip_topology.distances.size();
        if (fail)
            throw std::logic_error("probe failed");
    }
};

} // namespace

TEST(Transpile, ChecksInTheirOrderWithTheirMessages)
{
    Pipeline p;
    QProg prog;
    // The program uses qubits 0 and 5, so it counts two logical qubits, and 3 is not among them.
    prog << H(0) << CNOT(0, 5);
    // The second edge lists three numbers. The later expectations show that only 0, 1 and 2 end up
    // on the chip; 7 does not.
    const std::vector<std::vector<int>> edges{{0, 1}, {1, 2, 7}};
    const int level = 2;
    using M = std::unordered_map<int, int>;
    // Basic gate names first, the first bad one reported, before a bad mapping.
    expect_error<std::runtime_error>(
        [&] {
            // The mapping {9,9} is also bad, but the basic-gate check runs first. It reports FOO,
            // the first unknown name, not BAR.
            run(p.all, prog, 2, {}, M{{9, 9}}, {"H", "FOO", "BAR"});
        },
        "FOO not supported by the basic_gates");
    // Calls transpile directly, because run always passes a real address.
    expect_error<std::runtime_error>([&] { transpile(p.all, prog, edges, {}, nullptr, {}); },
                                     "transpile: optimization_level must not be a null pointer");
    expect_error<std::runtime_error>(
        [&] {
            // The edge {3} has a single number and is refused before the empty mapping is looked
            // at.
            run(p.all, prog, 2, {{0, 1}, {3}});
        },
        "ChipTopology: every edge needs two qubit numbers");
    expect_error<std::runtime_error>(
        [&] {
            // A single entry for a program on two qubits trips the size check.
            run(p.all, prog, 2, edges, M{{0, 0}});
        },
        "Error: init_mapping.size() != prog.qubits_num()");
    expect_error<std::runtime_error>(
        [&] {
            // With no edges there is no chip qubit at all, so physical 0 is already reported.
            run(p.all, prog, 2, {}, M{{0, 0}, {5, 0}});
        },
        "The physical qubit 0 in init_mapping  are not in the chip_topology");
    expect_error<std::runtime_error>(
        [&] {
            // Qubit 7 appears only as the third number of an edge, so it is not on the chip.
            run(p.all, prog, 2, edges, M{{0, 0}, {5, 7}});
        },
        "The physical qubit 7 in init_mapping  are not in the chip_topology");
    expect_error<std::runtime_error>(
        [&] {
            run(p.all, prog, 2, edges, M{{0, 0}, {3, 1}});
        },
        "The logic qubit 3 in init_mapping are not in the prog");
    expect_error<std::runtime_error>(
        [&] {
            // A negative logical number gets the same report as an unused one.
            run(p.all, prog, 2, edges, M{{0, 0}, {-5, 1}});
        },
        "The logic qubit -5 in init_mapping are not in the prog");
    expect_error<std::runtime_error>(
        [&] {
            // Two logical qubits, 0 and 5, both map to physical 2.
            run(p.all, prog, 2, edges, M{{0, 2}, {5, 2}});
        },
        "transpile: the physical qubit 2 is mapped to more than one logical qubit in init_mapping");
    // "RPhi" is a name of RPHI: the names pass; H has no chain into {RPHI, CNOT} alone.
    expect_error<std::runtime_error>(
        [&] {
            run(p.all, prog, 2, {}, {}, {"RPhi", "CNOT"});
        },
        "Cannot convert to the current basic gates");
    // Adding RZ to the basis lets H be converted, and every gate in the output must then be one of
    // the three named types.
    for (const auto& op : run(p.all, prog, 2, {}, {}, {"RPhi", "RZ", "CNOT"}).operations) {
        const int code = std::get<QGate>(op).gate_type();
        EXPECT_TRUE(code == GateType::RPHI || code == GateType::RZ || code == GateType::CNOT) << code;
    }
    (void)level;

    // A valid mapping reaches the graph.
    Probe probe;
    std::vector<TranspilationPass*> probe_list{&probe};
    // A valid mapping at level 1 reaches the pass. The pass sees routing "default" and three chip
    // nodes.
    EXPECT_NO_THROW(run(probe_list, prog, 1, edges, M{{0, 2}, {5, 0}}));
    EXPECT_EQ(probe.routing, "default");
    EXPECT_EQ(probe.nodes, 3u);
}

TEST(Transpile, RefusesWhatTheResultCouldNotCarry)
{
    Pipeline p;
    QProg kraus;
    // The refusal depends on the operation being Kraus, not on the matrix it holds.
    kraus << H(0) << QKarus{{0}, {{1, 0, 0, 1}}};
    expect_error<std::runtime_error>([&] { run(p.all, kraus, 2); },
                                     "transpile: a Kraus operation is not supported (it has no unitary)");
    QProg branch;
    // A branch-kind program is refused even though it holds no operations.
    branch.kind = QProg::branch_kind;
    expect_error<std::runtime_error>([&] { run(p.all, branch, 2); },
                                     "transpile: branch and loop programs are not supported (their conditions "
                                     "would be lost)");
    QProg holder, inner;
    inner.kind = QProg::qwhile_kind;
    holder << H(0);
    holder.append_subprogram(inner);
    QProg nested;
    // The loop sits two sub-programs deep (nested holds holder, which holds inner), so the check
    // reaches nested sub-programs.
    nested.append_subprogram(holder);
    expect_error<std::runtime_error>([&] { run(p.all, nested, 2); },
                                     "transpile: a branch or loop sub-program is not supported (its condition "
                                     "would be lost)");
    QProg noisy;
    QMeasure m(3, 0);
    m.set_readout_probabilities({{0.9, 0.1}, {0.0, 1.0}});
    noisy << m;
    expect_error<std::runtime_error>([&] { run(p.all, noisy, 2); },
                                     "transpile: the measurement of qubit 3 has a read-out table other than the "
                                     "identity, which the result could not keep");
    for (GateType t : {GateType::P0, GateType::P1}) {
        QProg projector;
        QCircuit c;
        // The projector is wrapped in a circuit, so the refusal also applies inside circuits. The
        // message gives both the name and the numeric code.
        c << make_gate(t, {1}, {}, {});
        projector << H(0) << c;
        expect_error<std::runtime_error>([&] { run(p.all, projector, 2); },
                                         "transpile: the gate " + gate_type_to_name.at(t) + " (code " +
                                             std::to_string(static_cast<int>(t)) +
                                             ") has no unitary and cannot be transpiled");
    }
    QProg p00;
    p00 << make_gate(GateType::P00, {0, 1}, {}, {});
    // Only the exception type is checked for P00.
    EXPECT_THROW(run(p.all, p00, 2), std::runtime_error);
}

TEST(Transpile, ResultKeepsMeasurementsShotFlagAndLeavesTheInputAlone)
{
    Pipeline p;
    QProg prog;
    // The program holds a cancelling CNOT pair, a measurement of qubit 1 into cbit 4, a two-qubit
    // barrier and a three-qubit TOFFOLI.
    prog << H(0) << CNOT(0, 1) << CNOT(0, 1) << QMeasure(1, 4) << make_gate(GateType::BARRIER, {0, 1}, {}, {})
         << make_gate(GateType::TOFFOLI, {0, 1, 2}, {}, {});
    prog.shot_by_shot = true;
    // Kept so that the input can be compared after transpiling, to show it was not changed.
    const QProg copy = prog;
    const QProg out = run(p.all, prog, 2);
    EXPECT_TRUE(out.shot_by_shot);
    EXPECT_EQ(out.kind, QProg::plain_kind);
    EXPECT_EQ(prog.operations.size(), copy.operations.size());
    EXPECT_EQ(prog.name, copy.name);
    size_t measures = 0;
    for (const auto& op : out.operations) {
        if (const auto* m = std::get_if<QMeasure>(&op)) {
            ++measures;
            EXPECT_EQ(m->qubit(), 1u);
            EXPECT_EQ(m->cbit(), 4u);
        } else {
            // Every non-measurement gate touches at most two qubits, and a barrier at most three.
            // This means the TOFFOLI must have been broken down.
            EXPECT_LE(std::get<QGate>(op).qubits_num(), 2u + (std::get<QGate>(op).gate_type() == GateType::BARRIER));
        }
    }
    EXPECT_EQ(measures, 1u);
    QProg empty;
    EXPECT_TRUE(run(p.all, empty, 2).operations.empty());
}

TEST(Transpile, PipelineHandsOnTheParametersAndPropagatesFailures)
{
    Probe probe;
    std::vector<TranspilationPass*> list{&probe};
    QProg prog;
    prog << H(0);
    for (const auto& [level, routing] : std::vector<std::pair<int, std::string>>{
             {0, "default"}, {1, "default"}, {2, "decay"}, {3, "decay"}, {-1, "decay"}}) {
        run(list, prog, level);
        EXPECT_EQ(probe.routing, routing);
        EXPECT_EQ(probe.level, level);
    }
    probe.fail = true;
    // The probe's logic_error comes through as a logic_error, not wrapped in another exception
    // type.
    expect_error<std::logic_error>([&] { run(list, prog, 2); }, "probe failed");

    Pipeline p;
    expect_error<std::runtime_error>([&] { run(p.all, prog, 3); }, "optimization_level only supports 0,1,2");

    SchedulingPass scheduling("default", 1);
    QCircuit c;
    c << H(0) << make_gate(GateType::BARRIER, {0}, {}, {}) << CNOT(0, 1);
    // The arguments are an empty topology, six method names and level 2.
    const TranspilationParameter param({}, "default", "default", "default", "default", "default", "default", 2, {});
    // From H, a barrier and a CNOT, the graph holds two gates, so the barrier is not kept. run
    // leaves the count at two.
    DAGQCircuit dag = scheduling.operate(c, param);
    EXPECT_EQ(dag.gates().size(), 2u);
    scheduling.run(dag, param);
    EXPECT_EQ(dag.gates().size(), 2u);
    EXPECT_TRUE(dag.vertices.front().successors.empty());
}

// 56 seeded programs on 6 to 8 qubits with every kind of large gate (50 on six
// qubits, which keeps the reference unitaries of thousands of gates cheap), in four
// interleaved slices that can run side by side. Level 0 leaves InitPass's result, which must hold
// no gate on more than two qubits.
class RandomPrograms : public ::testing::TestWithParam<uint64_t> {};

TEST_P(RandomPrograms, KeepTheirUnitaryAtEveryLevel)
{
    Pipeline p;
    // Each parameter k takes seeds k, k+4, … below 56, which is 14 seeds per slice and 56 across
    // the four values.
    for (uint64_t seed = GetParam(); seed < 56; seed += 4) {
        // Seeds 0–49 use six qubits, 50–53 use seven and 54–55 use eight. For example, seed 51
        // gives 7.
        const size_t n = seed < 50 ? 6 : (seed < 54 ? 7 : 8);
        const QProg prog = transpiler_test::random_program(1000 + seed, n, 8);
        // The reference is computed once and compared at all three levels.
        const auto reference = transpiler_test::program_unitary(prog, n);
        for (int level : {0, 1, 2}) {
            const QProg out = run(p.all, prog, level);
            if (level == 0) {
                for (const auto& g : transpiler_test::program_gates(out))
                    ASSERT_LE(g.qubits_num(), 2u) << seed;
            }
            EXPECT_LT(phase_distance(transpiler_test::program_unitary(out, n), reference), tol)
                << "seed " << seed << " level " << level;
        }
    }
}

// The four values match the step of 4 in the seed loop.
INSTANTIATE_TEST_SUITE_P(Transpile, RandomPrograms, ::testing::Values(0, 1, 2, 3));

TEST(Transpile, EightThreadsAtOnceGiveEquivalentResults)
{
    // All eight threads transpile through the same three pass objects.
    Pipeline p; // shared pass objects, as the process-wide ones are
    const size_t n = 6;
    std::vector<QProg> progs;
    std::vector<Eigen::MatrixXcd> references;
    for (uint64_t s = 0; s < 8; ++s) {
        progs.push_back(transpiler_test::random_program(5000 + s, n, 12));
        references.push_back(transpiler_test::program_unitary(progs.back(), n));
    }
    // Starts at 1.0, far above tol, so a slot that a thread never writes fails the check.
    std::vector<double> distance(8, 1.0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round) {
                // Round 0 uses program t and round 1 uses program t+1 mod 8, so each program is
                // transpiled by two threads. For example, thread 7 takes program 0 in round 1.
                const QProg out = run(p.all, progs[(t + round) % 8], 2);
                const double d = phase_distance(transpiler_test::program_unitary(out, n), references[(t + round) % 8]);
                // Each thread writes only its own slot and keeps the worse of its two distances.
                distance[t] = round == 0 ? d : std::max(distance[t], d);
            }
        });
    }
    // All threads are joined before distance is read.
    for (auto& t : threads)
        t.join();
    for (double d : distance)
        EXPECT_LT(d, tol);
}
