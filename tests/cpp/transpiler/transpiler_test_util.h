// Helpers of the transpiler tests: program unitaries through the independent reference
// of the synthesis tests, seeded random programs with large gates, and pass lists.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <variant>
#include <vector>

#include <Eigen/Dense>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "common/synthesis_test_util.h"

namespace transpiler_test {

using namespace Tavrin3;
constexpr double pi = 3.141592653589793;

// The gates of a plain program (circuits resolved, sub-programs inlined); a
// measurement makes the program unusable here.
inline std::vector<QGate> program_gates(const QProg& prog)
{
    std::vector<QGate> out;
    for (const auto& op : prog.flatten_operations()) {
        if (const auto* g = std::get_if<QGate>(&op))
            out.push_back(*g);
        else
            throw std::invalid_argument("program_gates: not a gate");
    }
    return out;
}

// The reference unitary of gates in order (the first acts first), qubit 0 the least
// significant bit; barriers act as the identity. The same construction as
// synthesis_test::gates_unitary (each gate's matrix(true) on its ascending qubits
// acting on the rows of the accumulated matrix), arranged so that thousands of gates
// on eight qubits stay cheap: the transpose is kept, so that a row of the unitary is
// a contiguous column, and the rows a gate mixes are gathered into one dense product.
inline Eigen::MatrixXcd unitary_of(const std::vector<QGate>& gates, size_t n)
{
    const size_t dim = size_t{1} << n;
    const auto d = static_cast<Eigen::Index>(dim);
    Eigen::MatrixXcd v = Eigen::MatrixXcd::Identity(d, d);                   // v = u^T
    std::map<size_t, std::pair<Eigen::MatrixXcd, Eigen::MatrixXcd>> buffers; // by gate dimension
    for (const auto& gate : gates) {
        if (gate.gate_type() == GateType::BARRIER)
            continue;
        std::vector<size_t> qubits = gate.qubits();
        std::sort(qubits.begin(), qubits.end());
        if (qubits.empty() || std::adjacent_find(qubits.begin(), qubits.end()) != qubits.end() || qubits.back() >= n)
            throw std::invalid_argument("unitary_of: bad qubit list");
        const Eigen::MatrixXcd g = gate.matrix(true);
        const size_t sub = size_t{1} << qubits.size();
        if (static_cast<size_t>(g.rows()) != sub)
            throw std::invalid_argument("unitary_of: bad gate matrix");
        std::vector<size_t> offsets(sub, 0);
        size_t mask = 0;
        for (size_t b = 0; b < qubits.size(); ++b)
            mask |= size_t{1} << qubits[b];
        for (size_t s = 0; s < sub; ++s)
            for (size_t b = 0; b < qubits.size(); ++b)
                if ((s >> b) & 1)
                    offsets[s] |= size_t{1} << qubits[b];
        std::vector<size_t> bases;
        for (size_t base = 0; base < dim; ++base)
            if (!(base & mask))
                bases.push_back(base);
        const auto rows = static_cast<Eigen::Index>(bases.size() * dim);
        auto& [m, out] = buffers[sub];
        m.resize(rows, static_cast<Eigen::Index>(sub));
        out.resize(rows, static_cast<Eigen::Index>(sub));
        for (size_t b = 0; b < bases.size(); ++b)
            for (size_t s = 0; s < sub; ++s)
                m.block(static_cast<Eigen::Index>(b * dim), static_cast<Eigen::Index>(s), d, 1) =
                    v.col(static_cast<Eigen::Index>(bases[b] | offsets[s]));
        out.noalias() = m * g.transpose();
        for (size_t b = 0; b < bases.size(); ++b)
            for (size_t s = 0; s < sub; ++s)
                v.col(static_cast<Eigen::Index>(bases[b] | offsets[s])) =
                    out.block(static_cast<Eigen::Index>(b * dim), static_cast<Eigen::Index>(s), d, 1);
    }
    return v.transpose();
}

inline Eigen::MatrixXcd program_unitary(const QProg& prog, size_t n)
{
    return unitary_of(program_gates(prog), n);
}

// count distinct random qubits of [0, n).
inline std::vector<size_t> pick(std::mt19937_64& rng, size_t n, size_t count)
{
    return synthesis_test::random_qubits(rng, n, count);
}

// One random gate on up to five qubits of [0, n): large controlled gates of every
// route, three-qubit oracles, TOFFOLI in any target order, plain one- and two-qubit
// gates; about a quarter daggered.
inline QGate random_gate(std::mt19937_64& rng, size_t n)
{
    std::uniform_real_distribution<double> angle(-pi, pi);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int kind = uniform(0, 9);
    QGate g;
    if (kind <= 2) { // one-qubit gate with 2 to 4 controls
        static const GateType types[] = {GateType::X,  GateType::Z,  GateType::P, GateType::RX,
                                         GateType::RY, GateType::RZ, GateType::I, GateType::H};
        const GateType t = types[uniform(0, 7)];
        const auto q = pick(rng, n, static_cast<size_t>(uniform(3, 5)));
        const int params = gate_parameter_count(t);
        std::vector<double> p;
        for (int i = 0; i < params; ++i)
            p.push_back(angle(rng));
        g = make_gate(t, {q[0]}, std::vector<size_t>(q.begin() + 1, q.end()), p);
    } else if (kind <= 5) { // two-qubit gate with 1 to 3 controls
        static const GateType types[] = {GateType::CU,  GateType::CP,    GateType::SWAP,   GateType::RZZ,
                                         GateType::RXX, GateType::RYY,   GateType::RZX,    GateType::CNOT,
                                         GateType::CZ,  GateType::ISWAP, GateType::SQISWAP};
        const GateType t = types[uniform(0, 10)];
        const auto q = pick(rng, n, static_cast<size_t>(uniform(3, 5)));
        const int params = gate_parameter_count(t);
        std::vector<double> p;
        for (int i = 0; i < params; ++i)
            p.push_back(angle(rng));
        g = make_gate(t, {q[0], q[1]}, std::vector<size_t>(q.begin() + 2, q.end()), p);
    } else if (kind == 6) { // TOFFOLI, any target order, 0 or 1 extra control
        const auto q = pick(rng, n, static_cast<size_t>(uniform(3, 4)));
        g = make_gate(GateType::TOFFOLI, {q[0], q[1], q[2]}, std::vector<size_t>(q.begin() + 3, q.end()), {});
    } else if (kind == 7) { // three-qubit oracle, possibly with one control
        const auto q = pick(rng, n, static_cast<size_t>(uniform(3, 4)));
        g = Oracle({q[0], q[1], q[2]}, synthesis_test::haar_unitary(8, rng()));
        if (q.size() == 4)
            g = g.control(std::vector<size_t>{q[3]});
    } else if (kind == 8) { // two-target oracle under one or two controls
        const auto q = pick(rng, n, static_cast<size_t>(uniform(3, 4)));
        g = Oracle({q[0], q[1]}, synthesis_test::haar_unitary(4, rng()));
        g = g.control(std::vector<size_t>(q.begin() + 2, q.end()));
    } else { // plain gates the optimiser can merge
        const auto q = pick(rng, n, 2);
        const int which = uniform(0, 2);
        if (which == 0)
            g = CNOT(q[0], q[1]);
        else if (which == 1)
            g = H(q[0]);
        else
            g = RZ(q[1], angle(rng));
    }
    if (uniform(0, 3) == 0)
        g.apply_dagger();
    return g;
}

inline QProg random_program(uint64_t seed, size_t n, size_t gates)
{
    std::mt19937_64 rng(seed);
    QProg prog;
    for (size_t i = 0; i < gates; ++i)
        prog << random_gate(rng, n);
    return prog;
}

} // namespace transpiler_test
