// State-vector store of the CPU simulator: initial state, measurement with collapse,
// the gate dispatch and the processor check that picks the AVX2/FMA kernels.
#include "Core/QuantumMachine/QStateCPU.h"

#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumMachine/RandomEngine.h"
#include "Core/QuantumMachine/StateLoops.h"
#include "DenseAvx2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace Tavrin3 {

namespace {

using state_loops::parallel_blocks;
using cvec = std::vector<std::complex<double>>;

// 2^n amplitudes; a count that does not even fit the index type cannot be held.
size_t amplitude_count(size_t n)
{
    if (n >= 8 * sizeof(size_t))
        throw std::bad_alloc();
    return size_t{1} << n;
}

// The all-zero basis state of n qubits.
cvec zero_state(size_t n)
{
    cvec s(amplitude_count(n));
    s[0] = 1.0;
    return s;
}

// dst[i] = src[i] for i < count, under the thread rule.
void parallel_copy(std::complex<double>* dst, const std::complex<double>* src, size_t count)
{
    parallel_blocks(count, count, [&](size_t begin, size_t end) { std::copy(src + begin, src + end, dst + begin); });
}

[[noreturn]] void gate_type_error(int type)
{
    throw std::runtime_error("Error: gate type: " + std::to_string(type));
}

} // namespace

template <typename T>
QStateCPU<T>::QStateCPU() = default;

template <typename T>
QStateCPU<T>::~QStateCPU() = default;

template <typename T>
std::vector<std::complex<T>> QStateCPU<T>::convert_precision(const std::vector<std::complex<double>>& values) const
{
    return std::vector<std::complex<T>>(values.begin(), values.end());
}

template <typename T>
void QStateCPU<T>::init_state()
{
    if (!has_initial_state) {
        state = zero_state(qubits_num);
        return;
    }
    const size_t m = initial_state.size();
    const size_t stored_qubits = static_cast<size_t>(std::log2(static_cast<double>(m)));
    if (stored_qubits < qubits_num)
        fail_with_diagnostic("QStateCPU.cpp", 217, "Tavrin3::QStateCPU<double>::init_state",
                             "init_state qubits num error.");
    state.resize(m);
    qubits_num = stored_qubits;
    parallel_copy(state.data(), initial_state.data(), m);
}

template <typename T>
void QStateCPU<T>::init_state(size_t n, const std::vector<std::complex<double>>& amplitudes)
{
    qubits_num = n;
    if (amplitudes.empty()) {
        state = zero_state(n);
        has_initial_state = false;
        return;
    }
    const size_t dim = amplitude_count(n);
    initial_state.resize(dim);
    if (amplitudes.size() != dim)
        throw std::runtime_error("Error: init_state size.");
    has_initial_state = true;
    // The amplitudes are already in the store's (double) precision: no converted copy.
    parallel_copy(initial_state.data(), amplitudes.data(), dim);
    state.resize(dim);
    parallel_copy(state.data(), initial_state.data(), dim);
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

    // Probability of reading 0. Above the serial limit the sum is taken over fixed
    // chunks whose partial sums are added in order, so it does not depend on the
    // number of threads.
    double p0 = 0.0;
    if (pairs <= state_loops::serial_limit) {
        for (size_t i = 0; i < pairs; ++i)
            p0 += weight(i);
    } else {
        constexpr size_t chunk = 4096;
        const size_t chunks = (pairs + chunk - 1) / chunk;
        std::vector<double> partial(chunks, 0.0);
        parallel_blocks(chunks, pairs, [&](size_t begin, size_t end) {
            for (size_t c = begin; c < end; ++c) {
                const size_t last = std::min(pairs, (c + 1) * chunk);
                double sum = 0.0;
                for (size_t i = c * chunk; i < last; ++i)
                    sum += weight(i);
                partial[c] = sum;
            }
        });
        for (double v : partial)
            p0 += v;
    }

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
                                           std::vector<std::complex<double>>& matrix, bool dagger, int type)
{
    switch (type) {
    case GateType::I:
    case GateType::BARRIER:
    case GateType::ECHO:
        return;
    case GateType::X:
        return apply_X(target, controls);
    case GateType::Y:
        return apply_Y(target, controls);
    case GateType::Z:
        return apply_Z(target, controls);
    case GateType::H:
        return apply_H(target, controls, matrix);
    case GateType::S:
        return apply_S(target, controls, dagger);
    case GateType::T:
    case GateType::P:
    case GateType::U1:
        return apply_P(target, controls, matrix, dagger);
    case GateType::Z1:
    case GateType::RZ:
        return apply_RZ(target, controls, matrix, dagger);
    case GateType::P0:
    case GateType::P1:
    case GateType::X1:
    case GateType::Y1:
    case GateType::RX:
    case GateType::RY:
    case GateType::RPHI:
    case GateType::U2:
    case GateType::U3:
    case GateType::U4:
    case GateType::ORACLE:
        return apply_single_gate(target, controls, matrix, dagger);
    default:
        gate_type_error(type);
    }
}

template <typename T>
void QStateCPU<T>::apply_single_qubit_gate(size_t target, std::vector<std::complex<double>>& matrix, bool dagger,
                                           int type)
{
    apply_single_qubit_gate(target, {}, matrix, dagger, type);
}

template <typename T>
void QStateCPU<T>::apply_double_qubit_gate(size_t t0, size_t t1, const std::vector<size_t>& controls,
                                           std::vector<std::complex<double>>& matrix, bool dagger, int type)
{
    switch (type) {
    case GateType::CNOT:
        return apply_CNOT(t0, t1, controls);
    case GateType::CZ:
        return apply_CZ(t0, t1, controls);
    case GateType::CU:
        return apply_CU(t0, t1, controls, matrix, dagger);
    case GateType::CP:
        return apply_CP(t0, t1, controls, matrix, dagger);
    case GateType::ISWAP:
        return apply_ISWAP(t0, t1, controls, matrix, dagger);
    case GateType::SQISWAP:
        return apply_ISWAPTheta(t0, t1, controls, matrix, dagger);
    case GateType::SWAP:
        return apply_SWAP(t0, t1, controls);
    case GateType::P00:
    case GateType::P11:
    case GateType::MS:
    case GateType::RYY:
    case GateType::RXX:
    case GateType::RZZ:
    case GateType::RZX:
    case GateType::ORACLE:
        return apply_double_gate(t0, t1, controls, matrix, dagger);
    default:
        gate_type_error(type);
    }
}

template <typename T>
void QStateCPU<T>::apply_double_qubit_gate(size_t t0, size_t t1, std::vector<std::complex<double>>& matrix,
                                           bool dagger, int type)
{
    apply_double_qubit_gate(t0, t1, {}, matrix, dagger, type);
}

template <typename T>
void QStateCPU<T>::apply_multi_qubit_gate(std::vector<size_t>& targets, std::vector<std::complex<double>>& matrix,
                                          bool dagger)
{
    const size_t k = targets.size();
    if (k >= 3 && k <= 5 && avx2_kernels_enabled()) {
        conjugate_transpose_flat_matrix(matrix, dagger);
        if (k == 3)
            avx2_apply_three_qubit_gate(state, targets, matrix, qubits_num);
        else if (k == 4)
            avx2_apply_four_qubit_gate(state, targets, matrix, qubits_num);
        else
            avx2_apply_five_qubit_gate(state, targets, matrix, qubits_num);
        return;
    }
    apply_dense(targets, {}, matrix, dagger);
}

template <typename T>
void QStateCPU<T>::apply_multi_qubit_gate(std::vector<size_t>& targets, const std::vector<size_t>& controls,
                                          std::vector<std::complex<double>>& matrix, bool dagger)
{
    apply_dense(targets, controls, matrix, dagger);
}

template <typename T>
double QStateCPU<T>::get_expectation_value(std::vector<size_t> qubits, std::vector<std::complex<double>>& kraus)
{
    if (qubits.size() != 1 && qubits.size() != 2)
        fail_with_diagnostic("QStateCPU.cpp", 1832, "Tavrin3::QStateCPU<double>::get_expectation_value",
                             "get_expectation_value error");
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
// Processor check, conjugate transpose and the AVX2 dispatchers
// ---------------------------------------------------------------------------

namespace {
std::atomic<bool> avx2_kernels_allowed{true};
} // namespace

void set_avx2_kernels_enabled(bool enabled)
{
    avx2_kernels_allowed.store(enabled);
}

bool avx2_kernels_enabled()
{
    return avx2_kernels_allowed.load(std::memory_order_relaxed) && cpu_has_avx2_fma();
}

bool cpu_has_avx2_fma()
{
#if defined(__x86_64__) || defined(__i386__)
    // The builtins also check that the operating system saves the wide registers.
    static const bool answer = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return answer;
#else
    return false;
#endif
}

void conjugate_transpose_flat_matrix(std::vector<std::complex<double>>& matrix, bool dagger)
{
    if (!dagger || matrix.empty())
        return;
    const size_t d = static_cast<size_t>(std::sqrt(static_cast<double>(matrix.size())));
    if (d * d != matrix.size())
        throw std::runtime_error("Matrix size is not a perfect square.");
    for (auto& z : matrix)
        z = std::conj(z);
    for (size_t r = 0; r < d; ++r)
        for (size_t c = r + 1; c < d; ++c)
            std::swap(matrix[r * d + c], matrix[c * d + r]);
}

namespace {

void avx2_apply_dense(std::vector<std::complex<double>>& state, std::vector<size_t>& targets, const cvec& matrix,
                      size_t qubits_num, size_t k)
{
    std::sort(targets.begin(), targets.end());
    const size_t d = size_t{1} << k;
    std::vector<double> column_re(d * d), column_im(d * d);
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c) {
            column_re[c * d + r] = matrix[r * d + c].real();
            column_im[c * d + r] = matrix[r * d + c].imag();
        }
    std::vector<size_t> low_masks(k);
    for (size_t j = 0; j < k; ++j)
        low_masks[j] = (size_t{1} << targets[j]) - 1;
    const std::vector<size_t> offsets = state_loops::group_offsets(targets);
    avx2_detail::DenseGateJob job;
    job.state = reinterpret_cast<double*>(state.data());
    job.blocks = size_t{1} << (qubits_num - k);
    job.targets = k;
    job.low_masks = low_masks.data();
    job.offsets = offsets.data();
    job.column_re = column_re.data();
    job.column_im = column_im.data();
    // A block whose targets all lie below 6 is one contiguous run of at most 1 KiB, and
    // the blocks follow each other as one sequential stream: the kernel then prefetches
    // the lines of the block 2 KiB (or two blocks) ahead.
    const size_t top = targets.back();
    const size_t span = (size_t{2} << top) * 2; // doubles from the base to the end of the block
    job.prefetch_ahead = std::max<size_t>(256, 2 * span);
    job.prefetch_lines = top < 6 ? std::max<size_t>(1, span / 8) : 0;
    avx2_detail::apply_dense_gate(job);
}

} // namespace

void avx2_apply_three_qubit_gate(std::vector<std::complex<double>>& state, std::vector<size_t>& targets,
                                 const std::vector<std::complex<double>>& matrix, size_t qubits_num)
{
    avx2_apply_dense(state, targets, matrix, qubits_num, 3);
}

void avx2_apply_four_qubit_gate(std::vector<std::complex<double>>& state, std::vector<size_t>& targets,
                                const std::vector<std::complex<double>>& matrix, size_t qubits_num)
{
    avx2_apply_dense(state, targets, matrix, qubits_num, 4);
}

void avx2_apply_five_qubit_gate(std::vector<std::complex<double>>& state, std::vector<size_t>& targets,
                                const std::vector<std::complex<double>>& matrix, size_t qubits_num)
{
    avx2_apply_dense(state, targets, matrix, qubits_num, 5);
}

} // namespace Tavrin3
