/*
 * Rewrites gates into a basic gate set, either in a DAG (run) or in a program (translate_gates).
 * plan_translation runs a depth-first rule search for each gate type present, drops repeated
 * steps, and keeps each chain as PlanSteps. expand_gate then applies those steps to a single gate,
 * daggering and reversing the output for a daggered gate. Both entry points either translate
 * serially with rollback on failure, or split the gates into chunks for async tasks that fill
 * per-task result lists, which are appended in task order only after every task succeeds. With
 * fusion on, one-qubit gates are folded into per-qubit 2x2 runs that are flushed as U4 before
 * anything else touches that qubit.
 */
#include "Transpiler/BasicTranslationPass.h"

#include <algorithm>
#include <future>
#include <list>
#include <stdexcept>
#include <utility>
#include <variant>

#include <Eigen/Core>

#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/CZDecomposer.h"
#include "Transpiler/EntryChecks.h"
#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

namespace {

// A fused run equal to the identity up to phase within this is dropped.
constexpr double kIdentityTolerance = 1e-12;
// Room reserved per input gate: a plan step's output, a task's result list.
constexpr size_t kStepGrowth = 3;
// translate_dag_chunk and translate_chunk reserve kResultGrowth entries per input gate of a chunk,
// and apply_rule_step reserves kStepGrowth per gate it receives.
constexpr size_t kResultGrowth = 10;

// CNOT, CP and CZ weigh 100 and every other code weighs 1, so a rule reaching one of those
// two-qubit gates outranks any number of one-qubit targets.
int rule_score(int code)
{
    return code == GateType::CNOT || code == GateType::CP || code == GateType::CZ ? 100 : 1;
}

// Sums the weights of the rule's targets that are already basic. Targets {CNOT, RZ} with both
// basic score 101; with only RZ basic they score 1.
int candidate_score(const TranslationRule& rule, const GateTypeSet& basic)
{
    int score = 0;
    for (int code : rule.targets) {
        if (basic.count(code))
            score += rule_score(code);
    }
    return score;
}

// The code a one-control one-qubit gate is relabelled with; -1 when it keeps its own.
// The one-control forms are read off the gate table once; the unnamed code 14 maps
// to the unnamed code 47.
int controlled_code(int code)
{
    constexpr int kUnnamedOneQubit = 14, kUnnamedControlled = 47;
    // Built once on the first call, as a function-local static. The table is indexed by
    // controlled_base and holds the code of the row naming it; if two rows share a base, the later
    // one wins.
    static const std::vector<int> codes = [] {
        std::vector<int> table(gate_descriptors().size(), -1);
        for (const GateDescriptor& row : gate_descriptors()) {
            if (row.controlled_base != GateType::GATE_UNDEFINED)
                table[static_cast<size_t>(row.controlled_base)] = row.code;
        }
        table[kUnnamedOneQubit] = kUnnamedControlled;
        return table;
    }();
    // Negative or out-of-table codes give -1, which the caller treats as keeping the gate's own
    // type.
    return code >= 0 && static_cast<size_t>(code) < codes.size() ? codes[static_cast<size_t>(code)] : -1;
}

bool is_measure_gate(const QGate& g)
{
    // Only a Measure with a target and a nonnegative first parameter becomes a measurement; that
    // parameter is taken as the classical index at the cast below. Other Measure gates are
    // appended as plain gates.
    return g.gate_type() == GateType::Measure && !g.targets.empty() && !g.params.empty() && g.params[0] >= 0.0;
}

// Appends the gate (moved, not copied) as the program's next operation; a Measure
// gate becomes a measurement.
void append_to_program(QProg& out, QGate&& g)
{
    if (is_measure_gate(g)) {
        out << QMeasure(g.targets[0], static_cast<size_t>(g.params[0]));
    } else {
        out.operations.emplace_back(std::in_place_type<QGate>, std::move(g));
        // The gate bypasses operator<<, so the register's cached qubit list is marked stale by
        // hand.
        out.qubit_register.qubits_cached = false;
    }
}

GateChunk whole(const std::vector<QGate>& gates)
{
    return {gates.data(), gates.data() + gates.size()};
}

// Runs work(chunk, task) for each chunk of the gates in its own task and waits for
// all of them; the first failure in task order is rethrown once no task is running
// any more. Every task reads its chunk in place: the gates outlive the tasks.
template <class Work>
void run_tasks(const std::vector<QGate>& gates, size_t tasks, Work work)
{
    std::vector<std::future<void>> futures;
    futures.reserve(tasks);
    // If std::async throws while tasks are still being launched, the tasks already running are
    // waited for before the rethrow, since they read the gates and the shared context.
    try {
        size_t task = 0;
        for (const auto& [begin, end] : translation_chunks(gates.size(), tasks)) {
            const GateChunk chunk{gates.data() + begin, gates.data() + end};
            futures.push_back(std::async(std::launch::async, work, chunk, task++));
        }
    } catch (...) {
        for (auto& f : futures)
            f.wait();
        throw;
    }
    for (auto& f : futures)
        f.wait();
    // get rethrows the stored exception; the first failing future in task order is the one that
    // escapes.
    for (auto& f : futures)
        f.get();
}

// The serial graph path refills the graph as it goes. Its old vertices are set
// aside (the list's nodes, and so every pointer to them, stay where they are) and
// put back if a gate fails to translate.
void translate_graph_serially(GraphTranslation& context, const std::vector<QGate>& gates)
{
    DAGQCircuit& dag = context.dag;
    std::list<DAGVertex> old_vertices;
    std::vector<DAGVertex*> old_table;
    // The swaps move the old graph out without copying it. Vertices appended before a failure land
    // in old_vertices at the restore and are destroyed with it.
    old_vertices.swap(dag.vertices);
    old_table.swap(dag.vertex_table);
    const size_t old_next_id = dag.next_vertex_id;
    const bool old_stale = dag.circuit_stale;
    dag.clear();
    try {
        // Reserves kResultGrowth table entries per input gate before appending.
        dag.vertex_table.reserve(kResultGrowth * gates.size());
        translate_dag_chunk(context, whole(gates), false, 0);
    } catch (...) {
        dag.vertices.swap(old_vertices);
        dag.vertex_table.swap(old_table);
        dag.next_vertex_id = old_next_id;
        dag.circuit_stale = old_stale;
        throw;
    }
}

// The serial program path appends as it goes; a failure takes its operations off
// again.
void translate_program_serially(StageTranslation& context, const std::vector<QGate>& gates)
{
    QProg& out = context.out;
    const size_t old_size = out.operations.size();
    // The register is copied because append_to_program can mark it stale. Restoring it, together
    // with the erase, returns the program to its state before the call.
    const QuantumRegister old_register = out.qubit_register;
    try {
        translate_chunk(context, whole(gates), false, 0);
    } catch (...) {
        out.operations.erase(out.operations.begin() + static_cast<std::ptrdiff_t>(old_size), out.operations.end());
        out.qubit_register = old_register;
        throw;
    }
}

// One task's slots of the program path and where its gates go.
class StageSlot {
public:
    // at(task) throws if task is not below the number of result lists. Without fusion the table
    // pointers are null, so fold and flush are used only when context.fuse is set.
    StageSlot(StageTranslation& context, bool collect, size_t task)
        : context_(context), collect_(collect), result_(context.results.at(task)),
          accumulators_(context.fuse ? &context.accumulators.at(task) : nullptr),
          pending_(context.fuse ? &context.pending.at(task) : nullptr)
    {
    }

    // A collecting slot keeps the gate in its task's list; otherwise the gate goes straight into
    // the program, which only the serial path does.
    void emit(QGate&& g)
    {
        if (collect_)
            result_.push_back(std::move(g));
        else
            append_to_program(context_.out, std::move(g));
    }

    void emit_all(std::vector<QGate> gates)
    {
        for (QGate& g : gates)
            emit(std::move(g));
    }

    // The expansion of a gate that is not folded itself: without fusion as it is;
    // with fusion its one-qubit gates folded and every other gate emitted after
    // its qubits' runs.
    void take_expansion(std::vector<QGate> expansion)
    {
        // Without fusion, flush is never reached, so the null tables are never touched.
        if (!context_.fuse) {
            emit_all(std::move(expansion));
            return;
        }
        for (QGate& g : expansion) {
            if (g.qubits_num() == 1) {
                fold(g);
                continue;
            }
            // Each run on the gate's qubits is flushed first, so it lands before the gate.
            for (size_t q : g.qubits())
                flush(q);
            emit(std::move(g));
        }
    }

    // The gate's matrix (dagger applied) multiplied onto its qubit's run.
    void fold(const QGate& g)
    {
        // The new matrix multiplies on the left: after gates A then B the run holds B·A, the
        // product in circuit order.
        const size_t q = g.qubits()[0];
        (*accumulators_).at(q) = Eigen::Matrix2cd(g.matrix(true)) * (*accumulators_)[q];
        (*pending_)[q] = true;
    }

    // The qubit's run, unless it is the identity up to phase, as one U4 through the
    // plan; the run is then closed.
    void flush(size_t q)
    {
        // A qubit beyond the table, or one with no open run, emits nothing.
        if (q >= pending_->size() || !(*pending_)[q])
            return;
        // The run is copied before the slot is reset to the identity and marked closed.
        const Eigen::Matrix2cd run = (*accumulators_)[q];
        (*accumulators_)[q].setIdentity();
        (*pending_)[q] = false;
        // The U4 is expanded through the plan; translate_gates put U4 into the present set when
        // fusion is on.
        if (!is_phase_equivalent(run, Eigen::Matrix2cd::Identity(), kIdentityTolerance))
            emit_all(expand_gate(context_.plan, U4_from_unitary(q, run)));
    }

    // Flushes in ascending qubit order.
    void flush_all()
    {
        for (size_t q = 0; q < pending_->size(); ++q)
            flush(q);
    }

private:
    StageTranslation& context_;
    const bool collect_;
    std::vector<QGate>& result_;
    std::vector<Eigen::Matrix2cd>* accumulators_;
    std::vector<bool>* pending_;
};

} // namespace

size_t translation_run_tasks(size_t n)
{
    // Up to kTranslationSerialLimit gates the graph is translated serially in place.
    return n > kTranslationSerialLimit ? kTranslationTasks : 1;
}

size_t translation_stage_tasks(size_t n, size_t wide_count)
{
    // With n = 0 and many wide gates this still gives 1 task, through max(n, 1).
    if (wide_count > kStageWideLimit || n > kStageSerialLimit)
        return std::min(std::max<size_t>(n, 1), kStageTasks);
    return 1;
}

std::vector<std::pair<size_t, size_t>> translation_chunks(size_t n, size_t tasks)
{
    std::vector<std::pair<size_t, size_t>> chunks;
    if (tasks == 0)
        return chunks;
    // Chunk size rounded up; the last chunk always ends at n. For n = 10 and 4 tasks: [0,3),
    // [3,6), [6,9), [9,10). For n = 2 and 4 tasks, the last two chunks are empty.
    const size_t c = (n + tasks - 1) / tasks;
    chunks.reserve(tasks);
    for (size_t i = 0; i < tasks; ++i) {
        const size_t begin = std::min(n, i * c);
        const size_t end = i + 1 == tasks ? n : std::min(n, (i + 1) * c);
        chunks.emplace_back(begin, end);
    }
    return chunks;
}

BasicTranslationPass::BasicTranslationPass(std::string pass_name, int pass_value)
    : TranspilationPass(std::move(pass_name), pass_value), rules(make_translation_rules())
{
}

BasicTranslationPass::~BasicTranslationPass() = default;

DAGQCircuit BasicTranslationPass::operate(const QCircuit&, const TranspilationParameter&)
{
    // Always throws; this pass does its work through run.
    throw std::runtime_error(TranspilerMessages::translation_operate);
}

void BasicTranslationPass::normalize_controlled_gate(QGate& gate) const
{
    if (gate.controls.empty())
        return;
    // Only a one-control one-qubit gate is handled here; anything wider is refused.
    if (gate.qubits_num() > 2) {
        throw std::runtime_error(TranspilerMessages::one_and_two_qubit_gates);
    }
    const std::vector<size_t> q = gate.qubits();
    // The first two entries of qubits() are taken as control and target, in that order.
    const size_t c = q[0], t = q[1];
    // The rebuilt gate keeps the parameters and dagger flag and takes the listed two-qubit type.
    auto rebuild = [&](GateType type) {
        QGate fresh = make_gate(type, {c, t}, {}, gate.params);
        fresh.set_dagger(gate.is_dagger());
        gate = std::move(fresh);
    };
    switch (gate.gate_type()) {
    case GateType::X:
        rebuild(GateType::CNOT);
        return;
    case GateType::Z:
        rebuild(GateType::CZ);
        return;
    case GateType::P:
        rebuild(GateType::CP);
        return;
    case GateType::U4:
        rebuild(GateType::CU);
        return;
    default:
        break;
    }
    const int code = controlled_code(gate.gate_type());
    // Any other type is relabelled in place, keeping its qubits and parameters. A type with no
    // entry keeps its code.
    if (code >= 0)
        gate.type = static_cast<GateType>(code);
}

void BasicTranslationPass::run(DAGQCircuit& dag, const TranspilationParameter& param)
{
    std::vector<int> basic = param.basic_gates;
    // An empty basic set leaves the graph untouched.
    if (basic.empty())
        return;
    // Measure and BARRIER are always treated as basic, so they are never rewritten.
    basic.push_back(GateType::Measure);
    basic.push_back(GateType::BARRIER);

    std::vector<QGate> gates = dag.gates();
    GateTypeSet present;
    for (QGate& g : gates) {
        normalize_controlled_gate(g);
        present.insert(g.gate_type());
    }
    // The plan is built before the graph changes, so a type with no rule chain throws while the
    // graph is still intact.
    const TranslationPlan plan = plan_translation(rules, present, basic);

    const size_t tasks = translation_run_tasks(gates.size());
    GraphTranslation context{plan, dag, std::vector<std::vector<QGate>>(tasks)};
    if (tasks == 1) {
        translate_graph_serially(context, gates);
        return;
    }
    run_tasks(gates, tasks,
              [&context](GateChunk chunk, size_t task) { translate_dag_chunk(context, chunk, true, task); });

    // Every gate is translated: only now is the graph replaced.
    dag.clear();
    dag.vertex_table.reserve(kResultGrowth * gates.size());
    for (auto& part : context.results) {
        for (QGate& g : part)
            dag.append_vertex(std::move(g));
        // Each part's storage is freed as soon as it has been appended, which lowers peak memory.
        part = std::vector<QGate>();
    }
}

void translate_dag_chunk(GraphTranslation& context, GateChunk chunk, bool collect, size_t task)
{
    std::vector<QGate>& result = context.results.at(task);
    // Collecting mode is used by the tasks; direct appends to the graph are used only by the
    // serial path.
    if (collect)
        result.reserve(kResultGrowth * chunk.size());
    for (const QGate& g : chunk) {
        for (QGate& e : expand_gate(context.plan, g)) {
            if (collect)
                result.push_back(std::move(e));
            else
                context.dag.append_vertex(std::move(e));
        }
    }
}

std::vector<TranslationRule> rank_rules(const std::vector<TranslationRule>& candidates, const GateTypeSet& basic)
{
    std::vector<TranslationRule> ranked = candidates;
    // Stable sort: candidates with equal scores keep their rule-table order.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const TranslationRule& x, const TranslationRule& y) {
        return candidate_score(x, basic) > candidate_score(y, basic);
    });
    return ranked;
}

bool search_rule_chain(const TranslationRules& rules, const GateTypeSet& current, const GateTypeSet& basic,
                       SearchMarks& marks, RuleChain& chain)
{
    // Marks the current type set as on the search path; a candidate whose targets are already on
    // the path is skipped, which breaks rule cycles.
    marks[current] = true;
    bool all_done = true;
    for (int f : current) {
        if (basic.count(f))
            continue;
        const std::vector<TranslationRule>* list = rules.find(f);
        if (list == nullptr) {
            // The mark is cleared before throwing, so the marks do not keep a stale entry.
            marks[current] = false;
            throw std::runtime_error(TranspilerMessages::no_rule(gate_type_to_name.at(static_cast<GateType>(f))));
        }
        const size_t length = chain.size();
        bool done = false;
        // Candidates are tried best-scored first; a failed candidate's steps are removed by
        // truncating the chain back to `length`.
        for (const TranslationRule& candidate : rank_rules(*list, basic)) {
            const auto mark = marks.find(candidate.targets);
            if (mark != marks.end() && mark->second)
                continue;
            chain.push_back(ChainStep{f, candidate.rule, candidate.id});
            if (search_rule_chain(rules, candidate.targets, basic, marks, chain)) {
                done = true;
                break;
            }
            chain.resize(length);
        }
        // The loop does not stop at a failing type; it still searches the rest, but the set then
        // reports failure.
        all_done = all_done && done;
    }
    marks[current] = false;
    return all_done;
}

TranslationPlan plan_translation(const TranslationRules& rules, GateTypeSet present, std::vector<int> basic)
{
    const GateTypeSet basic_set(basic.begin(), basic.end());
    TranslationPlan plan;
    for (int w : present) {
        RuleChain chain;
        SearchMarks marks;
        // Each type gets fresh marks and an empty chain. An already basic type yields no steps and
        // so no plan entry.
        if (!search_rule_chain(rules, GateTypeSet{w}, basic_set, marks, chain)) {
            throw std::runtime_error(TranspilerMessages::no_chain);
        }
        // Repeated steps: keep the last occurrence.
        std::vector<bool> removed(chain.size(), false);
        // Scanning from the back, earlier copies of a step with the same source and rule id are
        // dropped. Chain [(A,1),(C,2),(A,1)] keeps (C,2),(A,1), so A gates produced by the C step
        // are still rewritten.
        for (size_t i = chain.size(); i-- > 1;) {
            if (removed[i])
                continue;
            for (size_t j = 0; j < i; ++j) {
                if (chain[j].source == chain[i].source && chain[j].rule_id == chain[i].rule_id)
                    removed[j] = true;
            }
        }
        std::vector<PlanStep> steps;
        for (size_t i = 0; i < chain.size(); ++i) {
            if (removed[i])
                continue;
            // Source and rule are captured by value, so the plan does not depend on the chain it
            // came from.
            steps.push_back([source = chain[i].source, rule = chain[i].rule](const std::vector<QGate>& gates) {
                return apply_rule_step(source, rule, gates);
            });
        }
        if (!steps.empty())
            plan.emplace(w, std::move(steps));
    }
    return plan;
}

std::vector<QGate> apply_rule_step(int source, const RuleFunction& rule, const std::vector<QGate>& gates)
{
    std::vector<QGate> out;
    out.reserve(kStepGrowth * gates.size());
    for (const QGate& g : gates) {
        // Gates of the source type are replaced by the rule's output in place; all other gates are
        // copied unchanged, and order is kept.
        if (g.gate_type() == source) {
            std::vector<QGate> part = rule(g);
            out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        } else {
            out.push_back(g);
        }
    }
    return out;
}

std::vector<QGate> expand_gate(const TranslationPlan& plan, const QGate& gate)
{
    const auto entry = plan.find(gate.gate_type());
    // A type with no plan entry comes back as the gate alone.
    if (entry == plan.end())
        return {gate};
    std::vector<QGate> gates{gate};
    for (const PlanStep& step : entry->second)
        gates = step(gates);
    if (gate.is_dagger()) {
        for (QGate& g : gates)
            g.apply_dagger();
        // (AB)† = B†A†: each output gate is daggered and the sequence reversed.
        std::reverse(gates.begin(), gates.end());
    }
    return gates;
}

void translate_gates(const BasicTranslationPass& pass, const std::vector<QGate>& gates, QProg& out, GateTypeSet present,
                     size_t max_qubit, size_t wide_count, const int* optimization_level, std::vector<int> basic)
{
    // Checked before anything is written to the program.
    if (optimization_level == nullptr) {
        throw std::runtime_error(TranspilerMessages::translation_null_level);
    }
    const bool fuse = *optimization_level != 0;
    if (basic.empty()) {
        // With no basic set, the gates are appended unchanged.
        for (const QGate& g : gates)
            out << g;
        return;
    }
    // These four types are always basic and are never rewritten.
    basic.insert(basic.end(), {GateType::Measure, GateType::BARRIER, GateType::ECHO, GateType::IDLE});
    // The per-qubit tables are indexed up to max_qubit.
    const size_t qubit_count = max_qubit + 1;
    if (fuse)
        present.insert(GateType::U4);
    const TranslationPlan plan = plan_translation(pass.rules, present, basic);

    const size_t tasks = translation_stage_tasks(gates.size(), wide_count);
    if (fuse)
        check_label_tables(DenseOperation::TranslationTables, gates, max_qubit, tasks);
    StageTranslation context(plan, out, fuse, tasks, qubit_count);
    if (tasks == 1) {
        translate_program_serially(context, gates);
        return;
    }
    run_tasks(gates, tasks, [&context](GateChunk chunk, size_t task) { translate_chunk(context, chunk, true, task); });

    // Every gate is translated: only now is the program written.
    size_t total = 0;
    for (const auto& part : context.results)
        total += part.size();
    out.operations.reserve(out.operations.size() + total);
    for (auto& part : context.results) {
        for (QGate& g : part)
            append_to_program(out, std::move(g));
        part = std::vector<QGate>();
    }
}

StageTranslation::StageTranslation(const TranslationPlan& plan, QProg& out, bool fuse, size_t tasks, size_t qubit_count)
    : plan(plan), out(out), fuse(fuse), results(tasks)
{
    // Tables exist only with fusion, one set per task, so tasks never share a run.
    if (fuse) {
        // Each task's tables made in place: no prototype beside the copies.
        accumulators.resize(tasks);
        pending.resize(tasks);
        for (size_t t = 0; t < tasks; ++t) {
            accumulators[t].assign(qubit_count, Eigen::Matrix2cd::Identity());
            pending[t].assign(qubit_count, false);
        }
    }
}

void translate_chunk(StageTranslation& context, GateChunk chunk, bool collect, size_t task)
{
    StageSlot slot(context, collect, task);
    // Reserves kResultGrowth entries per input gate.
    if (collect)
        context.results[task].reserve(kResultGrowth * chunk.size());
    for (const QGate& d : chunk) {
        // Codes from BARRIER on pass through unexpanded; only their targets' runs are flushed
        // first.
        if (d.gate_type() >= GateType::BARRIER) {
            if (context.fuse) {
                for (size_t q : d.targets)
                    slot.flush(q);
            }
            slot.emit(QGate(d));
        } else if (context.fuse && d.qubits_num() == 1) {
            slot.fold(d);
        } else {
            slot.take_expansion(expand_gate(context.plan, d));
        }
    }
    // Runs never cross a chunk boundary: each task flushes its open runs at the end of its own
    // chunk.
    if (context.fuse)
        slot.flush_all();
}

} // namespace Tavrin3
