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
// optimisation level is 0. Neither leaves partial work behind: a failing
// translation leaves the graph, or the program, as it was.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Eigen/Core>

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
    // left as it was. translation_run_tasks decides how many tasks do the work.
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
// 27; translation_stage_tasks decides how many tasks do the work. On failure `out`
// is unchanged.
void translate_gates(const BasicTranslationPass& pass, const std::vector<QGate>& gates, QProg& out, GateTypeSet present,
                     size_t max_qubit, size_t wide_count, const int* optimization_level, std::vector<int> basic);

// Gate counts that choose the parallel paths.
inline constexpr size_t kTranslationSerialLimit = 2000; // run: more gates take ten tasks
inline constexpr size_t kTranslationTasks = 10;
inline constexpr size_t kStageWideLimit = 2000;    // translate_gates: more wide gates, or
inline constexpr size_t kStageSerialLimit = 20000; // more gates, take twenty tasks
inline constexpr size_t kStageTasks = 20;

// The number of tasks BasicTranslationPass::run splits n gates among: 1 (the
// calling thread) up to kTranslationSerialLimit gates, kTranslationTasks above.
size_t translation_run_tasks(size_t n);

// The number of tasks translate_gates splits n gates among: 1 (the calling thread)
// unless more than kStageWideLimit of them are wide or there are more than
// kStageSerialLimit, then min(max(n, 1), kStageTasks).
size_t translation_stage_tasks(size_t n, size_t wide_count);

// The chunks a parallel path cuts n gates into: task i takes [i c, (i + 1) c) with
// c = ceil(n / tasks), the last task up to the end. Returned as (begin, end) pairs.
std::vector<std::pair<size_t, size_t>> translation_chunks(size_t n, size_t tasks);

// Consecutive gates of a list that outlives every use of the view.
struct GateChunk {
    const QGate* first = nullptr;
    const QGate* last = nullptr;
    const QGate* begin() const { return first; }
    const QGate* end() const { return last; }
    size_t size() const { return static_cast<size_t>(last - first); }
};

// The graph path's shared state: the plan and the graph (both touched only by the
// calling thread, the plan only read) and one result list per task.
struct GraphTranslation {
    const TranslationPlan& plan;
    DAGQCircuit& dag;
    std::vector<std::vector<QGate>> results; // slot i: task i's gates
};

// Expands the chunk's gates in order, into task `task`'s result list (collect) or
// onto the end of the graph, each gate as a new vertex with the next id and no
// edges. An unknown task: std::out_of_range.
void translate_dag_chunk(GraphTranslation& context, GateChunk chunk, bool collect, size_t task);

// The program path's shared state: the plan and the program (the program written
// only by the calling thread), the fusion flag, and per task a result list, a 2x2
// accumulator and a pending flag per qubit index (identity and false to start with).
struct StageTranslation {
    const TranslationPlan& plan;
    QProg& out;
    const bool fuse;
    std::vector<std::vector<QGate>> results;
    std::vector<std::vector<Eigen::Matrix2cd>> accumulators;
    std::vector<std::vector<bool>> pending;

    // `tasks` slots; the accumulators and flags cover qubits [0, qubit_count) and
    // are only made when fusing.
    StageTranslation(const TranslationPlan& plan, QProg& out, bool fuse, size_t tasks, size_t qubit_count);
};

// Translates the chunk's gates in order for task `task`, emitting into its result
// list (collect) or onto the end of the program. A directive (BARRIER and above)
// passes as it is, a Measure reaching the program as a measurement. With fusion a
// one-qubit gate is multiplied into its qubit's accumulator instead, and a run is
// emitted, as one U4 through the plan, just before the first later gate of two or
// more qubits or directive that touches its qubit; runs still open at the end of
// the chunk come last, by ascending qubit, and a run equal to the identity up to
// phase is dropped. A one-qubit gate on a qubit outside the accumulators:
// std::out_of_range; so is an unknown task.
void translate_chunk(StageTranslation& context, GateChunk chunk, bool collect, size_t task);

} // namespace Tavrin3
