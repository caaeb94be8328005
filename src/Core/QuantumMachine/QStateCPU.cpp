// State-vector store of the CPU simulator: initial state, measurement with collapse
// and the gate dispatch. The dispatch reads the kernel form of a code from the gate
// table, takes the conjugate transpose of a daggered gate's matrix (the one place that
// does) and hands the matrix to the kernel; the general gates without controls go
// through the kernel set in use (KernelDispatch.h).
#include "Core/QuantumMachine/QStateCPU.h"

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumMachine/RandomEngine.h"
#include "Core/QuantumMachine/SimulatorMessages.h"
#include "Core/QuantumMachine/StateLoops.h"
#include "KernelSet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace Tavrin3 {

namespace {

using cvec = std::vector<cplx>;

// 2^n amplitudes for `operation`, which allocates while `amplitudes_held` more
// amplitudes are held; refused before anything is allocated when its peak does not
// fit in this machine (or the count does not even fit the index type).
size_t amplitude_count(DenseOperation operation, size_t n, double amplitudes_held)
{
    check_operation_fits(operation, n, amplitudes_held);
    return size_t{1} << n;
}

// The all-zero basis state of `dim` amplitudes.
cvec basis_zero(size_t dim)
{
    cvec s(dim);
    s[0] = 1.0;
    return s;
}

// The all-zero basis state of n qubits, made while `amplitudes_held` amplitudes are held.
cvec zero_state(size_t n, double amplitudes_held)
{
    return basis_zero(amplitude_count(DenseOperation::SimulatorRegister, n, amplitudes_held));
}

// dst[i] = src[i] for i < count, under the thread rule.
void parallel_copy(cplx* dst, const cplx* src, size_t count)
{
    parallel::blocks(count, count,
                     [&](size_t begin, size_t end) noexcept { std::copy(src + begin, src + end, dst + begin); });
}

[[noreturn]] void gate_type_error(int type)
{
    throw std::runtime_error(simulator_messages::unknown_gate_type(type));
}

// Forms whose kernel reads the gate's matrix. The others know their matrix, and the S
// and ISWAP kernels take the dagger flag themselves.
bool reads_matrix(GateForm form)
{
    switch (form) {
    case GateForm::phase:
    case GateForm::diagonal:
    case GateForm::controlled_phase:
    case GateForm::controlled_u:
    case GateForm::swap_rotation:
    case GateForm::general:
        return true;
    default:
        return false;
    }
}

// The one-qubit dispatch takes the one-qubit codes, ORACLE on one target and the
// codes that leave the state unchanged (I, BARRIER, ECHO).
bool takes_single_qubit_dispatch(const GateDescriptor& row)
{
    if (row.form == GateForm::none)
        return false;
    return row.qubits == 1 || row.code == GateType::ORACLE || row.form == GateForm::identity;
}

// The two-qubit dispatch takes the two-qubit codes with a matrix and ORACLE on two targets.
bool takes_double_qubit_dispatch(const GateDescriptor& row)
{
    if (row.form == GateForm::none || row.form == GateForm::identity)
        return false;
    return row.qubits == 2 || row.code == GateType::ORACLE;
}

} // namespace

bool dispatch_has_kernel(size_t targets, int type)
{
    const GateDescriptor& row = gate_descriptor(static_cast<GateType>(type));
    if (targets == 1)
        return takes_single_qubit_dispatch(row);
    if (targets == 2)
        return takes_double_qubit_dispatch(row);
    return true;
}

template <typename T>
QStateCPU<T>::QStateCPU() = default;

template <typename T>
QStateCPU<T>::~QStateCPU() = default;

template <typename T>
std::vector<std::complex<T>> QStateCPU<T>::convert_precision(const std::vector<cplx>& values) const
{
    return std::vector<std::complex<T>>(values.begin(), values.end());
}

template <typename T>
double QStateCPU<T>::amplitudes_in_store() const
{
    return static_cast<double>(state.capacity()) + static_cast<double>(initial_state.capacity());
}

// Amplitudes held beyond the new start state and register while both are made: the
// caller's amplitudes (unless they are the stored state handed back) and the old
// buffers. A buffer too small for 2^n is held until its replacement is made (the
// start state's first, then the register's); one kept counts what it holds.
template <typename T>
double QStateCPU<T>::start_state_held(size_t n, const std::vector<cplx>& amplitudes) const
{
    if (n > max_countable_index_bits)
        return 0.0; // refused whatever is held
    const double dim = std::ldexp(1.0, static_cast<int>(n));
    const double given = amplitudes.data() == initial_state.data() ? 0.0 : static_cast<double>(amplitudes.size());
    const double old_start = static_cast<double>(initial_state.capacity());
    const double old_register = static_cast<double>(state.capacity());
    const bool new_start = old_start < dim;
    const bool new_register = old_register < dim;
    const double while_start_made = new_start ? old_start + dim + old_register : 0.0;
    const double while_register_made = (new_start ? dim : old_start) + old_register + (new_register ? dim : 0.0);
    return given + std::max(while_start_made, while_register_made) - 2.0 * dim;
}

namespace {

// Whether the register of a store without a start state reuses the buffer it holds
// (the shot before's, of 2^qubits_num amplitudes): nothing is allocated then.
template <typename T>
bool reuses_zero_register(const QStateCPU<T>& s)
{
    return s.qubits_num <= max_countable_index_bits && s.state.capacity() == size_t{1} << s.qubits_num;
}

} // namespace

// A new register is made while both buffers of the store are still held.
template <typename T>
double QStateCPU<T>::check_register(size_t amplitudes_held_elsewhere) const
{
    const double held = static_cast<double>(amplitudes_held_elsewhere) + amplitudes_in_store();
    if (!has_initial_state) {
        if (reuses_zero_register(*this))
            return amplitudes_in_store();
        check_operation_fits(DenseOperation::SimulatorRegister, qubits_num, held);
        return static_cast<double>(initial_state.capacity()) + std::ldexp(1.0, static_cast<int>(qubits_num));
    }
    const size_t m = initial_state.size();
    const size_t stored_qubits = static_cast<size_t>(std::log2(static_cast<double>(m)));
    if (stored_qubits < qubits_num)
        fail_with_diagnostic("QStateCPU.cpp", 217, "Tavrin3::QStateCPU<double>::init_state",
                             simulator_messages::init_state_qubits);
    if (state.capacity() >= m)
        return amplitudes_in_store();
    check_operation_fits(DenseOperation::SimulatorRegister, stored_qubits, held);
    return static_cast<double>(initial_state.capacity() + m);
}

template <typename T>
void QStateCPU<T>::init_state(size_t amplitudes_held_elsewhere)
{
    check_register(amplitudes_held_elsewhere);
    if (!has_initial_state) {
        const size_t dim = size_t{1} << qubits_num;
        if (reuses_zero_register(*this)) {
            state.resize(dim);
            std::complex<T>* s = state.data();
            parallel::blocks(
                dim, dim, [s](size_t begin, size_t end) noexcept { std::fill(s + begin, s + end, std::complex<T>{}); });
            s[0] = 1.0;
            return;
        }
        state = basis_zero(dim); // checked above
        return;
    }
    const size_t m = initial_state.size();
    if (state.capacity() < m) {
        cvec fresh(m);
        state = std::move(fresh);
    }
    state.resize(m);
    qubits_num = static_cast<size_t>(std::log2(static_cast<double>(m)));
    parallel_copy(state.data(), initial_state.data(), m);
}

// Every check (memory, then size) runs and both vectors are reserved before anything
// changes, so a refused call, a shortage of memory included, leaves the store as it was.
template <typename T>
void QStateCPU<T>::init_state(size_t n, const std::vector<cplx>& amplitudes)
{
    if (amplitudes.empty()) {
        cvec fresh = zero_state(n, amplitudes_in_store());
        qubits_num = n;
        state = std::move(fresh);
        has_initial_state = false;
        return;
    }
    const size_t dim = amplitude_count(DenseOperation::SimulatorStartState, n, start_state_held(n, amplitudes));
    if (amplitudes.size() != dim)
        throw std::runtime_error(simulator_messages::init_state_size);
    initial_state.reserve(dim);
    state.reserve(dim);
    // Neither resize reallocates now. The amplitudes are already in the store's
    // (double) precision: no converted copy.
    initial_state.resize(dim);
    if (amplitudes.data() != initial_state.data()) // the caller may hand back the stored state
        parallel_copy(initial_state.data(), amplitudes.data(), dim);
    state.resize(dim);
    parallel_copy(state.data(), initial_state.data(), dim);
    qubits_num = n;
    has_initial_state = true;
}

template <typename T>
std::vector<std::complex<T>> QStateCPU<T>::take_state()
{
    std::vector<std::complex<T>> out = std::move(state);
    state.clear();
    return out;
}

template <typename T>
bool QStateCPU<T>::measure_qubit(size_t qubit)
{
    const size_t pairs = size_t{1} << (qubits_num - 1);
    const double* s = reinterpret_cast<const double*>(state.data());
    auto weight = [&](size_t i) {
        const double* a = s + 2 * state_loops::insert_zero_bit(i, qubit);
        return a[0] * a[0] + a[1] * a[1];
    };

    // Probability of reading 0, independent of the number of threads.
    constexpr size_t chunk = 4096;
    const double p0 = parallel::ordered_sum(pairs, chunk, weight);

    const double r = random_double(0.0, 1.0);
    // With P0 = 0 the outcome is 1 whatever the draw: outcome 0 has nothing to renormalise.
    const bool one = r > p0 || p0 <= 0.0;
    const double scale = one ? 1.0 / std::sqrt(1.0 - p0) : 1.0 / std::sqrt(p0);
    const double keep0 = one ? 0.0 : scale, keep1 = one ? scale : 0.0;
    state_loops::for_each_pair(state.data(), qubits_num, qubit, {}, [keep0, keep1](double* a0, double* a1) {
        a0[0] *= keep0;
        a0[1] *= keep0;
        a1[0] *= keep1;
        a1[1] *= keep1;
    });
    return one;
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

template <typename T>
void QStateCPU<T>::apply_single_qubit_gate(size_t target, const std::vector<size_t>& controls,
                                           std::vector<cplx>& matrix, bool dagger, int type)
{
    const GateDescriptor& row = gate_descriptor(static_cast<GateType>(type));
    const GateForm form = row.form;
    if (!takes_single_qubit_dispatch(row))
        gate_type_error(type);
    if (form == GateForm::identity)
        return;
    if (reads_matrix(form))
        conjugate_transpose_flat_matrix(matrix, dagger);
    switch (form) {
    case GateForm::pauli_x:
        return apply_X(target, controls);
    case GateForm::pauli_y:
        return apply_Y(target, controls);
    case GateForm::pauli_z:
        return apply_Z(target, controls);
    case GateForm::hadamard:
        return apply_H(target, controls, matrix);
    case GateForm::phase_s:
        return apply_S(target, controls, dagger);
    case GateForm::phase:
        return apply_P(target, controls, matrix, false);
    case GateForm::diagonal:
        return apply_RZ(target, controls, matrix, false);
    case GateForm::general:
        return apply_single_gate(target, controls, matrix, false);
    default:
        gate_type_error(type);
    }
}

template <typename T>
void QStateCPU<T>::apply_single_qubit_gate(size_t target, std::vector<cplx>& matrix, bool dagger, int type)
{
    apply_single_qubit_gate(target, {}, matrix, dagger, type);
}

template <typename T>
void QStateCPU<T>::apply_double_qubit_gate(size_t t0, size_t t1, const std::vector<size_t>& controls,
                                           std::vector<cplx>& matrix, bool dagger, int type)
{
    const GateDescriptor& row = gate_descriptor(static_cast<GateType>(type));
    const GateForm form = row.form;
    if (!takes_double_qubit_dispatch(row))
        gate_type_error(type);
    if (reads_matrix(form))
        conjugate_transpose_flat_matrix(matrix, dagger);
    switch (form) {
    case GateForm::controlled_x:
        return apply_CNOT(t0, t1, controls);
    case GateForm::controlled_z:
        return apply_CZ(t0, t1, controls);
    case GateForm::controlled_u:
        return apply_CU(t0, t1, controls, matrix, false);
    case GateForm::controlled_phase:
        return apply_CP(t0, t1, controls, matrix, false);
    case GateForm::iswap:
        return apply_ISWAP(t0, t1, controls, matrix, dagger);
    case GateForm::swap_rotation:
        return apply_ISWAPTheta(t0, t1, controls, matrix, false);
    case GateForm::swap:
        return apply_SWAP(t0, t1, controls);
    case GateForm::general:
        return apply_double_gate(t0, t1, controls, matrix, false);
    default:
        gate_type_error(type);
    }
}

template <typename T>
void QStateCPU<T>::apply_double_qubit_gate(size_t t0, size_t t1, std::vector<cplx>& matrix, bool dagger, int type)
{
    apply_double_qubit_gate(t0, t1, {}, matrix, dagger, type);
}

// 3, 4 and 5 targets: the AVX2/FMA block kernels when that set is in use and there are
// no controls, the portable kernels otherwise; any other count: the general dense path.
template <typename T>
void QStateCPU<T>::apply_multi_qubit_gate(std::vector<size_t>& targets, std::vector<cplx>& matrix, bool dagger)
{
    const size_t k = targets.size();
    if (k < 3 || k > 5 || active_kernel_set() != KernelSetId::avx2)
        return apply_multi_qubit_gate(targets, {}, matrix, dagger);
    conjugate_transpose_flat_matrix(matrix, dagger);
    if (k == 3)
        avx2_apply_three_qubit_gate(state, targets, matrix, qubits_num);
    else if (k == 4)
        avx2_apply_four_qubit_gate(state, targets, matrix, qubits_num);
    else
        avx2_apply_five_qubit_gate(state, targets, matrix, qubits_num);
}

template <typename T>
void QStateCPU<T>::apply_multi_qubit_gate(std::vector<size_t>& targets, const std::vector<size_t>& controls,
                                          std::vector<cplx>& matrix, bool dagger)
{
    switch (targets.size()) {
    case 3:
        return apply_three_qubit_gate(targets, matrix, dagger, controls);
    case 4:
        return apply_four_qubit_gate(targets, matrix, dagger, controls);
    case 5:
        return apply_five_qubit_gate(targets, matrix, dagger, controls);
    default:
        conjugate_transpose_flat_matrix(matrix, dagger);
        apply_dense(targets, controls, matrix);
    }
}

template <typename T>
double QStateCPU<T>::get_expectation_value(std::vector<size_t> qubits, std::vector<cplx>& kraus,
                                           size_t amplitudes_held_elsewhere)
{
    if (qubits.size() != 1 && qubits.size() != 2)
        fail_with_diagnostic("QStateCPU.cpp", 1832, "Tavrin3::QStateCPU<double>::get_expectation_value",
                             simulator_messages::expectation_qubits);
    check_operation_fits(DenseOperation::KrausWeight, qubits_num,
                         static_cast<double>(amplitudes_held_elsewhere) + amplitudes_in_store());
    // Only the amplitudes are needed from the copy.
    QStateCPU<T> image;
    image.qubits_num = qubits_num;
    image.state = state;
    if (qubits.size() == 1)
        image.apply_single_qubit_gate(qubits[0], kraus, false, GateType::U4);
    else
        image.apply_double_qubit_gate(qubits[0], qubits[1], kraus, false, GateType::ORACLE);
    double sum = 0.0;
    for (const auto& a : image.state)
        sum += a.real() * a.real() + a.imag() * a.imag();
    return sum;
}

template class QStateCPU<double>;

// ---------------------------------------------------------------------------
// Conjugate transpose
// ---------------------------------------------------------------------------

void conjugate_transpose_flat_matrix(std::vector<cplx>& matrix, bool dagger)
{
    if (!dagger || matrix.empty())
        return;
    const size_t d = static_cast<size_t>(std::sqrt(static_cast<double>(matrix.size())));
    if (d * d != matrix.size())
        throw std::runtime_error(simulator_messages::matrix_not_square);
    for (auto& z : matrix)
        z = std::conj(z);
    for (size_t r = 0; r < d; ++r)
        for (size_t c = r + 1; c < d; ++c)
            std::swap(matrix[r * d + c], matrix[c * d + r]);
}

} // namespace Tavrin3
