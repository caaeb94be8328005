#pragma once
// State-vector store of the CPU simulator and its gate kernels.
//
// Conventions shared by every kernel:
//  - qubit q is bit q of the amplitude index (qubit 0 is the least significant bit);
//  - gate matrices are flat, row-major: entry (r, c) of a k-qubit gate at r * 2^k + c;
//  - groups of amplitudes are enumerated by inserting 0 bits at the target positions;
//  - a controlled kernel transforms only the groups whose control bits are all 1;
//  - thread rule: a loop of N groups runs on one thread for N <= 512, otherwise on
//    omp_get_max_threads() threads with a static schedule (Core/Common/ParallelLoop.h);
//  - the general gates without controls run on the kernel set in use
//    (Core/QuantumMachine/KernelDispatch.h), every other kernel is portable.
#include <complex>
#include <cstddef>
#include <vector>

#include "Core/Common/Complex.h"

namespace Tavrin3 {

template <typename T>
class QStateCPU {
public:
    using amplitude_type = std::complex<T>;

    size_t qubits_num = 0;
    bool has_initial_state = false;
    std::vector<std::complex<T>> state;
    std::vector<std::complex<T>> initial_state;

    QStateCPU();
    ~QStateCPU();
    QStateCPU(const QStateCPU&) = default;
    QStateCPU& operator=(const QStateCPU&) = default;
    QStateCPU(QStateCPU&&) noexcept = default;
    QStateCPU& operator=(QStateCPU&&) noexcept = default;

    // ---- store ------------------------------------------------------------
    // The register: a copy of the stored start state, or the all-zero state of
    // qubits_num qubits. Refused (MemoryRefusal) before anything is allocated when it
    // does not fit beside what the store holds and `amplitudes_held_elsewhere` more
    // amplitudes that the caller holds all the while (an earlier result).
    void init_state(size_t amplitudes_held_elsewhere = 0);
    void init_state(size_t n, const std::vector<cplx>& amplitudes);
    // Every refusal of init_state(amplitudes_held_elsewhere), thrown as it throws
    // them; changes nothing. Returns the amplitudes the store holds once the
    // register is made (the stored start state and the register).
    double check_register(size_t amplitudes_held_elsewhere = 0) const;
    // Amplitudes the store's two buffers take up.
    double amplitudes_in_store() const;
    std::vector<std::complex<T>> take_state();
    bool measure_qubit(size_t qubit);
    std::vector<std::complex<T>> convert_precision(const std::vector<cplx>& values) const;

    // ---- one-qubit kernels (plain and controlled) ---------------------------
    void apply_X(size_t target);
    void apply_X(size_t target, const std::vector<size_t>& controls);
    void apply_Y(size_t target);
    void apply_Y(size_t target, const std::vector<size_t>& controls);
    void apply_Z(size_t target);
    void apply_Z(size_t target, const std::vector<size_t>& controls);
    void apply_H(size_t target, std::vector<cplx>& matrix);
    void apply_H(size_t target, const std::vector<size_t>& controls, std::vector<cplx>& matrix);
    void apply_S(size_t target, bool dagger);
    void apply_S(size_t target, const std::vector<size_t>& controls, bool dagger);
    void apply_P(size_t target, std::vector<cplx>& matrix, bool dagger);
    void apply_P(size_t target, const std::vector<size_t>& controls, std::vector<cplx>& matrix, bool dagger);
    void apply_RZ(size_t target, std::vector<cplx>& matrix, bool dagger);
    void apply_RZ(size_t target, const std::vector<size_t>& controls, std::vector<cplx>& matrix, bool dagger);
    void apply_single_gate(size_t target, std::vector<cplx>& matrix, bool dagger);
    void apply_single_gate(size_t target, const std::vector<size_t>& controls, std::vector<cplx>& matrix, bool dagger);

    // ---- two-qubit kernels (plain and controlled) ---------------------------
    // CNOT, CU, ISWAP and ISWAPTheta index their 4x4 matrix as 2 x (target0 bit) + (target1 bit);
    // the general 4x4 kernel as (target0 bit) + 2 x (target1 bit).
    void apply_CNOT(size_t target0, size_t target1);
    void apply_CNOT(size_t target0, size_t target1, const std::vector<size_t>& controls);
    void apply_CZ(size_t target0, size_t target1);
    void apply_CZ(size_t target0, size_t target1, const std::vector<size_t>& controls);
    void apply_SWAP(size_t target0, size_t target1);
    void apply_SWAP(size_t target0, size_t target1, const std::vector<size_t>& controls);
    void apply_CP(size_t target0, size_t target1, std::vector<cplx>& matrix, bool dagger);
    void apply_CP(size_t target0, size_t target1, const std::vector<size_t>& controls, std::vector<cplx>& matrix,
                  bool dagger);
    void apply_CU(size_t target0, size_t target1, std::vector<cplx>& matrix, bool dagger);
    void apply_CU(size_t target0, size_t target1, const std::vector<size_t>& controls, std::vector<cplx>& matrix,
                  bool dagger);
    void apply_ISWAP(size_t target0, size_t target1, std::vector<cplx>& matrix, bool dagger);
    void apply_ISWAP(size_t target0, size_t target1, const std::vector<size_t>& controls, std::vector<cplx>& matrix,
                     bool dagger);
    void apply_ISWAPTheta(size_t target0, size_t target1, std::vector<cplx>& matrix, bool dagger);
    void apply_ISWAPTheta(size_t target0, size_t target1, const std::vector<size_t>& controls,
                          std::vector<cplx>& matrix, bool dagger);
    void apply_double_gate(size_t target0, size_t target1, std::vector<cplx>& matrix, bool dagger);
    void apply_double_gate(size_t target0, size_t target1, const std::vector<size_t>& controls,
                           std::vector<cplx>& matrix, bool dagger);

    // ---- dense kernels on 3, 4 and 5 targets (portable path) ----------------
    // Bit j of the matrix's local index is the j-th smallest target; the target list is left sorted.
    void apply_three_qubit_gate(std::vector<size_t>& targets, std::vector<cplx>& matrix, bool dagger,
                                const std::vector<size_t>& controls);
    void apply_four_qubit_gate(std::vector<size_t>& targets, std::vector<cplx>& matrix, bool dagger,
                               const std::vector<size_t>& controls);
    void apply_five_qubit_gate(std::vector<size_t>& targets, std::vector<cplx>& matrix, bool dagger,
                               const std::vector<size_t>& controls);

    // Base index of group i for an ascending target list (zero bits inserted at every target).
    static size_t block_base_index(size_t i, const std::vector<size_t>& targets);

    // ---- dispatch -----------------------------------------------------------
    void apply_single_qubit_gate(size_t target, std::vector<cplx>& matrix, bool dagger, int type);
    void apply_single_qubit_gate(size_t target, const std::vector<size_t>& controls, std::vector<cplx>& matrix,
                                 bool dagger, int type);
    void apply_double_qubit_gate(size_t target0, size_t target1, std::vector<cplx>& matrix, bool dagger, int type);
    void apply_double_qubit_gate(size_t target0, size_t target1, const std::vector<size_t>& controls,
                                 std::vector<cplx>& matrix, bool dagger, int type);
    void apply_multi_qubit_gate(std::vector<size_t>& targets, std::vector<cplx>& matrix, bool dagger);
    void apply_multi_qubit_gate(std::vector<size_t>& targets, const std::vector<size_t>& controls,
                                std::vector<cplx>& matrix, bool dagger);

    // Squared norm of kraus applied to the state (one or two qubits); the state is not changed.
    // The image is a copy of the register: refused (MemoryRefusal) before it is made when it
    // does not fit beside the store and `amplitudes_held_elsewhere` more amplitudes.
    double get_expectation_value(std::vector<size_t> qubits, std::vector<cplx>& kraus,
                                 size_t amplitudes_held_elsewhere = 0);

private:
    // Amplitudes held, beyond the new start state and register, while
    // init_state(n, amplitudes) makes them.
    double start_state_held(size_t n, const std::vector<cplx>& amplitudes) const;
    // Dense product on any number of targets (sorted in place), optionally controlled;
    // the matrix is applied as given, on the portable kernel.
    void apply_dense(std::vector<size_t>& targets, const std::vector<size_t>& controls,
                     const std::vector<cplx>& matrix);
};

extern template class QStateCPU<double>;

// Whether the dispatch for a gate on `targets` targets (one, two, or more) has a kernel
// for the gate code; it refuses the other codes with "Error: gate type: " and the code.
// A kernel reads the gate's matrix as one on exactly those targets.
bool dispatch_has_kernel(size_t targets, int type);

// In place: the conjugate transpose of a flat square matrix when dagger is true. The one
// place where a daggered gate's matrix is formed: the dispatch calls it before choosing
// a kernel, and every kernel that takes a dagger flag calls it first.
void conjugate_transpose_flat_matrix(std::vector<cplx>& matrix, bool dagger);

} // namespace Tavrin3
