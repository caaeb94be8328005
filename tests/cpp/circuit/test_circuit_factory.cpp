// The general gate factory, the named builders and the quantum register.

#include <atomic>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumCircuit/QuantumRegister.h"

namespace {

using namespace Tavrin3;

// Runs f, expecting std::runtime_error (exactly that class) with `message`, and
// returns what it wrote to standard error.
std::string expect_runtime_error(const std::function<void()>& f, const std::string& message)
{
    // Capture starts before `f` runs, so any text the code under test prints on failure is
    // collected. The catch never rethrows, which means the capture is always ended below.
    testing::internal::CaptureStderr();
    bool caught = false;
    try {
        f();
    } catch (const std::exception& e) {
        caught = true;
        // `typeid` on a reference to a polymorphic exception gives its dynamic type. A class
        // derived from `std::runtime_error` therefore fails this check even though the catch
        // accepted it.
        EXPECT_EQ(typeid(e), typeid(std::runtime_error)) << e.what();
        EXPECT_EQ(std::string(e.what()), message);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // This check comes after the capture ends, so a call that throws nothing still returns
    // whatever it printed.
    EXPECT_TRUE(caught) << "no exception; expected " << message;
    return err;
}

// Number after the last '_' or after the prefix "QuantumRegister".
long long trailing_number(const std::string& name, const std::string& prefix)
{
    // `rfind` with start position 0 can only match at index 0, so this checks that `name` begins
    // with `prefix`.
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    // The rest of the name after the prefix is parsed, e.g. "QuantumRegister12" gives 12.
    // `std::stoll` throws if no digits follow, which fails the test.
    return std::stoll(name.substr(prefix.size()));
}

// One row per named builder: the gate it should make and every field it should carry.
struct BuilderCase {
    const char* label;
    std::function<QGate()> build;
    GateType type;
    const char* name;
    std::vector<size_t> targets;
    std::vector<double> params;
};

TEST(GateFactory, BuildersFixTypeTargetsAndParameters)
{
    const std::vector<BuilderCase> cases = {
        {"X", [] { return X(3); }, GateType::X, "X", {3}, {}},
        {"X1", [] { return X1(0); }, GateType::X1, "X1", {0}, {}},
        {"H", [] { return H(2); }, GateType::H, "H", {2}, {}},
        {"T", [] { return T(1); }, GateType::T, "T", {1}, {}},
        {"S", [] { return S(4); }, GateType::S, "S", {4}, {}},
        {"P", [] { return P(1, 0.25); }, GateType::P, "P", {1}, {0.25}},
        {"RX", [] { return RX(0, -1.5); }, GateType::RX, "RX", {0}, {-1.5}},
        {"RY", [] { return RY(6, 2.0); }, GateType::RY, "RY", {6}, {2.0}},
        {"RZ", [] { return RZ(2, 0.125); }, GateType::RZ, "RZ", {2}, {0.125}},
        {"RPHI", [] { return RPHI(0, 0.5, 1.5); }, GateType::RPHI, "RPHI", {0}, {0.5, 1.5}},
        {"U1", [] { return U1(5, -0.75); }, GateType::U1, "U1", {5}, {-0.75}},
        {"U3", [] { return U3(2, 0.1, 0.2, 0.3); }, GateType::U3, "U3", {2}, {0.1, 0.2, 0.3}},
        {"CNOT", [] { return CNOT(0, 1); }, GateType::CNOT, "CNOT", {0, 1}, {}},
        {"CNOT reversed", [] { return CNOT(4, 2); }, GateType::CNOT, "CNOT", {4, 2}, {}},
        {"CZ", [] { return CZ(3, 1); }, GateType::CZ, "CZ", {3, 1}, {}},
    };
    // `SCOPED_TRACE` tags each failure with the row's label, so one loop can report which builder
    // went wrong.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QGate g = c.build();
        EXPECT_EQ(g.gate_type(), c.type);
        EXPECT_EQ(g.name, c.name);
        EXPECT_EQ(g.target_qubits(), c.targets);
        // No builder fills the control list. CNOT and CZ put both qubits among the targets in the
        // order given, and the reversed row shows they are not sorted.
        EXPECT_TRUE(g.control_qubits().empty());
        EXPECT_EQ(g.parameters(), c.params);
        EXPECT_FALSE(g.is_dagger());
        // A built-in gate carries an empty oracle matrix.
        EXPECT_EQ(g.oracle_matrix.size(), 0);
    }
}

TEST(GateFactory, ImplementKeepsListsAsGiven)
{
    // Repeats and empty lists are not the factory's business.
    const QGate g = make_gate(GateType::X, {0}, {2, 2}, {});
    // Repeated controls stay as given, since no deduplication takes place.
    EXPECT_EQ(g.control_qubits(), (std::vector<size_t>{2, 2}));
    EXPECT_EQ(g.target_qubits(), (std::vector<size_t>{0}));

    // A gate with no targets is still made, and its controls and parameter are kept in order.
    const QGate empty = make_gate(GateType::Z, {}, {4, 1}, {0.5});
    EXPECT_TRUE(empty.target_qubits().empty());
    EXPECT_EQ(empty.control_qubits(), (std::vector<size_t>{4, 1}));
    EXPECT_EQ(empty.parameters(), (std::vector<double>{0.5}));

    // Calling the factory object directly for TOFFOLI puts all three qubits among the targets, in
    // the order passed.
    const QGate toffoli = gate_implementation.implement(GateType::TOFFOLI, {2, 0, 1}, {}, {});
    EXPECT_EQ(toffoli.name, "TOFFOLI");
    EXPECT_EQ(toffoli.target_qubits(), (std::vector<size_t>{2, 0, 1}));
}

TEST(GateFactory, ImplementFailuresWriteOneLineAndThrowRuntimeError)
{
    struct Case {
        const char* label;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        // The first offending target in target order is reported.
        {"overlap",
         [] {
             // Targets are scanned in order: 1 is found among the controls first, so it is
             // reported even though 4 also repeats.
             make_gate(GateType::CNOT, {1, 4}, {4, 1}, {});
         },
         "You have set same control and target qubit 1"},
        {"overlap second target",
         [] {
             // Target 0 is not a control, so the scan goes on to 7, the second target.
             make_gate(GateType::SWAP, {0, 7}, {3, 7}, {});
         },
         "You have set same control and target qubit 7"},
        {"large qubit", [] { make_gate(GateType::X, {18446744073709551615ull}, {18446744073709551615ull}, {}); },
         "You have set same control and target qubit 18446744073709551615"},
        // The table's std::out_of_range leaves the factory as std::runtime_error.
        {"code 14", [] { make_gate(static_cast<GateType>(14), {0}, {}, {}); }, "invalid map<K, T> key"},
        {"code 40", [] { make_gate(GateType::CY, {0}, {1}, {}); }, "invalid map<K, T> key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string err = expect_runtime_error(c.call, c.message);
        // The factory writes exactly one line to standard error: the message, preceded by a
        // location and the qualified function name, ending in a newline.
        EXPECT_EQ(err, "QGate.h 264 Tavrin3::QGateImplementation::implement " + c.message + "\n");
    }
}

// RX(0, nan) built a gate whose unitary, and every state evolved by it, was
// all NaN. Non-finite parameters are refused by the builders and the factory
// with std::invalid_argument naming the parameter, before anything else.
TEST(GateFactory, NonFiniteParametersAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        std::function<void()> call;
        const char* named;
    };
    // Each expected text names the gate, the parameter's zero-based index, and its printed value
    // ("nan", "inf" or "-inf").
    const std::vector<Case> cases = {
        {"RX nan", [&] { RX(0, nan); }, "gate RX: parameter 0 is nan"},
        {"RY inf", [&] { RY(0, inf); }, "gate RY: parameter 0 is inf"},
        {"RZ -inf", [&] { RZ(0, -inf); }, "gate RZ: parameter 0 is -inf"},
        {"P nan", [&] { P(1, nan); }, "gate P: parameter 0 is nan"},
        {"U1 nan", [&] { U1(1, nan); }, "gate U1: parameter 0 is nan"},
        {"RPHI second", [&] { RPHI(0, 0.5, nan); }, "gate RPHI: parameter 1 is nan"},
        {"U3 third", [&] { U3(0, 0.1, 0.2, inf); }, "gate U3: parameter 2 is inf"},
        {"make_gate with controls",
         [&] {
             make_gate(GateType::CU, {0}, {1}, {0.1, nan, 0.3, 0.4});
         },
         "gate CU: parameter 1 is nan"},
        {"before the overlap check",
         [&] {
             // Qubit 1 is both target and control here, yet the parameter error is the one thrown,
             // so parameters are checked first.
             make_gate(GateType::RZZ, {0, 1}, {1}, {nan});
         },
         "gate RZZ: parameter 0 is nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            c.call();
            // This is reached only when the call returned normally.
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            // A substring match is used, so extra words in the message are allowed. An exception
            // of another type escapes the loop and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

// ---------------------------------------------------------------- register

TEST(QuantumRegisterTest, UnnamedRegistersDrawConsecutiveNumbers)
{
    // An empty name asks for a generated one ending in a number. A size of 0 with an empty list
    // yields an empty register.
    const QuantumRegister a(0, "", {});
    const QuantumRegister named(2, "anc", {5, 7});
    const QuantumRegister b(3, "", {});

    EXPECT_TRUE(a.qubits.empty());
    EXPECT_EQ(a.size, 0u);
    EXPECT_FALSE(a.qubits_cached);
    // A new register starts uncached with nothing scanned.
    EXPECT_EQ(a.scanned_count, 0u);
    // The named register draws no number.
    EXPECT_EQ(trailing_number(b.name, "QuantumRegister"), trailing_number(a.name, "QuantumRegister") + 1);
    EXPECT_EQ(named.name, "anc");
    EXPECT_EQ(named.qubits, (std::vector<size_t>{5, 7}));
    // A count with an empty list fills in 0 to n-1: here size 3 gives {0, 1, 2}.
    EXPECT_EQ(b.qubits, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(b.size, 3u);

    // A given list is stored as is, repeats included.
    const QuantumRegister repeats(2, "", {4, 4});
    EXPECT_EQ(repeats.qubits, (std::vector<size_t>{4, 4}));

    // Copying and assigning keep the source's name rather than drawing a new number.
    const QuantumRegister copy(b);
    EXPECT_EQ(copy.name, b.name);
    QuantumRegister assigned(1, "x", {});
    assigned = a;
    EXPECT_EQ(assigned.name, a.name);
}

TEST(QuantumRegisterTest, WrongCountOrNegativeSizeIsRefusedBeforeDrawingANumber)
{
    // Made before the failing cases so that `after` can show no number was drawn in between.
    // Nothing else in this test makes an unnamed register.
    const QuantumRegister before(0, "", {});
    struct Case {
        int size;
        std::vector<size_t> qubits;
    };
    // A negative size with an empty list would otherwise ask for a list of
    // 2^64 - 1 indices.
    const std::vector<Case> cases = {{3, {0, 1}}, {1, {0, 1}}, {-1, {}}, {-2147483647 - 1, {}}, {-1, {0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string err =
            expect_runtime_error([&] { QuantumRegister r(c.size, "", c.qubits); }, "error number of qubits provided.");
        EXPECT_EQ(err,
                  "QuantumRegister.h 110 Tavrin3::QuantumRegister::QuantumRegister error number of qubits provided.\n");
    }
    const QuantumRegister after(0, "", {});
    // Consecutive numbers show that none of the refused constructions consumed a number.
    EXPECT_EQ(trailing_number(after.name, "QuantumRegister"), trailing_number(before.name, "QuantumRegister") + 1);
}

// Circuits, programs and bare registers built on several threads at once never
// share a name.
TEST(DefaultNames, ConcurrentConstructionGivesDistinctNames)
{
    constexpr int kThreads = 8;
    // 8 threads of 300 iterations make 2400 iterations in all.
    constexpr int kPerThread = 300;
    std::vector<std::vector<std::string>> circuit_names(kThreads), prog_names(kThreads), register_names(kThreads);
    // Atomic because every thread may increment it.
    std::atomic<int> renamed_copies{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value. Each thread writes only its own vectors, so the vectors need
        // no locking.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                QCircuit c;
                QProg p;
                QProg from_circuit(c); // draws a program name and a register name of its own
                const QProg copy(p);   // draws nothing
                // Counts any copy, of a program or a circuit, whose name differs from its source.
                if (copy.name != p.name || QCircuit(c).name != c.name) {
                    ++renamed_copies;
                }
                circuit_names[t].push_back(c.name);
                prog_names[t].push_back(p.name);
                prog_names[t].push_back(from_circuit.name);
                register_names[t].push_back(c.qubit_register.name);
                register_names[t].push_back(p.qubit_register.name);
                register_names[t].push_back(from_circuit.qubit_register.name);
                // A bare register, made and discarded, still draws a name from the same sequence.
                register_names[t].push_back(QuantumRegister(1, "", {}).name);
            }
        });
    }
    // All threads are joined before their vectors are read.
    for (auto& th : threads) {
        th.join();
    }
    std::set<std::string> circuits, progs, registers;
    for (int t = 0; t < kThreads; ++t) {
        for (const auto& n : circuit_names[t]) {
            EXPECT_EQ(n.rfind("QCircuit_", 0), 0u);
            circuits.insert(n);
        }
        for (const auto& n : prog_names[t]) {
            EXPECT_EQ(n.rfind("QProg_", 0), 0u);
            progs.insert(n);
        }
        registers.insert(register_names[t].begin(), register_names[t].end());
    }
    EXPECT_EQ(renamed_copies.load(), 0);
    // 2400 circuits. Any two equal names would shrink the set below the count.
    EXPECT_EQ(circuits.size(), size_t{kThreads * kPerThread});
    // Two programs per iteration, the plain one and the one made from a circuit, give 4800.
    EXPECT_EQ(progs.size(), size_t{2 * kThreads * kPerThread});
    // Four register names per iteration (circuit, program, converted program, bare register) give
    // 9600, distinct across all kinds.
    EXPECT_EQ(registers.size(), size_t{4 * kThreads * kPerThread});
}

} // namespace
