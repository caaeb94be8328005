// Helpers of the layout and routing tests: coupling graphs, seeded random circuits
// of one- and two-qubit gates, and the check that a routed gate list does what
// its input does up to the initial and final qubit placements.
//
// The check is independent of the router: it recovers the initial placement by
// undoing the routed circuit's SWAP gates from the final mapping (the inputs hold
// no SWAP), then runs a random state through both gate lists with the reference
// of the synthesis tests and compares up to one global phase.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspilationPass.h"
#include "common/synthesis_test_util.h"

namespace routing_test {

using namespace Tavrin3;
using Edges = std::vector<std::vector<int>>;
using Mapping = std::unordered_map<int, int>;

constexpr double state_tolerance = 1e-9;

// A parameter block with the coupling graph and the routing method, the rest default.
inline TranspilationParameter parameter(const Edges& edges, const std::string& method = "default")
{
    return TranspilationParameter(edges, "default", "default", method, "default", "default", "default", 0, {});
}

// The gates as graph vertices in order, carrying the mapping.
inline DAGQCircuit graph_of(const std::vector<QGate>& gates, const Mapping& mapping = {})
{
    DAGQCircuit dag;
    for (const QGate& g : gates)
        dag.append_vertex(g);
    dag.set_mapping(mapping);
    return dag;
}

inline Edges line_edges(int n)
{
    Edges e;
    for (int i = 0; i + 1 < n; ++i)
        e.push_back({i, i + 1});
    return e;
}

inline Edges ring_edges(int n)
{
    Edges e = line_edges(n);
    e.push_back({n - 1, 0});
    return e;
}

inline Edges grid_edges(int rows, int cols)
{
    Edges e;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int q = r * cols + c;
            if (c + 1 < cols)
                e.push_back({q, q + 1});
            if (r + 1 < rows)
                e.push_back({q, q + cols});
        }
    }
    return e;
}

// Two heavy hexagons: rows 0-1-2-3-4 and 7-8-9-10-11 joined through 5 (0-7),
// 12 (2-9) and 6 (4-11).
inline Edges heavy_hex_fragment()
{
    Edges e = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {7, 8}, {8, 9}, {9, 10}, {10, 11}};
    for (auto [top, bridge, bottom] : std::vector<std::array<int, 3>>{{0, 5, 7}, {2, 12, 9}, {4, 6, 11}}) {
        e.push_back({top, bridge});
        e.push_back({bridge, bottom});
    }
    return e;
}

inline int highest_node(const Edges& edges)
{
    int m = -1;
    for (const auto& e : edges)
        m = std::max({m, e[0], e[1]});
    return m;
}

// A random circuit on logical qubits 0 .. n-1 (every one used): one-qubit gates,
// CNOT, CZ, RZZ, controlled X and RY, a few BARRIERs; no SWAP.
inline std::vector<QGate> random_circuit(std::mt19937_64& rng, size_t n, size_t count)
{
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    auto uniform = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    auto pair = [&] {
        const size_t a = uniform(0, n - 1);
        size_t b = uniform(0, n - 2);
        if (b >= a)
            ++b;
        return std::make_pair(a, b);
    };
    std::vector<QGate> gates;
    for (size_t q = 0; q + 1 < n; q += 2)
        gates.push_back(CNOT(q, q + 1)); // every qubit used
    if (n % 2)
        gates.push_back(H(n - 1));
    while (gates.size() < count) {
        const size_t kind = uniform(0, 9);
        const auto [a, b] = pair();
        switch (kind) {
        case 0:
            gates.push_back(H(a));
            break;
        case 1:
            gates.push_back(T(a));
            break;
        case 2:
            gates.push_back(RX(a, angle(rng)));
            break;
        case 3:
            gates.push_back(CNOT(a, b));
            break;
        case 4:
            gates.push_back(CZ(a, b));
            break;
        case 5:
            gates.push_back(make_gate(GateType::RZZ, {a, b}, {}, {angle(rng)}));
            break;
        case 6:
            gates.push_back(make_gate(GateType::X, {b}, {a}, {}));
            break;
        case 7:
            gates.push_back(make_gate(GateType::RY, {a}, {b}, {angle(rng)}));
            break;
        case 8:
            gates.push_back(make_gate(GateType::BARRIER, {a, b}, {}, {}));
            break;
        default:
            gates.push_back(CNOT(b, a));
            break;
        }
    }
    return gates;
}

inline std::vector<size_t> sorted_qubits(const QGate& gate)
{
    std::vector<size_t> q = gate.qubits();
    std::sort(q.begin(), q.end());
    return q;
}

// Every two-qubit gate acts on an edge; no BARRIER is left unless the circuit was
// only renamed after a layout.
inline void expect_on_edges(const std::vector<QGate>& routed, const Edges& edges, bool renamed_only = false)
{
    std::set<std::pair<size_t, size_t>> edge_set;
    for (const auto& e : edges) {
        edge_set.insert({static_cast<size_t>(e[0]), static_cast<size_t>(e[1])});
        edge_set.insert({static_cast<size_t>(e[1]), static_cast<size_t>(e[0])});
    }
    for (const QGate& gate : routed) {
        if (gate.gate_type() == GateType::BARRIER) {
            EXPECT_TRUE(renamed_only);
            continue;
        }
        const std::vector<size_t> q = gate.qubits();
        if (q.size() == 2) {
            EXPECT_TRUE(edge_set.count({q[0], q[1]})) << gate.name << " on " << q[0] << "," << q[1];
        }
    }
}

// The placement before the routed circuit: the final mapping with every SWAP of
// the routed circuit undone, last first.
inline Mapping initial_mapping(const std::vector<QGate>& routed, const Mapping& final_mapping)
{
    std::map<int, int> label_at; // physical -> label
    for (const auto& [label, physical] : final_mapping)
        label_at[physical] = label;
    for (auto it = routed.rbegin(); it != routed.rend(); ++it) {
        if (it->gate_type() != GateType::SWAP)
            continue;
        std::swap(label_at[static_cast<int>(it->targets[0])], label_at[static_cast<int>(it->targets[1])]);
    }
    Mapping initial;
    for (const auto& [physical, label] : label_at)
        initial[label] = physical;
    return initial;
}

// A seeded random state of 2^n amplitudes.
inline Eigen::MatrixXcd random_state(size_t n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    Eigen::MatrixXcd s(static_cast<Eigen::Index>(size_t{1} << n), 1);
    for (Eigen::Index i = 0; i < s.rows(); ++i)
        s(i, 0) = {normal(rng), normal(rng)};
    s /= s.norm();
    return s;
}

// The logical state placed on the physical register: bit q of a logical index goes
// to bit placement[q]; physical qubits without a circuit qubit hold 0.
inline Eigen::MatrixXcd place_state(const Eigen::MatrixXcd& logical, size_t logical_qubits, const Mapping& placement,
                                    size_t physical_qubits)
{
    Eigen::MatrixXcd out = Eigen::MatrixXcd::Zero(static_cast<Eigen::Index>(size_t{1} << physical_qubits), 1);
    for (Eigen::Index i = 0; i < logical.rows(); ++i) {
        size_t index = 0;
        for (size_t q = 0; q < logical_qubits; ++q) {
            if ((static_cast<size_t>(i) >> q) & 1)
                index |= size_t{1} << placement.at(static_cast<int>(q));
        }
        out(static_cast<Eigen::Index>(index), 0) = logical(i, 0);
    }
    return out;
}

inline void apply_all(Eigen::MatrixXcd& state, const std::vector<QGate>& gates, size_t qubits)
{
    for (const QGate& g : gates) {
        if (g.gate_type() == GateType::BARRIER)
            continue;
        synthesis_test::apply_gate(state, g, qubits);
    }
}

// |<a|b>| = 1: equal up to one global phase.
inline double phase_free_gap(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    return std::abs(1.0 - std::abs((a.adjoint() * b)(0, 0)));
}

// The routed gates act like the input gates, up to the placements before and
// after; returns the initial placement found.
inline Mapping expect_equivalent(const std::vector<QGate>& input, size_t logical_qubits,
                                 const std::vector<QGate>& routed, const Mapping& final_mapping, const Edges& edges,
                                 uint64_t seed)
{
    const Mapping initial = initial_mapping(routed, final_mapping);
    const size_t physical = static_cast<size_t>(highest_node(edges)) + 1;
    const Eigen::MatrixXcd psi = random_state(logical_qubits, seed);
    Eigen::MatrixXcd expected = psi;
    apply_all(expected, input, logical_qubits);
    Eigen::MatrixXcd actual = place_state(psi, logical_qubits, initial, physical);
    apply_all(actual, routed, physical);
    EXPECT_LT(phase_free_gap(place_state(expected, logical_qubits, final_mapping, physical), actual), state_tolerance);
    return initial;
}

} // namespace routing_test
