// OptimizationPass: the level table, block synthesis and its product split, the thread
// partition, the worker threads and a worker's failure reaching the caller, CNOT pair
// cancellation and the level-1 pipeline.
#include <algorithm>
#include <complex>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/OptimizationPass.h"
#include "common/circuit_helpers.h"
#include "common/synthesis_test_util.h"
#include "transpiler/transpiler_test_util.h"

using namespace Tavrin3;
using synthesis_test::gates_unitary;
using synthesis_test::max_abs_diff;
using synthesis_test::phase_distance;

namespace {

constexpr double tol = 1e-9;

TranspilationParameter level(int l)
{
    return TranspilationParameter({}, "default", "default", "default", "default", "default", "default", l, {});
}

DAGQCircuit built(const std::vector<QGate>& gates)
{
    DAGQCircuit dag;
    dag.add_gates(gates, false);
    dag.build();
    return dag;
}

std::vector<GateType> types(const DAGQCircuit& dag)
{
    std::vector<GateType> out;
    for (const auto& g : dag.gates())
        out.push_back(g.gate_type());
    return out;
}

QGate Sdg(size_t q)
{
    return S(q).dagger();
}

Eigen::Matrix2cd random_2x2(uint64_t seed)
{
    return synthesis_test::haar_unitary(2, seed);
}

// a ⊗ b with a on the higher qubit.
Eigen::Matrix4cd kron(const Eigen::Matrix2cd& a, const Eigen::Matrix2cd& b)
{
    Eigen::Matrix4cd out;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            out.block<2, 2>(2 * i, 2 * j) = a(i, j) * b;
    return out;
}

} // namespace

TEST(OptimizationPass, LevelZeroAndBadLevels)
{
    OptimizationPass pre("pre", 1), post("post", 1), other("prelude", 1);
    EXPECT_TRUE(pre.pre_pass);
    EXPECT_FALSE(post.pre_pass);
    EXPECT_FALSE(other.pre_pass);
    auto dag = built({CNOT(0, 1), CNOT(0, 1), H(0), H(0)});
    pre.run(dag, level(0));
    EXPECT_EQ(dag.gates().size(), 4u);
    for (int bad : {3, -1}) {
        circuit_test::expect_error<std::runtime_error>([&] { post.run(dag, level(bad)); },
                                                       "optimization_level only supports 0,1,2");
        EXPECT_EQ(dag.gates().size(), 4u);
    }
    circuit_test::expect_error<std::runtime_error>(
        [&] { pre.operate(QCircuit(), level(2)); },
        "OptimizationPass::operate(const QCircuit& circuit, const TranspilationParameter& param) is an "
        "unimplemented function");
}

TEST(OptimizationPass, LevelOneCancelsCnotPairsAndMergesOneQubitRuns)
{
    OptimizationPass pre("pre", 1);
    struct Case {
        std::vector<QGate> gates;
        std::vector<GateType> expected;
    };
    const std::vector<Case> cases{
        {{CNOT(0, 1), CNOT(0, 1), CNOT(0, 1)}, {GateType::CNOT}},
        {{CNOT(0, 1), CNOT(0, 1)}, {}},
        {{CNOT(0, 1), CNOT(1, 0)}, {GateType::CNOT, GateType::CNOT}},
        {{H(0), H(0)}, {}},
        {{H(0)}, {GateType::U4}},
        {{S(1), Sdg(1)}, {}},
        // Runs reaching the end come last, in ascending qubit order.
        {{H(2), T(0), CNOT(1, 3), X(1)}, {GateType::CNOT, GateType::U4, GateType::U4, GateType::U4}},
    };
    for (const auto& c : cases) {
        auto dag = built(c.gates);
        const size_t n = 4;
        const auto before = gates_unitary(c.gates, n);
        pre.run(dag, level(1));
        EXPECT_EQ(types(dag), c.expected);
        EXPECT_LT(phase_distance(gates_unitary(dag.gates(), n), before), tol);
    }
    auto dag = built({H(2), T(0), CNOT(1, 3), X(1)});
    pre.run(dag, level(1));
    const auto gates = dag.gates();
    EXPECT_EQ(gates[1].qubits(), (std::vector<size_t>{0}));
    EXPECT_EQ(gates[2].qubits(), (std::vector<size_t>{1}));
    EXPECT_EQ(gates[3].qubits(), (std::vector<size_t>{2}));
    size_t id = 0;
    for (const auto& v : dag.vertices)
        EXPECT_EQ(v.id, id++);
}

TEST(OptimizationPass, LevelTwoBlockSynthesis)
{
    OptimizationPass pre("pre", 1), post("post", 1);
    // Two equal CNOTs: the identity, removed without replacement.
    auto pair = built({CNOT(0, 1), CNOT(0, 1)});
    pre.run(pair, level(2));
    EXPECT_TRUE(pair.gates().empty());

    // One two-qubit gate with one-qubit gates around it: unchanged.
    auto single = built({H(0), CNOT(0, 1), T(1), S(0)});
    pre.run(single, level(2));
    EXPECT_EQ(types(single), (std::vector<GateType>{GateType::H, GateType::CNOT, GateType::T, GateType::S}));

    // CNOT then SWAP: one ORACLE on the ascending pair.
    auto oracle = built({CNOT(3, 1), make_gate(GateType::SWAP, {1, 3}, {}, {})});
    const auto before = gates_unitary(oracle.gates(), 4);
    pre.run(oracle, level(2));
    ASSERT_EQ(types(oracle), (std::vector<GateType>{GateType::ORACLE}));
    EXPECT_EQ(oracle.gates()[0].target_qubits(), (std::vector<size_t>{1, 3}));
    EXPECT_LT(max_abs_diff(gates_unitary(oracle.gates(), 4), before), tol);

    // A product block becomes U4 gates on the higher and the lower qubit.
    auto product = built({CNOT(0, 2), RZ(0, 0.7), X(2), CNOT(0, 2), RZ(2, 0.4)});
    const auto p_before = gates_unitary(product.gates(), 3);
    pre.run(product, level(2));
    EXPECT_EQ(types(product), (std::vector<GateType>{GateType::U4, GateType::U4}));
    EXPECT_EQ(product.gates()[0].target_qubits(), (std::vector<size_t>{2}));
    EXPECT_LT(phase_distance(gates_unitary(product.gates(), 3), p_before), tol);

    // The post instance after a layout without a mapping does nothing.
    auto skipped = built({CNOT(0, 1), CNOT(0, 1)});
    skipped.layout_flag = true;
    post.run(skipped, level(2));
    EXPECT_EQ(skipped.gates().size(), 2u);
    skipped.mapping = {{0, 0}, {1, 1}};
    post.run(skipped, level(2));
    EXPECT_TRUE(skipped.gates().empty());
}

TEST(OptimizationPass, ProductTestAndSplit)
{
    for (uint64_t seed = 0; seed < 20; ++seed) {
        const Eigen::Matrix2cd a = random_2x2(2 * seed + 1), b = random_2x2(2 * seed + 2);
        const Eigen::Matrix4cd u = kron(a, b);
        ASSERT_TRUE(is_product_unitary(u));
        const auto [A, B] = split_product_unitary(u);
        EXPECT_LT((kron(A, B) - u).cwiseAbs().maxCoeff(), tol);
        EXPECT_NEAR(std::abs(B.determinant() - 1.0), 0.0, tol);
        EXPECT_FALSE(is_product_unitary(synthesis_test::haar_unitary(4, 300 + seed)));
    }
    // A zero top-left block (X on the higher qubit) and sign flips of the factors.
    Eigen::Matrix2cd x;
    x << 0, 1, 1, 0;
    Eigen::Matrix2cd z;
    z << 1, 0, 0, -1;
    for (const Eigen::Matrix4cd& u : {kron(x, z), kron(z, x), kron(x * z, random_2x2(9))}) {
        ASSERT_TRUE(is_product_unitary(u));
        const auto [A, B] = split_product_unitary(u);
        EXPECT_LT((kron(A, B) - u).cwiseAbs().maxCoeff(), tol);
    }
    Eigen::Matrix4cd cz = Eigen::Matrix4cd::Identity();
    cz(3, 3) = -1;
    EXPECT_FALSE(is_product_unitary(cz));
}

TEST(OptimizationPass, ThreadPartition)
{
    const auto p = synthesis_partition(1003);
    ASSERT_EQ(p.size(), 4u);
    for (size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(p[t].front(), t * 250);
        EXPECT_EQ(p[t][249], t * 250 + 249);
    }
    EXPECT_EQ(p[0].back(), 1000u);
    EXPECT_EQ(p[1].back(), 1001u);
    EXPECT_EQ(p[2].back(), 1002u);
    EXPECT_EQ(p[3].size(), 250u);
    std::vector<int> seen(1003, 0);
    for (const auto& part : p)
        for (size_t i : part)
            ++seen[i];
    for (int s : seen)
        EXPECT_EQ(s, 1);
    EXPECT_EQ(synthesis_partition(1000)[3].size(), 250u);
    EXPECT_EQ(parallel_block_threshold, 1000u);
}

namespace {

// count blocks, each CNOT(0,1), CNOT(1,0) behind a barrier.
std::vector<QGate> barrier_blocks(size_t count)
{
    std::vector<QGate> gates;
    for (size_t i = 0; i < count; ++i) {
        gates.push_back(CNOT(0, 1));
        gates.push_back(CNOT(1, 0));
        gates.push_back(make_gate(GateType::BARRIER, {0, 1}, {}, {}));
    }
    return gates;
}

} // namespace

TEST(OptimizationPass, ManyBlocksOnThreadsGiveTheSequentialResult)
{
    for (size_t count : {999, 1003}) {
        auto dag = built(barrier_blocks(count));
        ASSERT_TRUE(synthesize_2q_blocks(dag));
        const auto gates = dag.gates();
        ASSERT_EQ(gates.size(), 2 * count);
        Eigen::MatrixXcd expected = gates_unitary({CNOT(0, 1), CNOT(1, 0)}, 2);
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(gates[2 * i].gate_type(), GateType::ORACLE);
            EXPECT_LT(max_abs_diff(gates_unitary({gates[2 * i]}, 2), expected), tol);
        }
    }
}

TEST(OptimizationPass, WorkerFailureReachesTheCallerFirstInBlockOrder)
{
    // A two-qubit gate without a matrix (a one-control code) in block 700 of 1100.
    auto gates = barrier_blocks(1100);
    gates[3 * 700 + 1].type = static_cast<GateType>(40);
    auto dag = built(gates);
    EXPECT_THROW(synthesize_2q_blocks(dag), std::runtime_error);
    EXPECT_EQ(dag.gates().size(), gates.size()); // untouched
    OptimizationPass pre("pre", 1);
    EXPECT_THROW(pre.run(dag, level(2)), std::runtime_error);

    // Two failing blocks on different threads: the lower block's failure wins.
    const auto blocks = built(barrier_blocks(1100)).collect_2q_blocks();
    ASSERT_EQ(blocks.size(), 1100u);
    auto stray = built(barrier_blocks(1100));
    stray.append_vertex(H(5)); // id 3300, on neither block qubit
    stray.append_vertex(CNOT(0, 1));
    stray.vertex_table[3301]->gate.type = static_cast<GateType>(40);
    for (const auto& [low, high, message] :
         {std::tuple<size_t, size_t, std::string>{100, 900, "unitary_synthesis error"},
          std::tuple<size_t, size_t, std::string>{200, 1050, "unitary_synthesis error"}}) {
        auto broken = blocks;
        broken[low].second.push_back(3300);
        broken[high].second.push_back(3301);
        std::vector<QCircuit> circuits(broken.size());
        std::vector<char> replaced(broken.size(), 0);
        circuit_test::expect_error<std::runtime_error>([&] { synthesize_blocks(stray, broken, circuits, replaced); },
                                                       message);
        auto reversed = blocks;
        reversed[low].second.push_back(3301);
        reversed[high].second.push_back(3300);
        circuit_test::expect_error<std::runtime_error>([&] { synthesize_blocks(stray, reversed, circuits, replaced); },
                                                       "QGate::matrix() error gate identifier.");
    }
}

namespace {

// count blocks alternating between the pairs (0, 1) and (1, 2), so that neighbouring
// blocks share a qubit and none merges into another. By j % 4 block j is
//   0: CNOT, RZ(theta_j) on the control, CNOT: a product, replaced by one U4 gate;
//   1: CNOT(a, b), RY(theta_j) on b, CNOT(b, a): replaced by one ORACLE;
//   2: CNOT, T on the target: one two-qubit gate, left alone;
//   3: CNOT, CNOT: the identity, removed with nothing in its place.
// The angle theta_j differs from block to block, so results landing in the wrong
// block change the program.
std::vector<QGate> mixed_blocks(size_t count)
{
    std::vector<QGate> gates;
    for (size_t j = 0; j < count; ++j) {
        const size_t a = j % 2, b = a + 1;
        const double theta = 0.1 + 0.001 * static_cast<double>(j);
        switch (j % 4) {
        case 0:
            gates.insert(gates.end(), {CNOT(a, b), RZ(a, theta), CNOT(a, b)});
            break;
        case 1:
            gates.insert(gates.end(), {CNOT(a, b), RY(b, theta), CNOT(b, a)});
            break;
        case 2:
            gates.insert(gates.end(), {CNOT(a, b), T(b)});
            break;
        default:
            gates.insert(gates.end(), {CNOT(a, b), CNOT(a, b)});
            break;
        }
    }
    return gates;
}

// The block indices each of the four threads should take for n blocks, in order.
std::vector<std::vector<int>> expected_thread_indices(int n)
{
    const int q = n / 4;
    std::vector<std::vector<int>> out(4);
    for (int t = 0; t < 4; ++t) {
        for (int i = t * q; i < t * q + q; ++i)
            out[t].push_back(i);
        if (4 * q + t < n)
            out[t].push_back(4 * q + t);
    }
    return out;
}

} // namespace

TEST(OptimizationPass, BlocksRunOnFourWorkerThreadsInTheirOrderAndLandInTheirSlots)
{
    for (int n : {999, 1000, 1003}) {
        SCOPED_TRACE(n);
        const auto dag = built(mixed_blocks(static_cast<size_t>(n)));
        const auto blocks = dag.collect_2q_blocks();
        ASSERT_EQ(blocks.size(), static_cast<size_t>(n));

        std::mutex lock;
        std::map<std::thread::id, std::vector<int>> taken;
        const SynthesisObserver observer = [&](int block) {
            std::lock_guard<std::mutex> hold(lock);
            taken[std::this_thread::get_id()].push_back(block);
        };
        std::vector<QCircuit> circuits(blocks.size());
        std::vector<char> replaced(blocks.size(), 0);
        synthesize_blocks(dag, blocks, circuits, replaced, &observer);

        const auto caller = std::this_thread::get_id();
        if (n < 1000) {
            // On the calling thread, in block order.
            ASSERT_EQ(taken.size(), 1u);
            ASSERT_EQ(taken.begin()->first, caller);
            std::vector<int> all(static_cast<size_t>(n));
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(taken.begin()->second, all);
        } else {
            // Four threads other than the caller, thread t with its share in order;
            // the first index of a share tells which share it is.
            ASSERT_EQ(taken.size(), 4u);
            const auto expected = expected_thread_indices(n);
            std::set<size_t> shares_seen;
            for (const auto& [id, indices] : taken) {
                EXPECT_NE(id, caller);
                ASSERT_FALSE(indices.empty());
                const size_t t = static_cast<size_t>(indices.front() / (n / 4));
                ASSERT_LT(t, 4u);
                shares_seen.insert(t);
                EXPECT_EQ(indices, expected[t]);
            }
            EXPECT_EQ(shares_seen.size(), 4u);
        }

        // Every slot holds its own block's result.
        for (size_t j = 0; j < blocks.size(); ++j) {
            SCOPED_TRACE(j);
            const size_t kind = j % 4;
            ASSERT_EQ(replaced[j] != 0, kind != 2);
            const auto out = circuits[j].gates(false);
            ASSERT_EQ(out.size(), kind < 2 ? 1u : 0u);
            if (kind >= 2)
                continue;
            std::vector<QGate> in;
            for (size_t id : blocks[j].second)
                in.push_back(dag.vertex_table[id]->gate);
            EXPECT_EQ(out[0].gate_type(), kind == 0 ? GateType::U4 : GateType::ORACLE);
            EXPECT_LT(phase_distance(gates_unitary(out, 3), gates_unitary(in, 3)), tol);
        }
    }
}

TEST(OptimizationPass, ThreadedSweepKeepsTheProgram)
{
    const size_t n = 1003;
    const auto gates = mixed_blocks(n);
    auto dag = built(gates);
    ASSERT_TRUE(synthesize_2q_blocks(dag));
    const auto out = dag.gates();
    // Per four blocks: one U4, one ORACLE, the CNOT and T left alone, nothing.
    const size_t full = n / 4, rest = n % 4;
    EXPECT_EQ(out.size(), 4 * full + std::min<size_t>(rest, 2) + (rest > 2 ? 2 : 0));
    EXPECT_LT(phase_distance(gates_unitary(out, 3), gates_unitary(gates, 3)), tol);
    // The second sweep finds nothing more to replace.
    EXPECT_FALSE(synthesize_2q_blocks(dag));
}

namespace {

std::set<std::pair<size_t, size_t>> edge_set(const DAGQCircuit& dag)
{
    std::set<std::pair<size_t, size_t>> edges;
    for (const auto& v : dag.vertices) {
        for (const auto* s : v.successors)
            edges.insert({v.id, s->id});
        for (const auto* p : v.predecessors)
            EXPECT_TRUE(std::find(p->successors.begin(), p->successors.end(), &v) != p->successors.end());
    }
    return edges;
}

std::vector<size_t> list_ids(const DAGQCircuit& dag)
{
    std::vector<size_t> out;
    for (const auto& v : dag.vertices)
        out.push_back(v.id);
    return out;
}

} // namespace

TEST(OptimizationPass, CancelCnotPairsKeepsTheFirstOfOddGroupsAndExactEdges)
{
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        std::vector<size_t> kept; // ids left, in list order
    };
    const std::vector<Case> cases{
        {"one", {CNOT(0, 1)}, {0}},
        {"two", {CNOT(0, 1), CNOT(0, 1)}, {}},
        {"three", {CNOT(0, 1), CNOT(0, 1), CNOT(0, 1)}, {0}},
        {"four", {CNOT(0, 1), CNOT(0, 1), CNOT(0, 1), CNOT(0, 1)}, {}},
        {"five", {CNOT(1, 2), CNOT(1, 2), CNOT(1, 2), CNOT(1, 2), CNOT(1, 2)}, {0}},
        {"two then three reversed", {CNOT(0, 1), CNOT(0, 1), CNOT(1, 0), CNOT(1, 0), CNOT(1, 0)}, {2}},
        {"alternating orientations", {CNOT(0, 1), CNOT(1, 0), CNOT(0, 1)}, {0, 1, 2}},
        {"one-qubit gates on other qubits between",
         {CNOT(0, 1), H(2), CNOT(0, 1), T(3), CNOT(0, 1), X(2)},
         {0, 1, 3, 5}},
        {"a one-qubit gate on the pair between", {CNOT(0, 1), H(1), CNOT(0, 1)}, {0, 1, 2}},
        {"a CNOT on an overlapping pair between", {CNOT(0, 1), CNOT(1, 2), CNOT(0, 1)}, {0, 1, 2}},
        {"two pairs interleaved", {CNOT(0, 1), CNOT(2, 3), CNOT(0, 1), CNOT(2, 3), CNOT(2, 3)}, {1}},
        {"gates around", {H(0), CNOT(0, 1), CNOT(0, 1), CNOT(0, 1), S(1), CNOT(1, 0), CNOT(1, 0), T(0)}, {0, 1, 4, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dag = built(c.gates);
        cancel_cnot_pairs(dag);
        EXPECT_EQ(list_ids(dag), c.kept);
        EXPECT_LT(phase_distance(gates_unitary(dag.gates(), 4), gates_unitary(c.gates, 4)), tol);
        // The edges kept up by the removals are those a fresh build gives.
        DAGQCircuit rebuilt(dag);
        rebuilt.build();
        EXPECT_EQ(edge_set(dag), edge_set(rebuilt));
    }
}

TEST(OptimizationPass, LevelOnePostInstanceCancelsPairsMadeAdjacentByThePreInstance)
{
    // H H between the CNOTs keeps them apart for the pre instance; its merge removes
    // the H pair and leaves a graph without edges, so the post instance must rebuild
    // them to cancel the CNOTs.
    const std::vector<QGate> gates{CNOT(0, 1), H(0), H(0), CNOT(0, 1), X(2)};
    QProg prog;
    for (const auto& g : gates)
        prog << g;
    auto passes = default_pass_list();
    const int one = 1;
    const auto out = transpiler_test::program_gates(transpile(passes, prog, {}, {}, &one, {}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].gate_type(), GateType::U4);
    EXPECT_LT(phase_distance(gates_unitary(out, 3), gates_unitary(gates, 3)), tol);

    // The passes alone: the post instance builds the edges it needs; the pre instance
    // relies on the edges InitPass leaves and cancels only when they are there.
    OptimizationPass pre("pre", 1), post("post", 1);
    const std::vector<QGate> pair{CNOT(0, 1), CNOT(0, 1), T(1)};
    for (bool with_edges : {false, true}) {
        SCOPED_TRACE(with_edges);
        DAGQCircuit for_post, for_pre;
        for_post.add_gates(pair, false);
        for_pre.add_gates(pair, false);
        if (with_edges) {
            for_post.build();
            for_pre.build();
        }
        post.run(for_post, level(1));
        EXPECT_EQ(types(for_post), (std::vector<GateType>{GateType::U4}));
        pre.run(for_pre, level(1));
        const std::vector<GateType> pre_expected =
            with_edges ? std::vector<GateType>{GateType::U4}
                       : std::vector<GateType>{GateType::CNOT, GateType::CNOT, GateType::U4};
        EXPECT_EQ(types(for_pre), pre_expected);
        for (const auto* dag : {&for_post, &for_pre})
            EXPECT_LT(phase_distance(gates_unitary(dag->gates(), 2), gates_unitary(pair, 2)), tol);
    }
}
