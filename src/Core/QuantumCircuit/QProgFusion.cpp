// Gate fusion: neighbouring one- and two-qubit gates of a program are grouped
// into blocks of at most n qubits, and each block is replaced by one dense gate
// (U4 for a block on one qubit, ORACLE for a wider block).

#include "Core/QuantumCircuit/QProgFusion.h"

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include <Eigen/Core>

#include "Core/QuantumCircuit/CircuitMessages.h"
#include "Core/QuantumCircuit/GateDependencyGraph.h"
#include "Core/QuantumCircuit/GateListUnitary.h"
#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

namespace {

// Directives are dropped, except a gate coded Measure: it stays among the gates (and
// fails there as a gate without a matrix).
bool is_dropped(const QGate& gate)
{
    return gate_is_directive(gate.gate_type()) && gate.gate_type() != GateType::Measure;
}

// Grouping of one run of gates into blocks and the order of the blocks. The gates'
// dependencies come from a GateDependencyGraph; the blocks form a DependencyDag.
class BlockBuilder {
public:
    BlockBuilder(const std::vector<QGate>& gates, int n) : gates_(gates), n_(static_cast<size_t>(n)) {}

    // Fused gates of the run, appended to `out` in an order that keeps, on every
    // qubit, the order of the run's gates.
    void build(std::vector<QGate>& out)
    {
        const size_t count = gates_.size();
        if (count == 0)
            return;

        std::vector<std::vector<size_t>> qubit_lists(count);
        for (size_t i = 0; i < count; ++i)
            qubit_lists[i] = gates_[i].qubits();
        graph_ = std::make_unique<GateDependencyGraph>(std::move(qubit_lists));

        block_of_.assign(count, -1);
        for (const auto& layer : graph_->layers()) {
            for (size_t k = 0; k < layer.size(); ++k) {
                place(layer[k], k == 0 ? -1 : block_of_[layer[k - 1]]);
            }
        }

        for (const auto& level : order_blocks()) {
            for (long block : level) {
                std::vector<QGate> block_gates;
                block_gates.reserve(block_gates_[block].size());
                for (size_t g : block_gates_[block])
                    block_gates.push_back(gates_[g]);
                std::vector<size_t> block_qubits(block_qubits_[block].begin(), block_qubits_[block].end());
                out.push_back(fuse_block(block_gates, block_qubits));
            }
        }
    }

private:
    const std::vector<size_t>& qubits(size_t gate) const { return graph_->qubits(gate); }

    // Blocks of the predecessors of `gate`, one per qubit (-1 when none).
    std::vector<long> predecessor_blocks(size_t gate) const
    {
        std::vector<long> blocks;
        for (long p : graph_->predecessors(gate))
            blocks.push_back(p < 0 ? -1 : block_of_[p]);
        return blocks;
    }

    size_t union_size(long block, size_t gate) const
    {
        size_t size = block_qubits_[block].size();
        for (size_t q : qubits(gate)) {
            if (!block_qubits_[block].count(q))
                ++size;
        }
        return size;
    }

    bool holds_any_qubit(long block, size_t gate) const
    {
        for (size_t q : qubits(gate)) {
            if (block_qubits_[block].count(q))
                return true;
        }
        return false;
    }

    // Joining `block` adds an edge from every other predecessor block of `gate`
    // to `block`; it closes a cycle when `block` already reaches one of them.
    bool join_keeps_order(long block, size_t gate) const
    {
        for (long p : predecessor_blocks(gate)) {
            if (p >= 0 && p != block && blocks_.reaches(block, p))
                return false;
        }
        return true;
    }

    long first_layer(long block) const { return graph_->layer(block_gates_[block].front()); }

    void join(long block, size_t gate)
    {
        block_of_[gate] = block;
        block_gates_[block].push_back(gate);
        block_qubits_[block].insert(qubits(gate).begin(), qubits(gate).end());
        for (long p : predecessor_blocks(gate)) {
            if (p >= 0 && p != block)
                blocks_.add_edge(p, block);
        }
    }

    void start_block(size_t gate)
    {
        block_gates_.emplace_back();
        block_qubits_.emplace_back();
        join(blocks_.add_node(), gate);
    }

    // `previous`: block of the previous entry of the gate's layer, -1 for the first entry.
    void place(size_t gate, long previous)
    {
        const auto preds = predecessor_blocks(gate);
        std::vector<long> with_pred;
        for (long b : preds) {
            if (b >= 0)
                with_pred.push_back(b);
        }

        if (with_pred.empty()) {
            placement(gate, previous, true);
            return;
        }
        if (with_pred.size() == 1) {
            const long p = with_pred.front();
            if (union_size(p, gate) <= n_) {
                join(p, gate);
            } else {
                placement(gate, previous, true);
            }
            return;
        }

        const long b0 = with_pred[0], b1 = with_pred[1];
        if (b0 == b1) {
            join(b0, gate);
            return;
        }
        const long later_layer = std::max(first_layer(b0), first_layer(b1));
        const bool start_ok = previous >= 0 && first_layer(previous) >= later_layer;
        if (first_layer(b0) == first_layer(b1)) {
            placement(gate, previous, start_ok);
            return;
        }
        const long chosen = first_layer(b0) > first_layer(b1) ? b0 : b1;
        const size_t other_qubit = chosen == b0 ? qubits(gate)[1] : qubits(gate)[0];
        if (block_qubits_[chosen].size() < n_ && !block_qubits_[chosen].count(other_qubit) &&
            join_keeps_order(chosen, gate)) {
            join(chosen, gate);
        } else {
            placement(gate, previous, start_ok);
        }
    }

    void placement(size_t gate, long previous, bool start_ok)
    {
        if (previous >= 0 && start_ok && !holds_any_qubit(previous, gate) &&
            block_qubits_[previous].size() + qubits(gate).size() <= n_ && join_keeps_order(previous, gate)) {
            join(previous, gate);
        } else {
            start_block(gate);
        }
    }

    // Levels of blocks in dependency order.
    std::vector<std::vector<long>> order_blocks() const
    {
        auto levels = blocks_.levels();
        size_t ordered = 0;
        for (const auto& level : levels)
            ordered += level.size();
        if (ordered != blocks_.size()) {
            throw std::runtime_error(circuit_messages::fusion_blocks_cycle);
        }
        return levels;
    }

    const std::vector<QGate>& gates_;
    size_t n_;
    std::unique_ptr<GateDependencyGraph> graph_;
    std::vector<long> block_of_;
    std::vector<std::vector<size_t>> block_gates_;
    std::vector<std::set<size_t>> block_qubits_;
    DependencyDag blocks_;
};

} // namespace

QGate fuse_block(const std::vector<QGate>& gates, std::vector<size_t>& qubits)
{
    std::sort(qubits.begin(), qubits.end());
    const Eigen::MatrixXcd unitary = gate_list_unitary(gates, qubits);
    if (qubits.size() == 1) {
        const Eigen::Matrix2cd u = unitary;
        return U4_from_unitary(qubits[0], u);
    }
    return Oracle(qubits, unitary);
}

QProg QProg::collect_nq_blocks(int n) const
{
    if (n < 2) {
        throw std::invalid_argument(circuit_messages::fusion_block_size);
    }
    for (const QGate& gate : gates(false)) {
        if (is_dropped(gate))
            continue;
        const size_t count = gate.qubits_num();
        if (count == 0 || count > 2) {
            throw std::runtime_error(circuit_messages::fusion_gate_too_wide);
        }
        const auto q = gate.qubits();
        if (count == 2 && q[0] == q[1]) {
            throw std::runtime_error(circuit_messages::fusion_repeated_qubit);
        }
    }

    // The result is a new program (new name) that behaves as this one: it keeps
    // the shot-by-shot flag, and a branch or loop program keeps its kind and
    // conditions (its sub-programs stay as they are).
    QProg result;
    result.shot_by_shot = shot_by_shot;
    if (kind != plain_kind) {
        result.kind = kind;
        result.branch_data = branch_data;
        result.loop_condition = loop_condition;
    }

    // Maximal runs of consecutive gates are fused; every other operation keeps
    // its place between them.
    std::vector<QGate> run;
    auto flush = [&]() {
        if (run.empty())
            return;
        std::vector<QGate> fused;
        BlockBuilder(run, n).build(fused);
        for (const QGate& g : fused)
            result << g;
        run.clear();
    };
    for (const QProgNode& op : expand_operations()) {
        if (const QGate* gate = std::get_if<QGate>(&op)) {
            if (!is_dropped(*gate))
                run.push_back(*gate);
            continue;
        }
        flush();
        result.operations.push_back(op);
        result.qubit_register.qubits_cached = false;
    }
    flush();
    return result;
}

} // namespace Tavrin3
