// The default pass list, the driver's routing switch and concurrent transpile calls.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Transpiler/DefaultPasses.h"
#include "transpiler/transpiler_test_util.h"

namespace {

using namespace Tavrin3;

// Largest phase_distance allowed between the unitaries of a program before and after transpiling.
constexpr double unitary_tolerance = 1e-9;

TEST(DefaultPasses, TheListHoldsTheFiveSharedPassesInOrder)
{
    // The list holds pointers to shared pass objects: repeated calls and
    // DefaultTranspilationPasses().passes() give the same pointers, so every caller shares each
    // pass's state.
    const std::vector<TranspilationPass*> list = default_pass_list();
    const std::vector<TranspilationPass*> expected = {&default_init_pass, &pre_optimization_pass, &default_layout_pass,
                                                      &default_routing_pass, &post_optimization_pass};
    EXPECT_EQ(list, expected);
    EXPECT_EQ(default_pass_list(), list);
    EXPECT_EQ(DefaultTranspilationPasses().passes(), list);

    EXPECT_NE(dynamic_cast<InitPass*>(list[0]), nullptr);
    EXPECT_NE(dynamic_cast<OptimizationPass*>(list[1]), nullptr);
    EXPECT_NE(dynamic_cast<LayoutPass*>(list[2]), nullptr);
    EXPECT_NE(dynamic_cast<RoutingPass*>(list[3]), nullptr);
    EXPECT_NE(dynamic_cast<OptimizationPass*>(list[4]), nullptr);
    const std::vector<std::string> names = {"default", "pre", "default", "default", "post"};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->name, names[i]);
        EXPECT_EQ(list[i]->value, 1);
        // None of the five is a scheduling pass; default_scheduling_pass exists but stays out of
        // the list.
        EXPECT_EQ(dynamic_cast<SchedulingPass*>(list[i]), nullptr);
    }
    EXPECT_EQ(default_scheduling_pass.name, "default");
}

TEST(DefaultPasses, TranspileWritesTheRoutingSwitchFromTheTopology)
{
    std::vector<TranspilationPass*> list = default_pass_list();
    QProg prog;
    prog << CNOT(0, 1) << H(1);
    const int level = 0;
    // The third argument is the topology: an empty one sets skip_routing on the shared routing
    // pass and a nonempty one clears it. The third call shows that each call rewrites the switch
    // instead of keeping the last value.
    transpile(list, prog, {}, {}, &level, {});
    EXPECT_TRUE(default_routing_pass.skip_routing.load());
    transpile(list, prog, {{0, 1}}, {}, &level, {});
    EXPECT_FALSE(default_routing_pass.skip_routing.load());
    transpile(list, prog, {}, {}, &level, {});
    EXPECT_TRUE(default_routing_pass.skip_routing.load());
}

// What the simulator asks for: level 2, no topology. Only the decomposition and the
// optimisation change the program: same qubits, gates on at most two qubits, the
// same unitary up to a phase.
TEST(DefaultPasses, LevelTwoWithoutATopologyKeepsTheUnitary)
{
    std::vector<TranspilationPass*> list = default_pass_list();
    const int level = 2;
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        const QProg prog = transpiler_test::random_program(seed, 5, 12);
        // Each output gate may act on at most two qubits, and all labels must stay below 5, the
        // width the two unitaries are computed over.
        const QProg out = transpile(list, prog, {}, {}, &level, {});
        for (const QGate& g : transpiler_test::program_gates(out)) {
            EXPECT_LE(g.qubits_num(), 2u);
            for (size_t q : g.qubits())
                EXPECT_LT(q, 5u);
        }
        EXPECT_LT(synthesis_test::phase_distance(transpiler_test::program_unitary(prog, 5),
                                                 transpiler_test::program_unitary(out, 5)),
                  unitary_tolerance);
    }
}

TEST(DefaultPasses, EightThreadsTranspileFiftyTimesEach)
{
    // Atomic counters, since all eight workers update them at once.
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    auto worker = [&](uint64_t seed) {
        // Each thread has its own list vector, but the pointers lead to the same shared pass
        // objects, so the calls really run them concurrently.
        std::vector<TranspilationPass*> list = default_pass_list();
        const int level = 2;
        for (int i = 0; i < 50; ++i) {
            try {
                // Seeds seed * 1000 + i with i < 50 never overlap between threads, so each thread
                // transpiles different programs.
                const QProg prog = transpiler_test::random_program(seed * 1000 + i, 5, 6);
                const QProg out = transpile(list, prog, {}, {}, &level, {});
                if (synthesis_test::phase_distance(transpiler_test::program_unitary(prog, 5),
                                                   transpiler_test::program_unitary(out, 5)) > unitary_tolerance)
                    ++wrong;
            } catch (...) {
                // An exception is counted here instead of leaving the thread function, where it
                // would end the process.
                ++failed;
            }
        }
    };
    std::vector<std::thread> threads;
    for (uint64_t t = 0; t < 8; ++t)
        threads.emplace_back(worker, t + 1);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

} // namespace
