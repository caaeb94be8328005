// Exception texts of basis translation (rule table and pass), in one place.
#pragma once
#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace Tavrin3 {
namespace TranslationMessages {

// Rule table.
inline constexpr const char* oracle_two_qubits = "translate_oracle_to_cx_u4 only support two qubits oracle";
// The text lists two pairs in a fixed order: first what the rule reads, then what the gate holds.
// For example, code 7 with needs 2 and 1 and a gate of 1 qubit and 1 parameter gives "reads 2
// qubits and 1 parameters, the gate has 1 qubits and 1 parameters".
inline std::string rule_operands(int code, size_t qubits_needed, size_t parameters_needed, size_t qubits,
                                 size_t parameters)
{
    return fmt::format("basis translation: the rule for gate code {} reads {} qubits and {} parameters, "
                       "the gate has {} qubits and {} parameters",
                       code, qubits_needed, parameters_needed, qubits, parameters);
}

// Pass.
inline constexpr const char* one_and_two_qubit_gates = "BasicTranslationPass only supports one and two qubit gates.";
// Fixed text that names no gate. Use no_rule below when the refused gate type should appear.
inline constexpr const char* no_chain = "Cannot convert to the current basic gates";
inline std::string no_rule(const std::string& name)
{
    // Built by plain concatenation around the caller's name, so the name appears exactly as
    // passed.
    return "gate type" + name + " cannot convert to the current basic gates";
}
// Text for the pass's operate entry point; the pipeline reaches passes only through run.
inline constexpr const char* operate_deprecated = "DAGQCircuit BasicTranslationPass::operate() has been deprecated";

} // namespace TranslationMessages
} // namespace Tavrin3
