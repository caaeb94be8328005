// The general gate factory and the named gate builders.
//
// make_gate(type, targets, controls, parameters) is the general factory: it
// refuses a target that is also a control and turns every failure met while
// building into one diagnostic line plus std::runtime_error with the same text
// ("You have set same control and target qubit <q>", "invalid map<K, T> key",
// ...). The builders fix the type and the list shapes of common gates; they put
// every qubit argument into the target list (CNOT: control first) and leave the
// control list empty. A parameter that is NaN or infinite is refused first,
// with std::invalid_argument naming it (no diagnostic line).
#pragma once

#include <cstddef>
#include <vector>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

class QGateImplementation {
public:
    QGate implement(const GateType& type, std::vector<size_t> targets, std::vector<size_t> controls,
                    const std::vector<double>& parameters) const;
};

// The process's one factory instance; stateless, safe from any thread.
extern const QGateImplementation gate_implementation;

inline QGate make_gate(const GateType& type, std::vector<size_t> targets, std::vector<size_t> controls,
                       const std::vector<double>& parameters)
{
    return gate_implementation.implement(type, std::move(targets), std::move(controls), parameters);
}

QGate X(size_t qubit);
QGate X1(size_t qubit);
QGate H(size_t qubit);
QGate T(size_t qubit);
QGate S(size_t qubit);
QGate P(size_t qubit, double angle);
QGate RX(size_t qubit, double angle);
QGate RY(size_t qubit, double angle);
QGate RZ(size_t qubit, double angle);
QGate RPHI(size_t qubit, double theta, double phi);
QGate U1(size_t qubit, double angle);
QGate U3(size_t qubit, double theta, double phi, double lambda);
QGate CNOT(size_t control_qubit, size_t target_qubit);
QGate CZ(size_t first_qubit, size_t second_qubit);

} // namespace Tavrin3
