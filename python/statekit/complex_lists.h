#ifndef STATEKIT_PYTHON_COMPLEX_LISTS_H
#define STATEKIT_PYTHON_COMPLEX_LISTS_H

// Parameters shown and matched as list[complex] and list[list[complex]].
// They accept exactly what the plain list conversions accept; a NumPy array
// of complex128 numbers of the matching dimension (which those conversions
// take element by element) is copied in one pass instead, at whatever
// alignment its data has.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace statekit {

// The values are either copied into `values` or, for a contiguous array,
// read in place from the array the caster keeps alive for the call.
struct ComplexList {
    std::vector<std::complex<double>> values;
    const std::complex<double>* borrowed = nullptr;
    size_t borrowed_size = 0;

    const std::complex<double>* data() const { return borrowed ? borrowed : values.data(); }
    size_t size() const { return borrowed ? borrowed_size : values.size(); }
};

struct ComplexRows {
    std::vector<std::vector<std::complex<double>>> values;
};

} // namespace statekit

namespace pybind11 {
namespace detail {

// Whether src is a NumPy array of complex128 with `ndim` dimensions. (It makes no
// array: pybind11's array() makes an empty NumPy array, which costs a small call
// more than the rest of its conversion.)
inline bool complex_array_of_rank(handle src, ssize_t ndim)
{
    if (!isinstance<array>(src))
        return false;
    const auto a = reinterpret_borrow<array>(src);
    return a.ndim() == ndim && a.dtype().is(dtype::of<std::complex<double>>());
}

// Whether a list of complex values is read in place from the one-dimensional
// complex128 array `a`: it has values, contiguous and aligned as std::complex is.
inline bool complex_values_in_place(const array& a)
{
    const auto address = reinterpret_cast<std::uintptr_t>(a.data());
    return a.size() > 0 && a.strides(0) == static_cast<ssize_t>(sizeof(std::complex<double>)) &&
           address % alignof(std::complex<double>) == 0;
}

// The complex128 value `offset` bytes into an array's data, which need not be
// aligned (an array over a bytes buffer may start anywhere).
inline std::complex<double> complex_at(const void* data, ssize_t offset)
{
    std::complex<double> value;
    std::memcpy(&value, static_cast<const char*>(data) + offset, sizeof value);
    return value;
}

template <>
struct type_caster<statekit::ComplexList> {
    using list_type = std::vector<std::complex<double>>;
    using inner_caster = make_caster<list_type>;
    PYBIND11_TYPE_CASTER(statekit::ComplexList, inner_caster::name);

    bool load(handle src, bool convert)
    {
        if (complex_array_of_rank(src, 1)) {
            const auto a = reinterpret_borrow<array>(src);
            const ssize_t n = a.shape(0);
            if (complex_values_in_place(a)) {
                m_array = a;
                value.borrowed = static_cast<const std::complex<double>*>(a.data());
                value.borrowed_size = static_cast<size_t>(n);
                return true;
            }
            value.values.resize(static_cast<size_t>(n));
            for (ssize_t i = 0; i < n; ++i)
                value.values[static_cast<size_t>(i)] = complex_at(a.data(), i * a.strides(0));
            return true;
        }
        inner_caster inner;
        if (!inner.load(src, convert))
            return false;
        value.values = cast_op<list_type&&>(std::move(inner));
        return true;
    }

private:
    object m_array; // keeps borrowed values alive while the call runs
};

template <>
struct type_caster<statekit::ComplexRows> {
    using rows_type = std::vector<std::vector<std::complex<double>>>;
    using inner_caster = make_caster<rows_type>;
    PYBIND11_TYPE_CASTER(statekit::ComplexRows, inner_caster::name);

    bool load(handle src, bool convert)
    {
        if (complex_array_of_rank(src, 2)) {
            const auto a = reinterpret_borrow<array>(src);
            const ssize_t rows = a.shape(0);
            const ssize_t cols = a.shape(1);
            value.values.assign(static_cast<size_t>(rows),
                                std::vector<std::complex<double>>(static_cast<size_t>(cols)));
            for (ssize_t i = 0; i < rows; ++i)
                for (ssize_t j = 0; j < cols; ++j)
                    value.values[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                        complex_at(a.data(), i * a.strides(0) + j * a.strides(1));
            return true;
        }
        inner_caster inner;
        if (!inner.load(src, convert))
            return false;
        value.values = cast_op<rows_type&&>(std::move(inner));
        return true;
    }
};

} // namespace detail
} // namespace pybind11

#endif
