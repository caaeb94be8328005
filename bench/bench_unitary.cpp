// Unitary of a random 2-local circuit of depth 20 (m = 8, 10, 12) and density
// matrix evolution by it (m = 8, 10). Each case runs in a child process so that
// its peak resident memory (VmHWM) is its own; a sampler thread records the
// peak thread count from /proc/self/status.
//
//   bench_unitary            all cases
//   bench_unitary u 10       one case: u = Unitary, dm = DensityMatrix evolution,
//                            u-qft = Unitary of the quantum Fourier transform,
//                            u-random = Unitary of 30 m random one- and two-qubit gates
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Unitary.h"
#include "bench_util.h"

using namespace Tavrin3;
namespace qi = Tavrin3::QuantumInformation;

namespace {

// Layers of random U3 rotations followed by two-qubit gates (CNOT or RZZ) on a
// random pairing of the qubits.
QCircuit random_two_local_circuit(size_t m, size_t depth, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
    QCircuit c;
    std::vector<size_t> order(m);
    for (size_t q = 0; q < m; ++q)
        order[q] = q;
    for (size_t layer = 0; layer < depth; ++layer) {
        for (size_t q = 0; q < m; ++q)
            c << U3(q, angle(rng), angle(rng), angle(rng));
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t k = 0; k + 1 < m; k += 2) {
            if (rng() % 2)
                c << CNOT(order[k], order[k + 1]);
            else
                c << make_gate(GateType::RZZ, {order[k], order[k + 1]}, {}, {angle(rng)});
        }
    }
    return c;
}

// H and controlled phases, then the swaps that reverse the qubit order.
QCircuit fourier_circuit(size_t m)
{
    QCircuit c;
    for (size_t q = m; q-- > 0;) {
        c << H(q);
        for (size_t j = q; j-- > 0;)
            c << make_gate(GateType::CP, {j, q}, {}, {3.141592653589793 / double(size_t{1} << (q - j))});
    }
    for (size_t q = 0; q < m / 2; ++q)
        c << make_gate(GateType::SWAP, {q, m - 1 - q}, {}, {});
    return c;
}

// Gates drawn at random from H, T, RX, RY, CNOT, CZ and SWAP on random qubits.
QCircuit random_gate_circuit(size_t m, size_t gates, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
    QCircuit c;
    for (size_t g = 0; g < gates; ++g) {
        const size_t a = rng() % m;
        const size_t b = (a + 1 + rng() % (m - 1)) % m;
        switch (rng() % 7) {
        case 0:
            c << H(a);
            break;
        case 1:
            c << T(a);
            break;
        case 2:
            c << RX(a, angle(rng));
            break;
        case 3:
            c << RY(a, angle(rng));
            break;
        case 4:
            c << CNOT(a, b);
            break;
        case 5:
            c << CZ(a, b);
            break;
        default:
            c << make_gate(GateType::SWAP, {a, b}, {}, {});
            break;
        }
    }
    return c;
}

QCircuit circuit_of(const std::string& kind, size_t m)
{
    if (kind == "u-qft")
        return fourier_circuit(m);
    if (kind == "u-random")
        return random_gate_circuit(m, 30 * m, 99 + static_cast<unsigned>(m));
    return random_two_local_circuit(m, 20, 1234 + static_cast<unsigned>(m));
}

void run_case(const std::string& kind, size_t m)
{
    std::atomic<bool> done{false};
    std::atomic<long> peak_threads{0};
    std::thread sampler([&] {
        while (!done.load()) {
            const long t = bench_util::status_field("Threads:");
            if (t > peak_threads.load())
                peak_threads.store(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const QCircuit circuit = circuit_of(kind, m);
    const auto start = std::chrono::steady_clock::now();
    double check = 0.0;
    if (kind != "dm") {
        const qi::Unitary u(circuit);
        check = std::abs(u.at(0, 0));
    } else {
        qi::DensityMatrix rho(m);
        rho.update_by_evolve(circuit);
        check = rho.trace().real();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done.store(true);
    sampler.join();
    // The sampler itself is one of the counted threads.
    std::printf("%-28s m=%2zu  wall %8.3f s  peak RSS %8.1f MiB  peak threads %3ld (incl. sampler)  [check %.6f]\n",
                kind == "dm" ? "DensityMatrix.update_by_evolve" : ("Unitary" + kind.substr(1)).c_str(), m, seconds,
                static_cast<double>(bench_util::status_field("VmHWM:")) / 1024.0, peak_threads.load(), check);
    std::fflush(stdout);
}

void run_in_child(const std::string& kind, size_t m)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        run_case(kind, m);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%s m=%zu failed (status %d)\n", kind.c_str(), m, status);
}

} // namespace

int main(int argc, char** argv)
{
    std::string kind;
    size_t m = 0;
    bench_util::Args args("The unitary of a random 2-local circuit of depth 20 on m = 8, 10, 12 qubits and\n"
                          "density-matrix evolution by it on m = 8, 10, each case in a child process\n"
                          "(wall time, peak resident memory, peak thread count). Given KIND and M, that\n"
                          "case alone runs.");
    args.choice("KIND", kind, {"u", "dm", "u-qft", "u-random"},
                "u: Unitary of the 2-local circuit; dm: DensityMatrix evolution by it;\n"
                "u-qft: Unitary of the quantum Fourier transform; u-random: Unitary of\n"
                "30 M random one- and two-qubit gates")
        .count("M", m, 2, 14, "qubits of the one case")
        .positionals_together();
    args.parse(argc, argv);

    std::printf("hardware threads: %u\n", std::thread::hardware_concurrency());
    std::fflush(stdout);
    if (!kind.empty()) {
        run_in_child(kind, m);
        return 0;
    }
    for (size_t m : {8, 10, 12})
        run_in_child("u", m);
    for (size_t m : {8, 10})
        run_in_child("dm", m);
    return 0;
}
