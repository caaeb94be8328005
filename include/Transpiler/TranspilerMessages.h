// Exception texts of the transpiler (driver, gate graph, topology and passes), in one
// place. Texts with fields are functions of the field values.
#pragma once
#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace Tavrin3 {
namespace TranspilerMessages {

// Driver.
inline std::string basic_gate_not_supported(const std::string& name)
{
    // The fixed suffix follows the name exactly as the caller spelled it, so the refused basic
    // gate name is shown verbatim.
    return name + " not supported by the basic_gates";
}
// Fixed text that carries neither count: the caller learns only that the mapping's entry count and
// the program's qubit count differ.
inline constexpr const char* init_mapping_size = "Error: init_mapping.size() != prog.qubits_num()";
inline std::string physical_qubit_not_in_topology(int physical)
{
    // fmt::format writes the int in decimal, so a negative physical qubit is shown with its sign.
    return fmt::format("The physical qubit {} in init_mapping  are not in the chip_topology", physical);
}
inline std::string logic_qubit_not_in_prog(int logical)
{
    // Names the logical side of the mapping entry; the physical-side refusal above has the same
    // shape.
    return fmt::format("The logic qubit {} in init_mapping are not in the prog", logical);
}
inline std::string physical_qubit_mapped_twice(int physical)
{
    // Names only the repeated physical qubit, not the logical qubits that share it.
    return fmt::format("transpile: the physical qubit {} is mapped to more than one logical qubit in init_mapping",
                       physical);
}
// Matches transpile's optimization_level parameter, which is a const int* and may therefore be
// null.
inline constexpr const char* null_optimization_level = "transpile: optimization_level must not be a null pointer";
// The program-level and sub-program-level texts differ only in scope, so a caller can tell a
// top-level branch or loop from a nested one.
inline constexpr const char* control_flow_program =
    "transpile: branch and loop programs are not supported (their conditions would be lost)";
inline constexpr const char* control_flow_subprogram =
    "transpile: a branch or loop sub-program is not supported (its condition would be lost)";
inline constexpr const char* kraus_operation = "transpile: a Kraus operation is not supported (it has no unitary)";
// Takes the qubit as size_t, so any label the program carries prints in full.
inline std::string noisy_measurement(size_t qubit)
{
    return fmt::format("transpile: the measurement of qubit {} has a read-out table other than the identity, "
                       "which the result could not keep",
                       qubit);
}
inline std::string gate_without_unitary(const std::string& name, int code)
{
    // Both the name and the numeric code are shown, so a gate whose name does not identify its
    // type is still identifiable.
    return fmt::format("transpile: the gate {} (code {}) has no unitary and cannot be transpiled", name, code);
}

// Topology.
inline constexpr const char* edge_too_short = "ChipTopology: every edge needs two qubit numbers";
// Separate from edge_too_short: one refuses a short edge list, the other a negative entry in one.
inline constexpr const char* edge_negative = "ChipTopology: qubit numbers of an edge must not be negative";

// Gate graph.
inline constexpr const char* too_many_controls = "Your circuit contains control gates with more than 5 qubits.";
// These four are fixed texts with no fields; each names its function in the text except
// too_many_controls and block_gate_size.
inline constexpr const char* build_gate_size = "DAGQCircuit::build:  Only supports single and double gate";
inline constexpr const char* insert_out_of_range = "DAGQCircuit::insert: index out of range";
inline constexpr const char* vertex_not_found = "DAGQCircuit::remove_vertexs_need_build: vertex not found.";
inline constexpr const char* block_gate_size = "collect_2q_blocks not support more then 2q gate.";

// Labels and indices a caller brings into the graph and the topology.
inline std::string qubit_label_too_large(const std::string& gate, size_t label, size_t largest)
{
    // Prints the offending label next to the largest accepted one. With a largest of 2147483647,
    // for example, a label of 2147483648 appears beside it.
    return fmt::format("transpiler: the gate {} acts on qubit {}, above the largest qubit label the transpiler "
                       "takes ({})",
                       gate, label, largest);
}
inline std::string qubit_tables_too_large(const std::string& gate, size_t label)
{
    // A label within range whose per-qubit tables still cannot be allocated gets this text, not
    // qubit_label_too_large.
    return fmt::format("transpiler: the per-qubit tables up to qubit {} of the gate {} would not fit in memory", label,
                       gate);
}
inline std::string topology_too_large(int node)
{
    // Takes an int node, the type ChipTopology's edge lists carry.
    return fmt::format("ChipTopology: the hop-count tables up to physical qubit {} would not fit in memory", node);
}
inline std::string measure_cbit_too_large(size_t qubit, size_t cbit)
{
    // The bound is written into the text as a literal, both as 2^53 and in full, so a change to
    // the graph's limit leaves this text unchanged.
    return fmt::format("DAGQCircuit::from_prog: the measurement of qubit {} names classical bit {}, above the "
                       "largest bit the graph carries (2^53 = 9007199254740992)",
                       qubit, cbit);
}

// Passes.
inline std::string init_too_few_targets(const std::string& name)
{
    // This and the next three InitPass texts are built by concatenation around the gate's name;
    // each names the missing operand kind.
    return "InitPass: the gate " + name + " has too few target qubits";
}
inline std::string init_no_angle(const std::string& name)
{
    return "InitPass: the gate " + name + " has no angle";
}
inline std::string init_three_targets(const std::string& name)
{
    return "InitPass: the gate " + name + " needs three target qubits";
}
inline std::string init_four_parameters(const std::string& name)
{
    return "InitPass: the gate " + name + " needs four parameters";
}
// Adjacent string literals join at compile time into one C string.
inline constexpr const char* optimization_operate =
    "OptimizationPass::operate(const QCircuit& circuit, const TranspilationParameter& param) is an unimplemented "
    "function";
// Fixed text naming the accepted levels 0, 1 and 2.
inline constexpr const char* optimization_level = "optimization_level only supports 0,1,2";
inline constexpr const char* unitary_synthesis_error = "unitary_synthesis error";

// Layout and routing.
inline constexpr const char* routing_operate =
    "RoutingPass::operate(const QCircuit& circuit, const TranspilationParameter& param): this function is deprecated";
inline std::string routing_out_of_range(size_t used, size_t component)
{
    // The first number is the count of qubits the circuit uses; the second is the size of the
    // topology's range it was checked against.
    return fmt::format("Your circuit contains {} qubits that exceed the topology's range {}", used, component);
}
inline constexpr const char* routing_gate_size = "You must send single/double quantum gates into this pass";
// Covers a two-qubit gate whose two qubit entries are equal.
inline std::string routing_repeated_qubit(size_t qubit)
{
    return fmt::format("RoutingPass: a two-qubit gate acts twice on qubit {}", qubit);
}
inline std::string routing_unmapped_qubit(size_t qubit)
{
    // Names a circuit qubit that has no physical place, as opposed to routing_shared_physical,
    // which names a physical qubit with two occupants.
    return fmt::format("RoutingPass: the mapping places qubit {} on no physical qubit of the chip topology", qubit);
}
inline std::string routing_shared_physical(int physical)
{
    return fmt::format("RoutingPass: the physical qubit {} carries more than one qubit of the mapping", physical);
}
inline std::string routing_disconnected(size_t first, size_t second)
{
    // Prints the two circuit qubits of the gate, not their physical places.
    return fmt::format("RoutingPass: the qubits {} and {} of a two-qubit gate are mapped to parts of the chip "
                       "topology that no path joins",
                       first, second);
}
// Raised by insert_swaps when the labels left over cannot cover the idle physical qubits.
inline constexpr const char* routing_too_few_labels =
    "insert_swaps: too few free labels for the physical qubits that carry no circuit qubit";
// The front-gate counterpart of routing_disconnected, but with no qubit numbers in the text.
inline constexpr const char* routing_no_path = "insert_swaps: two qubits of a front gate are joined by no path";

// Basis translation: rule table, pass and translation stage.
inline constexpr const char* oracle_two_qubits = "translate_oracle_to_cx_u4 only support two qubits oracle";
inline std::string rule_operands(int code, size_t qubits_needed, size_t parameters_needed, size_t qubits,
                                 size_t parameters)
{
    // The same format and argument order as TranslationMessages::rule_operands; the two are
    // separate definitions, so editing one leaves the other unchanged.
    return fmt::format("basis translation: the rule for gate code {} reads {} qubits and {} parameters, "
                       "the gate has {} qubits and {} parameters",
                       code, qubits_needed, parameters_needed, qubits, parameters);
}
// This text and the next three repeat those of TranslationMessages character for character.
// translation_operate carries the text of operate_deprecated.
inline constexpr const char* one_and_two_qubit_gates = "BasicTranslationPass only supports one and two qubit gates.";
inline constexpr const char* no_chain = "Cannot convert to the current basic gates";
inline std::string no_rule(const std::string& name)
{
    return "gate type" + name + " cannot convert to the current basic gates";
}
inline constexpr const char* translation_operate = "DAGQCircuit BasicTranslationPass::operate() has been deprecated";
// The translation stage's own null-level text, distinct from the driver's null_optimization_level.
inline constexpr const char* translation_null_level = "translate_gates: optimization_level must not be a null pointer";

} // namespace TranspilerMessages
} // namespace Tavrin3
