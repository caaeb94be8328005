// The conversions between native objects and NumPy arrays or text, and the
// size checks made at the boundary before a size reaches native code.

#include "bindings.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <Eigen/Core>

#include "Core/Common/SystemMemory.h"

namespace statekit {

ComplexArray matrix_to_ndarray(const CMatrix& matrix)
{
    const size_t rows = matrix.row_total();
    const size_t cols = matrix.col_total();
    ComplexArray out({rows, cols});
    std::complex<double>* dst = out.mutable_data();
    std::fill(dst, dst + rows * cols, std::complex<double>(0.0, 0.0));
    // Only the stored entries inside the counts are written over the zeros.
    for (const auto& [r, row] : matrix.data()) {
        if (r >= rows)
            break;
        std::complex<double>* line = dst + r * cols;
        for (size_t k = 0; k < row.count; ++k) {
            const size_t c = row.column(k);
            if (c >= cols)
                break;
            line[c] = row.vals[k];
        }
    }
    return out;
}

ComplexArray statevector_to_ndarray(const Tavrin3::QuantumInformation::StateVector& state)
{
    const CMatrix& matrix = state;
    const size_t length = matrix.dim();
    ComplexArray out(length);
    std::complex<double>* dst = out.mutable_data();
    std::fill(dst, dst + length, std::complex<double>(0.0, 0.0));
    for (const auto& [r, row] : matrix.data()) {
        if (r >= length)
            break;
        if (const std::complex<double>* v = row.find(0))
            dst[r] = *v;
    }
    return out;
}

namespace {

std::string array_text(const py::handle& array)
{
    return py::str(array).cast<std::string>();
}

} // namespace

std::string matrix_to_str(const CMatrix& matrix)
{
    return array_text(matrix_to_ndarray(matrix));
}

std::string matrix_to_str(const Tavrin3::QuantumInformation::StateVector& state)
{
    return array_text(statevector_to_ndarray(state));
}

std::string kraus_str(const Tavrin3::QuantumInformation::Kraus& kraus)
{
    return kraus.to_string(true);
}

CMatrix* ndarray_to_matrix(DenseMatrixXcd data)
{
    return new CMatrix(std::move(data));
}

void kraus_push_back_ndarray(Tavrin3::QuantumInformation::Kraus& kraus, const DenseMatrixXcd& val, int side)
{
    kraus.push_back(CMatrix(val), side);
}

void check_qubit_count(size_t qubits, Tavrin3::DenseOperation operation)
{
    if (qubits >= 64)
        throw py::value_error("a state of " + std::to_string(qubits) +
                              " qubits cannot be indexed: 2^n does not fit in 64 bits");
    // The core's refusal, a std::bad_alloc: MemoryError with its text.
    Tavrin3::check_operation_fits(operation, qubits);
}

size_t qubits_for_extent(size_t extent, const char* what)
{
    if (extent == 0)
        throw py::value_error(std::string(what) + ": no data given, a state needs at least one amplitude");
    size_t n = 0;
    while (n < 64 && (size_t{1} << n) < extent)
        ++n;
    return n;
}

} // namespace statekit
