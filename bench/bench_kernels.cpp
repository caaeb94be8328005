// Bandwidth of the state-vector kernels against a STREAM-like triad on a vector of the
// same size. Usage: bench_kernels [n,n,...]   (default 20,24,26)
//
// A one- or two-qubit gate reads and writes the whole state once: its effective
// bandwidth is 2 x 16 x 2^n bytes over its time. The triad a = b + s c on three vectors
// of 2^n complex values moves 3 x 16 x 2^n bytes. Dense 3-5 target gates are timed on
// the AVX2/FMA path and on the portable path.
#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumMachine/KernelDispatch.h"
#include "Core/QuantumMachine/QStateCPU.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

} // namespace

int main(int argc, char** argv)
{
    std::vector<size_t> sizes = {20, 24, 26};
    if (argc > 1) {
        sizes.clear();
        std::string list = argv[1];
        size_t pos = 0;
        while (pos < list.size()) {
            sizes.push_back(std::stoul(list.substr(pos)));
            pos = list.find(',', pos);
            if (pos == std::string::npos)
                break;
            ++pos;
        }
    }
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
        for (size_t k = 3; k <= 5; ++k) {
            const cvec mk = random_matrix(size_t{1} << k, unsigned(k));
            std::vector<std::vector<size_t>> placements;
            std::vector<size_t> low, middle, high;
            for (size_t j = 0; j < k; ++j) {
                low.push_back(j);
                middle.push_back(mid + j);
                high.push_back(n - 1 - j);
            }
            placements = {low, middle, high};
            for (const auto& targets : placements) {
                std::string where;
                for (size_t t : targets)
                    where += (where.empty() ? "" : ",") + std::to_string(t);
                const std::string name = std::to_string(k) + "q";
                double t_avx = 0.0;
                if (cpu_has_avx2_fma()) {
                    const ScopedKernelSet use(KernelSetId::avx2);
                    cvec ma = mk;
                    t_avx = seconds_of(
                        [&] {
                            std::vector<size_t> tl = targets;
                            s.apply_multi_qubit_gate(tl, ma, false);
                        },
                        reps);
                    row((name + " avx2").c_str(), where, n, t_avx, bytes, triad, true);
                }
                cvec mp = mk;
                const double t_port = seconds_of(
                    [&] {
                        std::vector<size_t> tl = targets;
                        if (k == 3)
                            s.apply_three_qubit_gate(tl, mp, false, {});
                        else if (k == 4)
                            s.apply_four_qubit_gate(tl, mp, false, {});
                        else
                            s.apply_five_qubit_gate(tl, mp, false, {});
                    },
                    reps);
                row((name + " portable").c_str(), where, n, t_port, bytes, triad, true);
                if (t_avx > 0.0)
                    std::printf("|   avx2 speed-up x%.2f |\n", t_port / t_avx);
            }
        }
    }
    return 0;
}
