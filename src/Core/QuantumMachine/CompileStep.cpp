// The compile step of a run.
#include "Core/QuantumMachine/CompileStep.h"

#include <vector>

#include "Core/QuantumCircuit/GateTable.h"
#include "Transpiler/DefaultPasses.h"
#include "Transpiler/TranspilationPass.h"

namespace Tavrin3 {

bool compiles_before_run(const QProg& prog, size_t qubits_num, const NoiseModel& noise_model)
{
    if (qubits_num <= CompileStep::qubit_threshold || noise_model.is_enabled())
        return false;
    for (const QGate& gate : prog.gates()) {
        if (gate.qubits_num() > CompileStep::max_gate_qubits || gate_is_projector(gate.gate_type()))
            return false;
    }
    return is_transpilable(prog);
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
