// QOperation and QGate: the unit operation of the circuit model.
//
// Layout is shared with the companion Python module: keep the field order and
// types below as they are.
//
// Matrices are Eigen::MatrixXcd (std::complex<double>, column-major). Entry
// M(i, j) is the weight of basis state i in the image of basis state j.
//   - matrix(false): the type's native order, no controls, no dagger flag
//     (what the simulator applies; it adds controls and dagger itself).
//   - matrix(true): over controls and targets in ascending qubit order (bit 0 is
//     the smallest of the gate's qubits), dagger flag applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Core/QuantumCircuit/GateType.h"

namespace Tavrin3 {

// Leading part shared by QGate and QMeasure.
class QOperation {
public:
    std::string name = "unknown";      // a gate: its type's table name
    std::int32_t kind = 0;             // 0 gate, 1 measurement
    std::vector<size_t> targets;       // target qubits, in the order given
    std::vector<size_t> controls;      // control qubits, in the order given
    std::vector<size_t> extra_indices; // always empty

    QOperation() = default;
    QOperation(const QOperation&) = default;
    QOperation(QOperation&&) noexcept = default;
    QOperation& operator=(const QOperation& other);
    QOperation& operator=(QOperation&&) noexcept = default;
    ~QOperation();
};

class QGate : public QOperation {
public:
    bool dagger_flag = false;
    // Public on purpose: the transpiler re-labels a one-control gate with the
    // codes 40-54 by a plain store (name and everything else unchanged).
    GateType type = GateType::GATE_UNDEFINED;
    std::vector<double> params;     // angles in radians
    Eigen::MatrixXcd oracle_matrix; // ORACLE only; 0 x 0 otherwise

    // A gate "unknown" of type GATE_UNDEFINED with nothing in it (for
    // containers); it has no matrix.
    QGate() = default;

    // Name from gate_type_to_name.at(type): a code without a name throws
    // std::out_of_range "invalid map<K, T> key". Nothing else is checked.
    QGate(GateType type, std::vector<size_t> target_qubits, std::vector<double> parameters);
    QGate(GateType type, std::vector<size_t> target_qubits, std::vector<size_t> control_qubits,
          std::vector<double> parameters);

    // ORACLE gate holding a copy of the matrix. The matrix must be square with
    // side exactly 2^qubits.size(); otherwise the diagnostic line and
    // std::runtime_error "Oracle gate arg error.".
    QGate(const Eigen::MatrixXcd& matrix, std::vector<size_t> qubits);
    QGate(std::vector<size_t> qubits, const Eigen::MatrixXcd& matrix);

    QGate(const QGate&) = default;
    QGate(QGate&&) noexcept = default;
    QGate& operator=(const QGate&) = default;
    QGate& operator=(QGate&&) noexcept = default;
    ~QGate() = default;

    // Queries (lists are returned as new vectors).
    GateType gate_type() const { return type; }
    bool is_dagger() const { return dagger_flag; }
    std::vector<double> parameters() const { return params; }
    std::vector<size_t> target_qubits() const { return targets; }
    std::vector<size_t> control_qubits() const { return controls; }
    // Controls in their order, then targets in their order.
    std::vector<size_t> qubits() const;
    // Targets plus controls, repeats counted.
    size_t qubits_num() const { return targets.size() + controls.size(); }

    // Dagger.
    QGate& set_dagger(bool value);
    QGate dagger() const;  // copy with the flag flipped
    QGate& apply_dagger(); // flips the flag in place

    // Controls.
    // Copy whose control list is `qubits`. Types 55 and above are refused with
    // std::runtime_error "Gate <name> not support control.".
    QGate control(const std::vector<size_t>& qubits) const;
    // Makes g.control({1}) mean the list form.
    QGate control(std::initializer_list<size_t> qubits) const;
    // Copy whose control list is exactly {qubit}; refused with
    // std::runtime_error "Control error!!!!" when qubit is the first target.
    QGate control(size_t qubit) const;
    // Replaces the control list in place; same refusal as control(list).
    QGate& apply_control(const std::vector<size_t>& qubits);
    // Appends each given qubit not yet among the controls.
    QGate& add_controls(const std::vector<size_t>& qubits);

    // Matrices. All throw std::runtime_error for codes without a unitary and when
    // the gate lacks the parameters its type needs. The native-order form does not
    // read the targets and is given whatever their number (whoever applies it to
    // targets checks that it fits them: see check_target_count); the expanded forms
    // place the matrix on the targets and refuse a gate whose targets are not in
    // the number its type needs. matrix(true) refuses (MemoryRefusal) a matrix over
    // controls and targets that does not fit in memory before it is made.
    Eigen::MatrixXcd matrix(bool expanded) const;
    Eigen::MatrixXcd matrix_not_expanded() const; // native order
    Eigen::MatrixXcd matrix_expanded() const;     // ascending target order, no controls, no dagger
    // Throws what matrix_not_expanded() would throw for this gate (diagnostic
    // line included), building nothing.
    void check_matrix_not_expanded() const;
};

} // namespace Tavrin3
