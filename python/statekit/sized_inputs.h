#ifndef STATEKIT_PYTHON_SIZED_INPUTS_H
#define STATEKIT_PYTHON_SIZED_INPUTS_H

// Parameters whose conversion allocates as much as the array or list given: a
// Sized<T, operation> converts as T does and is shown as T is, but the size of what
// it is given is checked first, so that an input whose operation could not hold its
// peak in this machine's memory is refused (MemoryError) before its conversion
// allocates anything. An array-like (an object NumPy reads through its array
// protocols or its buffer) given where an array is converted is made into its array
// once: that array is sized and converted. An ItemList<T> converts a list of bound
// objects as std::vector<T> does and is shown as it is, but reserves nothing from the
// length the input claims.

#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "Core/Common/SystemMemory.h"
#include "complex_lists.h"

namespace statekit {

template <class T, Tavrin3::DenseOperation Operation>
struct Sized {
    T value;
};

// Whether T is a list whose items are converted as Eigen matrices (from arrays).
template <class T>
struct is_list_of_arrays : std::false_type {
};
template <class M>
struct is_list_of_arrays<std::vector<M>> : pybind11::detail::is_eigen_dense_plain<M> {
};

template <class T>
struct ItemList {
    std::vector<T> value;
};

// The deepest lists or tuples in lists or tuples that a sized conversion takes: a
// list of matrices (Kraus operators) each given as rows of numbers, the rows three
// deep. Anything deeper (a list that holds itself, a nesting thousands deep) no
// conversion takes.
inline constexpr int deepest_list_nesting = 3;

// What an input given to a conversion will hold: its entries (the largest dimension
// `extent` names the refusal's qubits) and the memory it holds already, in dense
// entries of 16 bytes; or that it holds lists deeper than deepest_list_nesting.
struct InputSize {
    double entries = 0.0;
    size_t extent = 0;
    double held_entries = 0.0;
    bool too_deep = false;
};

// Loads what the sizing and the conversions use from NumPy (its C API, which imports
// NumPy). Each module's entry point calls it: loaded there, nothing that reads an
// input's items borrowed runs Python code or lets another thread run, which could
// change or free those items.
void prepare_input_sizing();

// What a sized conversion reads for `src`: for an array-like, the array it gives
// (NumPy's view of a buffer, what __array__ returns: asked once); src itself for
// anything else. Null when an array-like gives no array: nothing converts it.
pybind11::object sized_source(pybind11::handle src);

// A list or tuple of the same items as `src` but each array-like among them replaced
// by its array (asked once), for a conversion that reads its items as arrays; src
// itself when it holds none.
pybind11::object with_item_arrays(pybind11::handle src);

// The size of an array, of a list of numbers, of a list of rows or of a list of
// arrays (summed over its items), of a buffer (a memoryview) as the array NumPy reads
// in it, or of another sequence (a range) by its length; nothing for anything else,
// which the conversion then refuses or sizes itself. It reads no deeper than
// deepest_list_nesting: a list or tuple below that is too_deep, and nothing else is
// counted. Reading the items of lists runs no Python code.
InputSize input_size(pybind11::handle src);

// Refuses `operation` on an input of `size` when its peak does not fit
// (MemoryRefusal, "a <what> of N qubits does not fit in the memory of this machine").
void check_input_fits(Tavrin3::DenseOperation operation, const InputSize& size);

// The operation a list of complex values takes on the path of `operation`: read in
// place from a contiguous, aligned complex array, its values need no converted copy.
Tavrin3::DenseOperation complex_list_operation(pybind11::handle src, Tavrin3::DenseOperation operation);

} // namespace statekit

namespace pybind11 {
namespace detail {

template <class T, Tavrin3::DenseOperation Operation>
struct type_caster<statekit::Sized<T, Operation>> {
    using Value = statekit::Sized<T, Operation>;
    make_caster<T> inner; // kept for the call: it may hold what the value reads
    object made;          // what inner converts when it is not the input: the array it gives

    static constexpr auto name = make_caster<T>::name;
    template <typename U>
    using cast_op_type = Value;

    bool load(handle src, bool convert)
    {
        // Without conversion, the Eigen caster takes only an array of its own scalar
        // (its own first test): anything else is refused as it would refuse it, and
        // sized on the converting pass alone. Converting, it reads an array-like
        // through NumPy: it is given the array sized, as a list of them is given its
        // items' arrays. The other conversions take sequences alone, and read them as
        // given.
        handle source = src;
        if constexpr (is_eigen_dense_plain<T>::value) {
            if (!convert && !isinstance<array_t<typename T::Scalar>>(src))
                return false;
            if (convert)
                source = made = statekit::sized_source(src);
        } else if constexpr (statekit::is_list_of_arrays<T>::value) {
            if (convert)
                source = made = statekit::with_item_arrays(src);
        }
        if (!source)
            return false; // no conversion takes it: pybind11's TypeError, as for any mismatch
        const statekit::InputSize size = statekit::input_size(source);
        if (size.too_deep)
            return false;
        if (size.entries > 0.0) {
            if constexpr (std::is_same_v<T, statekit::ComplexList>)
                statekit::check_input_fits(statekit::complex_list_operation(source, Operation), size);
            else
                statekit::check_input_fits(Operation, size);
        }
        return inner.load(source, convert);
    }

    operator Value() { return Value{cast_op<T&&>(std::move(inner))}; }
};

// The items are converted one by one, as std::vector<T>'s caster does, but nothing is
// reserved from the length of the input: an array that claims 2^40 items of anything
// but T fails at its first item, having allocated nothing.
template <class T>
struct type_caster<statekit::ItemList<T>> {
    PYBIND11_TYPE_CASTER(statekit::ItemList<T>, make_caster<std::vector<T>>::name);

    bool load(handle src, bool convert)
    {
        if (!isinstance<sequence>(src) || isinstance<bytes>(src) || isinstance<str>(src))
            return false;
        value.value.clear();
        for (const auto& item : reinterpret_borrow<sequence>(src)) {
            make_caster<T> conv;
            if (!conv.load(item, convert))
                return false;
            value.value.push_back(cast_op<T&&>(std::move(conv)));
        }
        return true;
    }
};

} // namespace detail
} // namespace pybind11

#endif
