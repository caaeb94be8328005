// Basis translation: every gate rewritten into a caller's set of basic gate codes.
//
// A gate with one control is first relabelled as a two-qubit type (CNOT, CZ, CP, CU
// or one of the codes 40-54). For each gate type present a chain of rules is planned
// by a depth-first search over the rule table that tries the best-scored rule first;
// every gate is then expanded through the chain of its type (a daggered gate through
// the inverse of its expansion). Large inputs are expanded by parallel tasks whose
// results are merged in input order.
//
// Two entries: BasicTranslationPass::run rewrites a gate graph in place, and
// translate_gates (the translation stage at the end of `transpile`) writes the
// translated gates into a program, fusing runs of one-qubit gates first unless the
// optimisation level is 0. Neither leaves partial work behind: the graph is replaced
// and the program appended to only once every gate has been translated.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranslationRules.h"
#include "Transpiler/TranspilationPass.h"

namespace Tavrin3 {

// One step of a plan: the gates with every gate of one source type replaced by its
// rule's output, the others kept, order preserved.
using PlanStep = std::function<std::vector<QGate>(const std::vector<QGate>&)>;

// Gate type -> the steps that take a gate of that type into the basic set, in
// order. A type that is basic already has no entry.
using TranslationPlan = std::unordered_map<int, std::vector<PlanStep>>;

// One link of a rule chain found by the search.
struct ChainStep {
    int source;
    RuleFunction rule;
    int rule_id; // identity of the rule within its table
};
using RuleChain = std::vector<ChainStep>;

// Target sets on the current search path (an absent set counts as false).
using SearchMarks = std::unordered_map<GateTypeSet, bool, GateTypeSetHash>;

class BasicTranslationPass : public TranspilationPass {
public:
    TranslationRules rules;

    // The base, then a fresh rule table.
    BasicTranslationPass(std::string pass_name, int pass_value);
    ~BasicTranslationPass() override;

    // Always throws std::runtime_error "DAGQCircuit BasicTranslationPass::operate()
    // has been deprecated".
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;

    // Translates the graph's gates to param.basic_gates (Measure and BARRIER count
    // as basic); nothing happens when that list is empty. The vertices are replaced
    // by the expansions in input order, without edges; on any failure the graph is
    // left as it was. Above 2000 gates ten tasks do the work.
    void run(DAGQCircuit& dag, const TranspilationParameter& param) override;

    // Relabels a gate with one control as a two-qubit type, in place: X, Z, P and U4
    // become new CNOT, CZ, CP and CU gates on (control, target) with the old dagger
    // flag; Y, X1, Y1, Z1, H, T, S, 14, RX, RY, RZ, RPHI, U1, U2 and U3 keep their
    // lists and take the codes 40-54. A gate without controls, or of another type,
    // is not changed. More than two qubits with a control: std::runtime_error
    // "BasicTranslationPass only supports one and two qubit gates.".
    void normalize_controlled_gate(QGate& gate) const;
};

// The candidates of one source ordered by score, highest first: 100 for each of
// CNOT, CP and CZ among their targets that is basic and 1 for any other basic
// target; equal scores keep registration order.
std::vector<TranslationRule> rank_rules(const std::vector<TranslationRule>& candidates, const GateTypeSet& basic);

// Depth-first search for a chain taking every type of `current` into `basic`;
// appends its steps to `chain` (a type's step before the steps for the types it
// produces). A type met without any rule: std::runtime_error "gate type" + name +
// " cannot convert to the current basic gates".
bool search_rule_chain(const TranslationRules& rules, const GateTypeSet& current, const GateTypeSet& basic,
                       SearchMarks& marks, RuleChain& chain);

// A chain per present type, repeated steps removed (the last occurrence kept). A
// type without a chain: std::runtime_error "Cannot convert to the current basic gates".
TranslationPlan plan_translation(const TranslationRules& rules, GateTypeSet present, std::vector<int> basic);

// The plan step of one rule: see PlanStep.
std::vector<QGate> apply_rule_step(int source, const RuleFunction& rule, const std::vector<QGate>& gates);

// The gate through its type's chain (the gate itself when the plan has no entry);
// a daggered gate gives the reversed expansion with every dagger flag toggled.
// The plan is only read.
std::vector<QGate> expand_gate(const TranslationPlan& plan, const QGate& gate);

// The translation stage of `transpile`: appends the translation of the (normalised)
// gates to `out`, a Measure gate as a measurement of its first target into the
// classical bit of its parameter 0. Measure, BARRIER, ECHO and IDLE count as basic.
// Unless the level is 0, runs of one-qubit gates on a qubit are fused into one U4
// gate, which is then translated. `present` holds the gates' types, `max_qubit` is
// their highest qubit index and `wide_count` the number of gates with a code above
// 27; above 2000 wide gates or 20000 gates twenty tasks do the work. On failure
// `out` is unchanged.
void translate_gates(const BasicTranslationPass& pass, const std::vector<QGate>& gates, QProg& out, GateTypeSet present,
                     size_t max_qubit, size_t wide_count, const int* optimization_level, std::vector<int> basic);

// Gate counts that choose the parallel paths.
inline constexpr size_t kTranslationSerialLimit = 2000; // run: more gates take ten tasks
inline constexpr size_t kTranslationTasks = 10;
inline constexpr size_t kStageWideLimit = 2000;    // translate_gates: more wide gates, or
inline constexpr size_t kStageSerialLimit = 20000; // more gates, take twenty tasks
inline constexpr size_t kStageTasks = 20;

// The chunks a parallel path cuts n gates into: task i takes [i c, (i + 1) c) with
// c = ceil(n / tasks), the last task up to the end. Returned as (begin, end) pairs.
std::vector<std::pair<size_t, size_t>> translation_chunks(size_t n, size_t tasks);

} // namespace Tavrin3
