#ifndef STATEKIT_PYTHON_DICT_ITEMS_H
#define STATEKIT_PYTHON_DICT_ITEMS_H

// Dicts converted from a snapshot of their items. Converting a key or a value may
// run Python code (a key's __index__, a value's __float__ or __complex__) that
// changes or empties the dict; a conversion that walked the dict would then read
// keys and values it no longer holds. Every key and value is held first, and the
// conversion reads what the dict held when it was given.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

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

// Bytes the snapshot of a dict holds for each item while it is converted, at most.
inline constexpr double dict_snapshot_bytes_per_item = 2.0 * sizeof(PyObject*);

} // namespace statekit

namespace pybind11 {
namespace detail {

// The keys and values of a dict in its order, each held (a reference taken) for the
// snapshot's life. Taking them runs no Python code, so the dict cannot change while
// they are taken; a small dict's items are kept without an allocation.
class DictSnapshot {
public:
    struct Item {
        PyObject* key;
        PyObject* value;
    };

    explicit DictSnapshot(handle dict)
    {
        const auto count = static_cast<size_t>(PyDict_GET_SIZE(dict.ptr()));
        if (count > kInlineItems) {
            heap_.reset(new Item[count]);
            items_ = heap_.get();
        }
        PyObject *key = nullptr, *value = nullptr;
        Py_ssize_t position = 0;
        while (size_ < count && PyDict_Next(dict.ptr(), &position, &key, &value)) {
            Py_INCREF(key);
            Py_INCREF(value);
            items_[size_++] = Item{key, value};
        }
    }
    ~DictSnapshot()
    {
        for (size_t i = 0; i < size_; ++i) {
            Py_DECREF(items_[i].key);
            Py_DECREF(items_[i].value);
        }
    }
    DictSnapshot(const DictSnapshot&) = delete;
    DictSnapshot& operator=(const DictSnapshot&) = delete;

    const Item* begin() const { return items_; }
    const Item* end() const { return items_ + size_; }
    size_t size() const { return size_; }

private:
    static constexpr size_t kInlineItems = 16;
    Item inline_[kInlineItems];
    std::unique_ptr<Item[]> heap_;
    Item* items_ = inline_;
    size_t size_ = 0;
};

// Converts the dict `src` into `out` key by key, in the dict's order, as pybind11's
// conversion of a map does (the first of two keys that convert equal is kept), but
// from its snapshot: what a key's or a value's conversion does to the dict changes
// nothing that is read.
template <class Map>
bool load_dict_snapshot(handle src, bool convert, Map& out)
{
    if (!PyDict_Check(src.ptr()))
        return false;
    const DictSnapshot items(src);
    out.clear();
    if constexpr (statekit::map_reserves<Map>::value)
        out.reserve(items.size());
    for (const DictSnapshot::Item& item : items) {
        make_caster<typename Map::key_type> key_conv;
        make_caster<typename Map::mapped_type> value_conv;
        if (!key_conv.load(item.key, convert) || !value_conv.load(item.value, convert))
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
