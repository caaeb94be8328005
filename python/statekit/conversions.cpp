// The conversions between native objects and NumPy arrays or text, and the
// size checks made at the boundary before a size reaches native code.

#include "bindings.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <Eigen/Core>

#include "Core/Common/SystemMemory.h"
#include "sized_inputs.h"

namespace statekit {

size_t side_qubits(const CMatrix& matrix)
{
    return Tavrin3::qubits_to_index(std::max(matrix.row_total(), matrix.col_total()));
}

size_t channel_qubits(const Tavrin3::QuantumInformation::QuantumChannel& channel)
{
    return Tavrin3::qubits_to_index(std::max(channel.get_input_dim(), channel.get_output_dim()));
}

ComplexArray matrix_to_ndarray(const CMatrix& matrix, Tavrin3::DenseOperation view, size_t qubits)
{
    const size_t rows = matrix.row_total();
    const size_t cols = matrix.col_total();
    Tavrin3::check_entries_fit(view, qubits, static_cast<double>(rows) * static_cast<double>(cols),
                               matrix.stored_entries());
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
    Tavrin3::check_entries_fit(Tavrin3::DenseOperation::StateVectorView, Tavrin3::qubits_to_index(length),
                               static_cast<double>(length), matrix.stored_entries());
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

std::string matrix_to_str(const CMatrix& matrix, Tavrin3::DenseOperation view, size_t qubits)
{
    // NumPy writes out only the corners of an array past 1000 entries, but the whole
    // array is made first: the text is checked as the view is.
    return array_text(matrix_to_ndarray(matrix, view, qubits));
}

std::string matrix_to_str(const Tavrin3::QuantumInformation::StateVector& state)
{
    return array_text(statevector_to_ndarray(state));
}

namespace {

// Characters the Kraus text writes around its operators' texts, at most: the titles
// and brackets of the whole and of each list, and after each operator a line end
// and a blank.
constexpr double kKrausFrameCharacters = 64.0;
constexpr double kKrausCharactersPerOperator = 2.0;
// Bytes of text counted as one unit of the text's row (the size of a dense entry).
constexpr double kTextBytesPerUnit = 16.0;

// The Kraus text's length in units of kTextBytesPerUnit: exact, or bounded from above
// at once (Matrix::text_length).
double kraus_text_units(const Tavrin3::QuantumInformation::Kraus& kraus, bool exact)
{
    double characters = kKrausFrameCharacters;
    for (const auto* list : {&kraus.left(), &kraus.right()})
        for (const CMatrix& op : *list)
            characters += op.text_length(exact) + kKrausCharactersPerOperator;
    return characters / kTextBytesPerUnit;
}

} // namespace

std::string kraus_str(const Tavrin3::QuantumInformation::Kraus& kraus)
{
    using Tavrin3::DenseOperation;
    const double held = kraus.held_entries();
    // Every entry is written out. Checked at once with every number at its longest;
    // counted exactly (a pass as long as the writing) only when that does not fit.
    if (!Tavrin3::operation_fits(DenseOperation::KrausText, kraus_text_units(kraus, false), 0.0, held)) {
        Tavrin3::check_entries_fit(DenseOperation::KrausText, channel_qubits(kraus), kraus_text_units(kraus, true),
                                   held);
    }
    return kraus.to_string(true);
}

CMatrix* ndarray_to_matrix(MatrixInput data)
{
    return new CMatrix(std::move(data.value));
}

void kraus_push_back_ndarray(Tavrin3::QuantumInformation::Kraus& kraus, OperatorInput val, int side)
{
    kraus.push_back(CMatrix(std::move(val.value)), side);
}

void check_qubit_count(size_t qubits, Tavrin3::DenseOperation operation, double entries_held)
{
    if (qubits >= 64)
        throw py::value_error("a state of " + std::to_string(qubits) +
                              " qubits cannot be indexed: 2^n does not fit in 64 bits");
    // The core's refusal, a std::bad_alloc: MemoryError with its text.
    Tavrin3::check_operation_fits(operation, qubits, entries_held);
}

Tavrin3::DenseOperation complex_list_operation(py::handle src, Tavrin3::DenseOperation operation)
{
    const bool in_place = py::detail::complex_array_of_rank(src, 1) &&
                          py::detail::complex_values_in_place(py::reinterpret_borrow<py::array>(src));
    return in_place ? Tavrin3::DenseOperation::StateVectorFromData : operation;
}

size_t qubits_for_extent(size_t extent, const char* what)
{
    if (extent == 0)
        throw py::value_error(std::string(what) + ": no data given, a state needs at least one amplitude");
    return Tavrin3::qubits_to_index(extent);
}

} // namespace statekit
