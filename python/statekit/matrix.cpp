// The class Matrix: the sparse complex matrix seen from Python.

#include "bindings.h"

#include <pybind11/eigen.h>

#include <Eigen/Core>

namespace statekit {

using Tavrin3::DenseOperation;

// Binds CMatrix as the Python class Matrix. Both ndarray and __str__ pass
// DenseOperation::MatrixView and the matrix's side_qubits, so each view is produced under the same
// operation and qubit count.
void register_matrix(py::module_& m)
{
    // The constructors are tried in order: no arguments, then data through ndarray_to_matrix. T
    // and transpose, and adjoint and hermitian_conjugate, are each bound to their own member. The
    // at method takes size_t indices, so pybind11 rejects a negative or float index with TypeError
    // before CMatrix::at is reached. py::is_operator makes __eq__ return NotImplemented for a
    // right operand that is not a Matrix.
    py::class_<CMatrix>(m, "Matrix")
        .def(py::init<>(), "\n@brief Construct Matrix using data.\n            ")
        .def(py::init(&ndarray_to_matrix), py::arg("data"), "\n@brief Construct Matrix using data.\n            ")
        .def(
            "ndarray",
            [](const CMatrix& self) { return matrix_to_ndarray(self, DenseOperation::MatrixView, side_qubits(self)); },
            "\n@brief Return internal data as a numpy.ndarray.\n@return numpy.ndarray The internal data.\n            ")
        .def("row_total", &CMatrix::row_total,
             "\n@brief Return the total rows' total of the matrix.\n@return size_t The total rows' total of the "
             "matrix.\n            ")
        .def("col_total", &CMatrix::col_total,
             "\n@brief Return the total cols' total of the matrix.\n@return size_t The total cols' total of the "
             "matrix.\n            ")
        .def("is_hermitian", &CMatrix::is_hermitian,
             "\n@brief Determine if the matrix is Hermitian.\n@return bool if the matrix is Hermitian,return true.\n   "
             "         ")
        .def("transpose", &CMatrix::transpose,
             "\n@brief Return the corresponding transpose matrix.\n@return Matrix the corresponding transpose "
             "matrix.\n            ")
        .def("T", &CMatrix::T,
             "\n@brief Return the corresponding transpose matrix.\n@return Matrix the corresponding transpose "
             "matrix.\n            ")
        .def("hermitian_conjugate", &CMatrix::hermitian_conjugate,
             "\n@brief Return the corresponding adjoint matrix (conjugate transpose).\n@return Matrix the "
             "corresponding adjoint matrix (conjugate transpose).\n            ")
        .def("adjoint", &CMatrix::adjoint,
             "\n@brief Return the corresponding adjoint matrix (conjugate transpose).\n@return Matrix the "
             "corresponding adjoint matrix (conjugate transpose).\n            ")
        .def("L2", &CMatrix::L2,
             "\n@brief Return the L2 norm value of the matrix.\n@return Matrix the L2 norm value of the matrix.\n      "
             "      ")
        .def(
            "__eq__", [](const CMatrix& self, const CMatrix& other) { return self == other; }, py::is_operator(),
            py::arg("other"),
            "\n@brief Equality check. Determine if the internal data of two Matrix objects are equal.\n@param other "
            "another Matrix object\n\n@return bool if they are same, return true.\n            ")
        .def("__str__",
             [](const CMatrix& self) { return matrix_to_str(self, DenseOperation::MatrixView, side_qubits(self)); })
        .def(
            "at", [](const CMatrix& self, size_t rowIdx, size_t colIdx) { return self.at(rowIdx, colIdx); },
            py::arg("rowIdx"), py::arg("colIdx"),
            "\n@brief Get element at (rowIdx,colIdx).\n@rowIdx size_t row idx\n@colIdx size_t col idx\n\n@return "
            "complex the val of the element.\n            ");
}

} // namespace statekit
