// statekit_core: a small companion module that gives Python the core's circuit
// type. QCircuit is registered globally (not module-local), so statekit, built
// with the same binding library, finds it in the shared type registry and
// receives the native circuit by reference.

#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Eigen/Core>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "../statekit/sized_inputs.h"
#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"

namespace py = pybind11;
using Tavrin3::GateType;
using Tavrin3::QCircuit;
using Tavrin3::QGate;

// An oracle's matrix, converted as an Eigen::MatrixXcd is (and shown as one), once its
// size is checked: the conversion and the gate's copy of it are refused (MemoryError)
// before anything is allocated when they do not fit beside the caller's input.
using OracleMatrix = statekit::Sized<Eigen::MatrixXcd, Tavrin3::DenseOperation::OracleFromArray>;

namespace {

using Qubits = std::vector<size_t>;
using Params = std::vector<double>;
// Qubit and parameter lists as given from Python: sized before they are converted, so
// that a range or an array of 2^30 entries is refused before its list is reserved.
using QubitsGiven = statekit::Sized<Qubits, Tavrin3::DenseOperation::QubitLabelList>;
using ParamsGiven = statekit::Sized<Params, Tavrin3::DenseOperation::ParameterList>;

// Joins decimal labels with ", " and no brackets, so each caller adds its own; an empty list gives
// an empty string.
std::string join(const Qubits& qubits)
{
    std::string out;
    for (size_t i = 0; i < qubits.size(); ++i) {
        if (i)
            out += ", ";
        out += std::to_string(qubits[i]);
    }
    return out;
}

std::string gate_repr(const QGate& gate)
{
    std::ostringstream text;
    // Fifteen significant digits let an angle of 0.1 print as 0.1. At 17 it would print as
    // 0.10000000000000001.
    text.precision(15);
    // Targets are always shown, even when the list is empty; controls and params follow only when
    // present.
    text << "QGate(" << gate.name << ", targets=[" << join(gate.target_qubits()) << "]";
    if (!gate.control_qubits().empty())
        text << ", controls=[" << join(gate.control_qubits()) << "]";
    if (!gate.parameters().empty()) {
        text << ", params=[";
        for (size_t i = 0; i < gate.parameters().size(); ++i)
            text << (i ? ", " : "") << gate.parameters()[i];
        text << "]";
    }
    // The dagger flag appears as a bare trailing word, with no value.
    if (gate.is_dagger())
        text << ", dagger";
    text << ")";
    return text.str();
}

// circuit << item: appends a copy and returns the same Python object.
template <class Item>
py::object append_item(py::object self, const Item& item)
{
    // Casting back to the C++ circuit appends in place, and returning self, not a new object, lets
    // c << g << h add both items to one circuit.
    self.cast<QCircuit&>() << item;
    return self;
}

GateType type_from_name(const std::string& name)
{
    const auto& table = Tavrin3::gate_name_to_type;
    auto it = table.find(name);
    // pybind11 turns py::value_error into Python's ValueError. The lookup is exact, so a
    // misspelled or differently cased name fails here.
    if (it == table.end())
        throw py::value_error("unknown gate name '" + name + "'");
    return it->second;
}

} // namespace

PYBIND11_MODULE(statekit_core, m)
{
    statekit::prepare_input_sizing(); // Oracle's matrix is sized as statekit's inputs are
    m.doc() = "Circuits of the statekit core: gates, their builders and QCircuit.";

    // QGate has no constructor binding, so Python obtains gates only from the builder functions,
    // implement and Oracle. gate_type is returned as a plain int.
    py::class_<QGate>(m, "QGate")
        .def("gate_type", [](const QGate& g) { return static_cast<int>(g.gate_type()); })
        .def_property_readonly("name", [](const QGate& g) { return g.name; })
        .def("target_qubits", &QGate::target_qubits)
        .def("control_qubits", &QGate::control_qubits)
        .def("qubits", &QGate::qubits)
        .def("parameters", [](const QGate& g) { return g.parameters(); })
        .def("is_dagger", &QGate::is_dagger)
        .def("dagger", &QGate::dagger, "A copy of the gate with its dagger flag toggled.")
        .def(
            "control", [](const QGate& g, const QubitsGiven& qubits) { return g.control(qubits.value); }, py::arg("qubits"),
            "A copy of the gate whose control list is exactly the given qubits.")
        .def("__repr__", &gate_repr);

    // The two __lshift__ overloads are tried in registration order: a QGate argument matches the
    // first, a QCircuit the second.
    py::class_<QCircuit>(m, "QCircuit")
        .def(py::init<>())
        .def(py::init<size_t>(), py::arg("n"))
        .def("__lshift__", &append_item<QGate>, py::arg("gate"))
        .def("__lshift__", &append_item<QCircuit>, py::arg("circuit"))
        .def("dagger", &QCircuit::dagger, "A daggered copy; this circuit is unchanged.")
        .def(
            "apply_dagger",
            [](py::object self) {
                self.cast<QCircuit&>().apply_dagger();
                // Returns the same Python object after the in-place change, as append_item does,
                // so calls chain.
                return self;
            },
            "Daggers the circuit in place and returns it.")
        .def(
            "apply_control",
            [](py::object self, const QubitsGiven& qubits) {
                self.cast<QCircuit&>().apply_control(qubits.value);
                // The control list passes through the Sized wrapper, so an oversized one is
                // refused before it is converted.
                return self;
            },
            py::arg("qubits"), "Controls every present item by the qubits, in place; returns the circuit.")
        .def("qubits", &QCircuit::qubits)
        .def("control_qubits", &QCircuit::control_qubits)
        .def(
            "gates",
            [](const QCircuit& c) {
                // The list and its Python objects, beside the gates, checked before any is made.
                Tavrin3::check_gate_list_fits(c);
                return c.gates(false);
            },
            "The resolved, flattened gates.")
        .def_property_readonly("name", [](const QCircuit& c) { return c.name; })
        .def("__repr__", [](QCircuit& c) {
            // items.size() counts top-level items, and an appended circuit is one item, so the
            // count can differ from len(gates()).
            return "QCircuit(" + c.name + ", " + std::to_string(c.items.size()) + " items, qubits [" +
                   join(c.qubits()) + "])";
        });

    // Each builder is bound as is, so pybind11 converts the qubit and angle arguments by the C++
    // parameter types; the keyword names are the py::arg strings.
    m.def("X", &Tavrin3::X, py::arg("qubit"));
    m.def("X1", &Tavrin3::X1, py::arg("qubit"));
    m.def("H", &Tavrin3::H, py::arg("qubit"));
    m.def("T", &Tavrin3::T, py::arg("qubit"));
    m.def("S", &Tavrin3::S, py::arg("qubit"));
    m.def("P", &Tavrin3::P, py::arg("qubit"), py::arg("angle"));
    m.def("RX", &Tavrin3::RX, py::arg("qubit"), py::arg("angle"));
    m.def("RY", &Tavrin3::RY, py::arg("qubit"), py::arg("angle"));
    m.def("RZ", &Tavrin3::RZ, py::arg("qubit"), py::arg("angle"));
    m.def("RPHI", &Tavrin3::RPHI, py::arg("qubit"), py::arg("theta"), py::arg("phi"));
    m.def("U1", &Tavrin3::U1, py::arg("qubit"), py::arg("angle"));
    m.def("U3", &Tavrin3::U3, py::arg("qubit"), py::arg("theta"), py::arg("phi"), py::arg("lam"));
    // The argument order is control then target; keywords make the role explicit when calling from
    // Python.
    m.def("CNOT", &Tavrin3::CNOT, py::arg("control"), py::arg("target"));
    m.def("CZ", &Tavrin3::CZ, py::arg("first"), py::arg("second"));

    // pybind11 tries this int overload first, so a Python int selects it, while a str fails to
    // convert and reaches the name overload below.
    m.def(
        "implement",
        [](int code, const QubitsGiven& targets, const QubitsGiven& controls, const ParamsGiven& params) {
            // The wrappers have already checked each list's size by the time this body runs;
            // .value is the converted vector.
            return Tavrin3::make_gate(static_cast<GateType>(code), targets.value, controls.value, params.value);
        },
        py::arg("type"), py::arg("targets"), py::arg("controls") = Qubits{}, py::arg("params") = Params{},
        "Builds a gate of any type, given by its code or its name.\n\n"
        "Qubit 0 is the least significant bit of a basis-state index. A one- or two-qubit gate follows\n"
        "the listed targets: the first is bit 0 of the gate's matrix. A gate on three or more qubits\n"
        "(TOFFOLI) reads bit k of its matrix as the k-th smallest of its qubits, whatever the order of\n"
        "the list: implement(\"TOFFOLI\", [0, 1, 2]) and every permutation of the list flip qubit 0 when\n"
        "qubits 1 and 2 are 1. Controls reorder nothing: implement(\"X\", [t], [c1, c2]) flips qubit t\n"
        "when c1 and c2 are 1, which is how to flip the last listed qubit of (c1, c2, t).");
    m.def(
        "implement",
        [](const std::string& name, const QubitsGiven& targets, const QubitsGiven& controls,
           const ParamsGiven& params) {
            // Resolves the name through type_from_name, so an unknown name raises ValueError
            // before any gate is built.
            return Tavrin3::make_gate(type_from_name(name), targets.value, controls.value, params.value);
        },
        py::arg("type"), py::arg("targets"), py::arg("controls") = Qubits{}, py::arg("params") = Params{});

    // The matrix is taken as the Sized wrapper, so its conversion and the gate's copy are refused
    // with MemoryError before allocation when they do not fit.
    m.def(
        "Oracle", [](const QubitsGiven& qubits, OracleMatrix matrix) { return Tavrin3::Oracle(qubits.value, matrix.value); },
        py::arg("qubits"), py::arg("matrix"),
        "An ORACLE gate on the qubits holding a copy of the unitary matrix.\n\n"
        "Qubit 0 is the least significant bit of a basis-state index. On two qubits the matrix follows\n"
        "the listed order: bit 0 of its row and column index is qubits[0], bit 1 is qubits[1]. On three\n"
        "or more qubits bit k of the index is the k-th smallest of the qubits, whatever their order:\n"
        "Oracle([2, 0, 1], m) and Oracle([0, 1, 2], m) are the same gate.");
}
