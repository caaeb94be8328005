#ifndef STATEKIT_PYTHON_DICT_ITEMS_H
#define STATEKIT_PYTHON_DICT_ITEMS_H

// Dicts converted from a snapshot of their items. Converting a key or a value may
// run Python code (a key's __index__, a value's __float__ or __complex__) that
// changes or empties the dict; a conversion that walked the dict would then read
// keys and values it no longer holds. Every key and value is held first, and the
// conversion reads what the dict held when it was given.

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace statekit {

// A Map converted from a dict as pybind11 converts one (and shown as it is), from
// the snapshot of its items.
template <class Map>
struct DictOf {
    Map value;
};

// Whether a Map reserves room for a count of items (an unordered map does).
template <class Map, class = void>
struct map_reserves : std::false_type {
};
template <class Map>
struct map_reserves<Map, std::void_t<decltype(std::declval<Map&>().reserve(0))>> : std::true_type {
};

// Bytes the snapshot holds for each item of the dict while it is converted.
inline constexpr double dict_snapshot_bytes_per_item = 2.0 * sizeof(PyObject*);

} // namespace statekit

namespace pybind11 {
namespace detail {

// Converts the dict `src` into `out` key by key, in the dict's order, as pybind11's
// conversion of a map does (the first of two keys that convert equal is kept), but
// from owned references to every key and value: taking them runs no Python code.
template <class Map>
bool load_dict_snapshot(handle src, bool convert, Map& out)
{
    if (!PyDict_Check(src.ptr()))
        return false;
    std::vector<std::pair<object, object>> items;
    items.reserve(static_cast<size_t>(PyDict_GET_SIZE(src.ptr())));
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(src.ptr(), &position, &key, &value))
        items.emplace_back(reinterpret_borrow<object>(key), reinterpret_borrow<object>(value));
    out.clear();
    if constexpr (statekit::map_reserves<Map>::value)
        out.reserve(items.size());
    for (const auto& [k, v] : items) {
        make_caster<typename Map::key_type> key_conv;
        make_caster<typename Map::mapped_type> value_conv;
        if (!key_conv.load(k, convert) || !value_conv.load(v, convert))
            return false;
        out.emplace(cast_op<typename Map::key_type&&>(std::move(key_conv)),
                    cast_op<typename Map::mapped_type&&>(std::move(value_conv)));
    }
    return true;
}

template <class Map>
struct type_caster<statekit::DictOf<Map>> {
    PYBIND11_TYPE_CASTER(statekit::DictOf<Map>, make_caster<Map>::name);

    bool load(handle src, bool convert) { return load_dict_snapshot(src, convert, value.value); }
};

} // namespace detail
} // namespace pybind11

#endif
