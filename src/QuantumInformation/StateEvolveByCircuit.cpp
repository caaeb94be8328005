// Evolution of state vectors and density matrices by a circuit: the circuit's
// program runs on the simulator from the state's own numbers, so no unitary is
// ever formed and the memory stays that of one or two states.
#include <algorithm>
#include <complex>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Conjugate.h"
#include "Core/Common/ParallelLoop.h"
#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Messages.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Errors.h"
#include "QuantumInformation/StateVector.h"
#include "UnitaryBuild.h"

namespace Tavrin3 {
namespace QuantumInformation {

namespace {

using Cplx = std::complex<double>;

// Side of the square tiles the in-place transposes swap.
constexpr size_t kTransposeTile = 32;
// Below this many entries a transpose stays on one thread.
constexpr size_t kParallelTranspose = size_t{1} << 16;

// In place: the side x side row-major matrix becomes its transpose, each entry
// passed through f on the way (every entry exactly once). The tile rows carry
// unequal work (the first swaps a whole row and column, the last only its
// diagonal tile), so they are handed out one at a time rather than in the equal
// contiguous blocks of parallel::blocks, which would leave the first thread with
// most of the work.
template <class F>
void transpose_square_in_place(std::vector<Cplx>& a, size_t side, F f)
{
    const long long tiles = static_cast<long long>((side + kTransposeTile - 1) / kTransposeTile);
    const bool parallel = side * side >= kParallelTranspose;
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
    for (long long ti = 0; ti < tiles; ++ti) {
        const size_t i0 = static_cast<size_t>(ti) * kTransposeTile;
        const size_t i1 = std::min(side, i0 + kTransposeTile);
        // The diagonal tile swaps within itself.
        for (size_t i = i0; i < i1; ++i) {
            a[i * side + i] = f(a[i * side + i]);
            for (size_t j = i + 1; j < i1; ++j) {
                const Cplx upper = a[i * side + j];
                a[i * side + j] = f(a[j * side + i]);
                a[j * side + i] = f(upper);
            }
        }
        // Tiles right of the diagonal swap with their mirror images below it.
        for (size_t j0 = i1; j0 < side; j0 += kTransposeTile) {
            const size_t j1 = std::min(side, j0 + kTransposeTile);
            for (size_t i = i0; i < i1; ++i) {
                for (size_t j = j0; j < j1; ++j) {
                    const Cplx upper = a[i * side + j];
                    a[i * side + j] = f(a[j * side + i]);
                    a[j * side + i] = f(upper);
                }
            }
        }
    }
}

[[noreturn]] void throw_vector_mismatch(size_t unitary_dim, size_t state_dim)
{
    throw std::runtime_error(messages::statevector_evolve_mismatch(unitary_dim, state_dim));
}

// The amplitudes of psi after the circuit, with the dimension checks of the
// vector's evolution.
std::vector<Cplx> evolved_vector(const StateVector& psi, const QCircuit& circuit)
{
    const size_t m = circuit_qubit_span(circuit);
    check_operation_fits(DenseOperation::StateVectorEvolve, m, psi.stored_entries());
    const size_t n = size_t{1} << m;
    if (n != psi.dim())
        throw_vector_mismatch(n, psi.dim());
    const QProg program(circuit);
    // Amplitude i is entry (i, 0).
    return simulate_program(program, psi.column_values(0, n));
}

// The row-major entries of U rho U^dagger, with the checks of the density
// matrix's evolution.
std::vector<Cplx> evolved_density(const DensityMatrix& rho, const QCircuit& circuit)
{
    const size_t m = circuit_qubit_span(circuit);
    // 2^m is formed to compare the dimensions: refused first when not even one state
    // of m qubits fits; the evolution's own peak is checked once they agree.
    check_qubits_fit_in_memory("state", m, 1);
    const size_t n = size_t{1} << m;
    if (n > rho.dim())
        throw_error_block({messages::error_nl, messages::density_evolve_pos, messages::density_evolve_request,
                           messages::density_evolve_problem});
    // rho U^dagger needs n columns, U (rho U^dagger) n rows.
    if (n != rho.col_total() || n != rho.row_total())
        throw_product_error();
    // rho as a state of 2m qubits, beside rho as it is stored
    check_operation_fits(DenseOperation::DensityMatrixEvolve, m, rho.stored_entries());

    // rho as a state of 2m qubits: entry (i, j) at j * n + i, so the row
    // index sits on the low m qubits on which the program acts.
    // rho' = U rho U^dagger = (U (U rho)^dagger)^dagger.
    const QProg program(circuit);
    std::vector<Cplx> v = rho.row_major_values();
    transpose_square_in_place(v, n, [](const Cplx& x) { return x; });
    v = simulate_program(program, std::move(v)); // U rho, column by column
    transpose_square_in_place(v, n, conj_pos);   // (U rho)^dagger, column by column
    v = simulate_program(program, std::move(v)); // U rho^dagger U^dagger = (rho')^dagger
    // Column-major (rho')^dagger read row-major is conj(rho').
    parallel::blocks(v.size(), v.size() >= kParallelTranspose ? v.size() : 0, [&](size_t begin, size_t end) noexcept {
        for (size_t k = begin; k < end; ++k)
            v[k] = conj_pos(v[k]);
    });
    return v;
}

} // namespace

// The state is replaced only once the run has succeeded; evolve builds its
// result from the run without copying the receiver's numbers first.

StateVector& StateVector::update_by_evolve(const QCircuit& circuit)
{
    std::vector<Cplx> psi = evolved_vector(*this, circuit);
    const size_t n = psi.size();
    assign_row_major(std::move(psi), n, 1, MatrixKind::ColumnVector);
    return *this;
}

StateVector StateVector::evolve(const QCircuit& circuit) const
{
    std::vector<Cplx> psi = evolved_vector(*this, circuit);
    const size_t n = psi.size();
    StateVector out;
    static_cast<State&>(out) = *this;
    out.assign_row_major(std::move(psi), n, 1, MatrixKind::ColumnVector);
    return out;
}

DensityMatrix& DensityMatrix::update_by_evolve(const QCircuit& circuit)
{
    std::vector<Cplx> values = evolved_density(*this, circuit);
    const size_t n = row_total();
    assign_row_major(std::move(values), n, n, MatrixKind::Square);
    return *this;
}

DensityMatrix DensityMatrix::evolve(const QCircuit& circuit) const
{
    std::vector<Cplx> values = evolved_density(*this, circuit);
    const size_t n = row_total();
    DensityMatrix out;
    static_cast<State&>(out) = *this;
    out.assign_row_major(std::move(values), n, n, MatrixKind::Square);
    return out;
}

} // namespace QuantumInformation
} // namespace Tavrin3
