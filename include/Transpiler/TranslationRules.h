// The rule table of basis translation: rewrite rules that each turn one gate of a
// source type into a short gate list whose types form the rule's target set.
//
// Rules act on one- and two-qubit gates. A one-qubit gate with a single control
// reaches them already relabelled as a two-qubit type (CNOT, CZ, CP, CU or one of
// the codes 40-54, control first in QGate::qubits). A rule reads the gate's type,
// qubits, parameters and (RPHI, ORACLE) matrix, never its dagger flag: every gate
// it emits is new, uncontrolled and not daggered, and the list is in circuit order
// (element 0 acts first). Its product equals the source gate up to a global phase.
// A gate lacking the qubits or parameters a rule reads is refused with
// std::runtime_error.
//
// Rule functions keep no state and may run on any number of threads at once.
#pragma once
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

// A set of gate codes. Equal sets hash alike whatever their iteration order.
using GateTypeSet = std::unordered_set<int>;

// XOR of the elements (0 for the empty set).
struct GateTypeSetHash {
    size_t operator()(const GateTypeSet& set) const noexcept;
};

using RuleFunction = std::function<std::vector<QGate>(const QGate&)>;

struct TranslationRule {
    GateTypeSet targets; // the codes the rule emits
    RuleFunction rule;
    // Identity of the rule within its table (std::function has no equality): the
    // rule's registration number, counted from 1.
    int id = 0;
};

class TranslationRules {
public:
    using RuleMap = std::unordered_map<GateTypeSet, std::vector<TranslationRule>, GateTypeSetHash>;

    // Key: the one-element set {source}; value: that source's rules in
    // registration order. A source without rules has no entry.
    RuleMap rules;
    // Rules registered so far; the next rule's id is one more.
    int rule_count = 0;

    // Appends (targets, rule) to the list of `source`. Nothing is checked: a source
    // may hold several rules and a rule may name its own source among its targets.
    void add_rule(int source, GateTypeSet targets, RuleFunction rule);

    // The rules of `source` in registration order, or nullptr; never inserts.
    const std::vector<TranslationRule>* find(int source) const;
};

// The table of the 64 rules, registered in the order of their numbers (ids 1-64).
TranslationRules make_translation_rules();

// Rule 64: a two-qubit ORACLE through the shared CZ decomposer, as CZ and U4 gates.
// More than two qubits: std::runtime_error "translate_oracle_to_cx_u4 only support
// two qubits oracle"; a one-qubit oracle: the decomposer's std::invalid_argument.
std::vector<QGate> translate_oracle_to_cx_u4(const QGate& gate);

} // namespace Tavrin3
