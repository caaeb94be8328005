// Two-qubit synthesis over CZ: CZ count per Weyl class, reconstruction error
// over seeded Haar unitaries, hard inputs (points a tiny step off every special
// point, line and plane of the Weyl chamber; targets unitary only to 1e-9 ..
// 1e-7) and the median time of one decompose call.
//
//   bench_synthesis [--count N] [--dump FILE]
//
// N Haar targets (default 10000, seeds 1 .. N) are reconstructed and timed.
// --dump writes those targets to FILE as N row-major 4x4 complex128 matrices,
// for bench/compare_synthesis.py to run a peer on the same inputs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/CZDecomposer.h"
#include "bench_util.h"
#include "common/synthesis_test_util.h"
#include "synthesis/two_qubit_refs.h"

using namespace Tavrin3;
using synthesis_test::circuit_unitary;
using synthesis_test::haar_unitary;
using synthesis_test::max_abs_diff;
using synthesis_test::phase_distance;
using two_qubit_refs::canonical;
using two_qubit_refs::diag4;
using two_qubit_refs::kron;
using cd = std::complex<double>;
using Mat = Eigen::MatrixXcd;

namespace {

// kSpecialFidelity is the floor each hard input's fidelity is checked against.
const double kPi = 3.141592653589793;
const double kPi4 = kPi / 4;
const double kPi8 = kPi / 8;
const double kSpecialFidelity = 1 - 1e-9;

// Wraps u in Haar single-qubit gates before and after, plus a global phase of 0.37 * (seed % 17).
// Local gates leave the Weyl class unchanged, so expected CZ counts still hold. It uses seeds seed
// to seed + 3, so callers advance seed by at least 4.
Mat dress(const Mat& u, uint64_t seed)
{
    const Mat before = kron(haar_unitary(2, seed), haar_unitary(2, seed + 1));
    const Mat after = kron(haar_unitary(2, seed + 2), haar_unitary(2, seed + 3));
    return std::polar(1.0, 0.37 * static_cast<double>(seed % 17)) * after * u * before;
}

struct Outcome {
    size_t cz = 0;
    size_t u4 = 0;
    double error = 0;    // with phase when no factor was left out, else up to phase
    double fidelity = 1; // average gate fidelity to the target
    bool threw = false;
    std::string what;
};

// Decomposes onto qubits 0 and 1, counts CZ and U4 gates and rebuilds the circuit's unitary.
// reference lets the error and fidelity be taken against a matrix other than the target, as the
// nearly unitary case needs. Any exception is caught and recorded, not passed on.
Outcome run(const Mat& target, const Mat* reference = nullptr)
{
    Outcome out;
    try {
        const QCircuit circuit = shared_cz_decomposer().decompose(target, {0, 1});
        for (const QGate& g : circuit.gates()) {
            if (g.gate_type() == GateType::CZ)
                ++out.cz;
            if (g.gate_type() == GateType::U4)
                ++out.u4;
        }
        const Mat u = circuit_unitary(circuit, 2);
        const Mat& ref = reference ? *reference : target;
        // Compared entry by entry only when there are exactly 2 * cz + 2 U4 gates (8 for 3 CZ);
        // otherwise the comparison ignores global phase.
        out.error = out.u4 == 2 * out.cz + 2 ? max_abs_diff(u, ref) : phase_distance(u, ref);
        // Average gate fidelity for d = 4: (|Tr(U†V)|^2 + d) / (d(d + 1)). An exact match gives
        // (16 + 4) / 20 = 1.
        out.fidelity = (std::norm((u.adjoint() * ref).trace()) + 4) / 20;
    } catch (const std::exception& e) {
        out.threw = true;
        out.what = e.what();
    }
    return out;
}

void cz_counts()
{
    struct Class {
        const char* name;
        Mat u;
        size_t expected;
    };
    // Permutation that exchanges basis indices 1 and 3 and keeps 0 and 2. The SWAP below exchanges
    // 1 and 2.
    Mat cnot = Mat::Zero(4, 4);
    cnot(0, 0) = cnot(3, 1) = cnot(2, 2) = cnot(1, 3) = 1;
    Mat swap = Mat::Zero(4, 4);
    swap(0, 0) = swap(2, 1) = swap(1, 2) = swap(3, 3) = 1;
    // expected is the CZ count each class should need. The Haar entry has an empty matrix, so each
    // of its runs draws a fresh unitary.
    const std::vector<Class> classes = {
        {"identity", Mat::Identity(4, 4), 0},
        {"A (x) B", kron(haar_unitary(2, 1), haar_unitary(2, 2)), 0},
        {"CZ", diag4(1, 1, 1, -1), 1},
        {"CNOT", cnot, 1},
        {"CP(0.7)", diag4(1, 1, 1, std::polar(1.0, 0.7)), 2},
        {"RZZ(0.4)", canonical(0, 0, -0.2), 2},
        {"iSWAP", canonical(kPi4, kPi4, 0), 2},
        {"sqrt(iSWAP)", canonical(kPi8, kPi8, 0), 2},
        {"B gate", canonical(kPi4, kPi8, 0), 2},
        {"SWAP", swap, 3},
        {"sqrt(SWAP)", canonical(kPi8, kPi8, kPi8), 3},
        {"Haar", Mat(), 3},
    };
    std::printf("CZ count per class (40 runs each, half of them with random locals)\n");
    std::printf("  %-12s %8s %8s %8s %12s\n", "class", "expected", "min", "max", "max error");
    uint64_t seed = 100000;
    for (const auto& c : classes) {
        // lo starts at 99 so the first count lowers it; if all 40 runs throw, the row shows 99 and
        // 0.
        size_t lo = 99, hi = 0;
        double worst = 0;
        for (int k = 0; k < 40; ++k) {
            const Mat base = c.u.size() ? c.u : haar_unitary(4, seed + 7);
            // Odd k is dressed and even k is plain, so 20 of each.
            const Mat u = k % 2 ? dress(base, seed) : base;
            // A step of 8 keeps dress's seeds (seed to seed + 3) and the Haar seed (seed + 7)
            // apart from the next run's.
            seed += 8;
            const Outcome o = run(u);
            if (o.threw) {
                std::printf("  %s threw: %s\n", c.name, o.what.c_str());
                continue;
            }
            lo = std::min(lo, o.cz);
            hi = std::max(hi, o.cz);
            worst = std::max(worst, o.error);
        }
        std::printf("  %-12s %8zu %8zu %8zu %12.3e\n", c.name, c.expected, lo, hi, worst);
    }
}

void haar_reconstruction(size_t count, const std::string& dump)
{
    std::vector<Mat> targets;
    targets.reserve(count);
    for (size_t k = 1; k <= count; ++k)
        targets.push_back(haar_unitary(4, k));

    if (!dump.empty()) {
        // Raw complex<double> values, row by row: 16 values of 16 bytes, so 256 bytes per target
        // in seed order.
        std::ofstream out(dump, std::ios::binary);
        for (const Mat& m : targets) {
            for (Eigen::Index r = 0; r < 4; ++r) {
                for (Eigen::Index c = 0; c < 4; ++c) {
                    const cd v = m(r, c);
                    out.write(reinterpret_cast<const char*>(&v), sizeof v);
                }
            }
        }
    }

    double worst = 0, sum = 0;
    size_t throws = 0, short_circuits = 0, left_out = 0;
    for (const Mat& m : targets) {
        const Outcome o = run(m);
        if (o.threw) {
            ++throws;
            continue;
        }
        worst = std::max(worst, o.error);
        sum += o.error;
        // Counts every run whose CZ count is not 3.
        if (o.cz != 3)
            ++short_circuits;
        if (o.u4 != 2 * o.cz + 2)
            ++left_out;
    }
    std::printf("\nReconstruction over %zu Haar unitaries (seeds 1..%zu)\n", count, count);
    std::printf("  max error %.3e, mean error %.3e, throws %zu, circuits with fewer than 3 CZ %zu, with a factor left "
                "out %zu\n",
                worst, sum / static_cast<double>(count - throws), throws, short_circuits, left_out);

    // Timing: each call alone, median over all targets (a warm-up pass first).
    const CZDecomposer& decomposer = shared_cz_decomposer();
    // Warm-up over at most the first 1000 targets before any timing.
    for (size_t k = 0; k < std::min<size_t>(count, 1000); ++k)
        decomposer.decompose(targets[k], {0, 1});
    std::vector<double> times;
    times.reserve(count);
    for (const Mat& m : targets) {
        const auto t0 = std::chrono::steady_clock::now();
        const QCircuit c = decomposer.decompose(m, {0, 1});
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    // Indices size/2, size/10 and 9*size/10 of the sorted times; for 10000 targets these are 5000,
    // 1000 and 9000.
    std::printf("  decompose time per target: median %.2f us, 10%% %.2f us, 90%% %.2f us\n", times[times.size() / 2],
                times[times.size() / 10], times[times.size() * 9 / 10]);
    // The median repeated alone on a fixed-format line.
    std::printf("MEDIAN_US %.4f\n", times[times.size() / 2]);
}

// A family of points on a special set of the chamber, from two free parameters
// in [0, 1).
struct SpecialSet {
    const char* name;
    // A plain function pointer, so only capture-free lambdas fit. It maps two numbers in [0, 1) to
    // Weyl coordinates (a, b, c); points ignore both, lines use s and planes use s and t.
    std::vector<double> (*point)(double, double);
};

void hard_inputs()
{
    // 7 points, 5 lines and 5 planes. For example, "line controlled" at s = 0.5 gives (pi/8, 0,
    // 0), and "plane a = pi/4" with t = 0 sets c = -b.
    const std::vector<SpecialSet> sets = {
        {"point I",
         [](double, double) {
             return std::vector<double>{0, 0, 0};
         }},
        {"point CZ",
         [](double, double) {
             return std::vector<double>{kPi4, 0, 0};
         }},
        {"point iSWAP",
         [](double, double) {
             return std::vector<double>{kPi4, kPi4, 0};
         }},
        {"point SWAP",
         [](double, double) {
             return std::vector<double>{kPi4, kPi4, kPi4};
         }},
        {"point SWAP, c<0",
         [](double, double) {
             return std::vector<double>{kPi4, kPi4, -kPi4};
         }},
        {"point sqrt(SWAP)",
         [](double, double) {
             return std::vector<double>{kPi8, kPi8, kPi8};
         }},
        {"point B",
         [](double, double) {
             return std::vector<double>{kPi4, kPi8, 0};
         }},
        {"line controlled",
         [](double s, double) {
             return std::vector<double>{kPi4 * s, 0, 0};
         }},
        {"line partial SWAP",
         [](double s, double) {
             return std::vector<double>{kPi4 * s, kPi4 * s, kPi4 * s};
         }},
        {"line flipped p.SWAP",
         [](double s, double) {
             return std::vector<double>{kPi4 * s, kPi4 * s, -kPi4 * s};
         }},
        {"line mirror ctrl",
         [](double s, double) {
             return std::vector<double>{kPi4, kPi4, kPi4 * (2 * s - 1)};
         }},
        {"line (a, a, 0)",
         [](double s, double) {
             return std::vector<double>{kPi4 * s, kPi4 * s, 0};
         }},
        {"plane a = b",
         [](double s, double t) {
             return std::vector<double>{kPi4 * s, kPi4 * s, kPi4 * s * (2 * t - 1)};
         }},
        {"plane b = c",
         [](double s, double t) {
             return std::vector<double>{kPi4 * s, kPi4 * s * t, kPi4 * s * t};
         }},
        {"plane b = -c",
         [](double s, double t) {
             return std::vector<double>{kPi4 * s, kPi4 * s * t, -kPi4 * s * t};
         }},
        {"plane c = 0",
         [](double s, double t) {
             return std::vector<double>{kPi4 * s, kPi4 * s * t, 0};
         }},
        {"plane a = pi/4",
         [](double s, double t) {
             return std::vector<double>{kPi4, kPi4 * s, kPi4 * s * (2 * t - 1)};
         }},
    };
    // 8 steps times 25 draws gives 200 cases per set, 3400 over the 17 sets.
    const std::vector<double> steps = {1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12};
    // Fixed seed, so every run draws the same points and directions.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);

    std::printf("\nHard inputs: a step of 1e-5 .. 1e-12 off each special set, random direction and locals\n");
    std::printf("  (fidelity must stay >= 1 - 1e-9; error with phase or up to phase as emitted)\n");
    std::printf("  %-20s %6s %7s %14s %12s\n", "set", "cases", "throws", "min fidelity", "max error");
    uint64_t seed = 200000;
    size_t total = 0, total_throws = 0, below = 0;
    for (const auto& set : sets) {
        size_t cases = 0, throws = 0;
        double min_fidelity = 1, worst = 0;
        for (double step : steps) {
            for (int k = 0; k < 25; ++k) {
                auto p = set.point(unit(rng), unit(rng));
                double dir[3] = {normal(rng), normal(rng), normal(rng)};
                // The direction is normalised, so each point moves exactly step away in Euclidean
                // distance.
                const double norm = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                for (int i = 0; i < 3; ++i)
                    p[i] += step * dir[i] / norm;
                const Mat u = dress(canonical(p[0], p[1], p[2]), seed);
                // Advances by 4 to match the four seeds dress consumes.
                seed += 4;
                const Outcome o = run(u);
                ++cases;
                if (o.threw) {
                    ++throws;
                    std::printf("    threw at (%.17g, %.17g, %.17g): %s\n", p[0], p[1], p[2], o.what.c_str());
                    continue;
                }
                min_fidelity = std::min(min_fidelity, o.fidelity);
                worst = std::max(worst, o.error);
                // below counts over all sets together and is printed only in the summary line.
                if (o.fidelity < kSpecialFidelity)
                    ++below;
            }
        }
        total += cases;
        total_throws += throws;
        std::printf("  %-20s %6zu %7zu %14.12f %12.3e\n", set.name, cases, throws, min_fidelity, worst);
    }
    std::printf("  all: %zu cases, %zu throws, %zu below the fidelity\n", total, total_throws, below);

    std::printf("\nNearly unitary targets: U + e G (G a Haar matrix), 1000 each; error against U\n");
    std::printf("  %-8s %7s %12s %12s %14s\n", "e", "throws", "max error", "mean error", "max error / e");
    for (double e : {1e-9, 1e-8, 1e-7}) {
        size_t throws = 0;
        double worst = 0, sum = 0;
        for (uint64_t k = 0; k < 1000; ++k) {
            const Mat u = haar_unitary(4, 300000 + k);
            // target is not unitary; passing u as the reference measures how close the synthesised
            // circuit is to the unitary it came from. worst / e then shows how the error scales
            // with e.
            const Mat target = u + e * haar_unitary(4, 400000 + k);
            const Outcome o = run(target, &u);
            if (o.threw) {
                ++throws;
                continue;
            }
            const double err = o.error;
            worst = std::max(worst, err);
            sum += err;
        }
        std::printf("  %-8.0e %7zu %12.3e %12.3e %14.2f\n", e, throws, worst, sum / 1000, worst / e);
    }
}

} // namespace

// The three sections run in a fixed order; only the Haar section sees count and the dump file.
int main(int argc, char** argv)
{
    size_t count = 10000;
    std::string dump;
    bench_util::Args args("Two-qubit synthesis over CZ: CZ count per Weyl class, reconstruction error over\n"
                          "seeded Haar unitaries, hard inputs, and the median time of one decompose call.");
    args.count("--count N", count, 1, 10000000, "Haar targets (seeds 1 .. N) reconstructed and timed")
        .text("--dump FILE", dump,
              "write those targets to FILE as N row-major 4x4 complex128 matrices,\n"
              "for bench/compare_synthesis.py (not written by default)");
    args.parse(argc, argv);
    cz_counts();
    haar_reconstruction(count, dump);
    hard_inputs();
    return 0;
}
