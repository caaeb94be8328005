/*
 * Builds gates through one shared, const QGateImplementation. implement first refuses non-finite
 * parameters with invalid_argument. It then refuses any target that is also a control and
 * constructs the QGate. Any exception raised in that step is passed on through
 * fail_with_diagnostic with its message. The named functions are thin wrappers that call make_gate
 * with a fixed type and parameter list. The one-qubit gates pass their qubit as the only target,
 * with no controls.
 */
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>

#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/CoreDiagnostics.h"

namespace Tavrin3 {

const QGateImplementation gate_implementation{};

namespace {

// A NaN or infinite angle gives a gate whose matrix, and every state evolved
// by it, is all NaN: refused before the gate exists.
void require_finite_parameters(const GateType& type, const std::vector<double>& parameters)
{
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (!std::isfinite(parameters[i])) {
            const auto& names = gate_type_to_name_table();
            // find is used rather than at, so a type missing from the name table still gets a
            // message that carries its number.
            const auto name = names.find(type);
            const std::string gate =
                name != names.end() ? name->second : "of type " + std::to_string(static_cast<int>(type));
            throw std::invalid_argument(circuit_messages::non_finite_parameter(gate, i, parameters[i]));
        }
    }
}

} // namespace

QGate QGateImplementation::implement(const GateType& type, std::vector<size_t> targets, std::vector<size_t> controls,
                                     const std::vector<double>& parameters) const
{
    require_finite_parameters(type, parameters);
    // The message is kept outside the try so the diagnostic is raised after the catch has
    // finished. That point is reached only on failure, because success returns from inside the
    // try.
    std::string message;
    try {
        for (size_t t : targets) {
            // Targets {1} with controls {1} are refused here.
            if (std::find(controls.begin(), controls.end(), t) != controls.end()) {
                throw std::runtime_error(circuit_messages::same_control_and_target(t));
            }
        }
        return QGate(type, std::move(targets), std::move(controls), parameters);
    } catch (const std::exception& e) {
        message = e.what();
    }
    fail_with_diagnostic("QGate.h", 264, "Tavrin3::QGateImplementation::implement", message);
}

namespace {
QGate one_qubit(GateType type, size_t qubit, std::vector<double> parameters = {})
{
    return make_gate(type, {qubit}, {}, parameters);
}
} // namespace

QGate X(size_t qubit)
{
    return one_qubit(GateType::X, qubit);
}
QGate X1(size_t qubit)
{
    return one_qubit(GateType::X1, qubit);
}
QGate H(size_t qubit)
{
    return one_qubit(GateType::H, qubit);
}
QGate T(size_t qubit)
{
    return one_qubit(GateType::T, qubit);
}
QGate S(size_t qubit)
{
    return one_qubit(GateType::S, qubit);
}
QGate P(size_t qubit, double angle)
{
    return one_qubit(GateType::P, qubit, {angle});
}
QGate RX(size_t qubit, double angle)
{
    return one_qubit(GateType::RX, qubit, {angle});
}
QGate RY(size_t qubit, double angle)
{
    return one_qubit(GateType::RY, qubit, {angle});
}
QGate RZ(size_t qubit, double angle)
{
    return one_qubit(GateType::RZ, qubit, {angle});
}
QGate RPHI(size_t qubit, double theta, double phi)
{
    return one_qubit(GateType::RPHI, qubit, {theta, phi});
}
QGate U1(size_t qubit, double angle)
{
    return one_qubit(GateType::U1, qubit, {angle});
}
QGate U3(size_t qubit, double theta, double phi, double lambda)
{
    return one_qubit(GateType::U3, qubit, {theta, phi, lambda});
}
QGate CNOT(size_t control_qubit, size_t target_qubit)
{
    // Both qubits go in as targets, control first, with an empty control list. CZ passes its pair
    // the same way.
    return make_gate(GateType::CNOT, {control_qubit, target_qubit}, {}, {});
}
QGate CZ(size_t first_qubit, size_t second_qubit)
{
    return make_gate(GateType::CZ, {first_qubit, second_qubit}, {}, {});
}

} // namespace Tavrin3
