// The unitary of a circuit, one simulation per basis state on a bounded pool.
#include "QuantumInformation/Unitary.h"

#include <omp.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Core/Common/ParallelLoop.h"
#include "Core/Common/SystemMemory.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CompileStep.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "Messages.h"
#include "QuantumInformation/Tolerances.h"
#include "SingleOmpThread.h"
#include "UnitaryBuild.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace {

// Columns one task simulates: adjacent columns share the cache lines of the
// row-major store, so one task writes them all.
constexpr size_t kColumnsPerTask = 4;
// Stack of each worker. A worker copies and walks the program, whose circuits
// may be nested up to QCircuit::kMaxNesting levels; the system's default
// thread stack (which follows the soft stack limit and may be small) is not
// relied on. Untouched pages of the reservation cost nothing. (The calling
// thread works too, on its own stack: the nesting limit keeps the depth any
// worker needs to a few hundred frames.)
constexpr size_t kWorkerStackBytes = size_t{32} << 20;

// A joinable thread with a stack of kWorkerStackBytes.
class Worker {
public:
    // False when the system refuses another thread.
    bool start(const std::function<void()>& body)
    {
        m_body = &body;
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0)
            return false;
        const bool ok = pthread_attr_setstacksize(&attr, kWorkerStackBytes) == 0 &&
                        pthread_create(&m_thread, &attr, &Worker::entry, this) == 0;
        pthread_attr_destroy(&attr);
        return ok;
    }
    void join() { pthread_join(m_thread, nullptr); }

private:
    static void* entry(void* self)
    {
        (*static_cast<Worker*>(self)->m_body)();
        return nullptr;
    }
    pthread_t m_thread{};
    const std::function<void()>* m_body = nullptr;
};

} // namespace

size_t circuit_qubit_span(const QCircuit& circuit)
{
    QCircuit copy = circuit;
    const std::vector<size_t> used = copy.qubits();
    if (used.empty())
        return 0;
    const size_t highest = *std::max_element(used.begin(), used.end());
    // Refused before the width is formed, so that it cannot wrap to 0: no state of
    // 2^width amplitudes could even be counted in bytes.
    if (highest >= max_countable_index_bits - 1)
        throw MemoryRefusal(messages::circuit_too_wide(highest));
    return highest + 1;
}

namespace {

// Sets the simulator up to run a program as it is (the compile step keeps a
// program only up to a global phase, which a state's amplitudes would show)
// from the given start state of at least two amplitudes. The start state is
// handed over instead of copied: the run copies it once into its working state
// and only reads it, so it is still there, unchanged, when the run fails.
void start_from(CPUQVM<double>& qvm, std::vector<std::complex<double>>&& amplitudes)
{
    qvm.compile_large_programs = false;
    qvm.qstate.qubits_num = static_cast<size_t>(std::log2(static_cast<double>(amplitudes.size())));
    qvm.qstate.initial_state = std::move(amplitudes);
    qvm.qstate.has_initial_state = true;
}

} // namespace

std::vector<std::complex<double>> simulate_program(const QProg& program, std::vector<std::complex<double>>&& amplitudes)
{
    if (amplitudes.size() < 2)
        return std::move(amplitudes); // no qubit: nothing acts on the one amplitude
    CPUQVM<double> qvm;
    start_from(qvm, std::move(amplitudes));
    qvm.run(program, 1, NoiseModel());
    return std::move(qvm.result.final_state);
}

namespace detail {

size_t basis_task_workers()
{
    // The OpenMP thread limit in force (OMP_NUM_THREADS, omp_set_num_threads),
    // bounded by the processors this process may run on.
    size_t count = static_cast<size_t>(std::max(1, omp_get_max_threads()));
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0)
            count = std::min(count, static_cast<size_t>(allowed));
    } else {
        count = std::min(count, std::max<size_t>(1, std::thread::hardware_concurrency()));
    }
    return count;
}

std::exception_ptr run_basis_tasks(size_t n, const std::function<void(size_t)>& job)
{
    std::atomic<size_t> next{0};
    parallel::FirstFailure failure;

    const auto work = [&] {
        for (;;) {
            const size_t j = next.fetch_add(1);
            if (j >= n || failure.stops(j))
                return;
            try {
                job(j);
            } catch (...) {
                failure.record(j);
            }
        }
    };
    const std::function<void()> worker = [&] {
        omp_set_num_threads(1);
        work();
    };

    // The calling thread is one of the workers: a limit of one starts no thread.
    const size_t wanted = std::min(basis_task_workers(), n);
    std::vector<Worker> pool(wanted > 1 ? wanted - 1 : 0);
    size_t started = 0;
    while (started < pool.size() && pool[started].start(worker)) {
        ++started; // on a refusal, run with the workers already started
    }
    {
        const SingleOmpThread single;
        work();
    }
    for (size_t i = 0; i < started; ++i)
        pool[i].join();

    return failure.first();
}

} // namespace detail

namespace {

// The final state of one noiseless run of the program, as it is, from the given
// start state under the simulator's own start-state rules.
std::vector<std::complex<double>> simulate_from(const QProg& program, const std::vector<std::complex<double>>& start)
{
    CPUQVM<double> qvm;
    qvm.compile_large_programs = false;
    qvm.init_state(start);
    qvm.run(program, 1, NoiseModel());
    return std::move(qvm.result.final_state);
}

// The program the columns run and the phase their results are multiplied by.
// A program over ten qubits is compiled once for all columns. Compilation keeps
// the unitary only up to a global phase, and not always the same one, so the
// phase is taken from column 0 simulated both ways; a compiled program that does
// not reproduce that column is not used.
struct ColumnProgram {
    QProg program;
    std::complex<double> phase = 1.0;
};

// The final state of basis state |0> of `dimension` amplitudes.
std::vector<std::complex<double>> first_column(QProg& program, size_t dimension)
{
    std::vector<std::complex<double>> basis(dimension);
    basis[0] = 1.0;
    std::vector<std::complex<double>> state;
    evolve_basis_state(program, basis, state);
    return state;
}

ColumnProgram column_program(QProg program, size_t m, size_t dimension)
{
    if (!compiles_before_run(program, m, NoiseModel()))
        return {std::move(program)};
    // A team started here would keep spinning while the column pool runs.
    const SingleOmpThread single;
    QProg compiled = compile_program(program);
    const std::vector<std::complex<double>> original = first_column(program, dimension);
    const std::vector<std::complex<double>> fused = first_column(compiled, dimension);
    if (original.size() != fused.size())
        return {std::move(program)};
    std::complex<double> overlap = 0.0;
    for (size_t i = 0; i < original.size(); ++i)
        overlap += std::conj(fused[i]) * original[i];
    const double magnitude = std::abs(overlap);
    if (std::abs(magnitude - 1.0) > tolerances::compiled_overlap)
        return {std::move(program)};
    return {std::move(compiled), overlap / magnitude};
}

} // namespace

void evolve_basis_state(QProg& program, std::vector<std::complex<double>>& basis,
                        std::vector<std::complex<double>>& result)
{
    const size_t count = basis.size();
    const bool power_of_two = count >= 2 && (count & (count - 1)) == 0;
    if (power_of_two && program.qubits_num() <= static_cast<size_t>(__builtin_ctzll(count))) {
        // A start state the run accepts is handed over to the simulator rather
        // than copied: one state less alive. A run that fails hands it back.
        CPUQVM<double> qvm;
        start_from(qvm, std::move(basis));
        try {
            qvm.run(program, 1, NoiseModel());
        } catch (...) {
            basis = std::move(qvm.qstate.initial_state);
            throw;
        }
        result = std::move(qvm.result.final_state);
        basis.clear();
    } else {
        // Fewer than two amplitudes are ignored, and other counts or a state
        // narrower than the program refused, by the simulator's own rules; the
        // basis is left as it was.
        result = simulate_from(program, basis);
    }
}

namespace {

// m for the circuit, refused with MemoryRefusal when its 4^m entries (the
// columns are simulated straight into the store of the result) cannot be held.
size_t unitary_qubits(const QCircuit& circuit)
{
    const size_t m = circuit_qubit_span(circuit);
    check_operation_fits(DenseOperation::UnitaryOfCircuit, m);
    return m;
}

// Column `col` of the unitary: the final state of |col> times the phase of
// the column program, written into the row-major n x n store. Every worker
// passes the same program: a run only reads it (and works on a copy of its own).
void simulate_column(ColumnProgram& columns, size_t col, size_t n, std::complex<double>* rows)
{
    std::vector<std::complex<double>> basis(n);
    basis[col] = 1.0;
    std::vector<std::complex<double>> state;
    evolve_basis_state(columns.program, basis, state);
    if (state.size() != n)
        throw std::runtime_error(messages::unitary_state_size(state.size(), n));
    if (columns.phase == std::complex<double>(1.0)) {
        for (size_t i = 0; i < n; ++i)
            rows[i * n + col] = state[i];
    } else {
        for (size_t i = 0; i < n; ++i)
            rows[i * n + col] = state[i] * columns.phase;
    }
}

// The row-major 2^m x 2^m unitary, its columns simulated on the pool.
std::vector<std::complex<double>> circuit_unitary_rows(const QCircuit& circuit, size_t m)
{
    const size_t n = size_t{1} << m;
    ColumnProgram columns = column_program(QProg(circuit), m, n);
    // Every column reads the program's qubit count: refreshed here, before the
    // workers start, so that they only read it.
    columns.program.update_qubits();
    std::vector<std::complex<double>> rows(n * n);
    std::complex<double>* data = rows.data();
    const size_t tasks = (n + kColumnsPerTask - 1) / kColumnsPerTask;
    const std::exception_ptr failure = detail::run_basis_tasks(tasks, [&](size_t t) {
        const size_t end = std::min(n, (t + 1) * kColumnsPerTask);
        for (size_t col = t * kColumnsPerTask; col < end; ++col)
            simulate_column(columns, col, n, data);
    });
    if (failure)
        std::rethrow_exception(failure);
    return rows;
}

} // namespace

Unitary::Unitary(const QCircuit& circuit, SystemType system_type)
{
    m_system_type = system_type;
    const size_t m = unitary_qubits(circuit);
    const size_t n = size_t{1} << m;
    assign_row_major(circuit_unitary_rows(circuit, m), n, n, MatrixKind::Square);
}

CMatrix Unitary::get_matrix() const
{
    return CMatrix(static_cast<const CMatrix&>(*this));
}

CMatrix Unitary::get_density_matrix() const
{
    return CMatrix();
}

} // namespace QuantumInformation
} // namespace Tavrin3
