// The state classes: StateSystemType, Unitary, DensityMatrix and StateVector.

#include "bindings.h"
#include "complex_lists.h"
#include "dict_items.h"

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include <Eigen/Core>

#include <algorithm>
#include <complex>
#include <map>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "QuantumInformation/DensityMatrix.h"
#include "QuantumInformation/State.h"
#include "QuantumInformation/StateVector.h"
#include "QuantumInformation/Unitary.h"

namespace statekit {

namespace qi = Tavrin3::QuantumInformation;
using qi::DensityMatrix;
using qi::State;
using qi::StateVector;
using qi::Unitary;
using Tavrin3::DenseOperation;
using Tavrin3::QCircuit;

namespace {

using Complex = std::complex<double>;
using Rows = std::vector<std::vector<Complex>>;

// Arrays and lists are checked for their size before they are converted
// (sized_inputs.h); here what no data gives is ValueError. The validity test of a
// density matrix checks the dense form it decomposes itself.
using DensityRows = Sized<ComplexRows, DenseOperation::DensityMatrixFromData>;
using DensityArray = Sized<Eigen::MatrixXcd, DenseOperation::DensityMatrixFromData>;
using VectorList = Sized<ComplexList, DenseOperation::StateVectorFromArray>;
using VectorArray = Sized<Eigen::VectorXcd, DenseOperation::StateVectorFromArray>;

// Sizes the ragged rows itself. The extent is the larger of the row count and the longest row, and
// elements counts every value. Example: rows of lengths 2, 4 and 1 give extent 4 and 7 elements.
// The memory check already ran while DensityRows was converted, and qubits_for_extent then refuses
// by extent before the matrix is built.
DensityMatrix* density_from_rows(const DensityRows& rows)
{
    const Rows& data = rows.value.values;
    // Starting from the row count makes a tall input count: four rows of one value each give
    // extent 4.
    size_t extent = data.size();
    size_t elements = 0;
    for (const auto& row : data) {
        extent = std::max(extent, row.size());
        elements += row.size();
    }
    // Example: [[], []] has extent 2 from its two rows but no elements, so it is passed on as
    // extent 0 and refused like an empty list.
    if (elements == 0)
        extent = 0; // rows without a single element are no data either
    // Called for its refusal; the qubit count it returns is not used here.
    qubits_for_extent(extent, "DensityMatrix");
    return new DensityMatrix(data);
}

DensityMatrix* density_from_array(const DensityArray& array)
{
    const Eigen::MatrixXcd& data = array.value;
    const size_t rows = static_cast<size_t>(data.rows());
    const size_t cols = static_cast<size_t>(data.cols());
    // An array with a zero dimension counts as extent 0 and is refused as no data, matching the
    // rows path. Otherwise a 4x2 array gives extent 4.
    qubits_for_extent(rows == 0 || cols == 0 ? 0 : std::max(rows, cols), "DensityMatrix");
    return new DensityMatrix(data);
}

DensityMatrix* density_from_count(size_t qbit_total)
{
    // Checked against memory under DensityMatrixOfCount, so an oversized qbit_total throws before
    // the constructor allocates anything.
    check_qubit_count(qbit_total, DenseOperation::DensityMatrixOfCount);
    return new DensityMatrix(qbit_total);
}

// A dict of amplitudes, converted from the snapshot of its items (dict_items.h).
using AmplitudeDict = DictOf<std::map<size_t, Complex>>;

// Takes the dict by value: DictOf converted a snapshot of its items, so the map may be moved from.
// The largest key sets the length, so {0: 1, 5: 1} needs keys 0 to 5, which is extent 6.
StateVector* vector_from_map(AmplitudeDict dict)
{
    std::map<size_t, Complex>& data = dict.value;
    // An empty dict is no data and is refused here, so the largest key below is read only when one
    // exists.
    if (data.empty())
        qubits_for_extent(0, "StateVector");
    // std::map keeps its keys ordered, so rbegin is the largest key.
    const size_t largest = data.rbegin()->first;
    // Largest key + 1 amplitudes; a key from 2^63 on needs 64 qubits or more.
    const size_t qubits = largest >= (size_t{1} << 63) ? 64 : qubits_for_extent(largest + 1, "StateVector");
    // The qubit count is then checked against memory for the full vector, because a dict with few
    // keys can still name a very large state.
    check_qubit_count(qubits, DenseOperation::StateVectorFromData);
    // The map is moved into the new state rather than copied.
    return new StateVector(std::move(data));
}

StateVector* vector_from_count(size_t qbit_total)
{
    // Uses the same operation as the dict path and throws before the constructor allocates the
    // vector.
    check_qubit_count(qbit_total, DenseOperation::StateVectorFromData);
    return new StateVector(qbit_total);
}

// A copy of `object`, refused before it is made when it does not fit beside the
// original: as large as the original's store.
template <class Object>
Object* checked_copy(const Object& object, DenseOperation operation)
{
    // Object is viewed through its CMatrix part to read the stored entries and side qubits that
    // the check needs.
    const CMatrix& m = object;
    // Both the new entries and the held entries are stored_entries, because the copy needs as much
    // as the original and the original is still held. Example: an original storing 16 entries is
    // checked as 16 new entries beside 16 held.
    Tavrin3::check_entries_fit(operation, side_qubits(m), m.stored_entries(), m.stored_entries());
    // Copy-constructed only after the check has passed.
    return new Object(object);
}

// Shared by the ndarray methods of Unitary, DensityMatrix and StateVector.
const char* const kNdarrayDoc =
    "\n@brief Generate a numpy.ndarray object using data in self\n\n@return  a numpy.ndarray object\n            ";

} // namespace

// The enum is registered first so that Unitary's constructor signature can name StateSystemType by
// its Python name. Within each class, constructors are tried in the order they are added.
void register_states(py::module_& m)
{
    // Q2Q1Q0 is the only value exposed, and Unitary below uses it as its default.
    py::enum_<State::SystemType>(m, "StateSystemType")
        .value("Q2Q1Q0", State::Q2Q1Q0,
               "if '10' is a quantum state,the qubit 1 will be '1', and the qubit 0 will be '0");

    py::class_<Unitary> unitary(m, "Unitary");
    // The default system type becomes one Python object, shared by all calls.
    unitary
        .def(py::init<const QCircuit&, State::SystemType>(), py::arg("qcircuit"),
             py::arg("system_type") = State::Q2Q1Q0,
             "\n@brief Constructs a Unitary operation from a quantum circuit and a system type.\n\n"
             "This constructor initializes a Unitary object based on the given quantum circuit and the specified "
             "system type.\n \n"
             "@param qcircuit The quantum circuit that defines the unitary operation.\n"
             "@param system_type The type of the system that the unitary operation acts on, with a default value of "
             "`SystemType::Q2Q1Q0`.\n            ")
        .def(
            "ndarray",
            [](const Unitary& self) { return matrix_to_ndarray(self, DenseOperation::UnitaryView, side_qubits(self)); },
            kNdarrayDoc)
        .def(
            "__eq__",
            [](const Unitary& self, const Unitary& other) {
                // Compares the CMatrix parts of the two unitaries with CMatrix's operator==.
                return static_cast<const CMatrix&>(self) == static_cast<const CMatrix&>(other);
            },
            py::is_operator(), py::arg("other"),
            "\n@brief Equality check. Determine if the internal data of two Unitary objects are equal.\n"
            "@param Unitary another Unitary object\n\n@return Bool if they are same, return true.\n            ")
        .def("__str__",
             [](const Unitary& self) { return matrix_to_str(self, DenseOperation::UnitaryView, side_qubits(self)); });

    py::class_<DensityMatrix> density(m, "DensityMatrix");
    // The overload order is default, copy, rows, array, qubit count, StateVector. On pybind11's
    // first pass, without conversion, the array overload takes only an array of its own complex
    // scalar (sized_inputs.h), so other inputs move on to the later overloads before any
    // converting pass. The copy constructor is checked against memory through checked_copy.
    density
        .def(py::init<>(), "\n@brief Default constructor, which by default constructs a density matrix for a quantum "
                           "system with only one qubit and its current state being all zeros.\n            ")
        .def(
            py::init([](const DensityMatrix& other) { return checked_copy(other, DenseOperation::DensityMatrixCopy); }),
            py::arg("other"),
            "\n@brief Generate a DensityMatrix object from another DensityMatrix\n@param other another "
            "DensityMatrix\n            ")
        .def(py::init(&density_from_rows), py::arg("data"),
             "\n@brief Construct a density matrix based on the input 2D complex number array.\n@param data a 2D "
             "complex number array\n            ")
        .def(py::init(&density_from_array), py::arg("data"),
             "\n@brief Construct a density matrix based on the input 2D complex number array.\n@param data a 2D "
             "complex number array\n            ")
        .def(py::init(&density_from_count), py::arg("qbit_total"),
             "\n@brief Specify the total number of qubits in the quantum system and generate a density matrix where "
             "the state of each qubit is currently 0.\n"
             "@param qbit_total the total number of qubits in the quantum system\n            ")
        .def(py::init([](const StateVector& other) { return new DensityMatrix(static_cast<const State&>(other)); }),
             py::arg("other"),
             "\n@brief Construct a new DensityMatrix object based on an existing StateVector object.\n@param other an "
             "existing StateVector object.\n            ")
        .def(
            "ndarray",
            [](const DensityMatrix& self) {
                // Passes DensityMatrixView and side_qubits to matrix_to_ndarray, as Matrix and
                // Unitary do with their own operations.
                return matrix_to_ndarray(self, DenseOperation::DensityMatrixView, side_qubits(self));
            },
            kNdarrayDoc)
        .def("purity", &DensityMatrix::purity,
             "\n@brief Retrieve the purity of the density matrix.\n\n@return the purity of the density matrix\n        "
             "    ")
        .def(
            "evolve", [](const DensityMatrix& self, const QCircuit& circuit) { return self.evolve(circuit); },
            py::arg("circuit"),
            "\n@brief Evolve the density matrix using the quantum circuit QCircuit without updating the internal data "
            "of the original DensityMatrix object; the evolution result is returned as a new DensityMatrix object\n"
            "@param circuit a quantum circuit QCircuit\n\n@return a new DensityMatrix object\n            ")
        .def(
            "update_by_evolve",
            // The result is a new object copied from the receiver, never the receiver itself.
            [](DensityMatrix& self, const QCircuit& circuit) { return DensityMatrix(self.update_by_evolve(circuit)); },
            py::arg("circuit"),
            "\n@brief Evolve the density matrix using the quantum circuit QCircuit and update the internal data of the "
            "original DensityMatrix object\n"
            "@param circuit a quantum circuit QCircuit\n\n@return a new DensityMatrix object\n            ")
        .def("is_valid", &DensityMatrix::is_valid,
             "\n@brief Validate the internal data of the density matrix.\n\n@return if is valid, return true\n         "
             "   ")
        .def("to_statevector", &DensityMatrix::to_statevector,
             "\n@brief Retrieve the corresponding state vector..\n\n@return the corresponding state vector\n           "
             " ")
        .def(
            "at", [](const DensityMatrix& self, size_t row_idx, size_t col_idx) { return self.at(row_idx, col_idx); },
            py::arg("row_idx"), py::arg("col_idx"),
            "\n@brief Retrieve a specific element of the internal data using matrix row and column indices\n"
            "@param row_idx row indices\n@param col_idx col indices\n\n@return a specific element of the internal "
            "data\n            ")
        .def(
            "__eq__", [](const DensityMatrix& self, const DensityMatrix& other) { return self == other; },
            py::is_operator(), py::arg("other"),
            "\n@brief Equality check. Determine if the internal data of two DensityMatrix objects are equal.\n"
            "@param DensityMatrix another DensityMatrix object\n\n@return Bool if they are same, return true.\n        "
            "    ")
        .def("__str__",
             [](const DensityMatrix& self) {
                 // Uses the same operation and qubit count as ndarray.
                 return matrix_to_str(self, DenseOperation::DensityMatrixView, side_qubits(self));
             })
        .def(
            "dim", [](const DensityMatrix& self) { return self.dim(); },
            "\n@brief Retrieve the number of ground states corresponding to the density matrix\n\n"
            "@return the number of ground states corresponding to the density matrix.\n            ");

    // Registered after DensityMatrix, so the signature of get_density_matrix can name its return
    // class by its Python name.
    py::class_<StateVector> vector(m, "StateVector");
    // The overload order is default, copy, dict, list, array, qubit count. The list overload is
    // sized under the operation that complex_list_operation picks for its source, and it builds
    // the state from the list's data pointer and length. The array overload moves its converted
    // vector in. ndarray and __str__ use the StateVector helpers rather than the matrix ones.
    vector
        .def(py::init<>(), "\n@brief Default constructor, which by default constructs a state vector for a quantum "
                           "system with only one qubit and its current state being all zeros.\n            ")
        .def(py::init([](const StateVector& other) { return checked_copy(other, DenseOperation::StateVectorCopy); }),
             py::arg("other"),
             "\n@brief Generate a StateVector object from another StateVector object\n@param other another StateVector "
             "object\n            ")
        .def(py::init(&vector_from_map), py::arg("data"),
             "\n@brief Construct a state vector based on the input dictionary\n@param data a dictionary\n            ")
        .def(py::init([](const VectorList& data) { return new StateVector(data.value.data(), data.value.size()); }),
             py::arg("data"),
             "\n@brief Construct a state vector based on a given complex number array\n@param data a complex number "
             "array\n            ")
        .def(py::init([](VectorArray data) { return new StateVector(std::move(data.value)); }), py::arg("data"),
             "\n@brief Construct a state vector based on a given complex number array\n@param data a complex number "
             "array\n            ")
        .def(py::init(&vector_from_count), py::arg("qbit_total"),
             "\n@brief Specify the total number of qubits in the quantum system and generate a state vector where the "
             "state of each qubit is currently 0\n"
             "@param qbit_total the total number of qubits in the quantum system\n            ")
        .def(
            "ndarray", [](const StateVector& self) { return statevector_to_ndarray(self); }, kNdarrayDoc)
        .def(
            "purity", &StateVector::purity,
            "\n@brief Retrieve the purity of the state vector.\n\n@return the purity of the state vector\n            ")
        .def(
            "evolve", [](const StateVector& self, const QCircuit& circuit) { return self.evolve(circuit); },
            py::arg("circuit"),
            "\n@brief Evolve the quantum state using the quantum circuit QCircuit without updating the internal data "
            "of the original StateVector object, and return the result as a new StateVector object\n"
            "@param circuit a quantum circuit QCircuit\n\n@return a new StateVector object\n            ")
        .def(
            "update_by_evolve",
            [](StateVector& self, const QCircuit& circuit) { return StateVector(self.update_by_evolve(circuit)); },
            py::arg("circuit"),
            "\n@brief Evolve the quantum state using the quantum circuit QCircuit and update the internal data of the "
            "original StateVector object\n"
            "@param circuit a quantum circuit QCircuit\n\n@return a new StateVector object\n            ")
        .def("is_valid", &StateVector::is_valid,
             "\n@brief Check if the internal data of the state vector is valid.\n\n@return return true if is valid\n   "
             "         ")
        .def(
            "get_density_matrix", [](const StateVector& self) { return self.get_density_matrix(); },
            "\n@brief Retrieve the density matrix corresponding to the state vector.\n\n"
            "@return the density matrix corresponding to the state vector.\n            ")
        .def(
            "at", [](const StateVector& self, size_t idx) { return self.at(idx); }, py::arg("idx"),
            "\n@brief Retrieve the element with index\n@param idx, the index of the element\n\n@return the element "
            "with index\n            ")
        .def(
            "__eq__", [](const StateVector& self, const StateVector& other) { return self == other; },
            py::is_operator(), py::arg("other"),
            "\n@brief Equality check. Determine if the internal data of two StateVector objects are equal.\n"
            "@param StateVector another StateVector object\n\n@return Bool if they are same, return true.\n           "
            " ")
        .def("__str__", py::overload_cast<const StateVector&>(&matrix_to_str))
        .def(
            "dim", [](const StateVector& self) { return self.dim(); },
            "\n@brief Retrieve the number of ground states corresponding to the state vector\n\n"
            "@return the number of ground states corresponding to the state vector.\n            ");
}

} // namespace statekit
