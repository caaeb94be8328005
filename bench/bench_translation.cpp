// Basis translation: quality and speed.
//
//   bench_translation [--out DIR] [--repeat R]
//
// 1. Per-gate costs: each two-qubit gate type alone, transpiled at level 0 to
//    {CNOT, U3} and to {CZ, RZ, X1}; the two-qubit gates of the result.
// 2. QFT-n and random circuits (n = 10, 20, 30) through transpile with the default
//    pass list at levels 0 and 2 to both bases: two-qubit and total gate counts of
//    the result and the median time of one call over R calls (default 3). The
//    circuits go to DIR (default bench_translation_out) as gate lists in
//    <name>.json, with results.json, for bench/compare_translation.py.
// 3. Speed of the translation itself for 10^4 and 10^5 gates: the translation
//    stage (translate_gates) at levels 0 and 1 and BasicTranslationPass::run, each
//    on its serial path (the input cut into chunks the serial path takes) and on
//    its parallel path (the whole input), with the core count.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <sched.h>

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/BasicTranslationPass.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/TranspilationPass.h"

#include "bench_util.h"
#include "qasm_text.h"

using namespace Tavrin3;

namespace {

using bench_qasm::num;
using bench_util::gates_of;
using bench_util::median_ms;
using bench_util::two_qubit_count;

// Bounds the random angles to [-pi, pi) and gives the QFT phases pi / 2^(k-j).
constexpr double pi = 3.141592653589793;

// A circuit and its gate list in the form the comparison script reads:
// [name, [qubits], [parameters]] with the peer's gate names.
struct Bench {
    std::string name;
    size_t n = 0;
    // Gates in circuit order; these are what gets transpiled, while entries holds their JSON text.
    std::vector<QGate> gates;
    // One entry per gate, kept in step with gates by add, so the JSON file and the timed circuit
    // list the same gates in the same order.
    std::vector<std::string> entries;

    // Builds the entry from the gate's own qubits() and params, so the script sees exactly what
    // was transpiled; only the name comes from the caller. A gate named "cp" on qubits 0 and 1
    // with angle 0.7 gives ["cp", [0, 1], [num(0.7)]].
    void add(const QGate& g, const std::string& peer_name)
    {
        gates.push_back(g);
        std::string e = "[\"" + peer_name + "\", [";
        const auto q = g.qubits();
        // The separator is empty for the first element, so neither list gets a leading comma.
        for (size_t i = 0; i < q.size(); ++i)
            e += (i ? ", " : "") + std::to_string(q[i]);
        e += "], [";
        for (size_t i = 0; i < g.params.size(); ++i)
            e += (i ? ", " : "") + num(g.params[i]);
        entries.push_back(e + "]]");
    }
    // Every entry but the last gets a trailing comma, so the gates array stays valid JSON; an
    // empty circuit gives an empty array.
    std::string json() const
    {
        std::string text = "{\"name\": \"" + name + "\", \"qubits\": " + std::to_string(n) + ", \"gates\": [\n";
        for (size_t i = 0; i < entries.size(); ++i)
            text += "  " + entries[i] + (i + 1 < entries.size() ? ",\n" : "\n");
        return text + "]}\n";
    }
};

// n Hadamards, n(n-1)/2 controlled phases and n/2 swaps. For n = 10 that is 10 + 45 + 5 = 60
// gates, 50 of them two-qubit.
Bench qft(size_t n)
{
    Bench b;
    b.name = "qft_" + std::to_string(n);
    b.n = n;
    for (size_t j = 0; j < n; ++j) {
        b.add(H(j), "h");
        for (size_t k = j + 1; k < n; ++k) {
            // The phase halves with each step of distance: k - j = 1 gives pi/2, and k - j = 3
            // gives pi/8.
            b.add(make_gate(GateType::CP, {k, j}, {}, {pi / std::pow(2.0, static_cast<double>(k - j))}), "cp");
        }
    }
    // The swaps reverse the qubit order; for odd n the middle qubit is left alone.
    for (size_t i = 0; i < n / 2; ++i)
        b.add(make_gate(GateType::SWAP, {i, n - 1 - i}, {}, {}), "swap");
    return b;
}

// Depth 20: a random one-qubit gate on every qubit, then a random two-qubit gate
// of a mixed set on each pair of a random pairing.
Bench random_mixed(size_t n, uint64_t seed)
{
    Bench b;
    b.name = "random_" + std::to_string(n);
    b.n = n;
    // The caller fixes the seed, so each run builds the same circuit and the written JSON matches
    // the timed input.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-pi, pi);
    // A permutation of the qubits, reshuffled each layer; positions 0-1, 2-3 and so on form that
    // layer's pairs.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    for (int layer = 0; layer < 20; ++layer) {
        for (size_t i = 0; i < n; ++i) {
            // Angles are drawn only in the cases that need them, so the random stream depends on
            // the earlier choices; changing a case changes every later gate.
            switch (rng() % 6) {
            case 0:
                b.add(H(i), "h");
                break;
            case 1:
                b.add(T(i), "t");
                break;
            case 2:
                b.add(RX(i, angle(rng)), "rx");
                break;
            case 3:
                b.add(RY(i, angle(rng)), "ry");
                break;
            case 4:
                b.add(RZ(i, angle(rng)), "rz");
                break;
            default:
                b.add(U3(i, angle(rng), angle(rng), angle(rng)), "u3");
            }
        }
        std::shuffle(order.begin(), order.end(), rng);
        // For odd n, the last qubit in the shuffled order gets no two-qubit gate in that layer.
        // For n = 10 each layer adds 10 one-qubit and 5 two-qubit gates, 300 gates over 20 layers.
        for (size_t i = 0; i + 1 < n; i += 2) {
            const size_t a = order[i], c = order[i + 1];
            // There are seven two-qubit kinds; RXX takes the remaining residue.
            switch (rng() % 7) {
            case 0:
                b.add(CNOT(a, c), "cx");
                break;
            case 1:
                b.add(CZ(a, c), "cz");
                break;
            case 2:
                b.add(make_gate(GateType::CP, {a, c}, {}, {angle(rng)}), "cp");
                break;
            case 3:
                b.add(make_gate(GateType::SWAP, {a, c}, {}, {}), "swap");
                break;
            case 4:
                b.add(make_gate(GateType::ISWAP, {a, c}, {}, {}), "iswap");
                break;
            case 5:
                b.add(make_gate(GateType::RZZ, {a, c}, {}, {angle(rng)}), "rzz");
                break;
            default:
                b.add(make_gate(GateType::RXX, {a, c}, {}, {angle(rng)}), "rxx");
            }
        }
    }
    return b;
}

// Streams the gates into a fresh program in list order.
QProg program_of(const std::vector<QGate>& gates)
{
    QProg prog;
    for (const auto& g : gates)
        prog << g;
    return prog;
}

// label names the basis in the printed table and in results.json; names is the basic-gate list
// handed to transpile.
struct Basis {
    const char* label;
    std::vector<std::string> names;
};

const std::vector<Basis>& bases()
{
    // The function-local static is built once, on the first call, and shared by every later call.
    static const std::vector<Basis> b = {{"cnot_u3", {"CNOT", "U3"}}, {"cz_rz_x1", {"CZ", "RZ", "X1"}}};
    return b;
}

// Each gate is transpiled alone on qubits 0 and 1, so the printed count is that gate's own
// two-qubit cost in each basis. The controlled rows pass the control in the third argument of
// make_gate. ORACLE is given only as the product of two 4x4 matrices.
void per_gate_costs()
{
    std::printf("Per-gate two-qubit cost at level 0\n%-10s %10s %10s\n", "gate", "cnot_u3", "cz_rz_x1");
    std::mt19937_64 rng(5);
    const std::vector<std::pair<const char*, QGate>> gates = {
        {"CNOT", CNOT(0, 1)},
        {"CZ", CZ(0, 1)},
        {"CP", make_gate(GateType::CP, {0, 1}, {}, {0.7})},
        {"CU", make_gate(GateType::CU, {0, 1}, {}, {0.1, 0.2, 0.3, 0.4})},
        {"ISWAP", make_gate(GateType::ISWAP, {0, 1}, {}, {})},
        {"SQISWAP", make_gate(GateType::SQISWAP, {0, 1}, {}, {})},
        {"SWAP", make_gate(GateType::SWAP, {0, 1}, {}, {})},
        {"RZZ", make_gate(GateType::RZZ, {0, 1}, {}, {0.7})},
        {"RXX", make_gate(GateType::RXX, {0, 1}, {}, {0.7})},
        {"MS", make_gate(GateType::MS, {0, 1}, {}, {})},
        {"CH", make_gate(GateType::H, {1}, {0}, {})},
        {"CRX", make_gate(GateType::RX, {1}, {0}, {0.7})},
        {"CU3", make_gate(GateType::U3, {1}, {0}, {0.7, 0.2, 0.3})},
        {"ORACLE",
         Oracle({0, 1}, Eigen::MatrixXcd(make_gate(GateType::CU, {0, 1}, {}, {0.3, 1.0, 0.5, 0.2}).matrix(true) *
                                         make_gate(GateType::ISWAP, {0, 1}, {}, {}).matrix(true)))},
    };
    auto passes = default_pass_list();
    const int level = 0;
    // One row per gate, with one column per basis in the order bases() lists them.
    for (const auto& [label, g] : gates) {
        std::printf("%-10s", label);
        for (const auto& basis : bases()) {
            // The chip argument is empty, so no layout or routing applies; only the count of
            // two-qubit gates in the output is kept.
            std::printf(" %10zu",
                        two_qubit_count(gates_of(transpile(passes, program_of({g}), {}, {}, &level, basis.names))));
        }
        std::printf("\n");
    }
}

// Six circuits: QFT and random circuits of 10, 20 and 30 qubits, the random ones seeded 80, 90 and
// 100.
void quality(const std::string& out_dir, int repeat)
{
    std::vector<Bench> benches;
    for (size_t n : {10, 20, 30})
        benches.push_back(qft(n));
    for (size_t n : {10, 20, 30})
        benches.push_back(random_mixed(n, 70 + n));
    auto passes = default_pass_list();
    // results.json is one JSON array. first suppresses the comma before the first object.
    std::ofstream results(out_dir + "/results.json");
    results << "[\n";
    bool first = true;
    std::printf("\nTranspile with basic gates (default pass list)\n%-10s %6s %6s %6s %-9s %8s %8s %10s\n", "circuit",
                "qubits", "in_2q", "level", "basis", "out_2q", "out_all", "median_ms");
    for (const Bench& b : benches) {
        // The temporary stream writes the circuit file and closes it at the end of this statement.
        std::ofstream(out_dir + "/" + b.name + ".json") << b.json();
        const QProg prog = program_of(b.gates);
        // There are two levels times two bases, so four rows per circuit and 24 in all.
        for (int level : {0, 2}) {
            for (const auto& basis : bases()) {
                QProg out;
                // Every timed call runs the full transpile; out keeps the result of the last call,
                // and that result is the one counted.
                const double ms =
                    median_ms(repeat, [&] { out = transpile(passes, prog, {}, {}, &level, basis.names); });
                const auto gates = gates_of(out);
                std::printf("%-10s %6zu %6zu %6d %-9s %8zu %8zu %10.2f\n", b.name.c_str(), b.n,
                            two_qubit_count(b.gates), level, basis.label, two_qubit_count(gates), gates.size(), ms);
                results << (first ? "" : ",\n") << "  {\"name\": \"" << b.name << "\", \"level\": " << level
                        << ", \"basis\": \"" << basis.label << "\", \"in_2q\": " << two_qubit_count(b.gates)
                        << ", \"out_2q\": " << two_qubit_count(gates) << ", \"out_all\": " << gates.size()
                        << ", \"median_ms\": " << ms << "}";
                first = false;
            }
        }
    }
    // Closes the array opened above, even when no rows were written.
    results << "\n]\n";
}

// Random one- and two-qubit gates (half of them two-qubit, some with a control)
// on 20 qubits.
std::vector<QGate> speed_input(size_t count)
{
    // Seeding with count makes the 10^4 and 10^5 inputs reproducible and different from each
    // other.
    std::mt19937_64 rng(count);
    std::uniform_real_distribution<double> angle(-pi, pi);
    std::vector<QGate> gates;
    gates.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // The offset 1 + rng() % 19 lies in 1..19, so c never equals a. For a = 19 and offset 1, c
        // = 0.
        const size_t a = rng() % 20, c = (a + 1 + rng() % 19) % 20;
        // Four of the eight kinds are two-qubit; the last is RY on c with a as control.
        switch (rng() % 8) {
        case 0:
            gates.push_back(H(a));
            break;
        case 1:
            gates.push_back(RX(a, angle(rng)));
            break;
        case 2:
            gates.push_back(U3(a, angle(rng), angle(rng), angle(rng)));
            break;
        case 3:
            gates.push_back(T(a).dagger());
            break;
        case 4:
            gates.push_back(CNOT(a, c));
            break;
        case 5:
            gates.push_back(make_gate(GateType::CP, {a, c}, {}, {angle(rng)}));
            break;
        case 6:
            gates.push_back(make_gate(GateType::SWAP, {a, c}, {}, {}));
            break;
        default:
            gates.push_back(make_gate(GateType::RY, {c}, {a}, {angle(rng)}));
        }
    }
    return gates;
}

void speed(int repeat)
{
    // This is the number of CPUs the process may run on; it stays 0 if sched_getaffinity fails.
    unsigned allowed = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        allowed = static_cast<unsigned>(CPU_COUNT(&set));
    std::printf("\nTranslation speed to {CZ, RZ, X1}; hardware_concurrency %u, allowed CPUs %u\n",
                std::thread::hardware_concurrency(), allowed);
    std::printf("%-28s %8s %12s %12s %8s %10s\n", "entry", "gates", "serial_ms", "parallel_ms", "speedup", "out_gates");
    const BasicTranslationPass pass("default", 1);
    const std::vector<int> basic = {GateType::CZ, GateType::RZ, GateType::X1};
    for (size_t count : {size_t{10000}, size_t{100000}}) {
        std::vector<QGate> gates = speed_input(count);
        GateTypeSet present;
        size_t max_qubit = 0;
        for (auto& g : gates) {
            // Normalizes each gate in place before any timing, so both paths get the same input
            // and pay nothing for this step; present and max_qubit are then taken from the
            // normalized gates.
            pass.normalize_controlled_gate(g);
            present.insert(g.gate_type());
            for (size_t q : g.qubits())
                max_qubit = std::max(max_qubit, q);
        }
        // Each level gets its own serial and parallel figure over the same prepared gates.
        for (int level : {0, 1}) {
            size_t out_gates = 0;
            // Serial: chunks of at most 20000 gates with no wide count take the
            // calling thread. Parallel: the whole input, its wide count above 2000.
            const double serial = median_ms(repeat, [&] {
                QProg out;
                // Uses ceil(count / kStageSerialLimit) chunks, so no chunk exceeds the limit. With
                // a limit of 20000, 10^5 gives 5 chunks and 10^4 gives 1.
                for (const auto& [b, e] :
                     translation_chunks(count, (count + kStageSerialLimit - 1) / kStageSerialLimit)) {
                    const std::vector<QGate> chunk(gates.begin() + static_cast<std::ptrdiff_t>(b),
                                                   gates.begin() + static_cast<std::ptrdiff_t>(e));
                    // A wide count of 0 keeps each chunk on the serial path. All chunks append to
                    // one out program, as one call over the whole input would.
                    translate_gates(pass, chunk, out, present, max_qubit, 0, &level, basic);
                }
            });
            const double parallel = median_ms(repeat, [&] {
                QProg out;
                // Passing count as the wide count sends the whole input down the parallel path.
                translate_gates(pass, gates, out, present, max_qubit, count, &level, basic);
                // The printed output size comes only from the parallel run.
                out_gates = out.operations.size();
            });
            std::printf("%-28s %8zu %12.1f %12.1f %8.2f %10zu\n",
                        (std::string("translate_gates level ") + std::to_string(level)).c_str(), count, serial,
                        parallel, serial / parallel, out_gates);
        }
        // The graph pass: serial on chunks of 2000 gates, parallel on the whole.
        const TranspilationParameter param({}, "default", "default", "default", "default", "default", "default", 0,
                                           basic);
        // Each timed call builds a new DAG from the untranslated gates, so every run translates
        // the same input; building the DAG is included in both timings.
        BasicTranslationPass graph_pass("default", 1);
        size_t out_gates = 0;
        const double serial = median_ms(repeat, [&] {
            // Plain division here: 10^4 gates with a limit of 2000 gives 5 chunks of 2000.
            for (const auto& [b, e] : translation_chunks(count, count / kTranslationSerialLimit)) {
                // A fresh DAG per chunk keeps each run below the serial limit.
                DAGQCircuit dag;
                dag.add_gates(std::vector<QGate>(gates.begin() + static_cast<std::ptrdiff_t>(b),
                                                 gates.begin() + static_cast<std::ptrdiff_t>(e)),
                              false);
                graph_pass.run(dag, param);
            }
        });
        const double parallel = median_ms(repeat, [&] {
            DAGQCircuit dag;
            dag.add_gates(gates, false);
            graph_pass.run(dag, param);
            // The vertex count of the translated DAG serves as its gate count.
            out_gates = dag.vertices.size();
        });
        // speedup is serial time over parallel time, so values above 1 mean the parallel path was
        // faster.
        std::printf("%-28s %8zu %12.1f %12.1f %8.2f %10zu\n", "BasicTranslationPass::run", count, serial, parallel,
                    serial / parallel, out_gates);
    }
}

} // namespace

// Runs the three sections in the order of the header: per-gate costs, circuit quality, then
// translation speed.
int main(int argc, char** argv)
{
    std::string out_dir = "bench_translation_out";
    int repeat = 3;
    bench_util::Args args("Basis translation: per-gate two-qubit costs, QFT and random circuits transpiled\n"
                          "to {CNOT, U3} and {CZ, RZ, X1} at levels 0 and 2, and the speed of the\n"
                          "translation itself, serial against parallel, for 10^4 and 10^5 gates.");
    args.text("--out DIR", out_dir,
              "receives the circuits as gate lists (<name>.json) and results.json,\n"
              "for bench/compare_translation.py; created when missing")
        .count("--repeat R", repeat, 1, "calls per figure, the median printed");
    args.parse(argc, argv);
    // The directory must exist before quality writes the circuit files and results.json into it.
    args.make_directory("--out", out_dir);
    per_gate_costs();
    quality(out_dir, repeat);
    speed(repeat);
    return 0;
}
