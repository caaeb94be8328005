// The sizing of arrays and lists given to the modules' sized parameters
// (sized_inputs.h): statekit's constructors and statekit_core's Oracle.

#include "sized_inputs.h"

#include <algorithm>
#include <complex>
#include <optional>
#include <unordered_set>

namespace statekit {

namespace py = pybind11;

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

} // namespace statekit
