// The pass framework of the transpiler and its driver: the pass base class, the
// read-only parameter block every pass receives, the pipeline that runs a pass list
// over a gate graph, `transpile`, and the scheduling pass (which changes nothing).
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Transpiler/ChipTopology.h"
#include "Transpiler/DAGQCircuit.h"

namespace Tavrin3 {

class TranspilationParameter {
public:
    ChipTopology chip_topology;
    std::string method_1;
    std::string method_2;
    std::string routing_method; // the routing heuristic
    std::string method_4;
    std::string method_5;
    std::string method_6;
    int optimization_level = 0;
    std::vector<int> basic_gates; // gate codes, in the caller's order

    // Builds the topology from the edge lists and, when there is an edge, its
    // distances, adjacency lists and largest component.
    TranspilationParameter(std::vector<std::vector<int>> edges, std::string m1, std::string m2, std::string m3,
                           std::string m4, std::string m5, std::string m6, int level, std::vector<int> basic);
};

class TranspilationPass {
public:
    std::string name; // the mode: "default", "pre" or "post"
    int value;        // given at construction, read by nothing

    TranspilationPass(std::string pass_name, int pass_value);
    virtual ~TranspilationPass();
    // A new graph made from the circuit (what exactly depends on the pass).
    virtual DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) = 0;
    // Changes the graph in place; the only operation the pipeline calls.
    virtual void run(DAGQCircuit& dag, const TranspilationParameter& param) = 0;
};

class SchedulingPass : public TranspilationPass {
public:
    SchedulingPass(std::string pass_name, int pass_value);
    // The circuit's gates in a new graph, without edges.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    // Nothing to do.
    void run(DAGQCircuit& dag, const TranspilationParameter& param) override;
};

// Runs every pass of the list, in order, on the graph with one parameter block.
void run_pass_pipeline(std::vector<TranspilationPass*>& passes, DAGQCircuit& dag,
                       std::vector<std::vector<int>> chip_topology, std::string method_1, std::string method_2,
                       std::string method_3, std::string method_4, std::string method_5, std::string method_6,
                       int optimization_level, std::vector<int> basic_gates);

// Compiles a plain program through the passes into a new program with the same effect
// on every state. `prog` is not changed. Refused with std::runtime_error, before any
// work: an unknown basic gate name, a null level, a malformed edge list, a branch or
// loop program or sub-program, a Kraus operation, a measurement with a read-out table
// other than the identity, a gate without a unitary, and a bad initial mapping. Also
// refused before any work: a gate on a qubit twice (std::runtime_error, the
// simulator's text), a NaN or infinite parameter and a qubit label above 2^31 - 1 or
// a classical bit above 2^53 (std::invalid_argument), and a qubit label or chip
// qubit number whose tables would not fit in memory (std::bad_alloc).
// With basic gates, the result is translated to them (after the passes, with one-qubit
// runs fused unless the level is 0).
QProg transpile(std::vector<TranspilationPass*>& passes, const QProg& prog,
                const std::vector<std::vector<int>>& chip_topology, const std::unordered_map<int, int>& init_mapping,
                const int* optimization_level, const std::vector<std::string>& basic_gates);

// Whether transpile accepts the program (it refuses branch and loop programs and
// sub-programs, Kraus operations, measurements with a read-out table other than the
// identity, gates without a unitary, and what the gate graph's entry refuses: qubit
// labels it cannot carry, non-finite parameters, a qubit used twice by a gate, a
// classical bit above 2^53).
bool is_transpilable(const QProg& prog);

} // namespace Tavrin3
