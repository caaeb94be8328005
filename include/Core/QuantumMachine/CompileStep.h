// The compile step of a run: programs on more than ten qubits are transpiled with
// the default pass list and their gates fused into blocks of at most four qubits,
// so the walk applies one dense kernel per block. The compiled program has the same
// effect on every state up to a global phase.
#pragma once
#include <cstddef>

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"

namespace Tavrin3 {

namespace CompileStep {
// Programs on more qubits than this are compiled.
constexpr size_t qubit_threshold = 10;
// A gate on more qubits (targets plus controls) keeps a program uncompiled.
constexpr size_t max_gate_qubits = 5;
constexpr int optimization_level = 2;
constexpr int block_size = 4;
} // namespace CompileStep

// Whether a run of the program on `qubits_num` qubits compiles it first: more than
// ten qubits, no gate on more than five qubits, no projector, nothing the
// transpiler refuses, and no active noise model (its errors are keyed by gate type
// and qubits, which compiled gates would escape).
bool compiles_before_run(const QProg& prog, size_t qubits_num, const NoiseModel& noise_model);

// transpile with the default pass list at level 2 (no topology, no mapping, no
// basic gates), then fusion into blocks of at most four qubits.
QProg compile_program(const QProg& prog);

} // namespace Tavrin3
