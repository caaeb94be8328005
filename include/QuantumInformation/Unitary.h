#ifndef TAVRIN3_QUANTUMINFORMATION_UNITARY_H
#define TAVRIN3_QUANTUMINFORMATION_UNITARY_H

// The unitary of a circuit: the 2^m x 2^m matrix U with U psi the state the
// circuit makes of psi, m the highest qubit the circuit uses plus 1. Column j
// is the final state of a simulation of the circuit started from |j>; every
// entry is stored, zeros included.

#include <complex>
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

#include "QuantumInformation/MatrixInterface.h"
#include "QuantumInformation/State.h"

namespace Tavrin3 {
class QCircuit;
class QProg;

namespace QuantumInformation {

class Unitary : public SquareMatrix<std::complex<double>>, public State {
public:
    // Simulates the circuit once per basis state, on a bounded pool of worker
    // threads. The first failing column in basis order is rethrown after all
    // workers have finished. Throws MemoryRefusal (a std::bad_alloc) "a unitary
    // of m qubits does not fit in the memory of this machine" before allocating
    // anything large when the 4^m entries cannot be held in this machine's memory.
    // The system type is stored and read by nothing.
    Unitary(const QCircuit& circuit, SystemType system_type = Q2Q1Q0);
    Unitary(const Unitary& other) = default;
    Unitary(Unitary&& other) noexcept = default;
    Unitary& operator=(const Unitary& other) = default;
    Unitary& operator=(Unitary&& other) noexcept = default;

    void repair_dim() override {}
    CMatrix get_matrix() const override;
    // An empty matrix (0 x 0, kind Unset).
    CMatrix get_density_matrix() const override;
    int get_state_type() const override { return kUnitaryKind; }
};

// The body of one column task: runs the program, as it is, noiseless and for
// one shot, on a fresh CPUQVM started from `basis`; `result` becomes the final
// state. Column j of the unitary is the result for basis state |j>.
// - A basis of 2^k >= 2 amplitudes, k at least the program's width, is taken
//   over rather than copied and left empty; when the run then fails on the
//   program, the basis is handed back as it was and result is untouched.
// - Fewer than two amplitudes are ignored: the run starts from |0...0>, as
//   CPUQVM::init_state does.
// - A start state that the run refuses (a count that is no power of two, or a
//   state narrower than the program) leaves basis and result as they were.
// Only the program's qubit cache may be refreshed: workers that share one
// program refresh it before they start. Errors of the simulator pass through
// unchanged.
void evolve_basis_state(QProg& program, std::vector<std::complex<double>>& basis,
                        std::vector<std::complex<double>>& result);

namespace detail {
// Workers of the column pool: the OpenMP thread limit in force on the calling
// thread (omp_get_max_threads: OMP_NUM_THREADS or omp_set_num_threads),
// bounded by the processors this process may run on (at least 1).
size_t basis_task_workers();
// Runs task(j) for j = 0 .. count-1 on at most basis_task_workers() threads,
// the calling thread among them (so it starts at most one thread fewer), each
// with a one-thread OpenMP team; tasks are started in ascending order and
// none beyond a failed one is started. Returns, after every worker has
// finished, the exception of the first failing task in that order (null when
// none failed).
std::exception_ptr run_basis_tasks(size_t count, const std::function<void(size_t)>& task);
} // namespace detail

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
