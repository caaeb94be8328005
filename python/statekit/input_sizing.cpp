// The sizing of arrays and lists given to the modules' sized parameters
// (sized_inputs.h): statekit's constructors and statekit_core's Oracle.

#include "sized_inputs.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <optional>
#include <unordered_set>

namespace statekit {

namespace py = pybind11;

namespace {

// The names of NumPy's array protocols, interned when the module loads: looked up on
// an input's type, which runs no Python code.
PyObject* array_protocol_names[3] = {};

// Whether NumPy reads `o` as an array through its array protocols or its buffer
// (bytes, which no conversion takes as numbers, aside).
bool gives_array(PyObject* o)
{
    if (PyObject_CheckBuffer(o))
        return !PyBytes_Check(o);
    for (PyObject* name : array_protocol_names) {
        if (name != nullptr && _PyType_Lookup(Py_TYPE(o), name) != nullptr)
            return true;
    }
    return false;
}

bool is_plain_number(PyObject* o)
{
    return PyComplex_CheckExact(o) || PyFloat_CheckExact(o) || PyLong_CheckExact(o);
}

// What an item of an input is to the sizing. Lists and tuples are told by their type
// flags, and Python's own numbers (the usual entries) by their exact types, before
// NumPy's array type is asked, which walks the item type's bases. The interpreter's
// own views (a memoryview, a bytearray, a range) are read by their fields.
enum class Kind { Sequence, Array, View, Other };

Kind kind_of(PyObject* o)
{
    if (PyList_Check(o) || PyTuple_Check(o))
        return Kind::Sequence;
    if (is_plain_number(o))
        return Kind::Other;
    if (py::isinstance<py::array>(py::handle(o)))
        return Kind::Array;
    if (PyMemoryView_Check(o) || PyByteArray_Check(o) || PyRange_Check(o))
        return Kind::View;
    return Kind::Other;
}

// What entries over `bytes_spanned` bytes hold, in dense entries.
double held_entries_of(double bytes_spanned)
{
    return bytes_spanned / static_cast<double>(sizeof(std::complex<double>));
}

// Entries of `ndim` dimensions of `shape` (bytes `strides` apart, each `itemsize`):
// their count, the largest dimension and the bytes they span (a broadcast view, one
// entry; a strided view, the part of its base it steps over).
InputSize strided_size(int ndim, const Py_ssize_t* shape, const Py_ssize_t* strides, Py_ssize_t itemsize)
{
    InputSize size;
    double count = 1.0;
    double spanned_bytes = static_cast<double>(itemsize);
    size.extent = 1;
    for (int k = 0; k < ndim; ++k) {
        count *= static_cast<double>(shape[k]);
        spanned_bytes += static_cast<double>(shape[k] - 1) * std::abs(static_cast<double>(strides[k]));
        size.extent = std::max(size.extent, static_cast<size_t>(shape[k]));
    }
    if (count == 0.0)
        return {};
    size.entries = count;
    size.held_entries = held_entries_of(spanned_bytes);
    return size;
}

// A memoryview by its buffer's layout, a bytearray and a range by their lengths (as
// lists of numbers: their conversions reserve an item for each). None runs Python
// code; a range's length that does not fit an index is left to the conversion.
InputSize view_size(PyObject* o)
{
    InputSize size;
    if (PyMemoryView_Check(o)) {
        const Py_buffer* buffer = PyMemoryView_GET_BUFFER(o);
        if (buffer->shape == nullptr || buffer->strides == nullptr) {
            const Py_ssize_t n = buffer->itemsize > 0 ? buffer->len / buffer->itemsize : 0;
            return strided_size(1, &n, &buffer->itemsize, buffer->itemsize);
        }
        return strided_size(buffer->ndim, buffer->shape, buffer->strides, buffer->itemsize);
    }
    const Py_ssize_t n = PyByteArray_Check(o) ? PyByteArray_GET_SIZE(o) : PyObject_Size(o);
    if (n < 0) {
        PyErr_Clear();
        return size;
    }
    size.entries = static_cast<double>(n);
    size.extent = static_cast<size_t>(n);
    if (PyByteArray_Check(o))
        size.held_entries = held_entries_of(static_cast<double>(n));
    return size;
}

InputSize array_size(PyObject* src)
{
    const auto a = py::reinterpret_borrow<py::array>(src);
    return strided_size(static_cast<int>(a.ndim()), a.shape(), a.strides(), a.itemsize());
}

// NumPy's array over the buffer or through the array protocols of `o` (for a buffer,
// a view of it); null when it gives none.
py::object array_given_by(PyObject* o)
{
    PyObject* const array = py::detail::npy_api::get().PyArray_FromAny_(o, nullptr, 0, 0, 0, nullptr);
    if (array == nullptr)
        PyErr_Clear();
    return py::reinterpret_steal<py::object>(array);
}

// Anything else: a buffer (a memoryview) as the array NumPy reads in it; another
// sequence (a range) by its length, as a list of numbers: its conversion reserves an
// item for each. A length it cannot give is left to the conversion.
InputSize other_input_size(PyObject* src)
{
    InputSize size;
    if (is_plain_number(src))
        return size;
    if (PyObject_CheckBuffer(src) && !PyBytes_Check(src)) {
        const py::object array = array_given_by(src);
        if (array)
            return array_size(array.ptr());
    }
    if (!PySequence_Check(src) || PyUnicode_Check(src) || PyBytes_Check(src))
        return size;
    const Py_ssize_t n = PySequence_Size(src);
    if (n < 0) {
        PyErr_Clear();
        return size;
    }
    size.entries = static_cast<double>(n);
    size.extent = static_cast<size_t>(n);
    return size;
}

// Items of a list up to which an item given twice is found by searching the items
// before it, which allocates nothing (a set costs more on a short list).
constexpr Py_ssize_t kItemsSearched = 32;

// The size of the list or tuple `src`, with `nesting` lists or tuples around it. It
// reads with the interpreter's own macros, borrowing each item: nothing here runs
// Python code or lets another thread run (NumPy's API was loaded with the module), so
// no list changes while it is read.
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
        const InputSize part = kind == Kind::Array  ? array_size(items[i])
                               : kind == Kind::View ? view_size(items[i])
                                                    : sequence_size(items[i], nesting + 1);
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

void prepare_input_sizing()
{
    (void)py::detail::npy_api::get();
    const char* const names[] = {"__array__", "__array_interface__", "__array_struct__"};
    for (size_t i = 0; i < std::size(names); ++i) {
        if (array_protocol_names[i] == nullptr)
            array_protocol_names[i] = PyUnicode_InternFromString(names[i]);
        if (array_protocol_names[i] == nullptr)
            throw py::error_already_set();
    }
}

namespace {

// Whether `o` is an array-like that is not an array (nor a list or tuple, which NumPy
// would read as nested sequences).
bool array_like(PyObject* o)
{
    const Kind kind = kind_of(o);
    return (kind == Kind::View || (kind == Kind::Other && !is_plain_number(o))) && gives_array(o);
}

} // namespace

py::object sized_source(py::handle src)
{
    if (!array_like(src.ptr()))
        return py::reinterpret_borrow<py::object>(src);
    // NumPy's own reading of the array-like, as the conversion of it would make: no
    // copy of what it gives.
    return array_given_by(src.ptr());
}

py::object with_item_arrays(py::handle src)
{
    PyObject* const list = src.ptr();
    if (!PyList_Check(list) && !PyTuple_Check(list))
        return py::reinterpret_borrow<py::object>(src);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(list);
    Py_ssize_t first_like = 0;
    while (first_like < n && !array_like(PySequence_Fast_GET_ITEM(list, first_like)))
        ++first_like;
    if (first_like == n)
        return py::reinterpret_borrow<py::object>(src);
    // Asking an item for its array runs Python code, which may change the list: each
    // item is held while it is asked, and the list is read again for the next.
    py::list items;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(list); ++i) {
        auto item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(list, i));
        if (i >= first_like && array_like(item.ptr())) {
            py::object array = array_given_by(item.ptr());
            if (array)
                item = std::move(array);
        }
        items.append(item);
    }
    return std::move(items);
}

InputSize input_size(py::handle src)
{
    switch (kind_of(src.ptr())) {
    case Kind::Sequence:
        return sequence_size(src.ptr(), 0);
    case Kind::Array:
        return array_size(src.ptr());
    case Kind::View:
        return view_size(src.ptr());
    case Kind::Other:
        break;
    }
    return other_input_size(src.ptr());
}

void check_input_fits(Tavrin3::DenseOperation operation, const InputSize& size)
{
    Tavrin3::check_entries_fit(operation, Tavrin3::qubits_to_index(size.extent), size.entries, size.held_entries);
}

} // namespace statekit
