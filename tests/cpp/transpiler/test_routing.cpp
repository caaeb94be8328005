// The routing pass: its four ways of working, its refusals and the two trials.
#include <thread>

#include <gtest/gtest.h>

#include "Transpiler/DefaultPasses.h"
#include "Transpiler/RoutingPass.h"
#include "Transpiler/TranspilationPass.h"
#include "common/circuit_helpers.h"
#include "transpiler/routing_test_util.h"

namespace {

using namespace Tavrin3;
using namespace routing_test;
using circuit_test::expect_error;
using circuit_test::gate_lists;

// Turns each gate into the gate_lists text for it followed by its name, so that whole gate
// sequences compare with EXPECT_EQ and print readably when they differ.
std::vector<std::string> describe(const std::vector<QGate>& gates)
{
    std::vector<std::string> out;
    for (const QGate& g : gates)
        out.push_back(gate_lists(g) + " " + g.name);
    return out;
}

TEST(RoutingPass, OperateIsRefused)
{
    RoutingPass pass("default", 1);
    // operate on a plain QCircuit must throw with exactly this message; every other test goes
    // through run on a DAGQCircuit instead.
    expect_error<std::runtime_error>(
        [&] { pass.operate(QCircuit(), parameter(line_edges(2))); },
        "RoutingPass::operate(const QCircuit& circuit, const TranspilationParameter& param): this function is "
        "deprecated");
}

TEST(RoutingPass, WithoutATopologyTheGraphIsUntouched)
{
    RoutingPass pass("default", 1);
    const std::vector<QGate> gates = {CZ(0, 5), make_gate(GateType::TOFFOLI, {0, 1, 2}, {}, {})};
    DAGQCircuit dag = graph_of(gates);
    // An empty edge list makes run return before any check: CZ(0, 5) and a three-qubit TOFFOLI,
    // which a topology would refuse, come back as they went in, and no mapping is set.
    pass.run(dag, parameter({}));
    EXPECT_EQ(describe(dag.gates()), describe(gates));
    EXPECT_TRUE(dag.mapping.empty());
}

TEST(RoutingPass, AfterALayoutOnlyTheQubitsAreRenamed)
{
    RoutingPass pass("default", 1);
    const std::vector<QGate> gates = {CNOT(0, 1), make_gate(GateType::BARRIER, {0, 1, 2}, {}, {}), CZ(1, 2), H(2)};
    // The mapping sends qubit 0 to 3, 1 to 2 and 2 to 1, so CNOT(0, 1) must come out on 3 and 2,
    // the barrier on 3, 2, 1 and H(2) on 1, with no SWAP added.
    DAGQCircuit dag = graph_of(gates, {{0, 3}, {1, 2}, {2, 1}});
    dag.layout_flag = true;
    pass.run(dag, parameter(line_edges(4)));
    const std::vector<QGate> out = dag.gates();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].targets, (std::vector<size_t>{3, 2}));
    EXPECT_EQ(out[1].gate_type(), GateType::BARRIER);
    EXPECT_EQ(out[1].targets, (std::vector<size_t>{3, 2, 1}));
    EXPECT_EQ(out[2].targets, (std::vector<size_t>{2, 1}));
    EXPECT_EQ(out[3].targets, (std::vector<size_t>{1}));
    // Renaming after a layout leaves both layout_flag and the mapping exactly as they were given.
    EXPECT_TRUE(dag.layout_flag);
    EXPECT_EQ(dag.mapping, (Mapping{{0, 3}, {1, 2}, {2, 1}}));
}

TEST(RoutingPass, RefusalsLeaveTheGraphUnchanged)
{
    RoutingPass pass("default", 1);
    struct Case {
        std::vector<QGate> gates;
        Mapping mapping;
        Edges edges;
        std::string message;
    };
    // Each case pairs a gate list, a starting mapping and edges with the exact message run must
    // throw; the cases cover the range check, gates of more than two qubits, a gate repeating a
    // qubit, a mapping across disconnected parts, and qubits the mapping leaves unplaced or puts
    // off the chip.
    const std::vector<Case> cases = {
        {{CZ(0, 1), CZ(2, 3), H(4)},
         {},
         {{0, 1}, {1, 2}, {2, 3}, {5, 6}},
         "Your circuit contains 5 qubits that exceed the topology's range 4"},
        // The range check comes before the gate checks.
        {{make_gate(GateType::TOFFOLI, {0, 1, 2}, {}, {}), H(3), H(4)},
         {},
         line_edges(4),
         "Your circuit contains 5 qubits that exceed the topology's range 4"},
        {{H(0), make_gate(GateType::TOFFOLI, {0, 1, 2}, {}, {})},
         {},
         line_edges(4),
         "You must send single/double quantum gates into this pass"},
        {{CNOT(1, 1)}, {}, line_edges(3), "RoutingPass: a two-qubit gate acts twice on qubit 1"},
        // A given mapping that separates interacting qubits cannot be routed.
        {{CZ(0, 1)},
         {{0, 0}, {1, 3}},
         {{0, 1}, {2, 3}},
         "RoutingPass: the qubits 0 and 1 of a two-qubit gate are mapped to parts of the chip topology that no path "
         "joins"},
        {{CZ(0, 1), H(2)},
         {{0, 0}, {1, 1}},
         line_edges(3),
         "RoutingPass: the mapping places qubit 2 on no physical qubit of the chip topology"},
        {{CZ(0, 1)},
         {{0, 0}, {1, 7}},
         line_edges(3),
         "RoutingPass: the mapping places qubit 1 on no physical qubit of the chip topology"},
    };
    // Every refusal must also leave the graph's gates and mapping as they were before the call.
    for (const Case& c : cases) {
        DAGQCircuit dag = graph_of(c.gates, c.mapping);
        expect_error<std::runtime_error>([&] { pass.run(dag, parameter(c.edges)); }, c.message);
        EXPECT_EQ(describe(dag.gates()), describe(c.gates));
        EXPECT_EQ(dag.mapping, c.mapping);
    }
}

TEST(RoutingPass, AFailingTrialIsRethrownAfterBothJoins)
{
    // A component list that places two qubits on one node: both trials fail, one
    // failure is published and the call throws instead of ending the process.
    RoutingPass pass("default", 1);
    TranspilationParameter param = parameter(line_edges(4));
    // Node 1 appears twice in the component list, so whichever trial seeds its layout from it
    // places two qubits on one node.
    param.chip_topology.largest_component = {1, 1, 2, 3};
    DAGQCircuit dag = graph_of({CZ(0, 1), CZ(1, 2)});
    expect_error<std::runtime_error>([&] { pass.run(dag, param); },
                                     "RoutingPass: the physical qubit 1 carries more than one qubit of the mapping");
    // After the throw the graph still holds its two CZ gates.
    EXPECT_EQ(dag.gates().size(), 2u);
}

TEST(RoutingPass, TrialsStartFromTheUsedQubitsAscendingAndDescending)
{
    // The component order 7, 3, 5, 9 differs from the node numbers, so the expected placements
    // show the trials follow the list order rather than sorting the nodes.
    TranspilationParameter param = parameter({{7, 3}, {3, 5}, {5, 9}});
    param.chip_topology.largest_component = {7, 3, 5, 9};
    const DAGQCircuit dag = graph_of({X(0), X(1), X(2)});
    Mapping first, second;
    // route_trial is static, reads a const graph and writes its layout into the Mapping passed in;
    // trial 0 takes the used qubits 0, 1, 2 in ascending order onto 7, 3, 5, and trial 1 takes
    // them in descending order, so qubit 2 lands on 7 and qubit 0 on 5.
    RoutingPass::route_trial(dag, param, 0, first);
    RoutingPass::route_trial(dag, param, 1, second);
    EXPECT_EQ(first.at(0), 7);
    EXPECT_EQ(first.at(1), 3);
    EXPECT_EQ(first.at(2), 5);
    EXPECT_EQ(second.at(2), 7);
    EXPECT_EQ(second.at(1), 3);
    EXPECT_EQ(second.at(0), 5);
}

TEST(RoutingPass, AnEmptyGraphWithoutMappingLabelsEveryNodeWithItself)
{
    RoutingPass pass("default", 1);
    DAGQCircuit dag;
    // With no gates and no mapping on a ring of five, run still fills the mapping, giving each
    // node label i on node i.
    pass.run(dag, parameter(ring_edges(5)));
    EXPECT_TRUE(dag.gates().empty());
    EXPECT_EQ(dag.mapping, (Mapping{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
}

TEST(RoutingPass, TheThreadedResultIsOneOfTheTrialsOnItsOwn)
{
    std::mt19937_64 rng(5);
    RoutingPass pass("default", 1);
    for (const std::string method : {"default", "decay"}) {
        const TranspilationParameter param = parameter(heavy_hex_fragment(), method);
        const std::vector<QGate> input = random_circuit(rng, 10, 80);
        DAGQCircuit dag = graph_of(input);
        std::vector<std::vector<std::string>> trials;
        std::vector<Mapping> trial_mappings(2);
        // The two trials are computed before run because run rewrites dag in place; each trial's
        // gates and mapping are kept separately.
        for (int t = 0; t < 2; ++t)
            trials.push_back(describe(RoutingPass::route_trial(dag, param, t, trial_mappings[t]).gates()));
        pass.run(dag, param);
        const std::vector<std::string> got = describe(dag.gates());
        // The result counts only if gates and mapping both match the same trial, which rules out a
        // mix of one trial's gates with the other's mapping.
        const bool first = got == trials[0] && dag.mapping == trial_mappings[0];
        const bool second = got == trials[1] && dag.mapping == trial_mappings[1];
        EXPECT_TRUE(first || second) << method;
    }
}

TEST(RoutingPass, FreeLabelsAvoidMappingKeysOfQubitsWithoutGates)
{
    // Qubit 1 is mapped but has no gate left (an earlier pass removed them): node 3
    // must not take label 1, which would drop qubit 1 from the layout.
    RoutingPass pass("default", 1);
    DAGQCircuit dag = graph_of({CZ(0, 2), H(0)}, {{0, 0}, {1, 1}, {2, 3}});
    pass.run(dag, parameter(line_edges(4)));
    // Labels 0 and 2 sit on gates and 1 is a mapping key, so 3 is the only free label; the check
    // that the four physical values are 0 to 3 and that label 1 survives shows no label was
    // reused.
    ASSERT_EQ(dag.mapping.size(), 4u);
    std::set<int> physical;
    for (const auto& [label, node] : dag.mapping)
        physical.insert(node);
    EXPECT_EQ(physical, (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(dag.mapping.count(1));
    expect_on_edges(dag.gates(), line_edges(4));
}

// Random circuits on four couplings, with and without a given mapping, for every
// heuristic, straight through the pass.
TEST(RoutingPass, RandomCircuitsLandOnEdgesAndKeepTheirEffect)
{
    const std::vector<std::pair<Edges, size_t>> couplings = {
        {line_edges(6), 6}, {ring_edges(7), 6}, {grid_edges(3, 3), 8}, {heavy_hex_fragment(), 10}};
    std::mt19937_64 rng(2024);
    RoutingPass pass("default", 1);
    // The seed grows with each equivalence check so that no two checks share it.
    uint64_t seed = 1;
    for (const auto& [edges, qubits] : couplings) {
        for (const std::string method : {"default", "lookahead", "decay"}) {
            for (bool given : {false, true}) {
                const std::vector<QGate> input = random_circuit(rng, qubits, 50);
                Mapping start;
                if (given) {
                    // A shuffled placement on the nodes.
                    std::vector<int> nodes;
                    // Nodes run from 0 to the highest node, so the first qubits entries of the
                    // shuffled list give each qubit a distinct node.
                    for (int i = 0; i <= highest_node(edges); ++i)
                        nodes.push_back(i);
                    std::shuffle(nodes.begin(), nodes.end(), rng);
                    for (size_t q = 0; q < qubits; ++q)
                        start[static_cast<int>(q)] = nodes[q];
                }
                DAGQCircuit dag = graph_of(input, start);
                pass.run(dag, parameter(edges, method));
                const std::vector<QGate> routed = dag.gates();
                expect_on_edges(routed, edges);
                // expect_equivalent returns the starting layout it infers; when a placement was
                // given, the pass must keep it as the start.
                const Mapping initial = expect_equivalent(input, qubits, routed, dag.mapping, edges, seed++);
                for (const auto& [q, node] : start)
                    EXPECT_EQ(initial.at(q), node);
            }
        }
    }
}

// The same through transpile at levels 0 and 1 with the default list.
TEST(RoutingPass, TranspileRoutesAtLevelsZeroAndOne)
{
    const std::vector<std::pair<Edges, size_t>> couplings = {
        {line_edges(5), 5}, {ring_edges(6), 6}, {grid_edges(3, 3), 7}, {heavy_hex_fragment(), 9}};
    std::mt19937_64 rng(77);
    uint64_t seed = 50;
    for (const auto& [edges, qubits] : couplings) {
        for (int level : {0, 1}) {
            for (bool given : {false, true}) {
                std::vector<QGate> input = random_circuit(rng, qubits, 40);
                QProg prog;
                for (const QGate& g : input)
                    prog << g;
                Mapping start;
                if (given) {
                    // The given placement reverses the qubits, for example qubit 0 goes to node 4
                    // on the five-node line.
                    for (size_t q = 0; q < qubits; ++q)
                        start[static_cast<int>(q)] = static_cast<int>(qubits - 1 - q);
                }
                std::vector<TranspilationPass*> passes = default_pass_list();
                // level is passed by address, so it must stay alive for the whole call.
                QProg out = transpile(passes, prog, edges, start, &level, {});
                std::vector<QGate> routed;
                for (const auto& op : out.flatten_operations())
                    routed.push_back(std::get<QGate>(op));
                expect_on_edges(routed, edges, true); // the layout search may or may not succeed in time
                // The program does not carry the final mapping: run the same
                // pipeline on a graph to read it.
                DAGQCircuit dag;
                dag.set_mapping(start);
                dag.from_prog(prog, false);
                run_pass_pipeline(passes, dag, edges, "default", "default", "default", "default", "default", "default",
                                  level, {});
                const std::vector<QGate> pipeline = dag.gates();
                // Here the graph's layout_flag, not a fixed value, decides how strictly the edges
                // are checked.
                expect_on_edges(pipeline, edges, dag.layout_flag);
                expect_equivalent(input, qubits, pipeline, dag.mapping, edges, seed++);
            }
        }
    }
}

TEST(RoutingPass, ConcurrentCallsWithAndWithoutATopologyDoNotUnrouteEachOther)
{
    const Edges edges = line_edges(5);
    // Atomic because all four workers increment it concurrently.
    std::atomic<int> failures{0};
    auto worker = [&](bool with_topology, uint64_t seed) {
        std::mt19937_64 rng(seed);
        const int level = 0;
        for (int i = 0; i < 20; ++i) {
            QProg prog;
            for (const QGate& g : random_circuit(rng, 5, 20))
                prog << g;
            std::vector<TranspilationPass*> passes = default_pass_list();
            const QProg out = transpile(passes, prog, with_topology ? edges : Edges{}, {}, &level, {});
            // Workers without a topology only keep the pass running concurrently with the routed
            // ones; their output is not checked.
            if (!with_topology)
                continue;
            for (const auto& op : out.flatten_operations()) {
                const QGate& g = std::get<QGate>(op);
                if (g.gate_type() == GateType::BARRIER)
                    continue; // kept when a layout was found
                const std::vector<size_t> q = g.qubits();
                // On line_edges(5) neighbours differ by one, so a gate on 2 and 3 passes while one
                // on 1 and 3 counts a failure.
                if (q.size() == 2 && (q[0] > q[1] ? q[0] - q[1] : q[1] - q[0]) != 1)
                    ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(worker, t % 2 == 0, 300 + t);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
