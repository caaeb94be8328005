// The compile step of a run.
#include "Core/QuantumMachine/CompileStep.h"

#include <variant>
#include <vector>

#include "Core/QuantumCircuit/GateTable.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/TranspilationPass.h"

namespace Tavrin3 {

namespace {

bool compilable(const QGate& gate)
{
    return gate.qubits_num() <= CompileStep::max_gate_qubits && !gate_is_projector(gate.gate_type());
}

// Whether every gate of the program at any depth (as QProg::gates gives them) can be
// compiled: its gates are read in place, each circuit's resolved in turn, so that no
// list of all the program's gates is made.
bool all_compilable(const QProg& prog)
{
    for (const QProgNode& node : prog.operations) {
        if (const QGate* gate = std::get_if<QGate>(&node)) {
            if (!compilable(*gate))
                return false;
        } else if (const QCircuit* circuit = std::get_if<QCircuit>(&node)) {
            for (const QGate& resolved : circuit->gates())
                if (!compilable(resolved))
                    return false;
        } else if (const QProg* sub = std::get_if<QProg>(&node)) {
            if (!all_compilable(*sub))
                return false;
        } else if (node.valueless_by_exception()) {
            throw std::bad_variant_access();
        }
    }
    return true;
}

} // namespace

bool compiles_before_run(const QProg& prog, size_t qubits_num, const NoiseModel& noise_model)
{
    if (qubits_num <= CompileStep::qubit_threshold || noise_model.is_enabled())
        return false;
    return all_compilable(prog) && is_transpilable(prog);
}

QProg compile_program(const QProg& prog)
{
    std::vector<TranspilationPass*> passes = default_pass_list();
    const int level = CompileStep::optimization_level;
    const QProg compiled = transpile(passes, prog, {}, {}, &level, {});
    QProg fused = compiled.collect_nq_blocks(CompileStep::block_size);
    fused.shot_by_shot = prog.shot_by_shot;
    return fused;
}

} // namespace Tavrin3
