/*
 * Adds to each pybind11 channel class the members they share: constructors from other
 * representations, `evolve` for both state types, `__eq__`, the dimension getters and `__str__`.
 * `channel_name` supplies the type name used in the generated docstrings. `def_from` expands
 * `def_one_from` once per source type, so the constructor overloads are added in the order the
 * types are listed. Equality and the dimension getters go through the `QuantumChannel` base, and
 * `__str__` sizes its text by the larger channel dimension.
 */
#ifndef STATEKIT_PYTHON_CHANNEL_HELPERS_H
#define STATEKIT_PYTHON_CHANNEL_HELPERS_H

// Members that the channel classes share: constructors from another
// representation, evolution of both state classes, equality, the dimensions
// and the string view.

#include "bindings.h"

#include <string>
#include <type_traits>

#include "QuantumInformation/Chi.h"
#include "QuantumInformation/Choi.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/Kraus.h"
#include "QuantumInformation/PTM.h"
#include "QuantumInformation/QuantumChannel.h"
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/SuperOp.h"

namespace statekit {

namespace qi = Tavrin3::QuantumInformation;
using qi::Chi;
using qi::Choi;
using qi::DensityMatrix;
using qi::Kraus;
using qi::PTM;
using qi::QuantumChannel;
using qi::State;
using qi::StateVector;
using qi::SuperOp;

namespace channel_helpers {

// The primary template is only declared, so using it with a type that has no specialization below
// fails at link time.
template <typename C>
const char* channel_name();
template <>
inline const char* channel_name<Chi>()
{
    return "Chi";
}
template <>
inline const char* channel_name<Choi>()
{
    return "Choi";
}
template <>
inline const char* channel_name<SuperOp>()
{
    return "SuperOp";
}
template <>
inline const char* channel_name<PTM>()
{
    return "PTM";
}
template <>
inline const char* channel_name<Kraus>()
{
    return "Kraus";
}

template <typename Target, typename Source>
void def_one_from(py::class_<Target>& cls)
{
    const std::string target = channel_name<Target>();
    const std::string source = channel_name<Source>();
    const std::string doc = "\n@brief Generate " + target + " object based on a " + source +
                            " object\n@param other a quantum channel as a " + source + " object\n            ";
    // A same-type source is copied through a lambda so that `check_channel_copy` can refuse it,
    // given its dimensions and held entries, before `new` allocates the copy.
    if constexpr (std::is_same_v<Target, Source>) {
        cls.def(py::init([](const Source& other) {
                    qi::check_channel_copy(other.get_input_dim(), other.get_output_dim(), other.held_entries());
                    return new Target(other);
                }),
                py::arg("other"), doc.c_str());
    } else {
        // For a different source type, the target's conversion constructor is bound directly.
        cls.def(py::init<const Source&>(), py::arg("other"), doc.c_str());
    }
}

// One constructor per source representation, in the order given: a copy when
// the source is the class itself (refused first when it does not fit), otherwise
// the conversion constructor.
template <typename Target, typename... Sources>
void def_from(py::class_<Target>& cls)
{
    (def_one_from<Target, Sources>(cls), ...);
}

template <typename C>
void def_evolve(py::class_<C>& cls)
{
    // The `DensityMatrix` overload is registered first, so pybind11 tries it before the
    // `StateVector` one. Both cast to `State` so the core's single `evolve` handles either state.
    cls.def(
        "evolve",
        [](const C& self, const DensityMatrix& state) { return self.evolve(static_cast<const State&>(state)); },
        py::arg("state"),
        "\n@brief Evolve a quantum state (density matrix) and return the result as a DensityMatrix object.\n"
        "@param state a DensityMatrix object as a quantum state\n\n"
        "@return DensityMatrix a DensityMatrix object as result of evolving.\n            ");
    cls.def(
        "evolve", [](const C& self, const StateVector& state) { return self.evolve(static_cast<const State&>(state)); },
        py::arg("state"),
        "\n@brief Evolve a quantum state (state vector).\n@param state a StateVector object as a quantum state\n\n"
        "@return DensityMatrix a DensityMatrix object as result of evolving.\n            ");
}

template <typename C>
void def_eq(py::class_<C>& cls, const char* name, const char* arg = "other")
{
    const std::string doc = std::string("\n@brief Equality check. Determine if the internal data of two ") + name +
                            " objects are equal.\n@param other another " + name +
                            " object\n\n@return Bool if they are same, return true.\n            ";
    cls.def(
        "__eq__",
        [](const C& self, const C& other) {
            // Both sides are compared as `QuantumChannel`, so the base class's `operator==`
            // decides. With `is_operator`, an argument of another type makes pybind11 return
            // `NotImplemented` instead of raising.
            return static_cast<const QuantumChannel&>(self) == static_cast<const QuantumChannel&>(other);
        },
        py::is_operator(), py::arg(arg), doc.c_str());
}

inline const char* const kInputDimDoc = "\n@brief Get the input dimension of the QuantumChannel\n\n@return size_t the "
                                        "input dimension of the QuantumChannel\n            ";
inline const char* const kOutputDimDoc = "\n@brief Get the output dimension of the QuantumChannel\n\n@return size_t "
                                         "the output dimension of the QuantumChannel\n            ";

// Only the output-dimension docstring can be replaced; the input one is always `kInputDimDoc`.
template <typename C>
void def_dims(py::class_<C>& cls, const char* output_doc = kOutputDimDoc)
{
    // The base member pointers are bound directly, since every channel class inherits the getters.
    cls.def("get_input_dim", &QuantumChannel::get_input_dim, kInputDimDoc);
    cls.def("get_output_dim", &QuantumChannel::get_output_dim, output_doc);
}

template <typename C>
void def_str(py::class_<C>& cls)
{
    cls.def("__str__", [](const C& self) {
        // `channel_qubits` takes the qubit count from the larger of the input and output
        // dimensions. That count names the view in the size check made before the whole dense
        // array is built for the text.
        return matrix_to_str(self, Tavrin3::DenseOperation::ChannelView, channel_qubits(self));
    });
}

} // namespace channel_helpers

} // namespace statekit

#endif
