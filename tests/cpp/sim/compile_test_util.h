// Random programs over ten qubits for the compile-step tests: TOFFOLI, controlled
// gates, ORACLEs on three to five qubits and plain one- and two-qubit gates.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "common/synthesis_test_util.h"

namespace compile_test {

using namespace Tavrin3;

using synthesis_test::random_qubits;

// The same seed gives the same circuit. An H on each of the n qubits comes first, then count
// random steps.
inline QCircuit random_large_circuit(uint64_t seed, size_t n, size_t count)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    // Both bounds are inclusive.
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QCircuit circuit;
    for (size_t q = 0; q < n; ++q)
        circuit << H(q); // every qubit used
    for (size_t i = 0; i < count; ++i) {
        // Eight equally likely kinds. 0 is TOFFOLI; 1 is RY with two controls; 2 is an oracle on 3
        // to 5 qubits; 3 is CU with four angles; 4 and 5 are CNOT (two chances in eight); 6 and 7
        // are RZ followed by T on one qubit.
        const int kind = uniform(0, 7);
        if (kind == 0) {
            const auto q = random_qubits(rng, n, 3);
            circuit << make_gate(GateType::TOFFOLI, {q[0], q[1], q[2]}, {}, {});
        } else if (kind == 1) {
            const auto q = random_qubits(rng, n, 3);
            circuit << make_gate(GateType::RY, {q[0]}, {q[1], q[2]}, {angle(rng)});
        } else if (kind == 2) {
            const size_t k = static_cast<size_t>(uniform(3, 5));
            // The oracle matrix is a Haar-random unitary of size 2^k, seeded from a fresh draw of
            // rng.
            circuit << Oracle(random_qubits(rng, n, k), synthesis_test::haar_unitary(size_t{1} << k, rng()));
        } else if (kind == 3) {
            const auto q = random_qubits(rng, n, 2);
            circuit << make_gate(GateType::CU, {q[0], q[1]}, {}, {angle(rng), angle(rng), angle(rng), angle(rng)});
        } else if (kind <= 5) {
            const auto q = random_qubits(rng, n, 2);
            circuit << CNOT(q[0], q[1]);
        } else {
            const auto q = random_qubits(rng, n, 1);
            circuit << RZ(q[0], angle(rng)) << T(q[0]);
        }
    }
    return circuit;
}

} // namespace compile_test
