// Noise model, error operations and the noise rewrite, and noisy runs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Core/Noise/NoiseCircuit.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/Noise/QuantumError.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "common/sim_test_util.h"

using namespace Tavrin3;
using sim_test::error_text;
using sim_test::norm2;
using cd = std::complex<double>;

namespace {

// Builds a Pauli error whose table maps a Pauli string to its probability; the tests also build
// tables whose strings are shorter or longer than qubit_count, to reach the length checks in
// error_circuit.
QuantumError pauli_error(size_t qubit_count, std::unordered_map<std::string, double> table)
{
    QuantumError e;
    e.qubit_count = qubit_count;
    e.error_kind = QuantumError::pauli_error_kind;
    e.pauli_probabilities = std::move(table);
    return e;
}

// Gives the error the Kraus kind. Each matrix is a flat operator on qubit_count qubits: 4 entries
// for one qubit, 16 for two.
QuantumError kraus_error(size_t qubit_count, std::vector<std::vector<cd>> ops)
{
    QuantumError e;
    e.qubit_count = qubit_count;
    e.error_kind = DEPOLARIZING_KRAUS_OPERATOR;
    e.kraus_matrices = std::move(ops);
    return e;
}

} // namespace

TEST(NoiseModel, EnabledAndListedGates)
{
    NoiseModel model;
    EXPECT_FALSE(model.is_enabled());
    model.single_qubit_gates[GateType::X] = {};
    EXPECT_FALSE(model.is_enabled()); // gate lists alone enable nothing
    // A read-out table alone is enough to enable the model.
    model.readout_tables[-1] = {{0.9, 0.1}, {0.2, 0.8}};
    EXPECT_TRUE(model.is_enabled());

    struct Case {
        const char* name;
        int type;
        std::vector<size_t> listed;
        std::vector<size_t> qubits;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"one-qubit type, other qubit listed", GateType::X, {0}, {3}, false},
        {"one-qubit type, empty list", GateType::X, {}, {3}, true},
        {"one-qubit type, qubit listed", GateType::H, {1, 3}, {3}, true},
        {"two-qubit type, both listed", GateType::CNOT, {2, 5}, {5, 2}, true},
        {"two-qubit type, one listed", GateType::CNOT, {2}, {2, 5}, false},
        {"P0 counts as two-qubit", GateType::P0, {}, {0}, true},
    };
    for (const auto& c : cases) {
        NoiseModel m;
        (is_single_qubit_gate_type(c.type) ? m.single_qubit_gates : m.double_qubit_gates)[c.type] = c.listed;
        EXPECT_EQ(m.has_quantum_error(c.type, c.qubits), c.expected) << c.name;
        // Y is never listed, so no qubits give it an error.
        EXPECT_FALSE(m.has_quantum_error(GateType::Y, c.qubits)) << c.name;
    }
}

TEST(QuantumErrors, CombinedTablesAndErrorCircuits)
{
    // The combined keys join the first table's letter to the second's. For example "XI" = 0.1 ×
    // 0.9 = 0.09 and "II" = 0.9 × 0.9 = 0.81, so the four entries sum to 1.
    const auto combined = QuantumError::combine_probabilities({{"X", 0.1}, {"I", 0.9}}, {{"X", 0.1}, {"I", 0.9}});
    ASSERT_EQ(combined.size(), 4u);
    EXPECT_NEAR(combined.at("XX"), 0.01, 1e-15);
    EXPECT_NEAR(combined.at("XI"), 0.09, 1e-15);
    EXPECT_NEAR(combined.at("IX"), 0.09, 1e-15);
    EXPECT_NEAR(combined.at("II"), 0.81, 1e-15);

    // Certain strings give fixed circuits; the identity character gives no gate.
    const QCircuit c = pauli_error(2, {{"ZI", 1.0}}).error_circuit({4, 7});
    const auto gates = c.gates();
    ASSERT_EQ(gates.size(), 1u);
    EXPECT_EQ(gates[0].gate_type(), GateType::Z);
    EXPECT_EQ(gates[0].target_qubits(), std::vector<size_t>{4});
    // A one-qubit error after a two-qubit gate acts on each qubit.
    EXPECT_EQ(pauli_error(1, {{"Y", 1.0}}).error_circuit({2, 3}).gates().size(), 2u);

    EXPECT_EQ(error_text([] {
                  pauli_error(2, {{"X", 1.0}}).error_circuit({0});
              }),
              "single gate quantum error qubits != 1.");
    EXPECT_EQ(error_text([] {
                  pauli_error(3, {{"XXX", 1.0}}).error_circuit({0, 1});
              }),
              "single gate quantum error qubits != 1.");
    // Here the qubit count fits the gate but the string does not, or a one-qubit error meets three
    // qubits; these give a different message from the count mismatches above.
    EXPECT_EQ(error_text([] { pauli_error(2, {{"X", 1.0}}).error_circuit({0, 1}); }), "error_ops and qubits error.");
    EXPECT_EQ(error_text([] { pauli_error(1, {{"X", 1.0}}).error_circuit({0, 1, 2}); }), "error_ops and qubits error.");

    const QKarus k = kraus_error(1, {{1, 0, 0, 1}}).karus_operation({3});
    EXPECT_EQ(k.karus_qubits, std::vector<size_t>{3});
    EXPECT_EQ(k.karus_matrices.size(), 1u);

    // The names are checked as stored, spelling included.
    EXPECT_EQ(kraus_operator_type_names.at(1), "BIT_PHASE_FLIP_OPRATOR");
    EXPECT_EQ(kraus_operator_type_names.at(6), "PHASE_DAMPING_OPRATOR");
}

TEST(NoiseRewrite, ErrorsFollowTheirGateInEntryOrder)
{
    NoiseModel model;
    model.single_qubit_gates[GateType::H] = {};
    // Qubit -1 in an entry matches the gate on any qubit. Both errors of the entry follow H in the
    // order they are listed.
    model.single_qubit_errors.push_back(
        {GateType::H, -1, {pauli_error(1, {{"X", 1.0}}), kraus_error(1, {{1, 0, 0, 1}})}});
    model.readout_tables[-1] = {{0.9, 0.1}, {0.2, 0.8}};
    // Qubit 2 gets its own table, and any other measured qubit falls back to the -1 table.
    model.readout_tables[2] = {{0.5, 0.5}, {0.5, 0.5}};

    QProg p;
    p << H(1) << QGate(GateType::BARRIER, {0, 1}, {}) << X(0) << QMeasure(1, 0) << QMeasure(2, 1);
    // Five operations go in and six come out. The barrier is dropped, and H gains a Pauli circuit
    // and a QKarus: 5 - 1 + 2 = 6.
    const QProg& out = NoiseCircuit::instance().add_noise(p, model);
    ASSERT_EQ(out.operations.size(), 6u);
    EXPECT_EQ(std::get<QGate>(out.operations[0]).gate_type(), GateType::H);
    EXPECT_FALSE(std::get<QGate>(out.operations[0]).is_dagger());
    const auto error_gates = std::get<QCircuit>(out.operations[1]).gates();
    ASSERT_EQ(error_gates.size(), 1u);
    EXPECT_EQ(error_gates[0].gate_type(), GateType::X);
    EXPECT_EQ(error_gates[0].target_qubits(), std::vector<size_t>{1});
    EXPECT_EQ(std::get<QKarus>(out.operations[2]).karus_qubits, std::vector<size_t>{1});
    // BARRIER dropped; X has no listed error.
    EXPECT_EQ(std::get<QGate>(out.operations[3]).gate_type(), GateType::X);
    EXPECT_EQ(std::get<QMeasure>(out.operations[4]).readout_probabilities(),
              (std::vector<std::vector<double>>{{0.9, 0.1}, {0.2, 0.8}}));
    EXPECT_EQ(std::get<QMeasure>(out.operations[5]).readout_probabilities(),
              (std::vector<std::vector<double>>{{0.5, 0.5}, {0.5, 0.5}}));
}

TEST(NoiseRewrite, PairMatchingAndFailures)
{
    QProg p;
    p << CNOT(2, 5);
    struct Case {
        int q0, q1;
        bool matches;
    };
    // For CNOT(2, 5), both orders of the pair and (-1, -1) match. In (-1, 4), qubit 4 is not on
    // the gate, so no entry is found and the rewrite throws.
    for (const auto& c : std::vector<Case>{{5, 2, true}, {2, 5, true}, {-1, -1, true}, {-1, 4, false}}) {
        NoiseModel model;
        model.double_qubit_gates[GateType::CNOT] = {};
        model.double_qubit_errors.push_back({GateType::CNOT, c.q0, c.q1, {pauli_error(1, {{"Z", 1.0}})}});
        if (c.matches) {
            const QProg& out = NoiseCircuit::instance().add_noise(p, model);
            ASSERT_EQ(out.operations.size(), 2u);
            // The one-qubit Z error after a two-qubit gate becomes one Z per qubit, hence two
            // gates.
            EXPECT_EQ(std::get<QCircuit>(out.operations[1]).gates().size(), 2u);
        } else {
            EXPECT_EQ(error_text([&] { NoiseCircuit::instance().add_noise(p, model); }), "get_quantum_error");
        }
    }

    // Kraus operations and branch programs cannot be rewritten.
    NoiseModel model;
    // The identity table only enables the model, so add_noise runs and then meets the Kraus
    // operation.
    model.readout_tables[-1] = {{1, 0}, {0, 1}};
    QProg with_kraus;
    with_kraus << QKarus{{0}, {{1, 0, 0, 1}}};
    EXPECT_EQ(error_text([&] { NoiseCircuit::instance().add_noise(with_kraus, model); }),
              "must be implemented by subclass.");
}

TEST(NoisyRun, PauliAndReadoutNoiseChangeTheCounts)
{
    CPUQVM<double> qvm;
    QProg p;
    p << X(0) << QMeasure(0, 0);

    // X error with probability 1 after X: the qubit is back to 0.
    NoiseModel certain;
    certain.single_qubit_gates[GateType::X] = {};
    // This entry is keyed to qubit 0, the qubit X acts on, so the flip applies on every shot.
    certain.single_qubit_errors.push_back({GateType::X, 0, {pauli_error(1, {{"X", 1.0}})}});
    qvm.run(p, 50, certain);
    EXPECT_EQ(qvm.result.counts["0"], 50u);

    // Half the time.
    NoiseModel half;
    half.single_qubit_gates[GateType::X] = {};
    half.single_qubit_errors.push_back({GateType::X, -1, {pauli_error(1, {{"X", 0.5}, {"I", 0.5}})}});
    qvm.run(p, 1000, half);
    EXPECT_EQ(qvm.result.shots, 1000u);
    // With 1000 shots at p = 0.5, the standard deviation is sqrt(1000 × 0.25) = sqrt(250) ≈ 15.8,
    // so the tolerance is about ±95 around 500.
    EXPECT_NEAR(static_cast<double>(qvm.result.counts["1"]), 500.0, 6 * std::sqrt(250.0));

    // A swapped read-out table records the opposite value; the state is still |1>.
    NoiseModel swapped;
    // Row 0 sends a true 0 to 1 and row 1 sends a true 1 to 0, so each |1> is recorded as "0".
    swapped.readout_tables[-1] = {{0, 1}, {1, 0}};
    qvm.run(p, 20, swapped);
    EXPECT_EQ(qvm.result.counts["0"], 20u);
    EXPECT_NEAR(std::abs(qvm.result.final_state[1]), 1.0, 1e-15);
}

TEST(NoisyRun, TwoQubitKrausNoiseOnReversedCnotKeepsTheStateWhole)
{
    // Projectors onto the gate's first qubit (local bit 0), column-major.
    std::vector<cd> p0(16), p1(16);
    // Index 2 * 4 + 2 = 10 is the diagonal entry for local index 2. p0 keeps local indices 0 and 2
    // (local bit 0 clear) and p1 keeps 1 and 3. Being diagonal, both read the same in row- or
    // column-major order.
    p0[0] = p0[2 * 4 + 2] = 1.0;
    p1[1 * 4 + 1] = p1[3 * 4 + 3] = 1.0;
    NoiseModel model;
    model.double_qubit_gates[GateType::CNOT] = {};
    model.double_qubit_errors.push_back({GateType::CNOT, -1, -1, {kraus_error(2, {p0, p1})}});

    CPUQVM<double> qvm;
    QProg p;
    // CNOT(1, 0) has control qubit 1 at 0, so the state stays |01>. The error acts on qubits {1,
    // 0}, making qubit 1 local bit 0; it is 0, so p0 is chosen on every shot. The key "01" puts
    // classical bit 1 first.
    p << X(0) << CNOT(1, 0) << QMeasure(0, 0) << QMeasure(1, 1);
    qvm.run(p, 30, model);
    EXPECT_EQ(qvm.result.counts["01"], 30u);
    EXPECT_NEAR(norm2(qvm.result.final_state), 1.0, 1e-12);
    // The amplitude of |01> stays at 1, so the chosen projector left the state whole rather than
    // scaling it down.
    EXPECT_NEAR(std::abs(qvm.result.final_state[1]), 1.0, 1e-12);
}
