// The first pass of the pipeline: every gate other than a BARRIER that acts on more
// than two qubits (targets and controls together) becomes gates on at most two
// qubits, chosen per gate type from the decompositions of gate synthesis. The
// result equals the input exactly, global phase on the controlled subspace included.
#pragma once
#include <string>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspilationPass.h"

namespace Tavrin3 {

class InitPass : public TranspilationPass {
public:
    InitPass(std::string pass_name, int pass_value);
    // A new graph (no edges) of decompose_circuit_gates of the circuit.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    // decompose_dag_gates on the graph.
    void run(DAGQCircuit& dag, const TranspilationParameter& param) override;
};

// Rewrites every large gate of the graph, then renumbers it and builds its edges.
// The graph is changed only after every replacement has been made, so a failure
// leaves it as it was.
void decompose_dag_gates(DAGQCircuit& dag);

// The circuit's gates (segments applied) with every large gate rewritten, by the
// simpler routes of the circuit path.
QCircuit decompose_circuit_gates(const QCircuit& circuit);

// The replacement of one gate on more than two qubits in the graph path (the gate
// itself for a BARRIER).
std::vector<QGate> decompose_large_gate(const QGate& gate);

} // namespace Tavrin3
