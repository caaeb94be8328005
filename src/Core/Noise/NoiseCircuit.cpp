// The noise rewrite of a program.
#include "Core/Noise/NoiseCircuit.h"

#include <stdexcept>
#include <utility>

#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumMachine/SimulatorMessages.h"

namespace Tavrin3 {

// NoiseCircuit keeps one shared instance that rewrites a program into a noisy copy held in its
// member prog. add_noise copies the model, clears prog and the walker state, then walks the
// expanded operations. Each gate is appended with the walker's dagger and merged controls applied.
// If the model covers the gate, its error operations follow it. Each measurement is copied with a
// readout table attached when one applies. The returned reference is that same member, so the next
// add_noise call overwrites what an earlier caller holds.
NoiseCircuit& NoiseCircuit::instance()
{
    static NoiseCircuit walker;
    return walker;
}

// The model is stored by value, so later changes to the caller's model do not affect this run.
QProg& NoiseCircuit::add_noise(const QProg& program, const NoiseModel& model)
{
    noise_model = model;
    prog = QProg();
    reset_walker();
    process_operations(program.expand_operations());
    return prog;
}

void NoiseCircuit::process_gate(const QGate& gate)
{
    const int type = gate.gate_type();
    // Directive gates produce no output at all, not even noise.
    if (gate_is_directive(gate.gate_type()))
        return;
    const std::vector<size_t> qubits = gate.qubits();

    // One copy, made the rewritten gate in place and moved in: a gate's dense
    // matrix is copied once.
    QGate copy = gate;
    if (dagger)
        copy.apply_dagger();
    // Daggering comes before the controls are merged, so the controls sit on the daggered gate.
    copy.apply_control(merged_controls(copy));
    prog << std::move(copy);

    // A gate the model does not cover is copied with no noise after it.
    if (!noise_model.has_quantum_error(type, qubits))
        return;

    const std::vector<QuantumError>* errors = nullptr;
    // A single-qubit entry matches on gate type, with qubit -1 as a wildcard or otherwise equal to
    // the gate's first qubit. The first matching entry in list order wins.
    if (is_single_qubit_gate_type(type)) {
        for (const auto& entry : noise_model.single_qubit_errors)
            if (entry.gate_type == type && !qubits.empty() &&
                (entry.qubit == -1 || static_cast<size_t>(entry.qubit) == qubits[0])) {
                errors = &entry.errors;
                break;
            }
    } else {
        for (const auto& entry : noise_model.double_qubit_errors) {
            if (entry.gate_type != type)
                continue;
            // An entry with both qubits -1 matches any pair. An entry with exactly one -1 is
            // skipped. Otherwise the match ignores order: an entry (3,1) matches a gate on qubits
            // [1,3].
            if (entry.qubit0 == -1 && entry.qubit1 == -1) {
                errors = &entry.errors;
                break;
            }
            if (qubits.size() < 2 || entry.qubit0 < 0 || entry.qubit1 < 0)
                continue;
            const size_t a = static_cast<size_t>(entry.qubit0), b = static_cast<size_t>(entry.qubit1);
            if ((a == qubits[0] && b == qubits[1]) || (a == qubits[1] && b == qubits[0])) {
                errors = &entry.errors;
                break;
            }
        }
    }
    // This is reached when has_quantum_error reports noise but no error entry matches the gate's
    // type and qubits.
    if (!errors)
        throw std::runtime_error(simulator_messages::no_quantum_error);

    // Errors are emitted after the gate, in list order. The Pauli kind draws a fresh circuit on
    // each call. Any other kind becomes a Kraus operation.
    for (const QuantumError& error : *errors) {
        if (error.error_kind == QuantumError::pauli_error_kind)
            prog << error.error_circuit(qubits);
        else
            prog << error.karus_operation(qubits);
    }
}

void NoiseCircuit::process_measure(const QMeasure& measure)
{
    QMeasure copy = measure;
    auto it = noise_model.readout_tables.find(static_cast<int>(measure.qubit()));
    // The lookup tries the measured qubit's own table first, then the -1 default. With neither,
    // the measurement passes unchanged.
    if (it == noise_model.readout_tables.end())
        it = noise_model.readout_tables.find(-1);
    if (it != noise_model.readout_tables.end())
        copy.set_readout_probabilities(it->second);
    prog << copy;
}

} // namespace Tavrin3
