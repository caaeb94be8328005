// Bandwidth of the state-vector kernels against a STREAM-like triad on a vector of the
// same size, and the dense 3-5 target gates on the AVX2/FMA block kernels against the
// routine they replaced. Usage: bench_kernels [n,n,...] [dense n,n,...]
// (defaults 20,24,26 and 20,24; "-" skips a part).
//
// A one- or two-qubit gate reads and writes the whole state once: its effective
// bandwidth is 2 x 16 x 2^n bytes over its time. The triad a = b + s c on three vectors
// of 2^n complex values moves 3 x 16 x 2^n bytes.
//
// Dense gates: for k = 3, 4, 5 and target placements covering each shape of the block
// kernels, on one thread and on all threads, the old routine (bench/baseline_dense_avx2.h)
// and the block kernels (through apply_multi_qubit_gate) are timed alternately, the
// best of the repetitions kept for each; both must leave the same bits. "All threads"
// is omp_get_max_threads() (OMP_NUM_THREADS): on a shared machine, pick no more than
// the idle cores, since a static schedule waits for its slowest thread.
#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumMachine/KernelDispatch.h"
#include "Core/QuantumMachine/QStateCPU.h"
#include "baseline_dense_avx2.h"
#include "bench_util.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Tavrin3;
using cvec = std::vector<std::complex<double>>;

namespace {

double seconds_of(const std::function<void()>& f, int reps)
{
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

int reps_for(size_t n)
{
    return n <= 20 ? 30 : n <= 24 ? 10 : 4;
}

double triad_bandwidth(size_t n)
{
    const std::int64_t m = std::int64_t{2} << n; // doubles per vector
    std::vector<double> a(m), b(m), c(m);
#pragma omp parallel for schedule(static)
    for (std::int64_t i = 0; i < m; ++i) {
        a[i] = 0.0;
        b[i] = 1.0;
        c[i] = 2.0;
    }
    const double s = 0.5;
    double* pa = a.data();
    const double* pb = b.data();
    const double* pc = c.data();
    const double t = seconds_of(
        [&] {
#pragma omp parallel for schedule(static)
            for (std::int64_t i = 0; i < m; ++i)
                pa[i] = pb[i] + s * pc[i];
        },
        reps_for(n) + 2);
    return 3.0 * 16.0 * std::ldexp(1.0, static_cast<int>(n)) / t;
}

// A random unitary (Gram-Schmidt on random rows), so repeated application keeps the
// amplitudes in range.
cvec random_matrix(size_t d, unsigned seed)
{
    cvec m(d * d);
    std::srand(seed);
    for (auto& z : m)
        z = {std::rand() / double(RAND_MAX) - 0.5, std::rand() / double(RAND_MAX) - 0.5};
    for (size_t r = 0; r < d; ++r) {
        for (size_t p = 0; p < r; ++p) {
            std::complex<double> dot = 0.0;
            for (size_t c = 0; c < d; ++c)
                dot += std::conj(m[p * d + c]) * m[r * d + c];
            for (size_t c = 0; c < d; ++c)
                m[r * d + c] -= dot * m[p * d + c];
        }
        double norm = 0.0;
        for (size_t c = 0; c < d; ++c)
            norm += std::norm(m[r * d + c]);
        for (size_t c = 0; c < d; ++c)
            m[r * d + c] /= std::sqrt(norm);
    }
    return m;
}

void fill_state(QStateCPU<double>& s, size_t n)
{
    s.qubits_num = n;
    s.state.resize(size_t{1} << n);
    const std::int64_t dim = static_cast<std::int64_t>(s.state.size());
    auto* p = s.state.data();
#pragma omp parallel for schedule(static)
    for (std::int64_t i = 0; i < dim; ++i)
        p[i] = {1.0 / std::sqrt(double(dim)), 0.0};
}

double worst_ratio = 1e300; // smallest kernel/triad ratio of the one- and two-qubit gates at the current n

void row(const char* name, const std::string& where, size_t n, double t, double bytes, double triad, bool dense = false)
{
    const double bw = bytes / t;
    if (!dense)
        worst_ratio = std::min(worst_ratio, bw / triad);
    std::printf("| %-12s | %2zu | %-12s | %9.3f | %7.2f | %5.2f |\n", name, n, where.c_str(), t * 1e3, bw / 1e9,
                bw / triad);
}

// Target lists of k targets on n qubits, one or two per shape of the block kernels.
std::vector<std::vector<size_t>> dense_placements(size_t n, size_t k)
{
    std::vector<std::vector<size_t>> lists(5);
    for (size_t j = 0; j < k; ++j) {
        lists[0].push_back(j);                  // 0, 1, 2, ...: single block
        lists[1].push_back(j == 0 ? 0 : j + 1); // 0, 2, 3, ...: two blocks, partner at + 2
        lists[2].push_back(j + 1);              // 1, 2, 3, ...: two blocks, partner at + 1
        lists[3].push_back(j + 2);              // 2, 3, 4, ...: four blocks, one sequential run
        lists[4].push_back(n - k + j);          // the top k qubits: four blocks, far apart
    }
    return lists;
}

std::string list_text(const std::vector<size_t>& targets)
{
    std::string where;
    for (size_t t : targets)
        where += (where.empty() ? "" : ",") + std::to_string(t);
    return where;
}

void old_dense(QStateCPU<double>& s, const std::vector<size_t>& targets, const cvec& m)
{
    baseline_dense::apply(s.state.data(), s.qubits_num, targets, m);
}

void new_dense(QStateCPU<double>& s, const std::vector<size_t>& targets, cvec& m)
{
    std::vector<size_t> tl = targets;
    s.apply_multi_qubit_gate(tl, m, false);
}

// Both routines on every placement of a 16-qubit state: the same bits.
bool dense_bits_agree()
{
    const size_t n = 16;
    QStateCPU<double> start;
    fill_state(start, n);
    bool same = true;
    for (size_t k = 3; k <= 5; ++k) {
        cvec m = random_matrix(size_t{1} << k, unsigned(k + 10));
        for (const auto& targets : dense_placements(n, k)) {
            QStateCPU<double> a = start, b = start;
            for (int r = 0; r < 3; ++r) {
                old_dense(a, targets, m);
                new_dense(b, targets, m);
            }
            same = same && std::memcmp(a.state.data(), b.state.data(), a.state.size() * sizeof(a.state[0])) == 0;
        }
    }
    return same;
}

void dense_table(size_t n)
{
    const int all = omp_get_max_threads();
    const int reps = reps_for(n) / 2 + 1;
    QStateCPU<double> s;
    fill_state(s, n);
    std::printf("\nDense gates, n = %zu: old routine against the block kernels (best of %d each)\n", n, reps);
    std::printf("| k | targets          | shape        | threads |   old ms |   new ms | new/old |\n");
    std::printf("|---|------------------|--------------|---------|----------|----------|---------|\n");
    for (size_t k = 3; k <= 5; ++k) {
        cvec m = random_matrix(size_t{1} << k, unsigned(k));
        for (const auto& targets : dense_placements(n, k)) {
            const BlockShape shape = avx2_block_plan(targets, n).shape;
            for (int threads : {1, all}) {
                omp_set_num_threads(threads);
                double t_old = 1e300, t_new = 1e300;
                for (int r = 0; r < reps; ++r) {
                    t_old = std::min(t_old, seconds_of([&] { old_dense(s, targets, m); }, 1));
                    t_new = std::min(t_new, seconds_of([&] { new_dense(s, targets, m); }, 1));
                }
                std::printf("| %zu | %-16s | %-12s | %7d | %8.2f | %8.2f | %7.2f |\n", k, list_text(targets).c_str(),
                            block_shape_name(shape), threads, t_old * 1e3, t_new * 1e3, t_new / t_old);
                std::fflush(stdout);
            }
        }
    }
    omp_set_num_threads(all);
}

// Qubit counts a size list may hold: the dense placements reach qubit 6, and 2^30
// amplitudes are 16 GiB a vector.
constexpr long long kFewestQubits = 7;
constexpr long long kMostQubits = 30;
const std::string kSizesDefault = "20,24,26";
const std::string kDenseDefault = "20,24";

// Why list is not "n,n,..." of qubit counts or "-" for none (empty when it is one);
// sizes set when it is.
std::string size_list(const std::string& list, std::vector<size_t>& sizes)
{
    sizes.clear();
    for (size_t pos = 0; list != "-" && pos <= list.size();) {
        const size_t comma = std::min(list.find(',', pos), list.size());
        const std::string item = list.substr(pos, comma - pos);
        long long n = 0;
        if (!bench_util::whole_number(item, n).empty() || n < kFewestQubits || n > kMostQubits)
            return "'" + item + "' is not a qubit count from " + std::to_string(kFewestQubits) + " to " +
                   std::to_string(kMostQubits);
        sizes.push_back(static_cast<size_t>(n));
        pos = comma + 1;
    }
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<size_t> sizes, dense_sizes;
    size_list(kSizesDefault, sizes);
    size_list(kDenseDefault, dense_sizes);
    bench_util::Args args("Bandwidth of the state-vector kernels against a STREAM-like triad, and the dense\n"
                          "3-5 target gates on the AVX2/FMA block kernels against the routine they\n"
                          "replaced, on one thread and on all threads (OMP_NUM_THREADS).");
    const std::string each = "each from " + std::to_string(kFewestQubits) + " to " + std::to_string(kMostQubits);
    args.positional("SIZES",
                    "qubit counts n,n,... of the kernel and triad tables, \"-\" for none\n(default " + kSizesDefault +
                        "; " + each + ")",
                    [&](const std::string& text) { return size_list(text, sizes); })
        .positional("DENSE", "qubit counts of the dense-gate tables, \"-\" for none (default " + kDenseDefault + ")",
                    [&](const std::string& text) { return size_list(text, dense_sizes); });
    args.parse(argc, argv);
    std::printf("threads: %d, AVX2/FMA: %s\n", omp_get_max_threads(), cpu_has_avx2_fma() ? "yes" : "no");

    const cvec h(4);
    const double a = 0.3;
    const cvec rx = {{std::cos(a / 2), 0}, {0, -std::sin(a / 2)}, {0, -std::sin(a / 2)}, {std::cos(a / 2), 0}};
    const cvec m4 = random_matrix(4, 7);

    for (size_t n : sizes) {
        // The triad is measured again after the one- and two-qubit kernels and the better
        // figure kept, so that a busy moment of the machine does not flatter the kernels.
        double triad = triad_bandwidth(n);
        worst_ratio = 1e300;
        const double bytes = 2.0 * 16.0 * std::ldexp(1.0, static_cast<int>(n));
        std::printf("\nn = %zu: triad %.2f GB/s\n", n, triad / 1e9);
        std::printf("| kernel       |  n | targets      |   time ms |   GB/s  | /triad |\n");
        std::printf("|--------------|----|--------------|-----------|---------|--------|\n");
        QStateCPU<double> s;
        fill_state(s, n);
        const int reps = reps_for(n);
        const size_t mid = n / 2;
        for (size_t q : {size_t{0}, mid, n - 1}) {
            const std::string where = std::to_string(q);
            cvec m;
            m = h;
            row("H", where, n, seconds_of([&] { s.apply_single_qubit_gate(q, m, false, GateType::H); }, reps), bytes,
                triad);
            m = rx;
            row("RX", where, n, seconds_of([&] { s.apply_single_qubit_gate(q, m, false, GateType::RX); }, reps), bytes,
                triad);
            row("X", where, n, seconds_of([&] { s.apply_single_qubit_gate(q, m, false, GateType::X); }, reps), bytes,
                triad);
        }
        const std::pair<size_t, size_t> pairs[] = {{0, 1}, {mid, mid + 1}, {n - 1, n - 2}};
        for (const auto& p : pairs) {
            const std::string where = std::to_string(p.first) + "," + std::to_string(p.second);
            cvec m = m4;
            row("CNOT", where, n,
                seconds_of([&] { s.apply_double_qubit_gate(p.first, p.second, m, false, GateType::CNOT); }, reps),
                bytes, triad);
            row("CZ", where, n,
                seconds_of([&] { s.apply_double_qubit_gate(p.first, p.second, m, false, GateType::CZ); }, reps), bytes,
                triad);
            row("SWAP", where, n,
                seconds_of([&] { s.apply_double_qubit_gate(p.first, p.second, m, false, GateType::SWAP); }, reps),
                bytes, triad);
            row("4x4", where, n,
                seconds_of([&] { s.apply_double_qubit_gate(p.first, p.second, m, false, GateType::ORACLE); }, reps),
                bytes, triad);
        }
        const double triad_again = triad_bandwidth(n);
        if (triad_again > triad) {
            worst_ratio *= triad / triad_again;
            triad = triad_again;
        }
        std::printf("triad again %.2f GB/s; smallest one-/two-qubit ratio to the better triad: %.2f\n",
                    triad_again / 1e9, worst_ratio);
    }
    if (!dense_sizes.empty() && cpu_has_avx2_fma()) {
        std::printf("\nold routine and block kernels leave the same bits: %s\n", dense_bits_agree() ? "yes" : "NO");
        for (size_t n : dense_sizes)
            dense_table(n);
    }
    return 0;
}
