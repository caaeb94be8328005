#include "Transpiler/BasicTranslationPass.h"

#include <algorithm>
#include <future>
#include <stdexcept>
#include <utility>
#include <variant>

#include <Eigen/Core>

#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/CZDecomposer.h"
#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

namespace {

// A fused run equal to the identity up to phase within this is dropped.
constexpr double kIdentityTolerance = 1e-12;
// Room reserved per input gate: a plan step's output, a task's result list.
constexpr size_t kStepGrowth = 3;
constexpr size_t kResultGrowth = 10;

int rule_score(int code)
{
    return code == GateType::CNOT || code == GateType::CP || code == GateType::CZ ? 100 : 1;
}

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
    static const std::vector<int> codes = [] {
        std::vector<int> table(gate_descriptors().size(), -1);
        for (const GateDescriptor& row : gate_descriptors()) {
            if (row.controlled_base != GateType::GATE_UNDEFINED)
                table[static_cast<size_t>(row.controlled_base)] = row.code;
        }
        table[kUnnamedOneQubit] = kUnnamedControlled;
        return table;
    }();
    return code >= 0 && static_cast<size_t>(code) < codes.size() ? codes[static_cast<size_t>(code)] : -1;
}

bool is_measure_gate(const QGate& g)
{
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
        out.qubit_register.qubits_cached = false;
    }
}

// Waits for every task, then collects the results in task order; the first failure
// in task order is rethrown once no task is running any more.
template <class T>
std::vector<T> join_in_order(std::vector<std::future<T>>& futures)
{
    for (auto& f : futures)
        f.wait();
    std::vector<T> results;
    results.reserve(futures.size());
    for (auto& f : futures)
        results.push_back(f.get());
    return results;
}

// A read-only view of consecutive gates of a list that outlives it.
struct GateSpan {
    const QGate* first;
    const QGate* last;
    const QGate* begin() const { return first; }
    const QGate* end() const { return last; }
    size_t size() const { return static_cast<size_t>(last - first); }
};

GateSpan whole(const std::vector<QGate>& gates)
{
    return {gates.data(), gates.data() + gates.size()};
}

// Every task reads its chunk in place: the gates outlive the tasks, which are all
// joined before this returns.
template <class Work>
auto run_chunks(const std::vector<QGate>& gates, size_t tasks, Work work)
{
    using Result = decltype(work(GateSpan{}));
    std::vector<std::future<Result>> futures;
    futures.reserve(tasks);
    try {
        for (const auto& [begin, end] : translation_chunks(gates.size(), tasks)) {
            const GateSpan chunk{gates.data() + begin, gates.data() + end};
            futures.push_back(std::async(std::launch::async, work, chunk));
        }
    } catch (...) {
        for (auto& f : futures)
            f.wait();
        throw;
    }
    return join_in_order(futures);
}

// The graph path's worker: the expansions of a chunk in order.
std::vector<QGate> translate_dag_chunk(const TranslationPlan& plan, GateSpan chunk)
{
    std::vector<QGate> result;
    result.reserve(kResultGrowth * chunk.size());
    for (const QGate& g : chunk) {
        std::vector<QGate> expansion = expand_gate(plan, g);
        result.insert(result.end(), std::make_move_iterator(expansion.begin()),
                      std::make_move_iterator(expansion.end()));
    }
    return result;
}

// The program path's worker for one chunk, with the chunk's own fusion state.
class ChunkTranslator {
public:
    ChunkTranslator(const TranslationPlan& plan, bool fuse, size_t qubit_count)
        : plan_(plan), fuse_(fuse), pending_(qubit_count, false),
          accumulated_(qubit_count, Eigen::Matrix2cd::Identity())
    {
    }

    std::vector<QGate> translate(GateSpan chunk)
    {
        out_.clear();
        out_.reserve(kResultGrowth * chunk.size());
        for (const QGate& d : chunk) {
            if (d.gate_type() >= GateType::BARRIER) {
                if (fuse_) {
                    for (size_t q : d.targets)
                        flush(q);
                }
                out_.push_back(d);
            } else if (fuse_ && d.qubits_num() == 1) {
                fold(d);
            } else {
                take_expansion(expand_gate(plan_, d));
            }
        }
        if (fuse_) {
            for (size_t q = 0; q < pending_.size(); ++q)
                flush(q);
        }
        return std::move(out_);
    }

private:
    void take_expansion(std::vector<QGate> expansion)
    {
        if (!fuse_) {
            out_.insert(out_.end(), std::make_move_iterator(expansion.begin()),
                        std::make_move_iterator(expansion.end()));
            return;
        }
        for (QGate& g : expansion) {
            if (g.qubits_num() == 1) {
                fold(g);
                continue;
            }
            for (size_t q : g.qubits())
                flush(q);
            out_.push_back(std::move(g));
        }
    }

    // The gate's matrix (dagger applied) multiplied onto its qubit's run.
    void fold(const QGate& g)
    {
        const size_t q = g.qubits()[0];
        accumulated_.at(q) = Eigen::Matrix2cd(g.matrix(true)) * accumulated_[q];
        pending_[q] = true;
    }

    void flush(size_t q)
    {
        if (q >= pending_.size() || !pending_[q])
            return;
        const Eigen::Matrix2cd run = accumulated_[q];
        accumulated_[q].setIdentity();
        pending_[q] = false;
        if (is_phase_equivalent(run, Eigen::Matrix2cd::Identity(), kIdentityTolerance))
            return;
        std::vector<QGate> expansion = expand_gate(plan_, U4_from_unitary(q, run));
        out_.insert(out_.end(), std::make_move_iterator(expansion.begin()), std::make_move_iterator(expansion.end()));
    }

    const TranslationPlan& plan_;
    const bool fuse_;
    std::vector<bool> pending_;
    std::vector<Eigen::Matrix2cd> accumulated_;
    std::vector<QGate> out_;
};

} // namespace

std::vector<std::pair<size_t, size_t>> translation_chunks(size_t n, size_t tasks)
{
    std::vector<std::pair<size_t, size_t>> chunks;
    if (tasks == 0)
        return chunks;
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
    throw std::runtime_error(TranspilerMessages::translation_operate);
}

void BasicTranslationPass::normalize_controlled_gate(QGate& gate) const
{
    if (gate.controls.empty())
        return;
    if (gate.qubits_num() > 2) {
        throw std::runtime_error(TranspilerMessages::one_and_two_qubit_gates);
    }
    const std::vector<size_t> q = gate.qubits();
    const size_t c = q[0], t = q[1];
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
    if (code >= 0)
        gate.type = static_cast<GateType>(code);
}

void BasicTranslationPass::run(DAGQCircuit& dag, const TranspilationParameter& param)
{
    std::vector<int> basic = param.basic_gates;
    if (basic.empty())
        return;
    basic.push_back(GateType::Measure);
    basic.push_back(GateType::BARRIER);

    std::vector<QGate> gates = dag.gates();
    GateTypeSet present;
    for (QGate& g : gates) {
        normalize_controlled_gate(g);
        present.insert(g.gate_type());
    }
    const TranslationPlan plan = plan_translation(rules, present, basic);

    std::vector<std::vector<QGate>> parts;
    if (gates.size() <= kTranslationSerialLimit) {
        parts.push_back(translate_dag_chunk(plan, whole(gates)));
    } else {
        parts =
            run_chunks(gates, kTranslationTasks, [&plan](GateSpan chunk) { return translate_dag_chunk(plan, chunk); });
    }

    // Every gate is translated: only now is the graph replaced. Each gate becomes a
    // new vertex at the end with the next id and no edges.
    dag.clear();
    dag.vertex_table.reserve(kResultGrowth * gates.size());
    for (auto& part : parts) {
        for (QGate& g : part) {
            dag.vertices.emplace_back(std::move(g), dag.next_vertex_id++);
            dag.vertex_table.push_back(&dag.vertices.back());
        }
        part = std::vector<QGate>();
    }
}

std::vector<TranslationRule> rank_rules(const std::vector<TranslationRule>& candidates, const GateTypeSet& basic)
{
    std::vector<TranslationRule> ranked = candidates;
    std::stable_sort(ranked.begin(), ranked.end(), [&](const TranslationRule& x, const TranslationRule& y) {
        return candidate_score(x, basic) > candidate_score(y, basic);
    });
    return ranked;
}

bool search_rule_chain(const TranslationRules& rules, const GateTypeSet& current, const GateTypeSet& basic,
                       SearchMarks& marks, RuleChain& chain)
{
    marks[current] = true;
    bool all_done = true;
    for (int f : current) {
        if (basic.count(f))
            continue;
        const std::vector<TranslationRule>* list = rules.find(f);
        if (list == nullptr) {
            marks[current] = false;
            throw std::runtime_error(TranspilerMessages::no_rule(gate_type_to_name.at(static_cast<GateType>(f))));
        }
        const size_t length = chain.size();
        bool done = false;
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
        if (!search_rule_chain(rules, GateTypeSet{w}, basic_set, marks, chain)) {
            throw std::runtime_error(TranspilerMessages::no_chain);
        }
        // Repeated steps: keep the last occurrence.
        std::vector<bool> removed(chain.size(), false);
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
    if (entry == plan.end())
        return {gate};
    std::vector<QGate> gates{gate};
    for (const PlanStep& step : entry->second)
        gates = step(gates);
    if (gate.is_dagger()) {
        for (QGate& g : gates)
            g.apply_dagger();
        std::reverse(gates.begin(), gates.end());
    }
    return gates;
}

void translate_gates(const BasicTranslationPass& pass, const std::vector<QGate>& gates, QProg& out, GateTypeSet present,
                     size_t max_qubit, size_t wide_count, const int* optimization_level, std::vector<int> basic)
{
    if (optimization_level == nullptr) {
        throw std::runtime_error(TranspilerMessages::translation_null_level);
    }
    const bool fuse = *optimization_level != 0;
    if (basic.empty()) {
        for (const QGate& g : gates)
            out << g;
        return;
    }
    basic.insert(basic.end(), {GateType::Measure, GateType::BARRIER, GateType::ECHO, GateType::IDLE});
    const size_t qubit_count = max_qubit + 1;
    if (fuse)
        present.insert(GateType::U4);
    const TranslationPlan plan = plan_translation(pass.rules, present, basic);

    const size_t n = gates.size();
    std::vector<std::vector<QGate>> parts;
    if (wide_count > kStageWideLimit || n > kStageSerialLimit) {
        const size_t tasks = std::min(std::max<size_t>(n, 1), kStageTasks);
        parts = run_chunks(gates, tasks, [&plan, fuse, qubit_count](GateSpan chunk) {
            return ChunkTranslator(plan, fuse, qubit_count).translate(chunk);
        });
    } else {
        parts.push_back(ChunkTranslator(plan, fuse, qubit_count).translate(whole(gates)));
    }

    // Every gate is translated: only now is the program written.
    size_t total = 0;
    for (const auto& p : parts)
        total += p.size();
    out.operations.reserve(out.operations.size() + total);
    for (auto& p : parts) {
        for (QGate& g : p)
            append_to_program(out, std::move(g));
        p = std::vector<QGate>();
    }
}

} // namespace Tavrin3
