// Channel conversions and evolution: the chain Kraus -> Choi -> SuperOp -> Chi
// -> PTM -> Kraus on 1 to 5 qubits, and the evolution of a 5-qubit density
// matrix through a channel held in each of the five representations (with a
// plain Eigen sum of K rho K^dagger as the yardstick).

#include <complex>
#include <memory>
#include <random>
#include <vector>

#include <Eigen/Core>
#include <Eigen/QR>
#include <benchmark/benchmark.h>

#include "QuantumInformation/Chi.h"
#include "QuantumInformation/Choi.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/PTM.h"
#include "QuantumInformation/SuperOp.h"
#include "gbench_main.h"

using namespace Tavrin3::QuantumInformation;

namespace {

// Fills the matrix column by column, giving each entry a real and an imaginary part drawn from the
// standard normal distribution, so a fixed seeded generator always yields the same matrix.
Eigen::MatrixXcd random_matrix(std::mt19937& rng, Eigen::Index rows, Eigen::Index cols)
{
    std::normal_distribution<double> g(0.0, 1.0);
    Eigen::MatrixXcd m(rows, cols);
    for (Eigen::Index j = 0; j < cols; ++j) {
        for (Eigen::Index i = 0; i < rows; ++i) {
            m(i, j) = std::complex<double>(g(rng), g(rng));
        }
    }
    return m;
}

// count trace-preserving d x d Kraus operators (blocks of a random isometry).
std::vector<Eigen::MatrixXcd> random_kraus(unsigned seed, size_t count, Eigen::Index d)
{
    std::mt19937 rng(seed);
    // Stacks count blocks of d rows into one (count·d) × d Gaussian matrix; with count 4 and d 2
    // that is 8 × 2, later cut into four 2 × 2 operators.
    const Eigen::MatrixXcd g = random_matrix(rng, d * static_cast<Eigen::Index>(count), d);
    Eigen::HouseholderQR<Eigen::MatrixXcd> qr(g);
    // The Householder Q is not held densely, so multiplying it by the first d columns of the
    // identity extracts an isometry V with V^H V = I, which makes the blocks satisfy sum K_i^H K_i
    // = I.
    const Eigen::MatrixXcd v = qr.householderQ() * Eigen::MatrixXcd::Identity(g.rows(), d);
    std::vector<Eigen::MatrixXcd> ops;
    for (size_t i = 0; i < count; ++i) {
        ops.push_back(v.block(static_cast<Eigen::Index>(i) * d, 0, d, d));
    }
    return ops;
}

Eigen::MatrixXcd random_density(unsigned seed, Eigen::Index d)
{
    std::mt19937 rng(seed);
    const Eigen::MatrixXcd g = random_matrix(rng, d, d);
    // g g^H is Hermitian and positive semidefinite; dividing by its trace gives a unit-trace
    // density matrix.
    Eigen::MatrixXcd rho = g * g.adjoint();
    return rho / rho.trace();
}

void BM_ConversionChain(benchmark::State& st)
{
    // Ranges 1 to 5 give d = 2, 4, 8, 16 and 32.
    const Eigen::Index d = Eigen::Index{1} << st.range(0);
    // The four Kraus operators are built once, outside the timed loop.
    const Kraus k(random_kraus(3, 4, d));
    // Each pass runs the whole chain, so every conversion starts from the previous result and the
    // time covers all five steps.
    for (auto _ : st) {
        const Choi choi(k);
        const SuperOp superop(choi);
        const Chi chi(superop);
        const PTM ptm(chi);
        const Kraus back(ptm);
        benchmark::DoNotOptimize(back.left().size());
    }
}
BENCHMARK(BM_ConversionChain)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

// All five forms come from the same Kraus operators on d = 32. kraus is declared first, so it is
// initialised before the members that are built from it.
struct FiveQubitChannel {
    Kraus kraus;
    Choi choi;
    SuperOp superop;
    Chi chi;
    PTM ptm;
    DensityMatrix rho;
    FiveQubitChannel()
        : kraus(random_kraus(5, 4, 32)), choi(kraus), superop(kraus), chi(kraus), ptm(kraus), rho(random_density(6, 32))
    {
    }
    // Maps the benchmark argument to a representation; any index other than 0 to 3 falls through
    // to ptm.
    const QuantumChannel& form(int64_t i) const
    {
        switch (i) {
        case 0:
            return kraus;
        case 1:
            return choi;
        case 2:
            return superop;
        case 3:
            return chi;
        default:
            return ptm;
        }
    }
};

// A function-local static is built on the first call and shared by every argument, keeping the
// conversion cost out of the timings.
const FiveQubitChannel& five_qubits()
{
    static const FiveQubitChannel channel;
    return channel;
}

// Argument: 0 Kraus, 1 Choi, 2 SuperOp, 3 Chi, 4 PTM.
void BM_Evolve5Qubits(benchmark::State& st)
{
    const FiveQubitChannel& c = five_qubits();
    const QuantumChannel& channel = c.form(st.range(0));
    static const char* names[] = {"Kraus", "Choi", "SuperOp", "Chi", "PTM"};
    st.SetLabel(names[st.range(0)]);
    for (auto _ : st) {
        const DensityMatrix out = channel.evolve(c.rho);
        benchmark::DoNotOptimize(out.row_total());
    }
}
BENCHMARK(BM_Evolve5Qubits)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// Yardstick: sum K rho K^dagger on dense Eigen matrices, no Matrix storage.
void BM_Evolve5QubitsPlainEigen(benchmark::State& st)
{
    // Uses the same seeds and sizes as five_qubits, so the yardstick evolves the same operators
    // and state.
    const std::vector<Eigen::MatrixXcd> ops = random_kraus(5, 4, 32);
    const Eigen::MatrixXcd rho = random_density(6, 32);
    for (auto _ : st) {
        Eigen::MatrixXcd out = Eigen::MatrixXcd::Zero(32, 32);
        for (const auto& k : ops) {
            // noalias skips the temporary for the sum, and the parentheses form rho K^H before the
            // left product.
            out.noalias() += k * (rho * k.adjoint());
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Evolve5QubitsPlainEigen)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return bench_util::gbench_main(argc, argv,
                                   "Channel conversions (Kraus -> Choi -> SuperOp -> Chi -> PTM -> Kraus on 1 to 5\n"
                                   "qubits) and the evolution of a 5-qubit density matrix through a channel held in\n"
                                   "each of the five forms, beside a plain Eigen sum of K rho K^dagger.");
}
