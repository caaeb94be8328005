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

#include "QuantumInformation/MatrixInterface.h"

namespace statekit {

namespace py = pybind11;
using Tavrin3::QuantumInformation::CMatrix;
using ComplexArray = py::array_t<std::complex<double>>;

// Array and string views.
ComplexArray matrix_to_ndarray(const CMatrix& matrix);
ComplexArray column_to_ndarray(const CMatrix& matrix);
std::string array_to_str(const py::handle& array);

// Size checks made before a size reaches native code. A qubit count whose
// 2^n cannot be represented gives ValueError; one whose dense form (16 bytes
// per amplitude, `per_qubit` index bits per qubit) cannot be held in this
// machine's memory gives MemoryError.
void check_qubit_count(size_t qubits, unsigned per_qubit);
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
