/*
 * Implements QOperation assignment and QGate. The QGate constructors take type, targets, controls
 * and parameters, with the name looked up in the gate-name table, and an oracle constructor stores
 * an explicit matrix. The dagger modifiers only flip dagger_flag, and the control modifiers only
 * edit the control list. Both take effect in matrix(true), which wraps the expanded matrix with
 * the controls and then takes the adjoint if the flag is set. matrix(false) returns the native
 * matrix and ignores both.
 */
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"
#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"

namespace Tavrin3 {

QOperation& QOperation::operator=(const QOperation& other)
{
    if (this != &other) {
        name = other.name;
        kind = other.kind;
        targets = other.targets;
        controls = other.controls;
        extra_indices = other.extra_indices;
    }
    return *this;
}

QOperation::~QOperation() = default;

QGate::QGate(GateType gate_type, std::vector<size_t> target_qubits, std::vector<double> parameters)
{
    type = gate_type;
    params = std::move(parameters);
    targets = std::move(target_qubits);
    // at throws std::out_of_range for a type missing from the name table.
    name = gate_type_to_name_table().at(type);
}

QGate::QGate(GateType gate_type, std::vector<size_t> target_qubits, std::vector<size_t> control_qubits,
             std::vector<double> parameters)
    : QGate(gate_type, std::move(target_qubits), std::move(parameters))
{
    // The delegated constructor has already set type, targets, parameters and name, so only the
    // controls remain.
    controls = std::move(control_qubits);
}

QGate::QGate(const Eigen::MatrixXcd& matrix, std::vector<size_t> qubits)
{
    type = GateType::ORACLE;
    targets = std::move(qubits);
    name = gate_type_to_name_table().at(type);
    // The side must be exactly 2^qubits: every user of the matrix reads it so.
    const size_t n = targets.size();
    // Requiring n below 31 keeps 1 << n within Eigen::Index. Two qubits need a 4x4 matrix.
    const bool fits =
        n < 31 && matrix.rows() == matrix.cols() && matrix.rows() == static_cast<Eigen::Index>(size_t{1} << n);
    if (!fits) {
        fail_with_diagnostic("QGate.cpp", 44, "Tavrin3::QGate::QGate", circuit_messages::oracle_arg_error);
    }
    oracle_matrix = matrix;
}

QGate::QGate(std::vector<size_t> qubits, const Eigen::MatrixXcd& matrix) : QGate(matrix, std::move(qubits))
{
}

std::vector<size_t> QGate::qubits() const
{
    // Controls come first, then targets. Controls {3} and targets {0, 1} give {3, 0, 1}.
    if (controls.empty()) {
        return targets;
    }
    std::vector<size_t> all(controls);
    all.insert(all.end(), targets.begin(), targets.end());
    return all;
}

QGate& QGate::set_dagger(bool value)
{
    dagger_flag = value;
    return *this;
}

// The copy has the flag flipped, so applying dagger twice restores the original. set_dagger sets
// the flag outright instead.
QGate QGate::dagger() const
{
    QGate copy(*this);
    copy.dagger_flag = !dagger_flag;
    return copy;
}

QGate& QGate::apply_dagger()
{
    dagger_flag = !dagger_flag;
    return *this;
}

namespace {

void refuse_control_of_non_unitary(GateType type)
{
    if (gate_is_directive(type)) {
        throw std::runtime_error(circuit_messages::not_support_control(gate_type_to_name_table().at(type)));
    }
}

} // namespace

// Replaces any existing controls rather than adding to them.
QGate QGate::control(const std::vector<size_t>& qubits) const
{
    refuse_control_of_non_unitary(type);
    QGate copy(*this);
    copy.controls = qubits;
    return copy;
}

QGate QGate::control(std::initializer_list<size_t> qubits) const
{
    return control(std::vector<size_t>(qubits));
}

QGate QGate::control(size_t qubit) const
{
    // Refuses a control equal to the first target.
    if (!targets.empty() && qubit == targets.front()) {
        throw std::runtime_error(circuit_messages::control_error);
    }
    QGate copy(*this);
    copy.controls = {qubit};
    return copy;
}

QGate& QGate::apply_control(const std::vector<size_t>& qubits)
{
    refuse_control_of_non_unitary(type);
    controls = qubits;
    return *this;
}

QGate& QGate::add_controls(const std::vector<size_t>& qubits)
{
    for (size_t q : qubits) {
        // Appends only qubits not yet present, keeping their order. Controls {2} plus {2, 5, 5}
        // gives {2, 5}.
        if (std::find(controls.begin(), controls.end(), q) == controls.end()) {
            controls.push_back(q);
        }
    }
    return *this;
}

namespace {

// The first refusal of matrix_not_expanded: a code without a native matrix.
void refuse_without_native_matrix(GateType type)
{
    if (!gate_has_matrix(type)) {
        fail_with_diagnostic("QGate.cpp", 193, "Tavrin3::QGate::matrix_not_expanded",
                             circuit_messages::matrix_of_code_error(static_cast<int>(type)));
    }
}

} // namespace

void QGate::check_matrix_not_expanded() const
{
    refuse_without_native_matrix(type);
    // An oracle carries its own matrix, so only other types are checked against their parameters.
    if (type != GateType::ORACLE) {
        check_unitary_matrix(type, params);
    }
}

Eigen::MatrixXcd QGate::matrix_not_expanded() const
{
    refuse_without_native_matrix(type);
    const GateDescriptor& row = gate_descriptor(type);
    // The native matrix does not read the targets: it is given whatever their
    // number, and whoever applies it to targets checks that it fits them.
    if (type == GateType::ORACLE) {
        return oracle_matrix;
    }
    // A type whose descriptor lists no parameters gets an empty list, whatever params holds.
    if (row.parameters == 0) {
        return get_unitary_matrix(type, {});
    }
    return get_unitary_matrix(type, params);
}

Eigen::MatrixXcd QGate::matrix_expanded() const
{
    if (!gate_has_matrix(type)) {
        fail_with_diagnostic("QGate.cpp", 267, "Tavrin3::QGate::matrix_expanded",
                             circuit_messages::matrix_of_gate_error);
    }
    return get_unitary_matrix_order(*this, params);
}

Eigen::MatrixXcd QGate::matrix(bool expanded) const
{
    if (!expanded) {
        return matrix_not_expanded();
    }
    // Controls are applied to the expanded matrix first, and the dagger is then taken of the
    // controlled result.
    Eigen::MatrixXcd e = GateUnitaryMatrixUtils::get_multi_controlled_unitary(matrix_expanded(), controls, targets);
    if (dagger_flag) {
        // In place: Eigen's adjointInPlace would form the adjoint as a second matrix.
        e.transposeInPlace();
        // The transpose followed by the conjugate gives the adjoint.
        e = e.conjugate();
    }
    return e;
}

} // namespace Tavrin3
