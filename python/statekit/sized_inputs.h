#ifndef STATEKIT_PYTHON_SIZED_INPUTS_H
#define STATEKIT_PYTHON_SIZED_INPUTS_H

// Parameters whose conversion allocates as much as the array or list given: a
// Sized<T, operation> converts as T does and is shown as T is, but the size of what
// it is given is checked first, so that an input whose operation could not hold its
// peak in this machine's memory is refused (MemoryError) before its conversion
// allocates anything.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <type_traits>
#include <utility>

#include "Core/Common/SystemMemory.h"
#include "complex_lists.h"

namespace statekit {

template <class T, Tavrin3::DenseOperation Operation>
struct Sized {
    T value;
};

// What an input given to a conversion will hold: its entries (the largest dimension
// `extent` names the refusal's qubits) and the memory it holds already, in dense
// entries of 16 bytes.
struct InputSize {
    double entries = 0.0;
    size_t extent = 0;
    double held_entries = 0.0;
};

// The size of an array, of a list of numbers, of a list of rows or of a list of
// arrays (summed over its items); nothing for anything else, which the conversion
// then refuses or sizes itself.
InputSize input_size(pybind11::handle src);

// Refuses `operation` on an input of `size` when its peak does not fit
// (MemoryRefusal, "a <what> of N qubits does not fit in the memory of this machine").
void check_input_fits(Tavrin3::DenseOperation operation, const InputSize& size);

// The operation a list of complex values takes on the path of `operation`: read in
// place from a contiguous complex array, its values need no converted copy.
Tavrin3::DenseOperation complex_list_operation(pybind11::handle src, Tavrin3::DenseOperation operation);

} // namespace statekit

namespace pybind11 {
namespace detail {

template <class T, Tavrin3::DenseOperation Operation>
struct type_caster<statekit::Sized<T, Operation>> {
    using Value = statekit::Sized<T, Operation>;
    make_caster<T> inner; // kept for the call: it may hold what the value reads

    static constexpr auto name = make_caster<T>::name;
    template <typename U>
    using cast_op_type = Value;

    bool load(handle src, bool convert)
    {
        const statekit::InputSize size = statekit::input_size(src);
        if (size.entries > 0.0) {
            if constexpr (std::is_same_v<T, statekit::ComplexList>)
                statekit::check_input_fits(statekit::complex_list_operation(src, Operation), size);
            else
                statekit::check_input_fits(Operation, size);
        }
        return inner.load(src, convert);
    }

    operator Value() { return Value{cast_op<T&&>(std::move(inner))}; }
};

} // namespace detail
} // namespace pybind11

#endif
