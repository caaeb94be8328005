#ifndef TAVRIN3_QUANTUMINFORMATION_STATEVECTOR_H
#define TAVRIN3_QUANTUMINFORMATION_STATEVECTOR_H

// Pure state of n qubits: a column of 2^n amplitudes (shape kind ColumnVector).
// Amplitude i belongs to the basis state in which qubit q has bit q of i.

#include <complex>
#include <cstddef>
#include <map>
#include <vector>

#include "QuantumInformation/MatrixInterface.h"
#include "QuantumInformation/State.h"

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
} // namespace Eigen

namespace Tavrin3 {
class QCircuit;

namespace QuantumInformation {

// Same type as Eigen::VectorXcd.
using DenseVectorXcd = Eigen::Matrix<std::complex<double>, -1, 1, 0, -1, 1>;

class StateVector : public CMatrix, public State {
public:
    // One qubit in state 0.
    StateVector();
    // qbit_total qubits, all in state 0 (0 qubits: the one-row vector [1]).
    // Throws std::invalid_argument when 2^qbit_total does not fit in size_t.
    StateVector(size_t qbit_total);
    // Element i is amplitude i. The vector is padded with zeros to the next
    // power of two and normalised. Throws std::invalid_argument for no data or
    // an all-zero vector.
    StateVector(std::vector<std::complex<double>> data);
    StateVector(DenseVectorXcd data);
    // The same from `length` amplitudes read in place (for callers that hold
    // them in their own buffer, such as a NumPy array).
    StateVector(const std::complex<double>* data, size_t length);
    // Index -> amplitude; sized by the largest key. Same rules and errors; a
    // key whose size does not fit in size_t is refused too.
    StateVector(std::map<size_t, std::complex<double>> data);
    StateVector(const StateVector& other) = default;
    StateVector(StateVector&& other) noexcept = default;
    StateVector& operator=(const StateVector& other) = default;
    StateVector& operator=(StateVector&& other) noexcept = default;

    // Qubit lists, then shape kind and counts, then every amplitude within
    // 1e-4 (real and imaginary parts separately). The system type is ignored.
    bool operator==(const StateVector& other) const;
    bool operator!=(const StateVector& other) const { return !(*this == other); }
    // Euclidean norm within 1e-4 of 1.
    bool is_valid() const;
    // (sum |psi_i|^2)^2 as a complex number.
    std::complex<double> purity() const;

    void repair_dim() override;
    CMatrix get_matrix() const override;
    // psi psi^dagger, refused (MemoryRefusal "a state of n qubits ...") before it is
    // formed when it does not fit in this machine's memory.
    CMatrix get_density_matrix() const override;
    int get_state_type() const override { return kStateVectorKind; }

    // Evolution by a circuit through its Unitary: evolve returns the evolved
    // copy, update_by_evolve evolves this state and returns it.
    StateVector evolve(const Tavrin3::QCircuit& circuit) const;
    StateVector& update_by_evolve(const Tavrin3::QCircuit& circuit);

private:
    void fill_from_sequence(const std::complex<double>* values, size_t length);
    void finish_data_construction(size_t qubit_total);
};

} // namespace QuantumInformation
} // namespace Tavrin3

#endif
