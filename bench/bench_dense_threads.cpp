// OpenBLAS's zgemm (the dense products of DenseProduct.h) on the calling thread
// alone against the team OpenMP gives it by default, for the shapes the library
// multiplies: square products as Kraus evolution forms them (rho L^H, then
// L (rho L^H)) and the Gram matrices of Matrix::L2 (A^H A), square and tall. The
// two settings alternate round by round (which one goes first alternates too);
// each figure is the median over the rounds of the time per call of a batch of
// calls planned to last --batch-ms on one thread. The last column tells whether
// the team beat one thread by more than --margin percent.
//
// First, the thread count of the process (/proc/self/status) before any call,
// after a 256^3 product under omp_set_num_threads(1) and after one under the
// team's limit: OpenMP keeps a team once it has started one, so an unchanged
// count after the first shows that zgemm stayed on the calling thread.
//
//   bench_dense_threads [--rounds R] [--threads T] [--smallest D] [--largest D] [--batch-ms B] [--margin P]
#include <omp.h>

#include <chrono>
#include <complex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Core>

#include "bench_util.h"

// OpenBLAS's C interface (column-major storage, conjugate transpose as 113).
extern "C" void cblas_zgemm(int order, int trans_a, int trans_b, int m, int n, int k, const void* alpha, const void* a,
                            int lda, const void* b, int ldb, const void* beta, void* c, int ldc);

namespace {

using M = Eigen::MatrixXcd;
using bench_util::median_of;

constexpr int kColumnMajor = 102;
constexpr int kNoTranspose = 111;
constexpr int kConjugateTranspose = 113;

// One product c (m x n) = op_a(a) op_b(b) with k terms per entry.
struct Shape {
    const char* use;
    int trans_a, trans_b;
    int m, n, k;
};

struct Operands {
    M a, b, c;
};

Operands operands_for(const Shape& s)
{
    const auto rows = [](int trans, int outer, int inner) { return trans == kNoTranspose ? outer : inner; };
    const auto cols = [](int trans, int outer, int inner) { return trans == kNoTranspose ? inner : outer; };
    Operands o;
    o.a = M::Random(rows(s.trans_a, s.m, s.k), cols(s.trans_a, s.m, s.k));
    o.b = M::Random(rows(s.trans_b, s.k, s.n), cols(s.trans_b, s.k, s.n));
    o.c = M::Zero(s.m, s.n);
    return o;
}

void zgemm(const Shape& s, Operands& o)
{
    const std::complex<double> one(1.0, 0.0), zero(0.0, 0.0);
    cblas_zgemm(kColumnMajor, s.trans_a, s.trans_b, s.m, s.n, s.k, &one, o.a.data(), static_cast<int>(o.a.rows()),
                o.b.data(), static_cast<int>(o.b.rows()), &zero, o.c.data(), static_cast<int>(o.c.rows()));
}

// A batch stops early once it has run this many times its planned length: a
// team that waits for busy cores can be hundreds of times slower than planned.
constexpr double kLongestBatch = 5.0;

// Milliseconds per call of a batch of `calls` calls on `threads` OpenMP threads,
// cut short after kLongestBatch times `planned_ms`.
double ms_per_call(const Shape& s, Operands& o, int threads, int calls, double planned_ms)
{
    using Clock = std::chrono::steady_clock;
    omp_set_num_threads(threads);
    const Clock::time_point start = Clock::now();
    double elapsed = 0.0;
    int done = 0;
    while (done < calls && !(done > 0 && elapsed > kLongestBatch * planned_ms)) {
        zgemm(s, o);
        ++done;
        elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    return elapsed / done;
}

std::vector<Shape> shapes(int smallest, int largest)
{
    std::vector<Shape> out;
    for (int d : {16, 24, 32, 40, 48, 64, 80, 96, 112, 128, 144, 160, 192, 256, 384, 512, 768, 1024}) {
        if (d < smallest || d > largest)
            continue;
        out.push_back({"rho L^H", kNoTranspose, kConjugateTranspose, d, d, d});
        out.push_back({"L (rho L^H)", kNoTranspose, kNoTranspose, d, d, d});
        out.push_back({"A^H A", kConjugateTranspose, kNoTranspose, d, d, d});
    }
    // Gram matrices of tall matrices: side x side, from columns of `k` entries.
    for (const Shape& tall : {Shape{"A^H A, tall", 0, 0, 16, 16, 256}, Shape{"A^H A, tall", 0, 0, 32, 32, 256},
                              Shape{"A^H A, tall", 0, 0, 32, 32, 1024}, Shape{"A^H A, tall", 0, 0, 64, 64, 512},
                              Shape{"A^H A, tall", 0, 0, 64, 64, 2048}, Shape{"A^H A, tall", 0, 0, 128, 128, 1024}})
        if (tall.m >= smallest && tall.k <= 2 * largest)
            out.push_back({tall.use, kConjugateTranspose, kNoTranspose, tall.m, tall.n, tall.k});
    return out;
}

void print_threads(const char* when)
{
    std::printf("process threads %s: %ld\n", when, bench_util::status_field("Threads:"));
}

void thread_check(int threads)
{
    const Shape s{"", kNoTranspose, kNoTranspose, 256, 256, 256};
    Operands o = operands_for(s);
    print_threads("before any product");
    ms_per_call(s, o, 1, 1, 0.0);
    print_threads("after a 256^3 product on one thread");
    ms_per_call(s, o, threads, 1, 0.0);
    std::printf("process threads after a 256^3 product on %d threads: %ld\n", threads,
                bench_util::status_field("Threads:"));
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 7, threads = omp_get_max_threads(), smallest = 16, largest = 512, batch_ms = 20, margin = 10;
    bench_util::Args args("OpenBLAS's zgemm on one thread against its default OpenMP team, for the shapes\n"
                          "of Kraus evolution and Matrix::L2, rounds interleaved, medians.");
    args.count("--rounds R", rounds, 1, 1000, "rounds per shape")
        .count("--threads T", threads, 1, 4096, "threads of the team, OpenMP's limit unless given")
        .count("--smallest D", smallest, 1, 4096, "smallest square side")
        .count("--largest D", largest, 16, 4096, "largest square side")
        .count("--batch-ms B", batch_ms, 1, 10000, "planned length of a batch of calls on one thread, in milliseconds")
        .count("--margin P", margin, 0, 100, "percent by which the team must beat one thread");
    args.parse(argc, argv);

    std::printf("hardware threads %u, team of %d; %d rounds\n", std::thread::hardware_concurrency(), threads, rounds);
    thread_check(threads);
    std::printf(
        "| product      |    m |    n |    k |    m n k |  1 thread ms | %2d threads ms | team/1 | team pays |\n",
        threads);
    std::printf(
        "|--------------|------|------|------|----------|--------------|---------------|--------|-----------|\n");
    for (const Shape& s : shapes(smallest, largest)) {
        Operands o = operands_for(s);
        // Calls per batch: enough for batch_ms on one thread, measured once.
        const double single = ms_per_call(s, o, 1, 1, 0.0);
        const int calls = std::max(1, static_cast<int>(batch_ms / std::max(single, 1e-6)));
        std::vector<double> one, team;
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                one.push_back(ms_per_call(s, o, 1, calls, batch_ms));
                team.push_back(ms_per_call(s, o, threads, calls, batch_ms));
            } else {
                team.push_back(ms_per_call(s, o, threads, calls, batch_ms));
                one.push_back(ms_per_call(s, o, 1, calls, batch_ms));
            }
        }
        const double t1 = median_of(one), tt = median_of(team);
        const double work = static_cast<double>(s.m) * s.n * s.k;
        std::printf("| %-12s | %4d | %4d | %4d | %8.3g | %12.4g | %13.4g | %6.2f | %-9s |\n", s.use, s.m, s.n, s.k,
                    work, t1, tt, tt / t1, tt < t1 * (1.0 - margin / 100.0) ? "yes" : "no");
        std::fflush(stdout);
    }
    omp_set_num_threads(threads);
    return 0;
}
