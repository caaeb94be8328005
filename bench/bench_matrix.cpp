// Dense products through the sparse Matrix (map -> dense -> map included)
// against a plain Eigen product of the same operands.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>

#include <Eigen/Core>

#include "QuantumInformation/MatrixInterface.h"
#include "QuantumInformation/Reshape.h"
#include "gbench_main.h"

using Tavrin3::QuantumInformation::CMatrix;

namespace {

// Fills an n x n complex matrix column by column, real and imaginary parts each uniform in [-1,
// 1]; a fixed seed gives the same operands on every run, so timings compare like with like.
Eigen::MatrixXcd random_dense(Eigen::Index n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    Eigen::MatrixXcd m(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            m(i, j) = std::complex<double>(val(gen), val(gen));
    return m;
}

// Both operand pairs side by side: the Eigen matrices and the CMatrix forms built from them, so
// both products work on equal values.
struct Operands {
    Eigen::MatrixXcd a, b;
    CMatrix ma, mb;
};

Operands& operands(Eigen::Index n)
{
    // Cache keyed by size: each operand set is built once, on the first call for that n, and later
    // calls reuse it, keeping generation and conversion out of the timed loops. Returned
    // references stay valid because std::map nodes do not move when others are inserted.
    static std::map<Eigen::Index, Operands> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        Operands ops;
        ops.a = random_dense(n, 1);
        ops.b = random_dense(n, 2);
        ops.ma = CMatrix(ops.a);
        ops.mb = CMatrix(ops.b);
        // ops is moved in, so its four matrices are not copied a second time.
        it = cache.emplace(n, std::move(ops)).first;
    }
    return it->second;
}

void BM_EigenProduct(benchmark::State& state)
{
    Operands& ops = operands(state.range(0));
    for (auto _ : state) {
        Eigen::MatrixXcd c = ops.a * ops.b;
        // Keeps the compiler from dropping the unused product.
        benchmark::DoNotOptimize(c.data());
    }
}

void BM_MatrixProduct(benchmark::State& state)
{
    Operands& ops = operands(state.range(0));
    for (auto _ : state) {
        CMatrix c = ops.ma.matrix_multply_on_left(ops.mb);
        // The result is consumed through row_total() for the same reason.
        benchmark::DoNotOptimize(c.row_total());
    }
}

// Kronecker product of two dense n x n matrices (n^2 x n^2 result, every position stored).
void BM_MatrixTensor(benchmark::State& state)
{
    // Operands are built outside the loop so only the tensor product is timed; for n = 16 the
    // result is 256 x 256, for n = 32 it is 1024 x 1024.
    const CMatrix a(random_dense(state.range(0), 3)), b(random_dense(state.range(0), 4));
    for (auto _ : state) {
        CMatrix c = a.tensor(b);
        benchmark::DoNotOptimize(c.row_total());
    }
}

// Choi <-> superoperator reshuffle of a dense d^2 x d^2 matrix.
void BM_Reshuffle(benchmark::State& state)
{
    const size_t d = static_cast<size_t>(state.range(0));
    const CMatrix m(random_dense(static_cast<Eigen::Index>(d * d), 5));
    // Rows and columns are both d^2: for d = 16, a 256 x 256 matrix.
    const Tavrin3::QuantumInformation::Reshuffle shuffle(d * d, d * d, d, d, d, d);
    for (auto _ : state) {
        CMatrix c = shuffle.apply(m);
        benchmark::DoNotOptimize(c.row_total());
    }
}

// The argument is n for the tensor and product benchmarks, d for the reshuffle.
BENCHMARK(BM_MatrixTensor)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reshuffle)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenProduct)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixProduct)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

// Best of several runs of each, interleaved, then the ratio.
double best_seconds(void (*body)(Operands&), Operands& ops, int reps)
{
    // Starts at 1e300 so the first run always replaces it; keeping the minimum discards runs
    // slowed by other load.
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        body(ops);
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        best = std::min(best, dt.count());
    }
    return best;
}

void print_ratios()
{
    for (Eigen::Index n : {512, 1024}) {
        Operands& ops = operands(n);
        // Captureless lambdas, so each converts to the function pointer best_seconds takes.
        auto eigen_body = [](Operands& o) {
            Eigen::MatrixXcd c = o.a * o.b;
            benchmark::DoNotOptimize(c.data());
        };
        auto matrix_body = [](Operands& o) {
            CMatrix c = o.ma.matrix_multply_on_left(o.mb);
            benchmark::DoNotOptimize(c.row_total());
        };
        const double te = best_seconds(eigen_body, ops, 5);
        const double tm = best_seconds(matrix_body, ops, 5);
        // A ratio above 1 means the Matrix path is slower; for example 30 ms against 10 ms prints
        // 3.00.
        std::printf("dense %lldx%lld product: Matrix %.2f ms, Eigen %.2f ms, ratio %.2f\n", static_cast<long long>(n),
                    static_cast<long long>(n), tm * 1e3, te * 1e3, tm / te);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The help text and print_ratios are handed to gbench_main, whose status is returned.
    return bench_util::gbench_main(argc, argv,
                                   "Dense products through the sparse Matrix (map -> dense -> map included) against\n"
                                   "a plain Eigen product of the same operands, tensor products and reshuffles; then\n"
                                   "the Matrix / Eigen time ratio of 512x512 and 1024x1024 products.",
                                   print_ratios);
}
