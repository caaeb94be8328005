// The class Kraus: a channel held as left and right operator lists.

#include "bindings.h"

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include <Eigen/Core>

#include <algorithm>
#include <vector>

#include "channel_helpers.h"

namespace statekit {

namespace {

using MatrixList = std::vector<CMatrix>;
// A list of Matrix objects: nothing reserved from its length, which an array's view
// may claim without holding it (sized_inputs.h).
using MatrixObjects = ItemList<CMatrix>;
using ArrayList = Sized<std::vector<Eigen::MatrixXcd>, Tavrin3::DenseOperation::KrausFromArrays>;

// Used by both one-list constructors, the list of Matrix objects and the list of arrays, so the
// two overloads show the same text.
const char* const kListDoc =
    "\n@brief Construct a Kraus object based on a list of operators (an array of 2D matrices)..\n"
    "@detail The left operator list of the generated Kraus object is constructed from the input array of matrices, "
    "while the right operator list is empty\n"
    "@param left a kraus operator list\n            ";
const char* const kTwoListDoc =
    "\n@brief Construct a Kraus object based on two lists of operators (arrays of 2D matrices).\n"
    "@detail The left operator list of the generated Kraus object is constructed from the first input array, and the "
    "right operator list is constructed from the second input array.\n"
    "@param left a kraus operator list for left operator list of the generated Kraus object\n"
    "@param right a kraus operator list for right operator list of the generated Kraus object\n            ";
// Used by both single-operator constructors: the OperatorInput one, which is added first and so
// tried first, and the one taking a Matrix object.
const char* const kSingleDoc = "\n@brief Construct a Kraus object based on a single operator (a 2D matrix).\n"
                               "@detail The left operator list of the generated Kraus object is constructed from the "
                               "input. The right operator list of the generated Kraus object is empty.\n"
                               "@param matrix a single operator (a 2D matrix)\n            ";
// Each push docstring serves two overloads of one method name, one taking a Matrix object and one
// taking an OperatorInput.
const char* const kLeftPushDoc =
    "\n@brief Add the data from a Matrix object to the end of the left operator list inside a Kraus object\n"
    "@param val a Matrix object\n            ";
const char* const kRightPushDoc =
    "\n@brief Add the data from a Matrix object to the end of the right operator list inside a Kraus object\n"
    "@param val a Matrix object\n            ";

// Refuses a channel whose two converted lists of operators cannot be made into
// matrices and stored beside each other.
void check_converted_operators(const std::vector<Eigen::MatrixXcd>& left, const std::vector<Eigen::MatrixXcd>& right)
{
    // Only entries and extent are summed, and held_entries stays zero. Example: a left list of two
    // 2x2 operators and a right list of one 4x4 give entries 4 + 4 + 16 = 24 and extent 4.
    InputSize size;
    // Both lists go through one loop by pointer, and an empty right list adds nothing.
    for (const auto* list : {&left, &right}) {
        for (const Eigen::MatrixXcd& op : *list) {
            size.entries += static_cast<double>(op.size());
            // The extent is the largest row or column count of any operator in either list, so a
            // single 2x8 operator gives 8.
            size.extent = std::max({size.extent, static_cast<size_t>(op.rows()), static_cast<size_t>(op.cols())});
        }
    }
    // Throws before any Kraus object is made from the two converted lists.
    check_input_fits(Tavrin3::DenseOperation::KrausOfConverted, size);
}

// A copy of one list of operators, refused first when it does not fit.
MatrixList copy_of(const Kraus& kraus, const MatrixList& ops)
{
    // The refusal is decided from the channel's input and output dimensions and the list's stored
    // entries, before the list is copied.
    qi::check_channel_copy(kraus.get_input_dim(), kraus.get_output_dim(), qi::stored_entries_of(ops));
    // Returning the const reference as a value-typed result copies the whole list, which is the
    // allocation just checked.
    return ops;
}

} // namespace

// Overloads are tried in the order added here. The Matrix-object list comes before the array list,
// the two-list pair follows the same order, and OperatorInput comes before a plain Matrix. A sized
// parameter is checked against memory while it is converted (sized_inputs.h), so an oversized
// input is refused at the call, before any constructor body runs.
void register_kraus(py::module_& m)
{
    using namespace channel_helpers;
    // Kept as a named object so that the helper registrations below add their methods to this same
    // Python class.
    py::class_<Kraus> kraus(m, "Kraus");
    kraus.def(py::init<>(), "\n@brief Default constructor, generates a Kraus object with no elements\n            ")
        .def(py::init([](const MatrixObjects& left) { return new Kraus(left.value); }), py::arg("left"), kListDoc)
        .def(py::init([](ArrayList left) { return new Kraus(left.value); }), py::arg("left"), kListDoc)
        .def(py::init([](const MatrixObjects& left, const MatrixObjects& right) {
                 // The raw pointer returned by the factory becomes owned by the new Python object.
                 return new Kraus(left.value, right.value);
             }),
             py::arg("left"), py::arg("right"), kTwoListDoc)
        .def(py::init([](ArrayList left, ArrayList right) {
                 // Each list was checked alone; both are held while the channel is made.
                 check_converted_operators(left.value, right.value);
                 // Reached only after the combined check of both converted lists has passed.
                 return new Kraus(left.value, right.value);
             }),
             py::arg("left"), py::arg("right"), kTwoListDoc)
        .def(py::init([](OperatorInput op) { return new Kraus(op.value); }), py::arg("matrix"), kSingleDoc)
        .def(py::init<const CMatrix&>(), py::arg("matrix"), kSingleDoc);
    def_from<Kraus, Choi, Chi, SuperOp, PTM, Kraus>(kraus);
    kraus.def("__str__", &kraus_str);
    kraus.def(
        "__eq__",
        [](const Kraus& self, const Kraus& other) {
            // Casting both sides to QuantumChannel selects the base class's operator==, so that
            // operator alone decides equality.
            return static_cast<const QuantumChannel&>(self) == static_cast<const QuantumChannel&>(other);
        },
        py::is_operator(), py::arg("other"),
        "\n@brief Equality check. Determine if the internal data of two Kraus objects are equal.\n"
        "@param Kraus another Kraus object\n\n@return Bool if they are same, return true.\n            ");
    def_evolve(kraus);
    def_dims(kraus);
    // left() and right() return checked copies through copy_of. The push methods pass 0 for the
    // left list and 1 for the right. For each name, the Matrix overload is tried before the
    // OperatorInput one.
    kraus
        .def(
            "left", [](const Kraus& self) { return copy_of(self, self.left()); },
            "\n@brief Retrieve the list of left operators inside a Kraus object\n\n"
            "@return the list of left operators inside a Kraus object\n            ")
        .def(
            "right", [](const Kraus& self) { return copy_of(self, self.right()); },
            "\n@brief Retrieve the list of right operators inside a Kraus object\n\n"
            "@return the list of right operators inside a Kraus object\n            ")
        .def("clear", &Kraus::clear, "\n@brief Clear the data in Kraus object\n            ")
        .def("append", &Kraus::append, py::arg("other"),
             "\n@brief Append the internal data of another Kraus object to the end of the current Kraus object's "
             "internal data\n"
             "@param other another Kraus object\n            ")
        .def(
            "left_push_back", [](Kraus& self, const CMatrix& val) { self.push_back(val, 0); }, py::arg("val"),
            kLeftPushDoc)
        .def(
            "left_push_back", [](Kraus& self, OperatorInput val) { kraus_push_back_ndarray(self, std::move(val), 0); },
            py::arg("val"), kLeftPushDoc)
        .def(
            "right_push_back", [](Kraus& self, const CMatrix& val) { self.push_back(val, 1); }, py::arg("val"),
            kRightPushDoc)
        .def(
            "right_push_back", [](Kraus& self, OperatorInput val) { kraus_push_back_ndarray(self, std::move(val), 1); },
            py::arg("val"), kRightPushDoc);
}

} // namespace statekit
