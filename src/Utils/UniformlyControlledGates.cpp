/*
 * Builds circuits for uniformly controlled one-qubit operations, where each pattern of the control
 * qubits selects its own gate on a target. Rotations go through uc_rotation: uc_rotation_angles
 * turns the per-pattern angles into a sequence of rotations, and the Gray codes from gray_codes
 * choose which control drives the CNOT after each rotation. General 2x2 unitaries go through
 * ucg_core, which demultiplexes them level by level into plain one-qubit gates plus a leftover
 * diagonal. uc_decomposition interleaves these gates with H, Q and CNOTs and can emit the diagonal
 * through diagonal_decomposition, which reduces to one uc_rz per halving round. Large enough loops
 * run through parallel::blocks.
 */
#include "Utils/UniformlyControlledGates.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include "Core/Common/ParallelLoop.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/SynthesisMessages.h"

namespace Tavrin3 {

namespace {

using cplx = std::complex<double>;

// Tolerances.
constexpr double unitary_precision = 1e-6;     // operands of uc_decomposition
constexpr double diagonal_modulus_tol = 1e-10; // |entry| of a diagonal must be 1 within this
constexpr double rotation_drop_tol = 1e-10;    // smaller rotation angles emit no gate
constexpr double eigenvalue_swap_tol = 1e-9;   // eigenvalue taken as -i in ucg_core
constexpr int max_controls = 30;
// Loops below these trip counts run on the calling thread: starting a team
// costs more than the work (the results do not depend on the thread count).
constexpr size_t parallel_min_entries = size_t{1} << 16; // gray codes, CNOT positions
constexpr size_t parallel_min_angles = 256;              // rotation angles: n^2 parity sums

// The rule count for parallel::blocks that runs a loop of `count` iterations on all
// threads from `threshold` iterations on and on the calling thread below it.
size_t rule_count(size_t count, size_t threshold)
{
    // Example: a count of 65536 with a threshold of 2^16 gives the maximum, so all threads are
    // used; a count of 100 gives 0, so the loop stays on the calling thread.
    return count >= threshold ? std::numeric_limits<size_t>::max() : 0;
}

constexpr double half_pi = 1.5707963267948966;
constexpr double pi = 3.141592653589793;

bool is_power_of_two(size_t n)
{
    // n & (n - 1) clears the lowest set bit, so only a single set bit leaves 0: 8 & 7 = 0, but 6 &
    // 5 = 4. Zero is excluded explicitly.
    return n != 0 && (n & (n - 1)) == 0;
}

// log2 of a power of two.
int exact_log2(size_t n)
{
    // Finds the smallest k with 2^k >= n: 1 gives 0 and 8 gives 3. For a non-power it gives the
    // next power's exponent, so callers check is_power_of_two first.
    int k = 0;
    while ((size_t{1} << k) < n)
        ++k;
    return k;
}

// exp(i * angle / 2), formed as the exponent (0 * angle, angle * 0.5).
cplx half_phase(double angle)
{
    return std::exp(cplx(0.0 * angle, angle * 0.5));
}

// Q = diag(exp(i x/2), exp(-i x/2)) with x = pi/2.
cplx q_plus()
{
    return std::exp(cplx(half_pi * 0.0 * 0.5, half_pi * 0.5));
}
cplx q_minus()
{
    return std::exp(cplx(half_pi * 0.0 * 0.5, half_pi * -1.0 * 0.5));
}

Eigen::Matrix2cd hadamard()
{
    const double s = std::sqrt(2.0);
    Eigen::Matrix2cd h;
    // s * 0.5 is 1/sqrt(2), which gives the normalized Hadamard [[1,1],[1,-1]]/sqrt(2).
    h << s * 1.0 * 0.5, s * 1.0 * 0.5, s * 1.0 * 0.5, s * -1.0 * 0.5;
    return h;
}

Eigen::Matrix2cd q_matrix()
{
    Eigen::Matrix2cd q = Eigen::Matrix2cd::Zero();
    q(0, 0) = q_plus();
    q(1, 1) = q_minus();
    return q;
}

void check_rotation_angles(const std::vector<size_t>& controls, const std::vector<double>& angles)
{
    // The 30-control cap keeps 1 << k within int in uc_rotation and in the Gray code table.
    if (controls.size() > static_cast<size_t>(max_controls)) {
        throw std::invalid_argument("uniformly controlled rotation: at most 30 controls are supported, got " +
                                    std::to_string(controls.size()));
    }
    // One angle per control pattern: 2 controls need 4 angles.
    const size_t expected = size_t{1} << controls.size();
    if (angles.size() != expected) {
        throw std::invalid_argument("uniformly controlled rotation: " + std::to_string(controls.size()) +
                                    " controls need " + std::to_string(expected) + " angles, got " +
                                    std::to_string(angles.size()));
    }
}

template <class MakeRotation>
QCircuit uc_rotation(const std::vector<size_t>& controls, size_t target, std::vector<double> angles,
                     MakeRotation make_rotation)
{
    check_rotation_angles(controls, angles);
    QCircuit circuit;
    // With no controls only one rotation is possible, and it is dropped if negligible, so the
    // result can be an empty circuit.
    if (controls.empty()) {
        if (std::abs(angles[0]) > rotation_drop_tol)
            circuit << make_rotation(target, angles[0]);
        return circuit;
    }

    const int k = static_cast<int>(controls.size());
    const int count = 1 << k;
    // The transformed angles are the rotations of the Gray-code sequence, one before each CNOT.
    const std::vector<double> t = uc_rotation_angles(std::move(angles));
    const std::vector<int> gray = gray_codes(k);
    std::vector<int> position(static_cast<size_t>(count));
    const size_t entries = static_cast<size_t>(count);
    // position[i] is the single bit in which Gray code i and its successor differ, wrapping from
    // the last code to the first. For k = 2 the codes 0, 1, 3, 2 give positions 0, 1, 0, 1.
    // Consecutive codes differ in exactly one bit, so changed is never zero for k >= 1.
    parallel::blocks(entries, rule_count(entries, parallel_min_entries), [&](size_t begin, size_t end) noexcept {
        for (size_t i = begin; i < end; ++i) {
            const unsigned changed = static_cast<unsigned>(gray[(i + 1) % entries] ^ gray[i]);
            position[i] = __builtin_ctz(changed);
        }
    });

    // A CNOT follows every angle even when its rotation is dropped, so the circuit holds 2^k
    // CNOTs. The last CNOT uses the top control, since the last Gray code and the first differ
    // only in bit k-1.
    for (int i = 0; i < count; ++i) {
        if (std::abs(t[i]) > rotation_drop_tol)
            circuit << make_rotation(target, t[i]);
        circuit << CNOT(controls[static_cast<size_t>(position[i])], target);
    }
    return circuit;
}

// One demultiplexing step of ucg_core on the pair (a, b): returns (V, U, r1, r2)
// with diag(a, b) = (I (x) U) . mux(D, D^H) . (I (x) V) up to the R phases.
struct PairSplit {
    // Replaces the first gate of the pair in ucg_core.
    Eigen::MatrixXcd v;
    // Replaces the second gate of the pair: the eigenvectors of R·X·R.
    Eigen::MatrixXcd u;
    // r1 and r2 are the diagonal entries of R, later folded into the next multiplexor or into the
    // diagonal.
    cplx r1;
    cplx r2;
};

PairSplit split_pair(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    // X = a·b^H. Dividing X(0,0) by a square root of det X removes the determinant's phase before
    // the angles of R are read from it.
    const Eigen::MatrixXcd x = a * b.adjoint();
    const cplx delta = x.partialPivLu().determinant();
    const cplx x00 = x(0, 0) / std::sqrt(delta);
    const double phi = std::arg(delta);

    PairSplit split;
    split.r1 = half_phase(half_pi - phi / 2 - std::arg(x00));
    split.r2 = half_phase(half_pi - phi / 2 + std::arg(x00) + pi);
    Eigen::MatrixXcd r = Eigen::MatrixXcd::Zero(2, 2);
    r(0, 0) = split.r1;
    r(1, 1) = split.r2;

    // The true flag asks the solver for eigenvectors as well as eigenvalues.
    const Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(r * x * r, true);
    Eigen::VectorXcd values = solver.eigenvalues();
    Eigen::MatrixXcd vectors = solver.eigenvectors();
    // hypot(re, im + 1) is the distance from -i. An eigenvalue that close to -i is moved to the
    // second slot together with its eigenvector column.
    if (std::hypot(values(0).real(), values(0).imag() + 1.0) < eigenvalue_swap_tol) {
        std::swap(values(0), values(1));
        vectors.col(0).swap(vectors.col(1));
    }
    Eigen::MatrixXcd d = Eigen::MatrixXcd::Zero(2, 2);
    // D holds square roots of the eigenvalues, so V = D·W^H·R^H·b, where W is the eigenvector
    // matrix that also becomes U.
    d(0, 0) = std::sqrt(values(0));
    d(1, 1) = std::sqrt(values(1));
    split.v = d * vectors.adjoint() * r.adjoint() * b;
    split.u = vectors;
    return split;
}

} // namespace

std::vector<int> gray_codes(int k)
{
    // k = 2 gives 0, 1, 3, 2 and k = 0 gives the single code 0. Each code i ^ (i >> 1) depends
    // only on i, so the blocks need no ordering.
    if (k < 0 || k > max_controls) {
        throw std::invalid_argument("gray_codes: k must lie in 0 .. 30, got " + std::to_string(k));
    }
    const size_t count = size_t{1} << k;
    std::vector<int> codes(count);
    parallel::blocks(count, rule_count(count, parallel_min_entries), [&](size_t begin, size_t end) noexcept {
        for (size_t i = begin; i < end; ++i)
            codes[i] = static_cast<int>(i ^ (i >> 1));
    });
    return codes;
}

std::vector<double> uc_rotation_angles(std::vector<double> angles)
{
    // Zero is refused by is_power_of_two, so at least one angle is present.
    if (!is_power_of_two(angles.size()) || angles.size() > (size_t{1} << max_controls)) {
        throw std::invalid_argument("uc_rotation_angles: the angle count must be a power of two up to 2^30, got " +
                                    std::to_string(angles.size()));
    }
    const size_t n = angles.size();
    const int k = exact_log2(angles.size());
    // scale is 1/n, since 1 << k equals n here.
    const double scale = 1.0 / static_cast<double>(1 << k);
    std::vector<double> t(angles.size());
    // One output per iteration; its sum runs serially over ascending j.
    parallel::blocks(n, rule_count(n, parallel_min_angles), [&](size_t begin, size_t end) noexcept {
        for (size_t i = begin; i < end; ++i) {
            // t[i] = (1/n) Σ_j (-1)^popcount(j & g) angles[j], with g the Gray code of i. Example
            // for n = 2: t[0] = (a0 + a1)/2 and t[1] = (a0 - a1)/2.
            const unsigned gray = static_cast<unsigned>(i ^ (i >> 1));
            double sum = 0.0;
            for (size_t j = 0; j < n; ++j) {
                const bool odd = (__builtin_popcount(static_cast<unsigned>(j) & gray) & 1) != 0;
                sum += odd ? -angles[j] : angles[j];
            }
            t[i] = scale * sum;
        }
    });
    return t;
}

QCircuit uc_ry(std::vector<size_t> controls, size_t target, std::vector<double> angles)
{
    return uc_rotation(controls, target, std::move(angles), [](size_t q, double a) { return RY(q, a); });
}

QCircuit uc_rz(std::vector<size_t> controls, size_t target, std::vector<double> angles)
{
    return uc_rotation(controls, target, std::move(angles), [](size_t q, double a) { return RZ(q, a); });
}

void ucg_core(const std::vector<Eigen::MatrixXcd>& gates, std::vector<Eigen::MatrixXcd>& out,
              Eigen::VectorXcd& diagonal)
{
    // out starts as a copy of gates, and each level overwrites pairs of it in place.
    out = gates;
    const size_t n = gates.size();
    // A count that is not a power of two gives k = 0: no level runs, out equals gates and the
    // diagonal is two ones.
    const int k = is_power_of_two(n) ? exact_log2(n) : 0;
    // 2 << k gives 2n entries, one per basis state of the target plus k controls, all starting at
    // 1.
    diagonal = Eigen::VectorXcd::Ones(static_cast<Eigen::Index>(size_t{2} << k));
    const cplx plus = q_plus();
    const cplx minus = q_minus();

    // Level s has 2^s multiplexors of len = 2^(k - s) gates each, and gate i is split together
    // with gate i + half. Example for k = 2: level 0 pairs (0,2) and (1,3); level 1 pairs (0,1) in
    // the first multiplexor and (2,3) in the second.
    for (int s = 0; s < k; ++s) {
        const size_t count = size_t{1} << s;
        const size_t len = size_t{1} << (k - s);
        const size_t half = len / 2;
        for (size_t u = 0; u < count; ++u) {
            const size_t shift = u * len;
            for (size_t i = 0; i < half; ++i) {
                const PairSplit split = split_pair(out[shift + i], out[shift + half + i]);
                out[shift + i] = split.v;
                out[shift + half + i] = split.u;

                // The R of every multiplexor except the last one at a level is absorbed by the
                // next multiplexor; the last one's R goes into the diagonal instead.
                if (u + 1 < count) {
                    // Fold R into the next multiplexor of this level.
                    Eigen::MatrixXcd r = Eigen::MatrixXcd::Zero(2, 2);
                    r(0, 0) = split.r1;
                    r(1, 1) = split.r2;
                    const size_t j = shift + len + i;
                    // The first gate of the matching pair takes R^H and the plus phase, and the
                    // second takes R and the minus phase.
                    out[j] = (out[j] * r.adjoint()) * plus;
                    out[j + half] = (out[j + half] * r) * minus;
                } else {
                    for (size_t u2 = 0; u2 < count; ++u2) {
                        // For each block u2, p = 2(i + u2·len) and l = len address four entries.
                        // Entries p and p + 1 are multiplied by conj(r1) and conj(r2) times plus;
                        // entries p + l and p + l + 1 by r1 and r2 times minus. Example for k = 1:
                        // only u2 = 0 and i = 0 occur, so p = 0 and l = 2 touch entries 0 to 3.
                        const auto p = static_cast<Eigen::Index>(2 * (i + u2 * len));
                        const auto l = static_cast<Eigen::Index>(len);
                        diagonal(p) = (diagonal(p) * std::conj(split.r1)) * plus;
                        diagonal(p + 1) = (diagonal(p + 1) * std::conj(split.r2)) * plus;
                        diagonal(p + l) = diagonal(p + l) * (minus * split.r1);
                        diagonal(p + l + 1) = diagonal(p + l + 1) * (minus * split.r2);
                    }
                }
            }
        }
    }
}

QCircuit uc_decomposition(std::vector<size_t> controls, size_t target, const std::vector<Eigen::MatrixXcd>& gates,
                          bool omit_diagonal)
{
    const size_t n = gates.size();
    // An empty list matches no control count.
    if (n == 0)
        throw std::runtime_error(SynthesisMessages::uc_control_count);
    if (!is_power_of_two(n))
        throw std::runtime_error(SynthesisMessages::uc_power_of_two);
    // A power-of-two count fixes k, so 4 gates need exactly 2 controls.
    const int k = exact_log2(n);
    if (controls.size() != static_cast<size_t>(k))
        throw std::runtime_error(SynthesisMessages::uc_control_count);
    for (const auto& g : gates) {
        // Each gate must be 2x2 and unitary within unitary_precision.
        if (g.rows() != 2 || g.cols() != 2 || !g.isUnitary(unitary_precision)) {
            fail_with_diagnostic("UniformlyControlledGates.cpp", 227, "Tavrin3::uc_decomposition",
                                 SynthesisMessages::uc_invalid_gate);
        }
    }

    QCircuit circuit;
    // With no controls the single gate is emitted as is and no diagonal arises, whatever
    // omit_diagonal says.
    if (controls.empty()) {
        circuit << U4_from_unitary(target, Eigen::Matrix2cd(gates[0]));
        return circuit;
    }

    std::vector<Eigen::MatrixXcd> demuxed;
    Eigen::VectorXcd diagonal;
    ucg_core(gates, demuxed, diagonal);

    const Eigen::MatrixXcd h = hadamard();
    const Eigen::MatrixXcd q = q_matrix();
    // The first gate gets H on the left, the last gets Q·H on the right, and the others get both.
    // Between gates i and i + 1 the CNOT uses control ctz(i + 1), so 4 gates use controls 0, 1, 0.
    for (size_t i = 0; i < n; ++i) {
        Eigen::MatrixXcd m;
        if (i == 0) {
            m = h * demuxed[i];
        } else if (i == n - 1) {
            m = demuxed[i] * q * h;
        } else {
            m = h * demuxed[i] * q * h;
        }
        circuit << U4_from_unitary(target, Eigen::Matrix2cd(m));
        if (i + 1 < n)
            circuit << CNOT(controls[static_cast<size_t>(__builtin_ctzll(i + 1))], target);
    }

    // The diagonal's qubits are ordered with the target first, then the controls, and it is
    // emitted only when omit_diagonal is false.
    if (!omit_diagonal) {
        std::vector<size_t> qubits;
        qubits.reserve(controls.size() + 1);
        qubits.push_back(target);
        qubits.insert(qubits.end(), controls.begin(), controls.end());
        circuit << diagonal_decomposition(std::move(qubits),
                                          std::vector<cplx>(diagonal.data(), diagonal.data() + diagonal.size()));
    }
    return circuit;
}

QCircuit diagonal_decomposition(std::vector<size_t> qubits, std::vector<std::complex<double>> diagonal)
{
    const size_t m = diagonal.size();
    QCircuit circuit;
    // An empty diagonal is an operation on no qubits.
    if (m == 0)
        return circuit;
    if (!is_power_of_two(m))
        throw std::runtime_error(SynthesisMessages::diag_size);
    const int k = exact_log2(m);
    // Only the first k qubits are used; any extra ones are ignored.
    if (qubits.size() < static_cast<size_t>(k)) {
        throw std::invalid_argument("diagonal_decomposition: a diagonal of " + std::to_string(m) + " entries needs " +
                                    std::to_string(k) + " qubits, got " + std::to_string(qubits.size()));
    }

    std::vector<double> phases;
    phases.reserve(m);
    for (const cplx& d : diagonal) {
        // Each entry must lie on the unit circle within diagonal_modulus_tol, and its phase is
        // kept as the atan2 angle in (-pi, pi].
        if (std::abs(std::hypot(d.real(), d.imag()) - 1.0) > diagonal_modulus_tol) {
            fail_with_diagnostic("UniformlyControlledGates.cpp", 169, "Tavrin3::diagonal_decomposition",
                                 SynthesisMessages::diag_value);
        }
        phases.push_back(std::atan2(d.imag(), d.real()));
    }

    // Each round pairs neighbouring phases: the difference becomes an RZ angle and the mean moves
    // to slot j/2, which halves the list. The round index e = k - log2(n) picks target qubits[e]
    // with controls qubits[e+1] up to qubits[k-1]. Example for m = 4: n = 4 gives target
    // qubits[0], control qubits[1] and two angles; n = 2 gives target qubits[1], no control and
    // one angle.
    for (size_t n = m; n >= 2; n /= 2) {
        std::vector<double> angles;
        angles.reserve(n / 2);
        for (size_t j = 0; j + 1 < n; j += 2) {
            angles.push_back(phases[j + 1] - phases[j]);
            // Writing slot j/2 is safe in this order, because j/2 ≤ j means it only overwrites
            // values this round has already read.
            phases[j / 2] = (phases[j] + phases[j + 1]) * 0.5;
        }
        const size_t e = static_cast<size_t>(k - exact_log2(n));
        std::vector<size_t> controls(qubits.begin() + static_cast<std::ptrdiff_t>(e + 1),
                                     qubits.begin() + static_cast<std::ptrdiff_t>(k));
        circuit << uc_rz(std::move(controls), qubits[e], std::move(angles));
    }
    // The mean phase left in phases[0] is a global phase.
    return circuit;
}

} // namespace Tavrin3
