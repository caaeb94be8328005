#include "Transpiler/EntryChecks.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

#include <Eigen/Core>

#include "Core/Common/SystemMemory.h"
#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumMachine/SimulatorMessages.h"
#include "Transpiler/SynthesisMessages.h"
#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

namespace {

// Gives the allocator's free heap pages back to the system; whether any went.
bool release_free_heap()
{
#ifdef __GLIBC__
    return malloc_trim(0) != 0;
#else
    return false;
#endif
}

// Whether the per-label tables of `operation` up to `label`, `tables` times, fit:
// counted as every operation's peak is (fits_in_memory). Tables the passes before
// freed (the graph's, the optimisation's) may stay resident in the allocator's heap,
// where what follows reuses them: before a refusal they go back to the system, and
// the tables are counted again.
bool tables_fit(DenseOperation operation, size_t label, double tables)
{
    const double labels = static_cast<double>(label) + 1.0;
    const auto fit = [&] { return operation_fits(operation, labels * tables, labels); };
    return fit() || (release_free_heap() && fit());
}

// Refuses the per-label tables of `operation` up to `label`, `tables` times, naming
// `gate`.
void check_tables(DenseOperation operation, const std::string& gate, size_t label, double tables = 1.0)
{
    if (!tables_fit(operation, label, tables))
        throw MemoryRefusal(TranspilerMessages::qubit_tables_too_large(gate, label));
}

// `gate` names the gate that brings the label.
void check_label_limit(const std::string& gate, size_t label)
{
    if (label > max_qubit_label)
        throw std::invalid_argument(TranspilerMessages::qubit_label_too_large(gate, label, max_qubit_label));
}

// `gate` names the gate that brings the label: its limit, then its tables.
void check_label(const std::string& gate, size_t label)
{
    check_label_limit(gate, label);
    check_tables(DenseOperation::GateGraphTables, gate, label);
}

void check_finite_parameters(const QGate& gate)
{
    for (size_t i = 0; i < gate.params.size(); ++i) {
        if (!std::isfinite(gate.params[i]))
            throw std::invalid_argument(circuit_messages::non_finite_parameter(gate.name, i, gate.params[i]));
    }
}

// An oracle's matrix is taken only finite, as synthesis takes it: a NaN or an
// infinity in a real or imaginary part would pass every other check and leave a
// gate whose unitary is not the caller's.
void check_finite_matrix(const QGate& gate)
{
    const Eigen::MatrixXcd& m = gate.oracle_matrix;
    for (Eigen::Index j = 0; j < m.cols(); ++j) {
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
            const std::complex<double> v = m(i, j);
            if (!std::isfinite(v.real()) || !std::isfinite(v.imag()))
                throw std::invalid_argument(SynthesisMessages::target_not_finite);
        }
    }
}

// The simulator's refusal: a target listed twice, or a target that is also a control.
void check_no_repeated_qubit(const QGate& gate)
{
    const auto& t = gate.targets;
    for (size_t i = 0; i < t.size(); ++i) {
        if (std::find(t.begin() + static_cast<std::ptrdiff_t>(i) + 1, t.end(), t[i]) != t.end() ||
            std::find(gate.controls.begin(), gate.controls.end(), t[i]) != gate.controls.end()) {
            throw std::runtime_error(simulator_messages::repeated_qubits);
        }
    }
}

} // namespace

void check_qubit_label_limits(const QGate& gate)
{
    for (const auto* qubits : {&gate.targets, &gate.controls}) {
        for (size_t q : *qubits)
            check_label_limit(gate.name, q);
    }
}

void check_qubit_labels(const QGate& gate)
{
    for (const auto* qubits : {&gate.targets, &gate.controls}) {
        for (size_t q : *qubits)
            check_label(gate.name, q);
    }
}

void check_entry_gate(const QGate& gate)
{
    check_qubit_labels(gate);
    check_finite_parameters(gate);
    check_finite_matrix(gate);
    if (!gate_is_directive(gate.gate_type())) {
        // A gate with qubits but not the targets its type takes (say X with only a
        // control) would otherwise be taken and come out acting on some other qubit.
        // A gate on no qubit at all is taken: the graph refuses it when it builds its
        // edges, on every level.
        if (gate.qubits_num() != 0)
            check_target_count(gate);
        check_no_repeated_qubit(gate);
    }
}

void check_entry_measure(size_t qubit, size_t cbit)
{
    if (cbit > max_measure_cbit)
        throw std::invalid_argument(TranspilerMessages::measure_cbit_too_large(qubit, cbit));
    check_label(gate_type_to_name.at(GateType::Measure), qubit);
}

void check_label_tables(DenseOperation operation, const std::string& gate, size_t highest_label, size_t tables)
{
    check_tables(operation, gate, highest_label, static_cast<double>(tables));
}

void check_label_tables(DenseOperation operation, const std::vector<QGate>& gates, size_t highest_label,
                        size_t tables)
{
    if (tables_fit(operation, highest_label, static_cast<double>(tables)))
        return;
    const auto brings = [highest_label](const QGate& g) {
        const auto& t = g.targets;
        const auto& c = g.controls;
        return std::find(t.begin(), t.end(), highest_label) != t.end() ||
               std::find(c.begin(), c.end(), highest_label) != c.end();
    };
    const auto gate = std::find_if(gates.begin(), gates.end(), brings);
    throw MemoryRefusal(
        TranspilerMessages::qubit_tables_too_large(gate == gates.end() ? std::string() : gate->name, highest_label));
}

void check_topology_size(int highest_node)
{
    if (highest_node < 0)
        return;
    const double n = static_cast<double>(highest_node) + 1.0;
    if (!fits_in_memory(n * n * bytes_per_topology_pair))
        throw MemoryRefusal(TranspilerMessages::topology_too_large(highest_node));
}

} // namespace Tavrin3
