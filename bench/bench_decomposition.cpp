// Gate synthesis figures: the quantum Shannon decomposition of Haar unitaries
// on n = 3 .. 6 qubits (two-qubit gate counts beside published figures,
// reconstruction error up to one global phase, time per call) and the gate
// counts of the multi-controlled and multiplexed constructions.
//
//   bench_decomposition [--repeats N] [--dump DIR]
//
// --dump writes the Haar matrices as raw little-endian complex128, row-major,
// to DIR/haar_<n>.bin, so that other implementations can be timed on the same
// input (bench/compare_decomposition.py).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/ControlledGateDecomposition.h"
#include "Transpiler/Decomposition.h"
#include "Transpiler/MultiControlDecomposition.h"
#include "Utils/UniformlyControlledGates.h"
#include "bench_util.h"
#include "common/synthesis_test_util.h"

using namespace Tavrin3;

namespace {

// Each matrix size n uses seed kSeedBase + n.
const uint64_t kSeedBase = 2026;

size_t count_type(const std::vector<QGate>& gates, int type)
{
    size_t c = 0;
    for (const auto& g : gates)
        c += static_cast<int>(g.gate_type()) == type ? 1 : 0;
    return c;
}

// Returns count consecutive indices from first; range(1, 3) is {1, 2, 3}.
std::vector<size_t> range(size_t first, size_t count)
{
    std::vector<size_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = first + i;
    return v;
}

// Writes each entry row by row as two doubles, real then imaginary, in host byte order. The stream
// state is checked once after all writes, since a failure stays set; on failure the program exits
// with status 1.
void dump_matrix(const std::string& dir, size_t n, const Eigen::MatrixXcd& u)
{
    const std::string path = dir + "/haar_" + std::to_string(n) + ".bin";
    std::ofstream out(path, std::ios::binary);
    for (Eigen::Index i = 0; i < u.rows(); ++i) {
        for (Eigen::Index j = 0; j < u.cols(); ++j) {
            const double re = u(i, j).real(), im = u(i, j).imag();
            out.write(reinterpret_cast<const char*>(&re), sizeof re);
            out.write(reinterpret_cast<const char*>(&im), sizeof im);
        }
    }
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void shannon_table(int repeats, const std::string& dump_dir)
{
    // Published figures: optimised QSD (CNOT-saving steps) and the lower bound
    // ceil((4^n - 3n - 1) / 4).
    const size_t published[] = {0, 0, 0, 20, 100, 444, 1868};
    std::printf("Quantum Shannon decomposition (mode qsd), Haar unitaries, seed %llu + n\n",
                static_cast<unsigned long long>(kSeedBase));
    std::printf("%3s %7s %7s %9s %10s %11s %12s %14s\n", "n", "CZ", "CNOT", "2q total", "published", "lower bound",
                "error", "ms per call");
    for (size_t n = 3; n <= 6; ++n) {
        const Eigen::MatrixXcd u = synthesis_test::haar_unitary(size_t{1} << n, kSeedBase + n);
        if (!dump_dir.empty())
            dump_matrix(dump_dir, n, u);
        const std::vector<size_t> qubits = range(0, n);

        std::vector<double> ms;
        std::vector<QGate> gates;
        // A new QSDecomposition is made for every call, so only the decomposition itself is timed;
        // gate counts and the error come from the first call's gates.
        for (int r = 0; r < repeats; ++r) {
            const auto start = std::chrono::steady_clock::now();
            QSDecomposition qsd;
            const QCircuit c = qsd.decompose(u, qubits, DecompositionMode::qsd, true);
            const auto stop = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
            if (r == 0)
                gates = c.gates();
        }
        std::sort(ms.begin(), ms.end());
        // The gates are turned back into a 2^n matrix and compared with u up to one global phase.
        const double err = synthesis_test::phase_distance(synthesis_test::gates_unitary(gates, n), u);
        const size_t four_n = size_t{1} << (2 * n);
        // Adding 3 before dividing by 4 rounds up: for n 3, 64 − 9 − 1 = 54 and (54 + 3) / 4 = 14.
        const size_t bound = (four_n - 3 * n - 1 + 3) / 4;
        std::printf("%3zu %7zu %7zu %9zu %10zu %11zu %12.2e %14.3f\n", n, count_type(gates, GateType::CZ),
                    count_type(gates, GateType::CNOT), bench_util::two_qubit_count(gates), published[n], bound, err,
                    ms[ms.size() / 2]);
    }
}

void multi_control_table()
{
    std::printf("\ndecompose_mcx, two-qubit gates for 0..6 controls:");
    for (size_t k = 0; k <= 6; ++k)
        std::printf(" %zu", bench_util::two_qubit_count(decompose_mcx(X(k), range(0, k), k)));
    std::printf("\ndecompose_mcx_ancilla, CNOTs (8k - 6) for k = 4..8:");
    for (int k = 4; k <= 8; ++k) {
        const auto uk = static_cast<size_t>(k);
        // Controls 0..k−1, k−2 ancillas from k, target 2k−2. For k 4 these are controls 0 to 3,
        // ancillas 4 and 5, target 6, and 8k − 6 gives 26 CNOTs.
        const auto gates = decompose_mcx_ancilla(k, range(0, uk), range(uk, uk - 2), 2 * uk - 2).gates();
        std::printf(" %zu", count_type(gates, GateType::CNOT));
    }
    std::printf("\ndecompose_mc_su2 (RY), CNOTs for 2..6 controls:");
    for (size_t k = 2; k <= 6; ++k) {
        const auto gates = decompose_mc_su2(RY(k, 0.3).control(range(0, k)), static_cast<int>(k), range(0, k), k);
        std::printf(" %zu", count_type(gates, GateType::CNOT));
    }
    std::printf("\nmcu_decompose, gates for 2..6 qubits:");
    // One fixed 2 × 2 Haar matrix (seed 1) is used for every size, so only the qubit count
    // changes.
    const Eigen::Matrix2cd u = synthesis_test::haar_unitary(2, 1);
    for (size_t m = 2; m <= 6; ++m)
        std::printf(" %zu", mcu_decompose(range(0, m), u, false).gates().size());
    std::printf("\nuc_ry / uc_rz, CNOTs for k = 1..5 controls:");
    for (size_t k = 1; k <= 5; ++k) {
        // 2^k equal angles of 0.4, with target 0 and controls 1 to k.
        const std::vector<double> angles(size_t{1} << k, 0.4);
        std::printf(" %zu/%zu", count_type(uc_ry(range(1, k), 0, angles).gates(), GateType::CNOT),
                    count_type(uc_rz(range(1, k), 0, angles).gates(), GateType::CNOT));
    }
    std::printf("\nuc_decomposition, CNOTs for k = 1..4 controls:");
    for (size_t k = 1; k <= 4; ++k) {
        std::vector<Eigen::MatrixXcd> ops;
        for (size_t i = 0; i < (size_t{1} << k); ++i)
            ops.push_back(synthesis_test::haar_unitary(2, 10 + i));
        std::printf(" %zu", count_type(uc_decomposition(range(1, k), 0, ops, false).gates(), GateType::CNOT));
    }
    std::printf("\ndiagonal_decomposition, CNOTs for m = 1..6 qubits:");
    for (size_t m = 1; m <= 6; ++m) {
        std::vector<std::complex<double>> diag;
        for (size_t i = 0; i < (size_t{1} << m); ++i) {
            // Unit-modulus entries with phase 0.37·i², so the diagonal entries differ from each
            // other.
            diag.push_back(std::polar(1.0, 0.37 * static_cast<double>(i * i)));
        }
        std::printf(" %zu", count_type(diagonal_decomposition(range(0, m), diag).gates(), GateType::CNOT));
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    int repeats = 5;
    std::string dump_dir;
    bench_util::Args args("Quantum Shannon decompositions of Haar unitaries on 3 to 6 qubits (two-qubit\n"
                          "gate counts, reconstruction error, time per call) and the gate counts of the\n"
                          "multi-controlled and multiplexed constructions.");
    args.count("--repeats N", repeats, 1, "calls per matrix, the median time printed")
        .text("--dump DIR", dump_dir,
              "write the Haar matrices to DIR/haar_<n>.bin (raw complex128,\n"
              "row-major) for bench/compare_decomposition.py (not written by default)");
    args.parse(argc, argv);
    shannon_table(repeats, dump_dir);
    multi_control_table();
    return 0;
}
