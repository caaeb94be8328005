#ifndef TAVRIN3_QUANTUMINFORMATION_DENSITYMATRIX_H
#define TAVRIN3_QUANTUMINFORMATION_DENSITYMATRIX_H

// Mixed state of n qubits: a 2^n x 2^n complex matrix rho (shape kind Square).

#include <complex>
#include <cstddef>
#include <vector>

#include "QuantumInformation/MatrixInterface.h"
#include "QuantumInformation/State.h"

namespace Tavrin3 {
class QCircuit;

namespace QuantumInformation {

class DensityMatrix : public SquareMatrix<std::complex<double>>, public State {
public:
    // One qubit in state 0: [[1, 0], [0, 0]].
    DensityMatrix();
    // qbit_total qubits in state 0 (0 qubits: [1]). Throws
    // std::invalid_argument when 2^qbit_total does not fit in size_t.
    DensityMatrix(size_t qbit_total);
    // The matrix is padded with zeros to D x D, D the next power of two of the
    // larger of the row and column counts (of the row count and the longest
    // row for the nested form), then tested by is_valid(): an invalid matrix
    // throws std::runtime_error "\nError:\n\t<Code Pos> DensityMatrix
    // DensityMatrix::DensityMatrix\n\t<Problem> The density matrix is invalid\n".
    // Data without a single element throws std::invalid_argument.
    DensityMatrix(const DenseMatrixXcd& data);
    DensityMatrix(const std::vector<std::vector<std::complex<double>>>& data);
    // From any state by its kind: a density matrix is copied, a state vector
    // becomes psi psi^dagger; the qubit list and system type are taken over.
    // No validity test. Other kinds throw the "Failed convert." block.
    DensityMatrix(const State& other);
    DensityMatrix(const DensityMatrix& other) = default;
    DensityMatrix(DensityMatrix&& other) noexcept = default;
    DensityMatrix& operator=(const DensityMatrix& other) = default;
    DensityMatrix& operator=(DensityMatrix&& other) noexcept = default;

    // Qubit lists, then Matrix equality (kind, counts, entries within 1e-4).
    bool operator==(const DensityMatrix& other) const;
    bool operator!=(const DensityMatrix& other) const { return !(*this == other); }
    // Trace within 1e-4 of 1 (real part) and 0 (imaginary part), Hermitian
    // (every entry within 1e-4 of the conjugate of its mirror entry), and no
    // eigenvalue with a real part below -1e-12 (rounding allowance).
    bool is_valid() const;
    // trace(rho rho).
    std::complex<double> purity() const;
    // The vector of a pure state (one eigenvalue near 1, the others near 0),
    // else an empty vector. Throws for a non-Hermitian matrix, and MemoryRefusal
    // "a state of N qubits ..." before the decomposition is formed when it does not
    // fit in this machine's memory.
    std::vector<std::complex<double>> to_statevector() const;

    void repair_dim() override;
    CMatrix get_matrix() const override;
    CMatrix get_density_matrix() const override;
    int get_state_type() const override { return kDensityMatrixKind; }

    // Evolution by a circuit through its Unitary: evolve returns the evolved
    // copy, update_by_evolve evolves this state and returns it.
    DensityMatrix evolve(const Tavrin3::QCircuit& circuit) const;
    DensityMatrix& update_by_evolve(const Tavrin3::QCircuit& circuit);

private:
    void finish_data_construction(size_t qubit_total);
};

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
