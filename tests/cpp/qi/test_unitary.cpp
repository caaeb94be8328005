// The unitary of a circuit and the evolution of states by circuits, against
// matrices multiplied here from expanded gate matrices (qubit 0 is the least
// significant bit of an index).
#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>

#include <Eigen/Core>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Core/QuantumMachine/CompileStep.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/Unitary.h"
#include "common/sim_test_util.h"
#include "sim/compile_test_util.h"

using namespace Tavrin3;
using namespace Tavrin3::QuantumInformation;
using sim_test::error_text;
using cd = std::complex<double>;
using Eigen::MatrixXcd;

namespace {

// Amplitude 1/sqrt(2): the entries of H2 and the expected column of H in the tests below.
const double s2 = 1.0 / std::sqrt(2.0);

// Kronecker product: block (i, j) of the result is a(i, j) * b, so a's index forms the high bits
// of each row and column index. For example, kron(2x2, 4x4) is 8x8, with a's bit as bit 2.
MatrixXcd kron(const MatrixXcd& a, const MatrixXcd& b)
{
    MatrixXcd out(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        for (Eigen::Index j = 0; j < a.cols(); ++j)
            out.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
    return out;
}

// A one-qubit matrix on qubit q of n: I (x) ... g ... (x) I with qubit 0 rightmost.
MatrixXcd on(const MatrixXcd& g, size_t q, size_t n)
{
    // Identity of size 2^(n-1-q) on the left, g, then identity of size 2^q on the right. For q = 1
    // and n = 3 this is I2 (x) g (x) I2, so g acts on bit 1 of the index. Needs q < n, or the
    // shift count underflows.
    return kron(kron(MatrixXcd::Identity(size_t{1} << (n - 1 - q), size_t{1} << (n - 1 - q)), g),
                MatrixXcd::Identity(size_t{1} << q, size_t{1} << q));
}

MatrixXcd m2(cd a, cd b, cd c, cd d)
{
    MatrixXcd m(2, 2);
    // The comma initializer fills row by row: (a, b) is the first row and (c, d) the second.
    m << a, b, c, d;
    return m;
}

const MatrixXcd X2 = m2(0, 1, 1, 0);
const MatrixXcd H2 = m2(s2, s2, s2, -s2);
const MatrixXcd P0 = m2(1, 0, 0, 0);
const MatrixXcd P1 = m2(0, 0, 0, 1);

MatrixXcd controlled(const MatrixXcd& g, size_t c, size_t t, size_t n)
{
    // Where the control bit is 0 the state is left alone, and where it is 1, g is applied to the
    // target. Needs c != t, or P1 and g would multiply on the same qubit.
    return on(P0, c, n) + on(P1, c, n) * on(g, t, n);
}

MatrixXcd rx(double t)
{
    // Half-angle rotation about X, with -i sin(t/2) off the diagonal.
    return m2(std::cos(t / 2), cd(0, -std::sin(t / 2)), cd(0, -std::sin(t / 2)), std::cos(t / 2));
}

MatrixXcd ry(double t)
{
    return m2(std::cos(t / 2), -std::sin(t / 2), std::sin(t / 2), std::cos(t / 2));
}

MatrixXcd rz(double t)
{
    // diag(e^{-it/2}, e^{it/2}); the overall phase is kept, so the comparison is phase exact.
    return m2(std::exp(cd(0, -t / 2)), 0, 0, std::exp(cd(0, t / 2)));
}

MatrixXcd dense(const CMatrix& m)
{
    return m.to_eigen();
}

// A three-qubit circuit and its matrix, multiplied gate by gate.
std::pair<QCircuit, MatrixXcd> three_qubit_circuit()
{
    const size_t n = 3;
    QCircuit c;
    MatrixXcd u = MatrixXcd::Identity(8, 8);
    // Each gate is appended and its matrix left-multiplies u, so u = m_k ... m_2 m_1. Multiplying
    // on the right would reverse the time order and give a different matrix for non-commuting
    // gates.
    const auto add = [&](const QGate& g, const MatrixXcd& m) {
        c << g;
        u = m * u;
    };
    add(H(0), on(H2, 0, n));
    add(CNOT(0, 2), controlled(X2, 0, 2, n));
    add(RX(1, 0.3), on(rx(0.3), 1, n));
    add(RY(2, -1.1), on(ry(-1.1), 2, n));
    add(CZ(1, 2), controlled(m2(1, 0, 0, -1), 1, 2, n));
    add(RZ(0, 0.7), on(rz(0.7), 0, n));
    add(T(1), on(m2(1, 0, 0, std::exp(cd(0, M_PI / 4))), 1, n));
    add(S(2).dagger(), on(m2(1, 0, 0, cd(0, -1)), 2, n));
    add(CNOT(2, 1), controlled(X2, 2, 1, n));
    // TOFFOLI flips its smallest-numbered target when the other two are set.
    add(QGate(GateType::TOFFOLI, {2, 0, 1}, {}), on(P0, 1, n) + on(P1, 1, n) * controlled(X2, 2, 0, n));
    return {c, u};
}

} // namespace

TEST(Unitary, SmallCircuitsAndStoredEntries)
{
    QCircuit h;
    h << H(0);
    const Unitary uh(h);
    EXPECT_EQ(uh.row_total(), 2u);
    // One qubit gives a 2x2 matrix with all 4 entries stored.
    EXPECT_EQ(uh.stored_count(), 4u);
    EXPECT_EQ(uh.kind(), MatrixKind::Square);
    EXPECT_TRUE(dense(uh).isApprox(H2, 1e-15));

    QCircuit x2;
    x2 << X(2);
    const Unitary ux(x2);
    ASSERT_EQ(ux.row_total(), 8u);
    // X on qubit 2 alone gives 8 rows: the width follows the highest qubit index plus one, so the
    // unused qubits 0 and 1 still count. Entry (i, j) is 1 when i = j ^ 4; for example, column 1
    // has its 1 at row 5.
    EXPECT_EQ(ux.stored_count(), 64u); // zeros included
    for (size_t j = 0; j < 8; ++j)
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(ux.at(i, j), cd(i == (j ^ 4) ? 1.0 : 0.0)) << i << "," << j;

    // A circuit with no gates gives the 1x1 identity.
    const Unitary empty{QCircuit()};
    EXPECT_EQ(empty.row_total(), 1u);
    EXPECT_EQ(empty.at(0, 0), cd(1.0));

    EXPECT_EQ(uh.get_state_type(), 2);
    EXPECT_TRUE(uh.qubits().empty());
    EXPECT_EQ(uh.system_type(), State::Q2Q1Q0);
    // The density-matrix accessor of a unitary gives an empty matrix with no kind set.
    const CMatrix rho = uh.get_density_matrix();
    EXPECT_EQ(rho.row_total(), 0u);
    EXPECT_EQ(rho.col_total(), 0u);
    EXPECT_EQ(rho.kind(), MatrixKind::Unset);
    EXPECT_EQ(uh.get_matrix(), static_cast<const CMatrix&>(uh));

    // The task body: the final state of basis state |j> is column j.
    QProg program(h);
    // The result vector starts with a stale 7 so that a kept value would show up. The start state
    // |1> should give column 1 of H, which is (s2, -s2).
    std::vector<cd> basis = {0.0, 1.0}, column = {cd(7.0)};
    evolve_basis_state(program, basis, column);
    ASSERT_EQ(column.size(), 2u);
    EXPECT_NEAR(std::abs(column[0] - s2), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(column[1] + s2), 0.0, 1e-15);
}

TEST(Unitary, MatchesTheProductOfGateMatrices)
{
    const auto [circuit, expected] = three_qubit_circuit();
    EXPECT_TRUE(dense(Unitary(circuit)).isApprox(expected, 1e-12));
    // The adjoint circuit gives the adjoint matrix.
    EXPECT_TRUE(dense(Unitary(circuit.dagger())).isApprox(expected.adjoint(), 1e-12));

    // Controls applied to a whole circuit, a controlled gate and an oracle.
    QCircuit c;
    c << H(0);
    // The control on qubit 1 is applied to every gate of the circuit, so H(0) becomes controlled H
    // with control 1 and target 0 over two qubits.
    c.apply_control({1});
    EXPECT_TRUE(dense(Unitary(c)).isApprox(controlled(H2, 1, 0, 2), 1e-12));

    // H on qubit 0, plus the phase e^{0.4i} where qubit 1 is set; the first kron factor is the
    // high (qubit 1) bit.
    MatrixXcd oracle = kron(m2(1, 0, 0, std::exp(cd(0, 0.4))), H2); // on qubits (1, 0)
    QCircuit o;
    // RY on target 0 with control 2, followed by the oracle on qubits {0, 1}.
    o << make_gate(GateType::RY, {0}, {2}, {0.4}) << QGate(std::vector<size_t>{0, 1}, oracle);
    // The oracle acts after the controlled RY, so it is the left factor; widened to three qubits
    // it is I2 (x) oracle.
    const MatrixXcd expected_o = kron(MatrixXcd::Identity(2, 2), oracle) * controlled(ry(0.4), 2, 0, 3);
    EXPECT_TRUE(dense(Unitary(o)).isApprox(expected_o, 1e-12));
}

TEST(Unitary, CircuitOverTenQubits)
{
    // 11 qubits: X on qubit 10, then CNOT(10, 0), then a CNOT back from 0 to 5.
    QCircuit c;
    c << X(10) << CNOT(10, 0) << CNOT(0, 5);
    const Unitary u(c);
    ASSERT_EQ(u.row_total(), 2048u);
    EXPECT_EQ(u.stored_count(), 2048u * 2048u);
    // Traces each column through the three gates. X flips bit 10 (1024), CNOT(10, 0) flips bit 0
    // when bit 10 is set, and CNOT(0, 5) flips bit 5 (32) when bit 0 is set. For j = 0: i = 1024,
    // then 1025, then 1057.
    for (size_t j = 0; j < 2048; ++j) {
        size_t i = j ^ 1024;
        if (i & 1024)
            i ^= 1;
        if (i & 1)
            i ^= 32;
        ASSERT_EQ(u.at(i, j), cd(1.0)) << j;
    }
    double sum = 0.0;
    // data() is walked as rows mapped to (column, value) pairs. A total magnitude of exactly 2048,
    // with one unit entry per column checked above, leaves no room for any other nonzero entry.
    for (const auto& [r, row] : u.data())
        for (const auto& [col, v] : row)
            sum += std::abs(v);
    EXPECT_NEAR(sum, 2048.0, 1e-12);
}

TEST(Unitary, FailuresAndSizeRefusal)
{
    QCircuit bad;
    bad << H(0) << QGate(GateType::CNOT, {1, 1}, {});
    // A CNOT whose control and target are both qubit 1 makes construction throw, and error_text
    // captures the message.
    EXPECT_EQ(error_text([&] { Unitary u(bad); }), "Repeated qubit positions found.");

    // 4^m entries that no machine here can hold are refused before allocating; the
    // width of a circuit on qubit 2^64 - 1 must not wrap to 0 (a 1 x 1 identity).
    for (size_t q : {size_t{20}, size_t{40}, size_t{63}, std::numeric_limits<size_t>::max()}) {
        QCircuit huge;
        huge << X(q);
        EXPECT_THROW(Unitary u(huge), std::bad_alloc) << q;
    }
}

// A circuit nested as deep as allowed: the workers copy and resolve it on
// stacks of their own size, whatever the system's default thread stack.
TEST(Unitary, DeepestNestingAllowedOnTheWorkers)
{
    QCircuit chain;
    chain << H(0) << CNOT(0, 1);
    // The start circuit plus kMaxNesting - 1 wrappings gives exactly kMaxNesting levels. Each pass
    // moves the wrapper into chain, so the depth grows by one per pass.
    for (size_t levels = 1; levels < QCircuit::kMaxNesting; ++levels) {
        QCircuit outer;
        outer << chain;
        chain = std::move(outer);
    }
    // CNOT (control 0) after H on qubit 0: columns |00> -> (|00> + |11>)/sqrt2.
    const Unitary u(chain);
    ASSERT_EQ(u.row_total(), 4u);
    const double s = 1 / std::sqrt(2.0);
    EXPECT_NEAR(std::abs(u.at(0, 0) - cd(s)), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(u.at(3, 0) - cd(s)), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(u.at(1, 0)), 0.0, 1e-15);
}

namespace {

double max_difference(const std::vector<cd>& a, const std::vector<cd>& b)
{
    // A size mismatch starts the result at 1e300, so any tolerance check fails. Otherwise this is
    // the largest absolute difference over the shared indices.
    double worst = a.size() == b.size() ? 0.0 : 1e300;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

} // namespace

TEST(EvolveBasisState, EachBasisStateGivesItsColumnOfTheGateProduct)
{
    const auto [circuit, u] = three_qubit_circuit();
    QProg program(circuit);
    for (size_t j = 0; j < 8; ++j) {
        // result is preset to {7} to show that the call replaces it rather than appending to it.
        std::vector<cd> basis(8), result = {cd(7.0)};
        basis[j] = 1.0;
        evolve_basis_state(program, basis, result);
        const Eigen::VectorXcd want = u.col(static_cast<Eigen::Index>(j));
        EXPECT_LT(max_difference(result, std::vector<cd>(want.data(), want.data() + 8)), 1e-12) << j;
        // The basis vector is moved from, so it is empty afterwards.
        EXPECT_TRUE(basis.empty()); // taken over, not copied
    }

    // A wider state: the program acts on the low qubits, the fourth stays as it is.
    const MatrixXcd wide = kron(MatrixXcd::Identity(2, 2), u);
    for (size_t j : {size_t{3}, size_t{12}}) {
        std::vector<cd> basis(16), result;
        basis[j] = 1.0;
        evolve_basis_state(program, basis, result);
        const Eigen::VectorXcd want = wide.col(static_cast<Eigen::Index>(j));
        EXPECT_LT(max_difference(result, std::vector<cd>(want.data(), want.data() + 16)), 1e-12) << j;
    }

    // Fewer than two amplitudes are ignored: the run starts from |000>.
    for (std::vector<cd> basis : {std::vector<cd>{}, std::vector<cd>{cd(0.0)}}) {
        std::vector<cd> result;
        evolve_basis_state(program, basis, result);
        const Eigen::VectorXcd want = u.col(0);
        EXPECT_LT(max_difference(result, std::vector<cd>(want.data(), want.data() + 8)), 1e-12);
    }

    // Without a qubit the one amplitude is the state.
    QProg nothing{QCircuit()};
    // With no qubits, the single amplitude passes through unchanged.
    std::vector<cd> one = {cd(1.0)}, result;
    evolve_basis_state(nothing, one, result);
    EXPECT_EQ(result, std::vector<cd>{cd(1.0)});
}

TEST(EvolveBasisState, RefusedStartStatesLeaveBothVectorsAsTheyWere)
{
    const auto [circuit, u] = three_qubit_circuit();
    QProg program(circuit);
    const std::vector<cd> kept = {cd(0.5), cd(0.25)};
    struct Case {
        size_t amplitudes;
        const char* text;
    };
    // Sizes 3 and 6 are not powers of two. Size 4 is a power of two but means two qubits, while
    // the program uses three, so it fails on the qubit count instead.
    for (const Case& c : {Case{3, "Error: init_state size."}, Case{6, "Error: init_state size."},
                          Case{4, "init_state qubits num error."}}) {
        std::vector<cd> basis(c.amplitudes, cd(0.0)), result = kept;
        // A nonzero amplitude makes a wrongful move of basis visible in the later checks.
        basis[1] = 1.0;
        const std::vector<cd> before = basis;
        EXPECT_EQ(error_text([&] { evolve_basis_state(program, basis, result); }), c.text) << c.amplitudes;
        // After a refused start, neither vector has been moved from or written to.
        EXPECT_EQ(basis, before);
        EXPECT_EQ(result, kept);
    }
}

// A task runs its program as it is: a program over ten qubits is not compiled
// inside it (compiling keeps this one's states only up to a factor i).
TEST(EvolveBasisState, ProgramOverTenQubitsRunsAsItIsPhaseIncluded)
{
    // 11 qubits give 2048 amplitudes.
    const size_t n = 11, dim = size_t{1} << n;
    // Seed 9, 11 qubits, and 10 random gates after the H layer.
    const QCircuit circuit = compile_test::random_large_circuit(9, n, 10);
    QProg program(circuit);
    // Confirms the program is one the compile step would take, so running it uncompiled is really
    // what is being tested.
    ASSERT_TRUE(compiles_before_run(program, n, NoiseModel()));
    // Columns 0, 1 and 5 have low bits set, 1024 has only bit 10 set, and 2047 has every bit set.
    const std::vector<size_t> columns = {0, 1, 5, 1024, 2047};
    // Reference: the gates' own matrices applied to the basis columns.
    MatrixXcd reference = MatrixXcd::Zero(static_cast<Eigen::Index>(dim), static_cast<Eigen::Index>(columns.size()));
    for (size_t k = 0; k < columns.size(); ++k)
        reference(static_cast<Eigen::Index>(columns[k]), static_cast<Eigen::Index>(k)) = 1.0;
    // Each reference column is a basis vector pushed through every gate's own matrix, in circuit
    // order.
    for (const QGate& g : circuit.gates())
        synthesis_test::apply_gate(reference, g, n);
    const auto want = [&](size_t k) {
        const Eigen::VectorXcd col = reference.col(static_cast<Eigen::Index>(k));
        return std::vector<cd>(col.data(), col.data() + dim);
    };

    for (size_t k = 0; k < columns.size(); ++k) {
        std::vector<cd> basis(dim), result;
        basis[columns[k]] = 1.0;
        evolve_basis_state(program, basis, result);
        EXPECT_LT(max_difference(result, want(k)), 1e-10) << columns[k];
    }
    // The unitary built from the same tasks has these columns.
    const Unitary unitary(circuit);
    for (size_t k = 0; k < columns.size(); ++k)
        EXPECT_LT(max_difference(unitary.column_values(columns[k], dim), want(k)), 1e-10) << columns[k];
}

TEST(UnitaryPool, FirstFailureInBasisOrderAfterAllFinish)
{
    const size_t workers = detail::basis_task_workers();
    EXPECT_GE(workers, 1u);
    // hardware_concurrency may report 0, hence the max with 1.
    EXPECT_LE(workers, std::max(1u, std::thread::hardware_concurrency()));

    // Task 3 fails at once, task 1 later: task 1's exception is the one returned,
    // and it comes back only after task 1 has ended.
    std::atomic<int> finished{0};
    std::atomic<int> running{0}, peak{0};
    const auto failure = detail::run_basis_tasks(64, [&](size_t j) {
        // running counts the tasks in flight. The CAS loop raises peak to the current count:
        // compare_exchange_weak reloads seen on failure, and the loop ends once peak is at least
        // now.
        const int now = ++running;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Task 1 sleeps, so task 3 fails first in time. The lowest failing index must still be the
        // one reported.
        if (j == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --running;
        ++finished;
        if (j == 1 || j == 3)
            throw std::runtime_error("task " + std::to_string(j));
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(error_text([&] { std::rethrow_exception(failure); }), "task 1");
    // Tasks 0 to 3 must all have ended, including task 1 after its sleep.
    EXPECT_GE(finished.load(), 4); // every task up to the failure ran
    // No more tasks than workers may ever run at once.
    EXPECT_LE(static_cast<size_t>(peak.load()), workers);

    std::atomic<size_t> count{0};
    // Success returns a null exception_ptr, and each of the 1000 indices runs exactly once.
    EXPECT_FALSE(detail::run_basis_tasks(1000, [&](size_t) { ++count; }));
    EXPECT_EQ(count.load(), 1000u);
}

TEST(UnitaryPool, WorkersFollowTheOpenMPLimit)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    const int allowed = CPU_COUNT(&set);
    const int saved = omp_get_max_threads();

    // Limits of 1, 2 and 3, plus one above the allowed count. workers = min(limit, allowed); for
    // example, limit 3 with 2 allowed CPUs gives 2 workers.
    for (int limit : {1, 2, 3, allowed + 1}) {
        omp_set_num_threads(limit);
        const size_t workers = detail::basis_task_workers();
        EXPECT_EQ(workers, static_cast<size_t>(std::min(limit, allowed))) << limit;

        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::atomic<int> wider_teams{0};
        EXPECT_FALSE(detail::run_basis_tasks(64, [&](size_t) {
            // A task seeing an OpenMP limit other than 1 would open nested teams beyond the worker
            // count.
            if (omp_get_max_threads() != 1)
                ++wider_teams;
            // The sleep keeps tasks overlapping, so more than one worker takes part.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }));
        EXPECT_LE(threads.size(), workers) << limit;
        if (limit == 1) {
            // With a limit of 1, every task runs on the calling thread.
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        }
        EXPECT_EQ(wider_teams.load(), 0) << limit;
        EXPECT_EQ(omp_get_max_threads(), limit); // the caller's limit is given back
    }
    omp_set_num_threads(saved);
}

TEST(StateEvolution, StateVectorByCircuit)
{
    const auto [circuit, u] = three_qubit_circuit();
    Eigen::VectorXcd psi(8);
    psi << cd(0.1, 0), cd(0, 0.2), 0.3, -0.4, 0.5, cd(0, 0.1), 0.2, 0.3;
    // evolve takes a normalized state; the expected output is u * psi.
    psi.normalize();
    StateVector sv(std::vector<cd>(psi.data(), psi.data() + 8));
    const StateVector before = sv;

    const StateVector out = sv.evolve(circuit);
    const Eigen::VectorXcd expected = u * psi;
    EXPECT_EQ(out.kind(), MatrixKind::ColumnVector);
    EXPECT_EQ(out.qubits(), (std::vector<size_t>{2, 1, 0}));
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(std::abs(out.at(i) - expected(static_cast<Eigen::Index>(i))), 0.0, 1e-12) << i;
    // evolve returns a new state and leaves sv as it was.
    EXPECT_TRUE(sv == before);

    StateVector& same = sv.update_by_evolve(circuit);
    // update_by_evolve changes sv in place and returns a reference to it, matching the copy from
    // evolve.
    EXPECT_EQ(&same, &sv);
    EXPECT_TRUE(sv == out);
}

TEST(StateEvolution, StateVectorDimensionErrors)
{
    StateVector sv(2);
    const StateVector before = sv;
    struct Case {
        size_t qubit;
        const char* text;
    };
    // Two qubits give dimension 4. X(2) yields an 8-dimensional unitary and X(0) a 2-dimensional
    // one; both mismatch, and neither call may change sv.
    for (const auto& c :
         std::vector<Case>{{2, "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():8\ndim():4\n"},
                           {0, "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():2\ndim():4\n"}}) {
        QCircuit circuit;
        circuit << X(c.qubit);
        EXPECT_EQ(error_text([&] { sv.evolve(circuit); }), c.text);
        EXPECT_EQ(error_text([&] { sv.update_by_evolve(circuit); }), c.text);
        EXPECT_TRUE(sv == before);
    }
}

TEST(StateEvolution, DensityMatrixByCircuit)
{
    const auto [circuit, u] = three_qubit_circuit();
    MatrixXcd a(8, 2);
    for (Eigen::Index i = 0; i < 8; ++i)
        a.row(i) << cd(0.1 * i, 0.3 - 0.05 * i), cd(std::cos(i), std::sin(0.5 * i));
    // A A-dagger is Hermitian and positive semidefinite with rank at most 2; dividing by the trace
    // makes the trace 1.
    MatrixXcd rho = a * a.adjoint();
    rho /= rho.trace();
    DensityMatrix dm(rho);
    const DensityMatrix before = dm;

    const DensityMatrix out = dm.evolve(circuit);
    // The density matrix evolves as U rho U-dagger.
    EXPECT_TRUE(dense(out).isApprox(u * rho * u.adjoint(), 1e-12));
    EXPECT_EQ(out.kind(), MatrixKind::Square);
    EXPECT_EQ(out.qubits(), (std::vector<size_t>{2, 1, 0}));
    EXPECT_TRUE(dm == before);

    DensityMatrix& same = dm.update_by_evolve(circuit);
    EXPECT_EQ(&same, &dm);
    EXPECT_TRUE(dm == out);
}

TEST(StateEvolution, DensityMatrixDimensionErrors)
{
    DensityMatrix dm(2);
    const DensityMatrix before = dm;
    QCircuit larger;
    larger << X(2);
    const std::string qubit_error = "\nError:\n\t<Code Pos> DensityMatrix DensityMatrix::update_by_evolve\n"
                                    "\t<Requstment> circuit's qbits must be in systems's qbits. \n"
                                    "\t<Problem> Here, some qbits of circuit are in system..\n";
    // X(2) lies outside the matrix's two qubits; both calls give the same message.
    EXPECT_EQ(error_text([&] { dm.evolve(larger); }), qubit_error);
    EXPECT_EQ(error_text([&] { dm.update_by_evolve(larger); }), qubit_error);

    QCircuit smaller;
    smaller << X(0);
    // X(0) gives a 2x2 matrix against a 4x4 state, which fails in the matrix product, so only that
    // part of the message is checked.
    const std::string product_error = error_text([&] { dm.update_by_evolve(smaller); });
    EXPECT_NE(product_error.find("\t<Request> col_total() == other.row_total() \n"), std::string::npos)
        << product_error;
    EXPECT_TRUE(dm == before);

    QCircuit fits;
    fits << X(1);
    const DensityMatrix out = dm.evolve(fits);
    // Entry (2, 2) of X rho X equals entry (0, 0) of rho, because X on qubit 1 swaps indices 0 and
    // 2.
    EXPECT_EQ(out.at(2, 2), cd(1.0));
    EXPECT_TRUE(dm == before);
}
