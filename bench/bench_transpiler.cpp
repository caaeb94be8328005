// The transpiler on the simulator's road: [InitPass, OptimizationPass "pre",
// OptimizationPass "post"] at level 2 without a chip topology, on QFT-n and random
// one- and two-qubit circuits of depth 20 (n = 10, 20, 30) and on 12- to 16-qubit
// circuits with three- to five-qubit gates.
//
//   bench_transpiler [--out DIR] [--repeat R] [--chip line] [--scale-max E]
//                    [--scale-only 1] [--scale-level L]
//
// --chip line transpiles every n-qubit circuit onto a line of n qubits instead, with
// the default pass list (layout and routing included).
//
// For each circuit, over R calls each (default 7): the time of one transpile call
// through translation to the basic gates {CNOT, U3} (every call's time is written,
// the median printed), the median time of the passes alone (no basic gates), the
// gates and the CNOTs of the translated program (the last call's printed; the
// fewest and most over all calls written too, since they can differ), and the
// two-qubit cost after InitPass and after the passes, each two-qubit gate counted by the number of CZ
// gates the CZ decomposer gives for its matrix.
// --out (default bench_transpiler_out) receives every circuit as OpenQASM 2
// (<name>.qasm; gates outside qelib1 declared opaque: mcp<k>, crzz, oracle<i>), the
// oracle matrices (<name>.oracles, row-major complex128, 8x8 each, qubits ascending
// with the first one least significant) and results.json, which
// bench/compare_transpiler.py reads to put Qiskit's figures beside ours.
//
// Scaling: the default pass list (no chip, no basic gates) at levels 1 and 2 on
// random 20-qubit circuits of 10^4 .. 10^E gates (E = 5 by default; 10^6 with
// --scale-max 6): one-qubit gates mixed with CNOTs, a third of which come as runs
// of two or three equal CNOTs. Median of seven calls (three at 10^6); the growth column is the time
// against the size ten times smaller (linear work gives about 10).
// --scale-only 1 skips the circuit table above; --scale-level L times level L only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/cpp/common/synthesis_test_util.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/CZDecomposer.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/InitPass.h"
#include "Transpiler/OptimizationPass.h"
#include "Transpiler/TranspilationPass.h"

#include "bench_util.h"
#include "qasm_text.h"

using namespace Tavrin3;

namespace {

using bench_util::gates_of;

constexpr double pi = 3.141592653589793;

using bench_qasm::num;
using bench_qasm::q;

// A circuit with its OpenQASM 2 text, built gate by gate.
struct Bench {
    Bench(std::string circuit_name, size_t qubits) : name(std::move(circuit_name)), n(qubits) {}

    std::string name;
    size_t n = 0;
    std::vector<QGate> gates;
    std::vector<std::string> qasm;
    std::set<std::string> opaque;
    std::vector<Eigen::MatrixXcd> oracles;

    void add(const QGate& g, const std::string& line)
    {
        gates.push_back(g);
        qasm.push_back(line);
    }
    void h(size_t a) { add(H(a), "h " + q(a) + ";"); }
    void rx(size_t a, double t) { add(RX(a, t), "rx(" + num(t) + ") " + q(a) + ";"); }
    void ry(size_t a, double t) { add(RY(a, t), "ry(" + num(t) + ") " + q(a) + ";"); }
    void rz(size_t a, double t) { add(RZ(a, t), "rz(" + num(t) + ") " + q(a) + ";"); }
    void cx(size_t c, size_t t) { add(CNOT(c, t), "cx " + q(c) + "," + q(t) + ";"); }
    void cp(size_t c, size_t t, double l)
    {
        add(make_gate(GateType::CP, {c, t}, {}, {l}), "cp(" + num(l) + ") " + q(c) + "," + q(t) + ";");
    }
    void swap(size_t a, size_t b) { add(make_gate(GateType::SWAP, {a, b}, {}, {}), "swap " + q(a) + "," + q(b) + ";"); }
    // X on t under the controls: the TOFFOLI type when t is the smallest of three
    // qubits (it flips its smallest target), a controlled X otherwise.
    void mcx(const std::vector<size_t>& c, size_t t)
    {
        static const char* names[] = {"", "cx", "ccx", "c3x", "c4x"};
        std::string line = names[c.size()];
        line += " ";
        for (size_t x : c)
            line += q(x) + ",";
        line += q(t) + ";";
        if (c.size() == 2 && t < c[0] && t < c[1])
            add(make_gate(GateType::TOFFOLI, {c[0], c[1], t}, {}, {}), line);
        else
            add(make_gate(GateType::X, {t}, c, {}), line);
    }
    void mcp(const std::vector<size_t>& c, size_t t, double l)
    {
        const std::string name = "mcp" + std::to_string(c.size());
        std::string args;
        for (size_t i = 0; i <= c.size(); ++i)
            args += std::string(i ? "," : "") + static_cast<char>('a' + i);
        opaque.insert("opaque " + name + "(lam) " + args + ";");
        std::string line = name + "(" + num(l) + ") ";
        for (size_t x : c)
            line += q(x) + ",";
        add(make_gate(GateType::P, {t}, c, {l}), line + q(t) + ";");
    }
    void cswap(size_t c, size_t a, size_t b)
    {
        add(make_gate(GateType::SWAP, {a, b}, {c}, {}), "cswap " + q(c) + "," + q(a) + "," + q(b) + ";");
    }
    void crzz(size_t c, size_t a, size_t b, double t)
    {
        opaque.insert("opaque crzz(theta) c,a,b;");
        add(make_gate(GateType::RZZ, {a, b}, {c}, {t}), "crzz(" + num(t) + ") " + q(c) + "," + q(a) + "," + q(b) + ";");
    }
    void oracle(size_t a, size_t b, size_t c, const Eigen::MatrixXcd& u)
    {
        const std::string name = "oracle" + std::to_string(oracles.size());
        opaque.insert("opaque " + name + " a,b,c;");
        oracles.push_back(u);
        add(Oracle({a, b, c}, u), name + " " + q(a) + "," + q(b) + "," + q(c) + ";");
    }

    std::string qasm_text() const
    {
        std::string text = "OPENQASM 2.0;\ninclude \"qelib1.inc\";\n";
        for (const auto& o : opaque)
            text += o + "\n";
        text += "qreg q[" + std::to_string(n) + "];\n";
        for (const auto& line : qasm)
            text += line + "\n";
        return text;
    }
};

Bench qft(size_t n)
{
    Bench b("qft_" + std::to_string(n), n);
    for (size_t j = 0; j < n; ++j) {
        b.h(j);
        for (size_t k = j + 1; k < n; ++k)
            b.cp(k, j, pi / std::pow(2.0, static_cast<double>(k - j)));
    }
    for (size_t i = 0; i < n / 2; ++i)
        b.swap(i, n - 1 - i);
    return b;
}

// Depth 20: a random rotation on every qubit, then CNOTs on a random pairing.
Bench random_layers(size_t n, uint64_t seed)
{
    Bench b("random_" + std::to_string(n), n);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-pi, pi);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    for (int layer = 0; layer < 20; ++layer) {
        for (size_t i = 0; i < n; ++i) {
            const int kind = static_cast<int>(rng() % 3);
            if (kind == 0)
                b.rx(i, angle(rng));
            else if (kind == 1)
                b.ry(i, angle(rng));
            else
                b.rz(i, angle(rng));
        }
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i = 0; i + 1 < n; i += 2)
            b.cx(order[i], order[i + 1]);
    }
    return b;
}

// Cuccaro ripple-carry adder of two 6-bit numbers: carry-in 0, a_i = 1 + 2i,
// b_i = 2 + 2i, carry-out 13.
Bench adder()
{
    Bench b("adder_14", 14);
    const size_t bits = 6, cout = 13;
    auto a = [](size_t i) { return 1 + 2 * i; };
    auto bb = [](size_t i) { return 2 + 2 * i; };
    auto maj = [&](size_t x, size_t y, size_t z) {
        b.cx(z, y);
        b.cx(z, x);
        b.mcx({x, y}, z);
    };
    auto uma = [&](size_t x, size_t y, size_t z) {
        b.mcx({x, y}, z);
        b.cx(z, x);
        b.cx(x, y);
    };
    maj(0, bb(0), a(0));
    for (size_t i = 1; i < bits; ++i)
        maj(a(i - 1), bb(i), a(i));
    b.cx(a(bits - 1), cout);
    for (size_t i = bits - 1; i >= 1; --i)
        uma(a(i - 1), bb(i), a(i));
    uma(0, bb(0), a(0));
    return b;
}

// H on all 14 qubits, then gate(b, controls, target, s) for every run of k = 2..4
// controls s .. s + k - 1 and the target s + k after them.
template <class Gate>
Bench ladder(std::string name, Gate gate)
{
    Bench b(std::move(name), 14);
    for (size_t i = 0; i < 14; ++i)
        b.h(i);
    for (size_t k = 2; k <= 4; ++k)
        for (size_t s = 0; s + k < 14; ++s) {
            std::vector<size_t> c;
            for (size_t i = 0; i < k; ++i)
                c.push_back(s + i);
            gate(b, c, s + k, s);
        }
    return b;
}

Bench mcx_ladder()
{
    return ladder("mcx_ladder_14",
                  [](Bench& b, const std::vector<size_t>& c, size_t target, size_t) { b.mcx(c, target); });
}

Bench mcp_ladder()
{
    return ladder("mcp_ladder_14", [](Bench& b, const std::vector<size_t>& c, size_t target, size_t s) {
        b.mcp(c, target, 0.3 + 0.1 * static_cast<double>(s));
    });
}

Bench cswap_crzz()
{
    Bench b("cswap_crzz_12", 12);
    for (size_t i = 0; i < 12; ++i)
        b.h(i);
    for (size_t i = 0; i + 2 < 12; ++i) {
        b.cswap(i, i + 1, i + 2);
        b.crzz(i + 2, i, i + 1, 0.2 + 0.05 * static_cast<double>(i));
    }
    return b;
}

Bench oracles()
{
    Bench b("oracle3_16", 16);
    uint64_t seed = 900;
    for (size_t round = 0; round < 2; ++round)
        for (size_t i = round; i + 2 < 16; i += 2) {
            b.oracle(i, i + 1, i + 2, synthesis_test::haar_unitary(8, seed++));
            b.cx(i + 2, (i + 3) % 16);
        }
    return b;
}

size_t cz_cost(const std::vector<QGate>& gates)
{
    const CZDecomposer& cz = shared_cz_decomposer();
    size_t cost = 0;
    for (const auto& g : gates) {
        if (g.qubits_num() != 2)
            continue;
        std::vector<size_t> qs = g.qubits();
        std::sort(qs.begin(), qs.end());
        for (const auto& piece : cz.decompose(g.matrix(true), qs).gates())
            if (piece.gate_type() == GateType::CZ)
                ++cost;
    }
    return cost;
}

// gates gates on n qubits: one-qubit gates of six kinds and CNOTs on random pairs;
// every third CNOT is repeated once or twice right away, so level 1 has pairs to
// cancel and level 2 has blocks with several two-qubit gates.
QProg random_mix(size_t n, size_t gates, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-pi, pi);
    QProg prog;
    size_t count = 0;
    while (count < gates) {
        const size_t a = rng() % n;
        if (rng() % 10 < 6) {
            switch (rng() % 6) {
            case 0:
                prog << H(a);
                break;
            case 1:
                prog << X(a);
                break;
            case 2:
                prog << S(a);
                break;
            case 3:
                prog << T(a);
                break;
            case 4:
                prog << RX(a, angle(rng));
                break;
            default:
                prog << RZ(a, angle(rng));
                break;
            }
            ++count;
            continue;
        }
        const size_t b = (a + 1 + rng() % (n - 1)) % n;
        const size_t copies = (rng() % 3 == 0) ? 2 + rng() % 2 : 1;
        for (size_t i = 0; i < copies && count < gates; ++i, ++count)
            prog << CNOT(a, b);
    }
    return prog;
}

void scaling(int max_exponent, int only_level)
{
    std::printf("\n%-6s %9s %12s %8s %10s\n", "level", "gates", "ms", "growth", "out_gates");
    for (int level : {1, 2}) {
        if (only_level != 0 && level != only_level)
            continue;
        double previous = 0.0;
        size_t gates = 10000;
        for (int e = 4; e <= max_exponent; ++e, gates *= 10) {
            const QProg prog = random_mix(20, gates, 7000 + static_cast<uint64_t>(e));
            auto passes = default_pass_list();
            QProg result;
            // Heap and cache state move single calls by tens of percent: more calls for
            // the sizes where that is cheap.
            const int calls = gates < 1000000 ? 7 : 3;
            const double ms =
                bench_util::median_ms(calls, [&] { result = transpile(passes, prog, {}, {}, &level, {}); });
            const size_t out = gates_of(result).size();
            if (previous > 0.0)
                std::printf("%-6d %9zu %12.1f %8.1f %10zu\n", level, gates, ms, ms / previous, out);
            else
                std::printf("%-6d %9zu %12.1f %8s %10zu\n", level, gates, ms, "-", out);
            std::fflush(stdout);
            previous = ms;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string out_dir = "bench_transpiler_out";
    int repeat = 7;
    std::string chip = "none";
    int scale_max = 5;
    int scale_only = 0;
    int scale_level = 0;
    bench_util::Args args("The transpiler at level 2 without a chip ([InitPass, OptimizationPass \"pre\",\n"
                          "OptimizationPass \"post\"], through translation to {CNOT, U3}) on QFT, random and\n"
                          "multi-controlled circuits, then the default pass list on random 20-qubit\n"
                          "circuits of 10^4 .. 10^E gates at levels 1 and 2.");
    args.text("--out DIR", out_dir,
              "receives every circuit (<name>.qasm, OpenQASM 2), the oracle\n"
              "matrices (<name>.oracles) and results.json, for\n"
              "bench/compare_transpiler.py; created when missing")
        .count("--repeat R", repeat, 1, "transpile calls per circuit, the median printed")
        .choice("--chip CHIP", chip, {"none", "line"},
                "line: every n-qubit circuit onto a line of n qubits, with\n"
                "the default pass list (layout and routing)")
        .count("--scale-max E", scale_max, 4, 7, "largest scaling circuit: 10^E gates")
        .count("--scale-only B", scale_only, 0, 1, "1: the scaling table only")
        .count("--scale-level L", scale_level, 0, 2, "time level L only in the scaling table (0: levels 1 and 2)");
    args.parse(argc, argv);
    args.make_directory("--out", out_dir);
    const bool on_line = chip == "line";
    if (scale_only) {
        scaling(scale_max, scale_level);
        return 0;
    }

    std::vector<Bench> benches;
    for (size_t n : {10, 20, 30})
        benches.push_back(qft(n));
    for (size_t n : {10, 20, 30})
        benches.push_back(random_layers(n, 40 + n));
    benches.push_back(adder());
    benches.push_back(mcx_ladder());
    benches.push_back(mcp_ladder());
    benches.push_back(cswap_crzz());
    benches.push_back(oracles());

    InitPass init("default", 1);
    OptimizationPass pre("pre", 1), post("post", 1);
    std::vector<TranspilationPass*> init_only{&init};
    std::vector<TranspilationPass*> all =
        on_line ? default_pass_list() : std::vector<TranspilationPass*>{&init, &pre, &post};
    const int level = 2;
    const std::vector<std::string> basis{"CNOT", "U3"};

    std::ofstream json(out_dir + "/results.json");
    json << "[\n";
    std::printf("%-16s %6s %6s %10s %10s %6s %6s %9s %9s\n", "circuit", "qubits", "gates", "median_ms", "passes_ms",
                "out", "cnot", "cost_init", "cost_opt");
    for (size_t bi = 0; bi < benches.size(); ++bi) {
        const Bench& b = benches[bi];
        std::ofstream(out_dir + "/" + b.name + ".qasm") << b.qasm_text();
        if (!b.oracles.empty()) {
            std::ofstream raw(out_dir + "/" + b.name + ".oracles", std::ios::binary);
            for (const auto& u : b.oracles)
                for (Eigen::Index r = 0; r < u.rows(); ++r)
                    for (Eigen::Index c = 0; c < u.cols(); ++c)
                        raw.write(reinterpret_cast<const char*>(&u(r, c)), 16);
        }
        QProg prog;
        for (const auto& g : b.gates)
            prog << g;

        std::vector<std::vector<int>> chip;
        for (size_t q = 0; on_line && q + 1 < b.n; ++q)
            chip.push_back({static_cast<int>(q), static_cast<int>(q + 1)});
        // One untimed call first; every timed result is kept (moved, not copied) and counted afterwards.
        std::vector<QProg> results;
        results.reserve(static_cast<size_t>(repeat) + 1);
        results.push_back(transpile(all, prog, chip, {}, &level, basis));
        const std::vector<double> times =
            bench_util::times_ms(repeat, [&] { results.push_back(transpile(all, prog, chip, {}, &level, basis)); });
        QProg passed;
        const double passes_ms =
            bench_util::median_ms(repeat, [&] { passed = transpile(all, prog, chip, {}, &level, {}); });
        const auto out = gates_of(results.back());
        size_t fewest = SIZE_MAX, most = 0, fewest_2q = SIZE_MAX, most_2q = 0;
        for (const QProg& r : results) {
            const auto gates = gates_of(r);
            fewest = std::min(fewest, gates.size());
            most = std::max(most, gates.size());
            fewest_2q = std::min(fewest_2q, bench_util::two_qubit_count(gates));
            most_2q = std::max(most_2q, bench_util::two_qubit_count(gates));
        }
        const size_t cost_init = cz_cost(gates_of(transpile(init_only, prog, {}, {}, &level, {})));
        const size_t cost_opt = cz_cost(gates_of(passed));
        const size_t cnots = bench_util::two_qubit_count(out);
        const double median = bench_util::median_of(times);
        std::printf("%-16s %6zu %6zu %10.3f %10.3f %6zu %6zu %9zu %9zu\n", b.name.c_str(), b.n, b.gates.size(), median,
                    passes_ms, out.size(), cnots, cost_init, cost_opt);
        json << "  {\"name\": \"" << b.name << "\", \"qubits\": " << b.n << ", \"gates\": " << b.gates.size()
             << ", \"median_ms\": " << median << ", \"times_ms\": [";
        for (size_t i = 0; i < times.size(); ++i)
            json << (i ? ", " : "") << times[i];
        json << "], \"passes_ms\": " << passes_ms << ", \"out_gates\": " << out.size() << ", \"out_2q\": " << cnots
             << ", \"out_gates_range\": [" << fewest << ", " << most << "], \"out_2q_range\": [" << fewest_2q << ", "
             << most_2q << "]"
             << ", \"cost_init\": " << cost_init << ", \"cost_opt\": " << cost_opt
             << ", \"oracles\": " << b.oracles.size() << "}" << (bi + 1 < benches.size() ? "," : "") << "\n";
    }
    json << "]\n";
    json.close();
    scaling(scale_max, scale_level);
    return 0;
}
