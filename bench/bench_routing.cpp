// Layout and routing on chip couplings: SWAP counts and the layout search's success.
//
//   bench_routing [--out DIR] [--repeat R]
//
// Routing: QFT-n (n = 8, 16, 32; on a line and on the smallest square grid that
// holds it) and random CNOT-layer circuits (20 and 50 qubits, depth 10 and 20; on
// heavy-hex lattices of distance 5 and 7 and an 8x8 grid). For each heuristic
// (basic, lookahead, decay) the SWAPs inserted by:
//   - one insert_swaps run from the identity layout (logical q on physical q);
//   - each routing trial on its own, and R threaded routing-pass runs (no layout);
// and, R times each, the SWAPs after the routing pass of the default list (levels 0
// and 2, which pick the heuristic themselves).
// Layout: GHZ chains, nearest-neighbour Trotter steps and rings that embed into
// heavy-hex and grid couplings of 10 to 100 qubits: how often the layout search
// succeeds within its 2 ms budget (R runs), and the SWAPs routing then inserts.
//
// --out (default bench_routing_out) receives every circuit as OpenQASM 2
// (<name>.qasm, qelib1 gates only), every coupling as an edge list
// (<coupling>.edges, one "a b" per line) and results.json, which
// bench/compare_routing.py reads to put Qiskit's figures beside ours.
#include <algorithm>
#include <atomic>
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

#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/DefaultPasses.h"

#include "bench_util.h"
#include "qasm_text.h"

using namespace Tavrin3;
using Edges = std::vector<std::vector<int>>;

namespace {

constexpr double pi = 3.141592653589793;

using bench_qasm::num;
using bench_qasm::q;

// Keeps two views of one circuit in step: gates goes to the transpiler and qasm to the exported
// file, and add appends to both, so gates[i] and qasm[i] always describe the same gate. n is the
// register width written into the qreg line.
struct Circuit {
    std::string name;
    size_t n = 0;
    std::vector<QGate> gates;
    std::vector<std::string> qasm;

    void add(const QGate& g, const std::string& line)
    {
        gates.push_back(g);
        qasm.push_back(line);
    }
    void cx(size_t c, size_t t) { add(CNOT(c, t), "cx " + q(c) + "," + q(t) + ";"); }
    void cz(size_t a, size_t b) { add(CZ(a, b), "cz " + q(a) + "," + q(b) + ";"); }
    void h(size_t a) { add(H(a), "h " + q(a) + ";"); }
    void rx(size_t a, double t) { add(RX(a, t), "rx(" + num(t) + ") " + q(a) + ";"); }
    void cp(size_t c, size_t t, double l)
    {
        // Exported as cu1, the qelib1 name for the controlled phase, so the .qasm files keep to
        // qelib1 gates while the transpiler gets a CP gate.
        add(make_gate(GateType::CP, {c, t}, {}, {l}), "cu1(" + num(l) + ") " + q(c) + "," + q(t) + ";");
    }
    void rzz(size_t a, size_t b, double t)
    {
        add(make_gate(GateType::RZZ, {a, b}, {}, {t}), "rzz(" + num(t) + ") " + q(a) + "," + q(b) + ";");
    }
};

// edges holds two-element vectors that go straight to the transpiler and to the .edges file. nodes
// is set by each builder on its own, because heavy_hex only knows its qubit count after numbering
// the bridges.
struct Coupling {
    std::string name;
    Edges edges;
    size_t nodes = 0;
};

// n nodes joined as 0-1, 1-2, …, so line(8) has 7 edges; n of 0 or 1 gives no edges.
Coupling line(int n)
{
    Coupling c{"line" + std::to_string(n), {}, static_cast<size_t>(n)};
    for (int i = 0; i + 1 < n; ++i)
        c.edges.push_back({i, i + 1});
    return c;
}

// Node r*cols+k links only to its right and lower neighbours, so each edge is listed once; grid(4,
// 4) gives 2*4*3 = 24 edges.
Coupling grid(int rows, int cols)
{
    Coupling c{"grid" + std::to_string(rows) + "x" + std::to_string(cols), {}, static_cast<size_t>(rows * cols)};
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < cols; ++k) {
            const int q = r * cols + k;
            if (k + 1 < cols)
                c.edges.push_back({q, q + 1});
            if (r + 1 < rows)
                c.edges.push_back({q, q + cols});
        }
    }
    return c;
}

// A heavy-hex lattice of distance d: d rows of 2d + 1 qubits, consecutive rows
// joined through bridge qubits every fourth column, the columns shifted by two from
// one row gap to the next. Row qubits are numbered first, bridges after them
// (d = 3, 4, 5, 6, 7: 25, 44, 67, 96, 129 qubits).
Coupling heavy_hex(int d)
{
    // For d = 5 the width is 11, so the rows hold 55 qubits numbered 0 to 54.
    const int width = 2 * d + 1;
    Coupling c{"heavyhex" + std::to_string(d), {}, 0};
    for (int r = 0; r < d; ++r) {
        for (int k = 0; k + 1 < width; ++k)
            c.edges.push_back({r * width + k, r * width + k + 1});
    }
    // Bridge numbers start right after the last row qubit and grow by one per bridge.
    int next = d * width;
    for (int r = 0; r + 1 < d; ++r) {
        // Even row gaps start at column 0 and odd ones at column 2, stepping by 4. For d = 3
        // (width 7): gap 0 uses columns 0 and 4, gap 1 uses 2 and 6, so 21 row qubits and 4
        // bridges make 25.
        for (int k = (r % 2) * 2; k < width; k += 4) {
            c.edges.push_back({r * width + k, next});
            c.edges.push_back({next, (r + 1) * width + k});
            ++next;
        }
    }
    // Total count is rows plus bridges; for d = 5 each of the 4 gaps has 3 bridges, so 55 + 12 =
    // 67.
    c.nodes = static_cast<size_t>(next);
    return c;
}

// H on each qubit j, then a controlled phase from every later qubit k of pi / 2^(k - j) (ldexp(1,
// 3) = 8 gives pi/8). No final SWAPs are added, so qft8 has 8 + 28 = 36 gates.
Circuit qft(size_t n)
{
    Circuit c{"qft" + std::to_string(n), n, {}, {}};
    for (size_t j = 0; j < n; ++j) {
        c.h(j);
        for (size_t k = j + 1; k < n; ++k)
            c.cp(k, j, pi / std::ldexp(1.0, static_cast<int>(k - j)));
    }
    return c;
}

// depth layers, each a random perfect matching of the qubits as CNOTs.
Circuit cnot_layers(size_t n, size_t depth, uint64_t seed)
{
    Circuit c{"cnot" + std::to_string(n) + "d" + std::to_string(depth), n, {}, {}};
    // Seeded, so the same circuit and the same .qasm file come out on every run; main passes 7n +
    // depth.
    std::mt19937_64 rng(seed);
    std::vector<size_t> qubits(n);
    for (size_t i = 0; i < n; ++i)
        qubits[i] = i;
    for (size_t layer = 0; layer < depth; ++layer) {
        std::shuffle(qubits.begin(), qubits.end(), rng);
        // Pairs consecutive shuffled qubits; with an odd n the last one stays idle. For n = 20
        // each layer has 10 CNOTs, so depth 10 gives 100.
        for (size_t i = 0; i + 1 < n; i += 2)
            c.cx(qubits[i], qubits[i + 1]);
    }
    return c;
}

// One H and then n - 1 CNOTs along 0, 1, …, n - 1, so every two-qubit gate joins neighbouring
// indices.
Circuit ghz(size_t n)
{
    Circuit c{"ghz" + std::to_string(n), n, {}, {}};
    c.h(0);
    for (size_t q = 0; q + 1 < n; ++q)
        c.cx(q, q + 1);
    return c;
}

// One Trotter step: RZZ on even pairs (0,1), (2,3), …, then on odd pairs (1,2), (3,4), …, then RX
// on every qubit.
Circuit trotter(size_t n)
{
    Circuit c{"trotter" + std::to_string(n), n, {}, {}};
    for (size_t q = 0; q + 1 < n; q += 2)
        c.rzz(q, q + 1, 0.3);
    for (size_t q = 1; q + 1 < n; q += 2)
        c.rzz(q, q + 1, 0.3);
    for (size_t q = 0; q < n; ++q)
        c.rx(q, 0.2);
    return c;
}

// CZ between q and (q + 1) % n, so the last gate closes the loop; ring(12) ends with CZ 11, 0.
Circuit ring(size_t n)
{
    Circuit c{"ring" + std::to_string(n), n, {}, {}};
    for (size_t q = 0; q < n; ++q)
        c.cz(q, (q + 1) % n);
    return c;
}

// Counts only gates of type SWAP; none of the generators here emit one, so the count is what
// routing inserted.
size_t swaps(const std::vector<QGate>& gates)
{
    return static_cast<size_t>(
        std::count_if(gates.begin(), gates.end(), [](const QGate& g) { return g.gate_type() == GateType::SWAP; }));
}

// Passes work on the DAG they are handed and the SWAPs are read back from it afterwards, so each
// measurement builds its own graph.
DAGQCircuit graph_of(const Circuit& c)
{
    DAGQCircuit dag;
    for (const QGate& g : c.gates)
        dag.append_vertex(g);
    return dag;
}

// Only the coupling and the routing method vary; every other field is "default" and the level is
// 0.
TranspilationParameter parameter(const Coupling& coupling, const std::string& method)
{
    return TranspilationParameter(coupling.edges, "default", "default", method, "default", "default", "default", 0, {});
}

// Maps logical q to physical q for every qubit before the routing pass runs, so routing starts
// from that layout and no layout search takes part.
size_t identity_swaps(const Circuit& c, const Coupling& coupling, const std::string& method)
{
    const TranspilationParameter param = parameter(coupling, method);
    std::unordered_map<int, int> mapping;
    for (size_t q = 0; q < c.n; ++q)
        mapping[static_cast<int>(q)] = static_cast<int>(q);
    DAGQCircuit dag = graph_of(c);
    dag.set_mapping(mapping);
    RoutingPass pass("default", 1);
    pass.run(dag, param);
    return swaps(dag.gates());
}

struct Spread {
    size_t min = 0, median = 0, max = 0;
};

// Takes a copy and sorts it; median is v[size/2], the upper middle for even sizes (index 2 of 4).
// Needs at least one value, since front and back are read.
Spread spread(std::vector<size_t> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

std::string json(const Spread& s)
{
    return "{\"min\": " + std::to_string(s.min) + ", \"median\": " + std::to_string(s.median) +
           ", \"max\": " + std::to_string(s.max) + "}";
}

// The default list without the "post" optimisation (which would fold SWAPs into
// two-qubit blocks), run as transpile runs it.
size_t pipeline_swaps(const Circuit& c, const Coupling& coupling, int level)
{
    std::vector<TranspilationPass*> passes = default_pass_list();
    passes.pop_back();
    DAGQCircuit dag = graph_of(c);
    // Level 2 is handed "decay" and every other level "default" as the method.
    const std::string method = level == 2 ? "decay" : "default";
    run_pass_pipeline(passes, dag, coupling.edges, "default", "default", method, "default", "default", "default", level,
                      {});
    return swaps(dag.gates());
}

void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines)
{
    std::ofstream out(path);
    for (const auto& l : lines)
        out << l << "\n";
}

// qelib1 header, one qreg of c.n qubits, then the gate lines in circuit order.
void write_circuit(const std::filesystem::path& dir, const Circuit& c)
{
    std::vector<std::string> lines = {"OPENQASM 2.0;", "include \"qelib1.inc\";",
                                      "qreg q[" + std::to_string(c.n) + "];"};
    lines.insert(lines.end(), c.qasm.begin(), c.qasm.end());
    write_lines(dir / (c.name + ".qasm"), lines);
}

void write_coupling(const std::filesystem::path& dir, const Coupling& coupling)
{
    std::vector<std::string> lines;
    for (const auto& e : coupling.edges)
        lines.push_back(std::to_string(e[0]) + " " + std::to_string(e[1]));
    write_lines(dir / (coupling.name + ".edges"), lines);
}

// Table label paired with the method string the transpiler gets; "basic" is its "default" method.
const std::vector<std::pair<std::string, std::string>> heuristics = {
    {"basic", "default"}, {"lookahead", "lookahead"}, {"decay", "decay"}};

// Builds one results.json row and prints the matching table line. Per heuristic: one
// identity-layout run, route_trial with trial index 0 and with 1, then repeat runs of a single
// RoutingPass; afterwards repeat full default-list runs at levels 0 and 2.
std::string routing_entry(const Circuit& c, const Coupling& coupling, int repeat)
{
    std::ostringstream row;
    row << "{\"circuit\": \"" << c.name << "\", \"coupling\": \"" << coupling.name << "\", \"qubits\": " << c.n
        << ", \"nodes\": " << coupling.nodes << ", \"gates\": " << c.gates.size();
    std::printf("%-12s %-14s", c.name.c_str(), coupling.name.c_str());
    for (const auto& [label, method] : heuristics) {
        const size_t identity = identity_swaps(c, coupling, method);
        const TranspilationParameter param = parameter(coupling, method);
        std::unordered_map<int, int> m0, m1;
        // The mappings route_trial fills in are not read; only its SWAP count is kept.
        const size_t t0 = swaps(RoutingPass::route_trial(graph_of(c), param, 0, m0).gates());
        const size_t t1 = swaps(RoutingPass::route_trial(graph_of(c), param, 1, m1).gates());
        std::vector<size_t> runs;
        // One pass object serves all repeats while each run gets a new graph, so the
        // min/median/max spread shows how far repeated runs on the same input differ.
        RoutingPass pass("default", 1);
        for (int r = 0; r < repeat; ++r) {
            DAGQCircuit dag = graph_of(c);
            pass.run(dag, param);
            runs.push_back(swaps(dag.gates()));
        }
        const Spread s = spread(runs);
        row << ", \"" << label << "\": {\"identity\": " << identity << ", \"trial0\": " << t0 << ", \"trial1\": " << t1
            << ", \"runs\": " << json(s) << "}";
        std::printf("  %s id %4zu t0 %4zu t1 %4zu run %4zu/%4zu/%4zu", label.c_str(), identity, t0, t1, s.min, s.median,
                    s.max);
    }
    for (int level : {0, 2}) {
        std::vector<size_t> runs;
        for (int r = 0; r < repeat; ++r)
            runs.push_back(pipeline_swaps(c, coupling, level));
        const Spread s = spread(runs);
        row << ", \"level" << level << "\": " << json(s);
        std::printf("  L%d %4zu/%4zu/%4zu", level, s.min, s.median, s.max);
    }
    std::printf("\n");
    row << "}";
    return row.str();
}

// Runs layout and then routing at level 0; a run counts as found when dag.layout_flag is set
// afterwards. SWAPs are taken only from found runs and the maximum is kept, so the figure stays 0
// when no run finds a layout.
std::string layout_entry(const Circuit& c, const Coupling& coupling, int repeat)
{
    LayoutPass layout("default", 1);
    RoutingPass routing("default", 1);
    std::vector<TranspilationPass*> passes = {&layout, &routing};
    int found = 0;
    size_t max_swaps = 0;
    for (int r = 0; r < repeat; ++r) {
        DAGQCircuit dag = graph_of(c);
        run_pass_pipeline(passes, dag, coupling.edges, "default", "default", "default", "default", "default", "default",
                          0, {});
        if (dag.layout_flag) {
            ++found;
            max_swaps = std::max(max_swaps, swaps(dag.gates()));
        }
    }
    std::printf("%-12s %-14s layout found %3d/%d, SWAPs after a layout %zu\n", c.name.c_str(), coupling.name.c_str(),
                found, repeat, max_swaps);
    return "{\"circuit\": \"" + c.name + "\", \"coupling\": \"" + coupling.name +
           "\", \"found\": " + std::to_string(found) + ", \"runs\": " + std::to_string(repeat) +
           ", \"swaps\": " + std::to_string(max_swaps) + "}";
}

} // namespace

int main(int argc, char** argv)
{
    std::string out_dir = "bench_routing_out";
    int repeat = 5;
    bench_util::Args args("Layout and routing on chip couplings: SWAPs inserted per routing heuristic on\n"
                          "QFT and random CNOT-layer circuits over lines, grids and heavy-hex couplings,\n"
                          "and how often the layout search succeeds.");
    args.text("--out DIR", out_dir,
              "receives every circuit (<name>.qasm, OpenQASM 2), every coupling\n"
              "(<coupling>.edges) and results.json, for bench/compare_routing.py;\n"
              "created when missing")
        .count("--repeat R", repeat, 1,
               "routing-pass and default-list runs per circuit (min/median/max\n"
               "printed); 4 R layout searches per circuit");
    args.parse(argc, argv);
    args.make_directory("--out", out_dir);
    const std::filesystem::path out = out_dir;

    std::vector<std::pair<Circuit, Coupling>> routed;
    for (size_t n : {8, 16, 32}) {
        // Smallest square that holds n: 8 gives 3 (9 nodes), 16 gives 4, 32 gives 6 (36 nodes).
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
        routed.push_back({qft(n), line(static_cast<int>(n))});
        routed.push_back({qft(n), grid(side, side)});
    }
    const std::vector<Coupling> chips = {heavy_hex(5), heavy_hex(7), grid(8, 8)};
    for (size_t n : {20, 50}) {
        for (size_t depth : {10, 20}) {
            // Seed 7n + depth, e.g. 150 for 20 qubits at depth 10. Together with the six QFT cases
            // this gives 18 routing rows.
            for (const Coupling& chip : chips)
                routed.push_back({cnot_layers(n, depth, 7 * n + depth), chip});
        }
    }

    std::printf("SWAPs per heuristic: identity layout (one insert_swaps run), trial 0, trial 1, and min/median/max "
                "of %d routing-pass runs; L0/L2: the default list's routing at levels 0 and 2\n",
                repeat);
    std::vector<std::string> routing_rows;
    // The same circuit or coupling appears in several rows; insert(...).second is true only the
    // first time a name is seen, so each file is written once.
    std::set<std::string> written;
    for (const auto& [c, coupling] : routed) {
        routing_rows.push_back(routing_entry(c, coupling, repeat));
        if (written.insert(c.name).second)
            write_circuit(out, c);
        if (written.insert(coupling.name).second)
            write_coupling(out, coupling);
    }

    std::printf("\nLayout search within its budget (%d runs each)\n", repeat * 4);
    std::vector<std::string> layout_rows;
    const std::vector<Coupling> layout_chips = {grid(3, 4),   grid(5, 5),   grid(7, 7),   grid(10, 10),
                                                heavy_hex(3), heavy_hex(4), heavy_hex(5), heavy_hex(6)};
    for (const Coupling& chip : layout_chips) {
        // Half the chip, rounded down: grid3x4 gives 6 and heavyhex3 (25 nodes) gives 12;
        // ghz(chip.nodes) fills every node.
        const size_t half = chip.nodes / 2;
        for (const Circuit& c : {ghz(half), ghz(chip.nodes), trotter(half), ring(12)}) {
            // Layout runs use four times the routing repeat, 20 with the default of 5.
            layout_rows.push_back(layout_entry(c, chip, repeat * 4));
        }
    }

    // JSON is written by hand: a comma and newline before every row except the first, keeping both
    // arrays valid.
    std::ofstream json_out(out / "results.json");
    json_out << "{\"routing\": [";
    for (size_t i = 0; i < routing_rows.size(); ++i)
        json_out << (i ? ",\n" : "\n") << routing_rows[i];
    json_out << "],\n\"layout\": [";
    for (size_t i = 0; i < layout_rows.size(); ++i)
        json_out << (i ? ",\n" : "\n") << layout_rows[i];
    json_out << "]}\n";
    return 0;
}
