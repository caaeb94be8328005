#ifndef STATEKIT_PYTHON_BINDINGS_H
#define STATEKIT_PYTHON_BINDINGS_H

// Shared declarations of the statekit binding units. Each register_* function
// adds one group of functions or classes to the module; the module body calls
// them in a fixed order, since a signature names a class by its Python name
// only when that class was registered before the member.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstddef>
#include <string>

#include "Core/Common/SystemMemory.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/MatrixInterface.h"
#include "QuantumInformation/StateVector.h"
#include "sized_inputs.h"

namespace statekit {

namespace py = pybind11;
using Tavrin3::QuantumInformation::CMatrix;
using Tavrin3::QuantumInformation::DenseMatrixXcd; // Eigen::MatrixXcd
using ComplexArray = py::array_t<std::complex<double>>;
// Inputs checked for their size before they are converted (sized_inputs.h).
using MatrixInput = Sized<DenseMatrixXcd, Tavrin3::DenseOperation::MatrixFromArray>;
using OperatorInput = Sized<DenseMatrixXcd, Tavrin3::DenseOperation::KrausFromArrays>;

// The module body, run by the module's entry point: the exception translation,
// then the register_* functions below in their fixed order.
void init_statekit_module(py::module_& m);

// Conversions between the native objects and NumPy or text. The array views
// are new arrays that share nothing with the object; each is refused (MemoryError,
// "a <what> of N qubits does not fit in the memory of this machine") before it is
// made when it does not fit beside the object's own store.

// rows x cols, absent entries 0 (Matrix, Chi, Unitary, DensityMatrix): counted by
// the row `view` of the table, whose refusal names the object's `qubits`.
ComplexArray matrix_to_ndarray(const CMatrix& matrix, Tavrin3::DenseOperation view, size_t qubits);
// One dimension of length dim(): element i is the entry at (i, 0), else 0.
ComplexArray statevector_to_ndarray(const Tavrin3::QuantumInformation::StateVector& state);
// Python's str() of the array view: two-dimensional for a matrix, a channel's
// representation matrix and the matrix states, one-dimensional for a StateVector.
std::string matrix_to_str(const CMatrix& matrix, Tavrin3::DenseOperation view, size_t qubits);
std::string matrix_to_str(const Tavrin3::QuantumInformation::StateVector& state);
// The qubits that index a matrix's larger side: what the refusals of a Matrix, a
// DensityMatrix and a Unitary name.
size_t side_qubits(const CMatrix& matrix);
// The qubits that index a channel's larger dimension: what the refusals of its
// array and its text name.
size_t channel_qubits(const Tavrin3::QuantumInformation::QuantumChannel& channel);
// The Kraus text, one operator a line; refused before it is written when it does not
// fit (every entry is written out).
std::string kraus_str(const Tavrin3::QuantumInformation::Kraus& kraus);
// The factory of Matrix(data): the converted array becomes a new Matrix.
CMatrix* ndarray_to_matrix(MatrixInput data);
// Appends the Matrix built from `val` to the left (side 0) or right (side 1) list.
void kraus_push_back_ndarray(Tavrin3::QuantumInformation::Kraus& kraus, OperatorInput val, int side);

// Size checks made before a size reaches native code. A qubit count whose
// 2^n cannot be represented gives ValueError; one for which `operation` cannot
// hold its peak in this machine's memory, beside `entries_held` dense entries its
// inputs hold, gives MemoryError.
void check_qubit_count(size_t qubits, Tavrin3::DenseOperation operation, double entries_held = 0.0);
// The qubit count needed to hold `extent` amplitudes (smallest n with 2^n >=
// extent); extent 0 gives ValueError.
size_t qubits_for_extent(size_t extent, const char* what);

void register_functions(py::module_& m);
void register_matrix(py::module_& m);
void register_channels(py::module_& m);
void register_kraus(py::module_& m);
void register_states(py::module_& m);

} // namespace statekit

#endif
