// Module functions: the Hellinger measures and the Kullback-Leibler divergence.

#include "bindings.h"
#include "dict_items.h"

#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/StringMemory.h"
#include "QuantumInformation/Analysis.h"

namespace statekit {

namespace qi = Tavrin3::QuantumInformation;

// A probability distribution converted from a dict whose map is refused first
// (MemoryError) when it cannot be held.
template <class K>
struct Distribution {
    std::unordered_map<K, double> value;
};

namespace {

// What the maps of the distributions hold (libstdc++'s unordered_map, glibc's
// allocator), in bytes: a node for each key (the next pointer, the key and the
// value, and for a string key its cached hash), a bucket pointer for each bucket
// (a reserved map has the next prime of its table at or above its size: at most
// a tenth more), and a string key longer than the string keeps in itself, its own
// block (string_block_units).
constexpr double kLongKeyNodeBytes = 32.0;
constexpr double kStringKeyNodeBytes = 64.0;
constexpr double kBucketBytes = 8.0;
constexpr double kReservedBucketsPerKey = 1.1;

double node_bytes(const long long*)
{
    return kLongKeyNodeBytes;
}
double node_bytes(const std::string*)
{
    return kStringKeyNodeBytes;
}

// The block of a string key of `chars` UTF-8 bytes, when it needs one.
double key_block_bytes(size_t chars)
{
    constexpr double kUnitBytes = 16.0; // string_block_units counts 16-byte units
    return kUnitBytes * Tavrin3::string_block_units(chars);
}

// At most the UTF-8 bytes of a str: one a character for ASCII, and at most two,
// three or four for the wider storage kinds.
size_t utf8_bytes_at_most(PyObject* key)
{
    if (!PyUnicode_Check(key))
        return 0;
    const size_t chars = static_cast<size_t>(PyUnicode_GET_LENGTH(key));
    if (PyUnicode_IS_ASCII(key))
        return chars;
    switch (PyUnicode_KIND(key)) {
    case PyUnicode_1BYTE_KIND:
        return 2 * chars;
    case PyUnicode_2BYTE_KIND:
        return 3 * chars;
    default:
        return 4 * chars;
    }
}

// Bytes the map of a dict of `keys` keys holds once converted, with the snapshot of
// the dict's items it is converted from.
template <class K>
double dict_map_bytes(py::handle dict, size_t keys)
{
    double bytes = static_cast<double>(keys) * (node_bytes(static_cast<const K*>(nullptr)) +
                                                kReservedBucketsPerKey * kBucketBytes + dict_snapshot_bytes_per_item);
    if constexpr (std::is_same_v<K, std::string>) {
        PyObject *key = nullptr, *value = nullptr;
        Py_ssize_t position = 0;
        while (PyDict_Next(dict.ptr(), &position, &key, &value))
            bytes += key_block_bytes(utf8_bytes_at_most(key));
    }
    return bytes;
}

// Bytes a copy of a converted map holds (the same buckets and nodes).
template <class K>
double map_bytes(const std::unordered_map<K, double>& map)
{
    double bytes = static_cast<double>(map.size()) * node_bytes(static_cast<const K*>(nullptr)) +
                   static_cast<double>(map.bucket_count()) * kBucketBytes;
    if constexpr (std::is_same_v<K, std::string>) {
        for (const auto& entry : map)
            bytes += key_block_bytes(entry.first.size());
    }
    return bytes;
}

// The refusal names the distributions by the qubits that index their keys.
void check_distribution_bytes(Tavrin3::DenseOperation operation, size_t keys, double new_bytes, double held_bytes)
{
    constexpr double kEntryBytes = 16.0; // the table counts dense entries of 16 bytes
    Tavrin3::check_entries_fit(operation, Tavrin3::qubits_to_index(keys), new_bytes / kEntryBytes,
                               held_bytes / kEntryBytes);
}

using IntDist = Distribution<long long>;
using StrDist = Distribution<std::string>;
using Density = std::function<double(double)>;

double hellinger_distance_int(IntDist p, IntDist q)
{
    return qi::hellinger_distance(std::move(p.value), std::move(q.value));
}
double hellinger_distance_str(StrDist p, StrDist q)
{
    return qi::hellinger_distance(std::move(p.value), std::move(q.value));
}

// The fidelity hands copies of both maps to the distance: they are refused
// before they are made when they do not fit beside the maps.
template <class K>
double hellinger_fidelity_of(Distribution<K> p, Distribution<K> q)
{
    const double maps = map_bytes(p.value) + map_bytes(q.value);
    check_distribution_bytes(Tavrin3::DenseOperation::HellingerFidelityCopies, p.value.size() + q.value.size(), maps,
                             maps);
    return qi::hellinger_fidelity(std::move(p.value), std::move(q.value));
}
double hellinger_fidelity_int(IntDist p, IntDist q)
{
    return hellinger_fidelity_of(std::move(p), std::move(q));
}
double hellinger_fidelity_str(StrDist p, StrDist q)
{
    return hellinger_fidelity_of(std::move(p), std::move(q));
}
// Lists or arrays of probabilities, sized before they are converted (a view may
// claim more values than any memory holds).
using ProbabilityValues = Sized<std::vector<double>, Tavrin3::DenseOperation::DistributionFromList>;

double kl_divergence_lists(const ProbabilityValues& p, const ProbabilityValues& q)
{
    return qi::KL_divergence(p.value, q.value);
}

// Calls between two looks at pending signals during the density loop.
constexpr size_t kSignalCheckInterval = 4096;

// The density, looking every kSignalCheckInterval calls for a pending signal:
// the loop holds the interpreter lock, and a built-in or native density never
// runs Python code that would notice Ctrl-C. The handler's exception
// (KeyboardInterrupt) ends the loop. An empty density stays empty.
Density interruptible(Density density)
{
    if (!density)
        return density;
    return [density = std::move(density), calls = size_t{0}](double x) mutable {
        if (++calls % kSignalCheckInterval == 0 && PyErr_CheckSignals() != 0)
            throw py::error_already_set();
        return density(x);
    };
}

// The core refuses non-finite bounds, steps and density values, and grids of
// more than kMaxKLSteps points, with std::invalid_argument before the loop
// starts; a long loop within that limit can still be interrupted.
double kl_divergence_densities(Density p_pdf, Density q_pdf, double x_start, double x_end, double dx)
{
    return qi::KL_divergence(interruptible(std::move(p_pdf)), std::move(q_pdf), x_start, x_end, dx);
}

} // namespace

template <class K>
void check_dict_fits(py::handle dict)
{
    const size_t keys = static_cast<size_t>(PyDict_Size(dict.ptr()));
    check_distribution_bytes(Tavrin3::DenseOperation::DistributionFromDict, keys, dict_map_bytes<K>(dict, keys), 0.0);
}

} // namespace statekit

namespace pybind11 {
namespace detail {

// Converts as the map does (from a snapshot of the dict's items), once the map the
// dict makes is known to fit.
template <class K>
struct type_caster<statekit::Distribution<K>> {
    using Map = std::unordered_map<K, double>;
    PYBIND11_TYPE_CASTER(statekit::Distribution<K>, make_caster<Map>::name);

    bool load(handle src, bool convert)
    {
        if (PyDict_Check(src.ptr()))
            statekit::check_dict_fits<K>(src);
        return load_dict_snapshot(src, convert, value.value);
    }
};

} // namespace detail
} // namespace pybind11

namespace statekit {

void register_functions(py::module_& m)
{
    m.def("hellinger_distance", &hellinger_distance_int, py::arg("p"), py::arg("q"),
          "\n@brief Template function to calculate the Hellinger distance between two probability distributions.\n\n"
          "@param dist_p A reference to the first probability distribution, represented as an unordered map with keys "
          "of type long long and values of type double.\n"
          "@param dist_q A reference to the second probability distribution, represented as an unordered map with keys "
          "of type long long and values of type double.\n"
          "@return double The Hellinger distance between the two distributions.\n        ");
    m.def("hellinger_distance", &hellinger_distance_str, py::arg("p"), py::arg("q"),
          "\n@brief Template function to calculate the Hellinger distance between two probability distributions.\n\n"
          "@param dist_p A reference to the first probability distribution, represented as an unordered map with keys "
          "of type string and values of type double.\n"
          "@param dist_q A reference to the second probability distribution, represented as an unordered map with keys "
          "of type string and values of type double.\n"
          "@return double The Hellinger distance between the two distributions.\n        ");

    static const char* fidelity_doc = "\n@brief Calculates the Hellinger fidelity between two probability "
                                      "distributions represented as unordered maps.\n\n"
                                      "@param dist_p A constant reference to the first probability distribution.\n"
                                      "@param dist_q A constant reference to the second probability distribution.\n"
                                      "@return double The Hellinger fidelity between the two distributions.\n        ";
    m.def("hellinger_fidelity", &hellinger_fidelity_int, py::arg("p"), py::arg("q"), fidelity_doc);
    m.def("hellinger_fidelity", &hellinger_fidelity_str, py::arg("p"), py::arg("q"), fidelity_doc);

    m.def("KL_divergence", &kl_divergence_lists, py::arg("p"), py::arg("q"),
          "\n@brief Calculates the Kullback-Leibler (KL) divergence between two discrete probability distributions.\n\n"
          "The KL divergence is defined as:\n"
          "\\[\n"
          "\\mathrm{KL}(\\mathrm{p} \\| \\mathrm{q})=\\sum \\mathrm{p}(\\mathrm{x}) \\log "
          "\\frac{\\mathrm{p}(\\mathrm{x})}{\\mathrm{q}(\\mathrm{x})}\n"
          "\\]\n\n"
          "@note The KL divergence is not commutative, i.e., \\(\\mathrm{KL}(\\mathrm{p} \\| \\mathrm{q}) \\neq "
          "\\mathrm{KL}(\\mathrm{q} \\| \\mathrm{p})\\).\n\n"
          "@param p A constant reference to the first probability distribution.\n"
          "@param q A constant reference to the second probability distribution.\n"
          "@return double The KL divergence between the two distributions.\n        ");
    m.def("KL_divergence", &kl_divergence_densities, py::arg("p_pdf"), py::arg("q_pdf"), py::arg("x_start"),
          py::arg("x_end"), py::arg("dx") = 0.0001,
          "\n@brief Calculates the KL divergence for continuous probability distributions using function pointers.\n\n"
          "The KL divergence is given by the formula:\n"
          "\\f[\n"
          "\\mathrm{KL}(\\mathrm{p} \\| \\mathrm{q})=\\int \\mathrm{p}(\\mathrm{x}) \\log "
          "\\frac{\\mathrm{p}(\\mathrm{x})}{\\mathrm{q}(\\mathrm{x})} \\mathrm{dx}\n"
          "\\f]\n\n"
          "@param p_pdf A pointer to a function representing the probability distribution p(x).\n"
          "@param q_pdf A pointer to a function representing the probability distribution q(x).\n"
          "@param x_start The starting point of the integration.\n"
          "@param x_end The end point of the integration.\n"
          "@param dx The step size for the numerical integration (default is 1e-4).\n"
          "@return double The calculated KL divergence.\n\n"
          "@note The KL divergence is not commutative.\n        ");
}

} // namespace statekit
