// The conversions between native objects and NumPy arrays or text, and the
// size checks made at the boundary before a size reaches native code.

#include "bindings.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include <Eigen/Core>

#include "Core/Common/SystemMemory.h"
#include "sized_inputs.h"

namespace statekit {

size_t side_qubits(const CMatrix& matrix)
{
    return Tavrin3::qubits_to_index(std::max(matrix.row_total(), matrix.col_total()));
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
    double held = 0.0;
    for (const auto* list : {&kraus.left(), &kraus.right()})
        for (const CMatrix& op : *list)
            held += op.stored_entries();
    // Every entry is written out. Checked at once with every number at its longest;
    // counted exactly (a pass as long as the writing) only when that does not fit.
    if (!Tavrin3::operation_fits(DenseOperation::KrausText, kraus_text_units(kraus, false), 0.0, held)) {
        const size_t qubits = Tavrin3::qubits_to_index(std::max(kraus.get_input_dim(), kraus.get_output_dim()));
        Tavrin3::check_entries_fit(DenseOperation::KrausText, qubits, kraus_text_units(kraus, true), held);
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

namespace {

// What an item of an input is to the sizing. Lists and tuples are told by their type
// flags, and Python's own numbers (the usual entries) by their exact types, before
// NumPy's array type is asked, which walks the item type's bases.
enum class Kind { Sequence, Array, Other };

Kind kind_of(PyObject* o)
{
    if (PyList_Check(o) || PyTuple_Check(o))
        return Kind::Sequence;
    if (PyComplex_CheckExact(o) || PyFloat_CheckExact(o) || PyLong_CheckExact(o))
        return Kind::Other;
    return py::isinstance<py::array>(py::handle(o)) ? Kind::Array : Kind::Other;
}

InputSize array_size(PyObject* src)
{
    InputSize size;
    const auto a = py::reinterpret_borrow<py::array>(src);
    const py::ssize_t count = a.size();
    size.entries = static_cast<double>(count);
    size.held_entries = static_cast<double>(count) * static_cast<double>(a.itemsize()) /
                        static_cast<double>(sizeof(std::complex<double>));
    size.extent = count > 0 ? 1 : 0;
    const py::ssize_t* shape = a.shape();
    for (py::ssize_t k = 0; k < a.ndim(); ++k)
        size.extent = std::max(size.extent, static_cast<size_t>(shape[k]));
    return size;
}

// Items of a list up to which an item given twice is found by searching the items
// before it, which allocates nothing (a set costs more on a short list).
constexpr Py_ssize_t kItemsSearched = 32;

// The size of the list or tuple `src`, with `nesting` lists or tuples around it. It
// reads with the interpreter's own macros, borrowing each item: nothing here runs
// Python code, so no list changes while it is read.
InputSize sequence_size(PyObject* src, int nesting)
{
    InputSize size;
    if (nesting >= deepest_list_nesting) {
        size.too_deep = true;
        return size;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(src);
    if (n == 0)
        return size;
    PyObject* const* items = PySequence_Fast_ITEMS(src);
    PyObject* const first = items[0];
    const Kind first_kind = kind_of(first);
    if (first_kind == Kind::Other) {
        size.entries = static_cast<double>(n); // numbers
        size.extent = static_cast<size_t>(n);
        return size;
    }
    // Rows, or matrices: summed over the items; rows also count as an extent.
    if (first_kind == Kind::Sequence && PySequence_Fast_GET_SIZE(first) > 0 &&
        kind_of(PySequence_Fast_GET_ITEM(first, 0)) == Kind::Other)
        size.extent = static_cast<size_t>(n);
    // An item given twice is held once: a short list is searched, a long one hashed.
    std::optional<std::unordered_set<PyObject*>> held;
    const auto first_given = [&](Py_ssize_t i) {
        if (n <= kItemsSearched)
            return std::find(items, items + i, items[i]) == items + i;
        if (!held)
            held.emplace();
        return held->insert(items[i]).second;
    };
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Kind kind = i == 0 ? first_kind : kind_of(items[i]);
        if (kind == Kind::Other)
            continue;
        const InputSize part = kind == Kind::Array ? array_size(items[i]) : sequence_size(items[i], nesting + 1);
        if (part.too_deep)
            return part;
        size.entries += part.entries;
        if (part.held_entries > 0.0 && first_given(i))
            size.held_entries += part.held_entries;
        size.extent = std::max(size.extent, part.extent);
    }
    return size;
}

} // namespace

InputSize input_size(py::handle src)
{
    switch (kind_of(src.ptr())) {
    case Kind::Sequence:
        return sequence_size(src.ptr(), 0);
    case Kind::Array:
        return array_size(src.ptr());
    case Kind::Other:
        break;
    }
    return {};
}

void check_input_fits(Tavrin3::DenseOperation operation, const InputSize& size)
{
    Tavrin3::check_entries_fit(operation, Tavrin3::qubits_to_index(size.extent), size.entries, size.held_entries);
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
