/*
 * Validates a plain quantum program, lowers it into a gate graph, runs a list of passes over that
 * graph, and turns the graph back into a program, translated to the requested basic gates when any
 * are named. transpile fixes the order of work. Basic gate names become codes, the optimization
 * level and program kind are checked, and check_plain_program walks every operation recursively
 * while HighestLabel records the highest qubit label. Label tables and any initial mapping are
 * checked before the graph is built; routing passes then get a skip flag, run_pass_pipeline shares
 * one parameter block and translation_stage ends the path. is_transpilable runs the same recursive
 * walk but answers false instead of throwing.
 */
#include "Transpiler/TranspilationPass.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "Core/QuantumCircuit/GateTable.h"
#include "Transpiler/BasicTranslationPass.h"
#include "Transpiler/EntryChecks.h"
#include "Transpiler/RoutingPass.h"
#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

namespace {

// Passed for every method slot of the parameter block, and for routing at levels 0 and 1.
const char* const default_method = "default";
// Routing method used at every optimization level other than 0 and 1.
const char* const decay_method = "decay";

bool is_identity_readout(const std::vector<std::vector<double>>& table)
{
    // This is an exact double comparison, so a readout table passes only if it is precisely
    // {{1,0},{0,1}}; any nonzero error probability, however small, counts as noisy.
    return table == std::vector<std::vector<double>>{{1.0, 0.0}, {0.0, 1.0}};
}

// The highest qubit label of a program and the operation that brings it.
struct HighestLabel {
    size_t label = 0;
    std::string gate;

    void see(const std::string& name, size_t qubit)
    {
        // An empty gate name marks that nothing has been seen yet, so the first label is recorded
        // even when it is 0. A later label replaces it only when strictly greater, so on a tie the
        // earlier operation keeps its name. Example: see("h", 0) then see("x", 0) leaves label 0
        // with gate "h".
        if (gate.empty() || qubit > label) {
            label = qubit;
            gate = name;
        }
    }
    void see(const QGate& g)
    {
        for (size_t q : g.targets)
            see(g.name, q);
        for (size_t q : g.controls)
            see(g.name, q);
    }
};

// A gate the passes can carry: one with a unitary, or a directive, whose labels,
// parameters and qubits the gate graph takes.
void check_gate(const QGate& gate, HighestLabel& highest)
{
    // The entry check runs before the label is recorded, so a refused gate never reaches the
    // tracker.
    check_entry_gate(gate);
    highest.see(gate);
    const GateType code = gate.gate_type();
    // Directives carry no unitary and are accepted once the entry check has passed.
    if (gate_is_directive(code))
        return;
    // Gates without a matrix, and projectors even when they have one, are refused with the gate's
    // name and numeric type code.
    if (!gate_has_matrix(code) || gate_is_projector(code)) {
        throw std::runtime_error(TranspilerMessages::gate_without_unitary(gate.name, static_cast<int>(code)));
    }
}

// Everything in a plain program must survive the trip through the gate graph
// unchanged in meaning; refuse what would be dropped or garbled.
void check_plain_program(const QProg& prog, HighestLabel& highest)
{
    for (const auto& operation : prog.operations) {
        // Sub-programs recurse with the same tracker, so the highest label covers every nesting
        // level. A sub-program that is not plain is refused even inside a plain one.
        if (const auto* gate = std::get_if<QGate>(&operation)) {
            check_gate(*gate, highest);
        } else if (const auto* circuit = std::get_if<QCircuit>(&operation)) {
            for (const auto& g : circuit->gates())
                check_gate(g, highest);
        } else if (std::get_if<QKarus>(&operation)) {
            throw std::runtime_error(TranspilerMessages::kraus_operation);
        } else if (const auto* measure = std::get_if<QMeasure>(&operation)) {
            if (!is_identity_readout(measure->readout_probabilities())) {
                throw std::runtime_error(TranspilerMessages::noisy_measurement(measure->qubit()));
            }
            check_entry_measure(measure->qubit(), measure->cbit());
            // Measurements are tracked under the Measure gate's name, so a measured qubit can be
            // the highest label.
            highest.see(gate_type_to_name.at(GateType::Measure), measure->qubit());
        } else if (const auto* sub = std::get_if<QProg>(&operation)) {
            if (sub->kind != QProg::plain_kind) {
                throw std::runtime_error(TranspilerMessages::control_flow_subprogram);
            }
            check_plain_program(*sub, highest);
        }
    }
}

std::vector<int> basic_gate_codes(const std::vector<std::string>& names)
{
    // Codes keep the order of the names. An empty list yields no codes, which later means no
    // translation-table check and no translation in translation_stage.
    std::vector<int> codes;
    codes.reserve(names.size());
    for (const auto& name : names) {
        auto it = gate_name_to_type.find(name);
        if (it == gate_name_to_type.end()) {
            throw std::runtime_error(TranspilerMessages::basic_gate_not_supported(name));
        }
        codes.push_back(static_cast<int>(it->second));
    }
    return codes;
}

void check_init_mapping(const std::unordered_map<int, int>& init_mapping, const QProg& prog,
                        const ChipTopology& topology)
{
    QProg copy = prog;
    const std::vector<size_t> used = copy.qubits();
    // The mapping needs exactly one entry per used qubit; the loop below then requires each key to
    // be a used qubit and each value a topology node.
    if (init_mapping.size() != used.size()) {
        throw std::runtime_error(TranspilerMessages::init_mapping_size);
    }
    const std::set<size_t> used_set(used.begin(), used.end());
    std::set<int> physical_seen;
    for (const auto& [logical, physical] : init_mapping) {
        if (!topology.nodes.count(physical)) {
            throw std::runtime_error(TranspilerMessages::physical_qubit_not_in_topology(physical));
        }
        // Negative logical labels are refused before the cast, which would turn them into huge
        // unsigned values.
        if (logical < 0 || !used_set.count(static_cast<size_t>(logical))) {
            throw std::runtime_error(TranspilerMessages::logic_qubit_not_in_prog(logical));
        }
    }
    // A separate loop refuses two logical qubits sent to one physical qubit. Example: {0→3, 1→3}
    // throws for physical 3.
    for (const auto& entry : init_mapping) {
        if (!physical_seen.insert(entry.second).second) {
            throw std::runtime_error(TranspilerMessages::physical_qubit_mapped_twice(entry.second));
        }
    }
}

// The end of the plain path: the graph as a program, translated to the basic gates
// when some are given.
QProg translation_stage(const DAGQCircuit& dag, const int* optimization_level, const std::vector<int>& basic_codes)
{
    // Without basic gates the graph is returned as a program with no translation.
    if (basic_codes.empty())
        return dag.to_prog();
    // This local pass is used only to normalize controlled gates and as the translator handed to
    // translate_gates.
    const BasicTranslationPass local_pass(default_method, 1);
    std::vector<QGate> gates = dag.gates();
    GateTypeSet present;
    size_t wide_count = 0;
    size_t max_qubit = 0;
    // Each gate is normalized first, so the type set, the count of gates whose code is CU or
    // later, and the highest qubit all describe the normalized gates that translate_gates
    // receives.
    for (QGate& g : gates) {
        local_pass.normalize_controlled_gate(g);
        present.insert(g.gate_type());
        if (g.gate_type() >= GateType::CU)
            ++wide_count;
        for (size_t q : g.qubits())
            max_qubit = std::max(max_qubit, q);
    }
    QProg result;
    translate_gates(local_pass, gates, result, present, max_qubit, wide_count, optimization_level, basic_codes);
    return result;
}

} // namespace

TranspilationParameter::TranspilationParameter(std::vector<std::vector<int>> edges, std::string m1, std::string m2,
                                               std::string m3, std::string m4, std::string m5, std::string m6,
                                               int level, std::vector<int> basic)
    : chip_topology(std::move(edges)), method_1(std::move(m1)), method_2(std::move(m2)), routing_method(std::move(m3)),
      method_4(std::move(m4)), method_5(std::move(m5)), method_6(std::move(m6)), optimization_level(level),
      basic_gates(std::move(basic))
{
    // Distances, adjacency and the largest component are built only for a non-empty edge list;
    // with no edges the topology stays as constructed.
    if (!chip_topology.edges.empty()) {
        chip_topology.compute_distances();
        chip_topology.build_adjacency();
        chip_topology.find_largest_component();
    }
}

TranspilationPass::TranspilationPass(std::string pass_name, int pass_value)
    : name(std::move(pass_name)), value(pass_value)
{
}

TranspilationPass::~TranspilationPass() = default;

SchedulingPass::SchedulingPass(std::string pass_name, int pass_value)
    : TranspilationPass(std::move(pass_name), pass_value)
{
}

DAGQCircuit SchedulingPass::operate(const QCircuit& circuit, const TranspilationParameter&)
{
    // The graph is built straight from the circuit with the same false flag that transpile passes
    // to from_prog; run leaves any graph unchanged.
    DAGQCircuit dag;
    dag.from_circuit(circuit, false);
    return dag;
}

void SchedulingPass::run(DAGQCircuit&, const TranspilationParameter&)
{
}

void run_pass_pipeline(std::vector<TranspilationPass*>& passes, DAGQCircuit& dag,
                       std::vector<std::vector<int>> chip_topology, std::string method_1, std::string method_2,
                       std::string method_3, std::string method_4, std::string method_5, std::string method_6,
                       int optimization_level, std::vector<int> basic_gates)
{
    // One parameter block is built and shared by every pass. The passes run in list order, and
    // each changes the same graph in place.
    const TranspilationParameter param(std::move(chip_topology), std::move(method_1), std::move(method_2),
                                       std::move(method_3), std::move(method_4), std::move(method_5),
                                       std::move(method_6), optimization_level, std::move(basic_gates));
    for (TranspilationPass* pass : passes) {
        pass->run(dag, param);
    }
}

bool is_transpilable(const QProg& prog)
{
    // Control-flow programs are refused before any walk. This check does not cover basic gate
    // names, the optimization level, label tables or an initial mapping, all of which transpile
    // also checks.
    if (prog.kind != QProg::plain_kind)
        return false;
    // Whatever the entry check refuses (bad gates, labels or tables too large for
    // memory) is left to the caller's own handling.
    try {
        HighestLabel highest;
        check_plain_program(prog, highest);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

QProg transpile(std::vector<TranspilationPass*>& passes, const QProg& prog,
                const std::vector<std::vector<int>>& chip_topology, const std::unordered_map<int, int>& init_mapping,
                const int* optimization_level, const std::vector<std::string>& basic_gates)
{
    // Names are converted first, so an unknown basic gate is reported before a null optimization
    // level.
    std::vector<int> basic_codes = basic_gate_codes(basic_gates);
    if (optimization_level == nullptr) {
        throw std::runtime_error(TranspilerMessages::null_optimization_level);
    }
    const ChipTopology topology(chip_topology);
    if (prog.kind != QProg::plain_kind) {
        throw std::runtime_error(TranspilerMessages::control_flow_program);
    }
    HighestLabel highest;
    check_plain_program(prog, highest);
    // A level that fuses one-qubit gates keeps tables on every label up to the
    // highest: the level-1 optimisation's, the translation stage's (at least one
    // task's; the stage checks again for the tasks it takes).
    if (!highest.gate.empty()) {
        // Reached only when at least one gate or measurement was seen; with none, no table is
        // checked.
        if (*optimization_level == 1)
            check_label_tables(DenseOperation::SingleQubitRunTables, highest.gate, highest.label);
        if (*optimization_level != 0 && !basic_codes.empty())
            check_label_tables(DenseOperation::TranslationTables, highest.gate, highest.label);
    }
    if (!init_mapping.empty()) {
        // Checked before the graph exists, so a bad mapping throws without building anything.
        check_init_mapping(init_mapping, prog, topology);
    }

    DAGQCircuit dag;
    // The mapping is set before from_prog so the graph is built over it.
    if (!init_mapping.empty())
        dag.set_mapping(init_mapping);
    dag.from_prog(prog, false);

    // Written for every routing pass of the list; the pass itself decides from its
    // own parameter block, so overlapping calls cannot change each other's routing.
    for (TranspilationPass* pass : passes) {
        // An empty topology list tells every routing pass to skip routing; passes of other types
        // are left alone.
        if (auto* routing = dynamic_cast<RoutingPass*>(pass))
            routing->skip_routing.store(chip_topology.empty());
    }

    const int level = *optimization_level;
    // Example: level 2 selects decay, while levels 0 and 1 select default.
    const std::string routing = (level == 0 || level == 1) ? default_method : decay_method;
    run_pass_pipeline(passes, dag, chip_topology, default_method, default_method, routing, default_method,
                      default_method, default_method, level, basic_codes);

    QProg result = translation_stage(dag, optimization_level, basic_codes);
    // The result is built fresh, so the input's shot-by-shot setting is copied across explicitly.
    result.shot_by_shot = prog.shot_by_shot;
    return result;
}

} // namespace Tavrin3
