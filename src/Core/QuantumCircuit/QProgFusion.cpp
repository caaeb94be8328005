// Gate fusion: neighbouring one- and two-qubit gates of a program are grouped
// into blocks of at most n qubits, and each block is replaced by one dense gate
// (U4 for a block on one qubit, ORACLE for a wider block).

#include "Core/QuantumCircuit/QProgFusion.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include <Eigen/Core>

#include "Core/Common/ParallelLoop.h"
#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

namespace {

using cplx = std::complex<double>;

// Directives are dropped, except a gate coded Measure: it stays among the gates (and
// fails there as a gate without a matrix).
bool is_dropped(const QGate& gate) {
    return gate_is_directive(gate.gate_type()) && gate.gate_type() != GateType::Measure;
}

// Grouping of one run of gates into blocks and the order of the blocks.
class BlockBuilder {
public:
    BlockBuilder(const std::vector<QGate>& gates, int n) : gates_(gates), n_(static_cast<size_t>(n)) {}

    // Fused gates of the run, appended to `out` in an order that keeps, on every
    // qubit, the order of the run's gates.
    void build(std::vector<QGate>& out) {
        const size_t count = gates_.size();
        if (count == 0) return;

        qubits_.resize(count);
        for (size_t i = 0; i < count; ++i) qubits_[i] = gates_[i].qubits();
        const auto layers = layer_qubit_groups(qubits_);

        // Predecessor of each gate on each of its qubits (-1 for none).
        std::map<size_t, long> last_on_qubit;
        predecessors_.assign(count, {});
        for (size_t i = 0; i < count; ++i) {
            for (size_t q : qubits_[i]) {
                auto it = last_on_qubit.find(q);
                predecessors_[i].push_back(it == last_on_qubit.end() ? -1 : it->second);
                last_on_qubit[q] = static_cast<long>(i);
            }
        }

        layer_of_.assign(count, -1);
        block_of_.assign(count, -1);
        for (size_t l = 0; l < layers.size(); ++l) {
            for (size_t k = 0; k < layers[l].size(); ++k) {
                const size_t gate = layers[l][k];
                layer_of_[gate] = static_cast<long>(l);
                place(gate, k == 0 ? -1 : block_of_[layers[l][k - 1]]);
            }
        }

        for (const auto& level : order_blocks()) {
            for (long block : level) {
                std::vector<QGate> block_gates;
                block_gates.reserve(block_gates_[block].size());
                for (size_t g : block_gates_[block]) block_gates.push_back(gates_[g]);
                std::vector<size_t> block_qubits(block_qubits_[block].begin(), block_qubits_[block].end());
                out.push_back(fuse_block(block_gates, block_qubits));
            }
        }
    }

private:
    // Blocks of the predecessors of `gate`, one per qubit (-1 when none).
    std::vector<long> predecessor_blocks(size_t gate) const {
        std::vector<long> blocks;
        for (long p : predecessors_[gate]) blocks.push_back(p < 0 ? -1 : block_of_[p]);
        return blocks;
    }

    size_t union_size(long block, size_t gate) const {
        size_t size = block_qubits_[block].size();
        for (size_t q : qubits_[gate]) {
            if (!block_qubits_[block].count(q)) ++size;
        }
        return size;
    }

    bool holds_any_qubit(long block, size_t gate) const {
        for (size_t q : qubits_[gate]) {
            if (block_qubits_[block].count(q)) return true;
        }
        return false;
    }

    bool reaches(long from, long to) const {
        std::vector<char> seen(block_gates_.size(), 0);
        std::vector<long> stack{from};
        seen[from] = 1;
        while (!stack.empty()) {
            const long b = stack.back();
            stack.pop_back();
            if (b == to) return true;
            for (long s : successors_[b]) {
                if (!seen[s]) {
                    seen[s] = 1;
                    stack.push_back(s);
                }
            }
        }
        return false;
    }

    // Joining `block` adds an edge from every other predecessor block of `gate`
    // to `block`; it closes a cycle when `block` already reaches one of them.
    bool join_keeps_order(long block, size_t gate) const {
        for (long p : predecessor_blocks(gate)) {
            if (p >= 0 && p != block && reaches(block, p)) return false;
        }
        return true;
    }

    long first_layer(long block) const { return layer_of_[block_gates_[block].front()]; }

    void join(long block, size_t gate) {
        block_of_[gate] = block;
        block_gates_[block].push_back(gate);
        block_qubits_[block].insert(qubits_[gate].begin(), qubits_[gate].end());
        for (long p : predecessor_blocks(gate)) {
            if (p >= 0 && p != block) successors_[p].insert(block);
        }
    }

    void start_block(size_t gate) {
        block_gates_.emplace_back();
        block_qubits_.emplace_back();
        successors_.emplace_back();
        join(static_cast<long>(block_gates_.size()) - 1, gate);
    }

    // `previous`: block of the previous entry of the gate's layer, -1 for the first entry.
    void place(size_t gate, long previous) {
        const auto preds = predecessor_blocks(gate);
        std::vector<long> with_pred;
        for (long b : preds) {
            if (b >= 0) with_pred.push_back(b);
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
        const size_t other_qubit = chosen == b0 ? qubits_[gate][1] : qubits_[gate][0];
        if (block_qubits_[chosen].size() < n_ && !block_qubits_[chosen].count(other_qubit) &&
            join_keeps_order(chosen, gate)) {
            join(chosen, gate);
        } else {
            placement(gate, previous, start_ok);
        }
    }

    void placement(size_t gate, long previous, bool start_ok) {
        if (previous >= 0 && start_ok && !holds_any_qubit(previous, gate) &&
            block_qubits_[previous].size() + qubits_[gate].size() <= n_ && join_keeps_order(previous, gate)) {
            join(previous, gate);
        } else {
            start_block(gate);
        }
    }

    // Levels of blocks in dependency order (Kahn's algorithm, one level per round).
    std::vector<std::vector<long>> order_blocks() const {
        const size_t blocks = block_gates_.size();
        std::vector<long> in_degree(blocks, 0);
        for (const auto& succ : successors_) {
            for (long s : succ) ++in_degree[s];
        }
        std::deque<long> queue;
        for (size_t b = 0; b < blocks; ++b) {
            if (in_degree[b] == 0) queue.push_back(static_cast<long>(b));
        }
        std::vector<std::vector<long>> levels;
        size_t ordered = 0;
        while (!queue.empty()) {
            std::vector<long> level(queue.begin(), queue.end());
            queue.clear();
            for (long b : level) {
                for (long s : successors_[b]) {
                    if (--in_degree[s] == 0) queue.push_back(s);
                }
            }
            ordered += level.size();
            levels.push_back(std::move(level));
        }
        if (ordered != blocks) {
            throw std::runtime_error("QProg::collect_nq_blocks found blocks that wait for each other");
        }
        return levels;
    }

    const std::vector<QGate>& gates_;
    size_t n_;
    std::vector<std::vector<size_t>> qubits_;
    std::vector<std::vector<long>> predecessors_;
    std::vector<long> layer_of_;
    std::vector<long> block_of_;
    std::vector<std::vector<size_t>> block_gates_;
    std::vector<std::set<size_t>> block_qubits_;
    std::vector<std::set<long>> successors_;
};

}  // namespace

std::vector<std::vector<size_t>> layer_qubit_groups(const std::vector<std::vector<size_t>>& lists) {
    // An entry's layer is one past the latest layer of the earlier entries that
    // share a qubit with it.
    std::map<size_t, size_t> next_layer;
    std::vector<std::vector<size_t>> layers;
    for (size_t i = 0; i < lists.size(); ++i) {
        if (lists[i].empty()) continue;
        size_t layer = 0;
        for (size_t q : lists[i]) {
            auto it = next_layer.find(q);
            if (it != next_layer.end()) layer = std::max(layer, it->second);
        }
        for (size_t q : lists[i]) next_layer[q] = layer + 1;
        if (layers.size() <= layer) layers.resize(layer + 1);
        layers[layer].push_back(i);
    }
    return layers;
}

namespace {

// A block gate made ready to run on a small state: the masks of its qubits'
// bits and, unless it is a CNOT, its matrix over them (asked for once per
// block, not once per basis state).
struct PreparedGate {
    enum Form { kOneQubit, kCnotForm, kTwoQubit } form = kOneQubit;
    size_t first = 0;  // one qubit: its bit; CNOT: the control's; two qubits: the lower bit
    size_t second = 0; // CNOT: the target's bit; two qubits: the higher bit
    Eigen::MatrixXcd matrix;
};

size_t bit_mask(const std::unordered_map<size_t, int>& table, size_t qubit, size_t dim) {
    const int bit = table.at(qubit);
    if (bit < 0 || bit >= 63 || (size_t{1} << bit) >= dim) {
        throw std::out_of_range("get_circuit_state: qubit " + std::to_string(qubit) + " has no bit in the state");
    }
    return size_t{1} << bit;
}

PreparedGate prepare_gate(const QGate& gate, const std::unordered_map<size_t, int>& table, size_t dim) {
    const auto gate_qubits = gate.qubits();
    PreparedGate prepared;
    if (gate_qubits.size() == 1) {
        prepared.first = bit_mask(table, gate_qubits[0], dim);
        prepared.matrix = gate.matrix(true);
        if (prepared.matrix.rows() != 2 || prepared.matrix.cols() != 2) {
            throw std::runtime_error("get_circuit_state gate matrix does not match its qubits");
        }
    } else if (gate_qubits.size() == 2 && gate.gate_type() == GateType::CNOT) {
        prepared.form = PreparedGate::kCnotForm;
        prepared.first = bit_mask(table, gate_qubits[0], dim);
        prepared.second = bit_mask(table, gate_qubits[1], dim);
    } else if (gate_qubits.size() == 2) {
        prepared.form = PreparedGate::kTwoQubit;
        const size_t e = bit_mask(table, gate_qubits[0], dim);
        const size_t f = bit_mask(table, gate_qubits[1], dim);
        prepared.first = std::min(e, f);
        prepared.second = std::max(e, f);
        prepared.matrix = gate.matrix(true);
        if (prepared.matrix.rows() != 4 || prepared.matrix.cols() != 4 || e == f) {
            throw std::runtime_error("get_circuit_state gate matrix does not match its qubits");
        }
    } else {
        throw std::runtime_error("get_circuit_state not support circuits with more than two qubits");
    }
    return prepared;
}

// Applies the gate in place to the dim amplitudes at `state`.
void apply_prepared(const PreparedGate& gate, cplx* state, size_t dim) {
    const Eigen::MatrixXcd& m = gate.matrix;
    switch (gate.form) {
    case PreparedGate::kOneQubit: {
        const size_t e = gate.first;
        for (size_t i = 0; i < dim; ++i) {
            if (i & e) continue;
            const cplx a0 = state[i], a1 = state[i | e];
            state[i] = m(0, 0) * a0 + m(0, 1) * a1;
            state[i | e] = m(1, 0) * a0 + m(1, 1) * a1;
        }
        break;
    }
    case PreparedGate::kCnotForm:
        for (size_t i = 0; i < dim; ++i) {
            if ((i & gate.first) && !(i & gate.second)) std::swap(state[i], state[i | gate.second]);
        }
        break;
    case PreparedGate::kTwoQubit: {
        const size_t lo = gate.first, hi = gate.second;
        for (size_t base = 0; base < dim; ++base) {
            if (base & (lo | hi)) continue;
            const size_t index[4] = {base, base | lo, base | hi, base | lo | hi};
            const cplx old[4] = {state[index[0]], state[index[1]], state[index[2]], state[index[3]]};
            for (size_t v = 0; v < 4; ++v) {
                cplx sum = 0;
                for (size_t c = 0; c < 4; ++c) sum += m(v, c) * old[c];
                state[index[v]] = sum;
            }
        }
        break;
    }
    }
}

}  // namespace

void get_circuit_state(std::vector<cplx>& state, const std::vector<QGate>& gates, const std::vector<size_t>& qubits,
                       const std::unordered_map<size_t, int>& table) {
    if (static_cast<double>(state.size()) != std::pow(2.0, static_cast<double>(qubits.size()))) {
        throw std::runtime_error("init_state.size() != std::pow(2, qubits.size())");
    }
    for (const QGate& gate : gates) apply_prepared(prepare_gate(gate, table, state.size()), state.data(), state.size());
}

QGate fuse_block(const std::vector<QGate>& gates, std::vector<size_t>& qubits) {
    const size_t k = qubits.size();
    const size_t dim = size_t{1} << k;

    std::sort(qubits.begin(), qubits.end());
    std::unordered_map<size_t, int> table;
    for (size_t i = 0; i < k; ++i) table[qubits[i]] = static_cast<int>(i);

    // Every failure lies in a gate's matrix or qubits, the same for every
    // column: it is raised here, before the parallel loop.
    std::vector<PreparedGate> prepared;
    prepared.reserve(gates.size());
    for (const QGate& gate : gates) prepared.push_back(prepare_gate(gate, table, dim));

    // Column i is the image of basis state i, computed in place.
    Eigen::MatrixXcd unitary = Eigen::MatrixXcd::Zero(static_cast<Eigen::Index>(dim), static_cast<Eigen::Index>(dim));
    parallel::blocks(dim, dim, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            cplx* column = unitary.col(static_cast<Eigen::Index>(i)).data();
            column[i] = 1.0;
            for (const PreparedGate& gate : prepared) apply_prepared(gate, column, dim);
        }
    });

    if (k == 1) {
        const Eigen::Matrix2cd u = unitary;
        return U4_from_unitary(qubits[0], u);
    }
    return Oracle(qubits, unitary);
}

QProg QProg::collect_nq_blocks(int n) const {
    if (n < 2) {
        throw std::invalid_argument("QProg::collect_nq_blocks needs blocks of at least two qubits");
    }
    for (const QGate& gate : gates(false)) {
        if (is_dropped(gate)) continue;
        const size_t count = gate.qubits_num();
        if (count == 0 || count > 2) {
            throw std::runtime_error("QProg::collect_nq_blocks not support circuits with more than two qubits");
        }
        const auto q = gate.qubits();
        if (count == 2 && q[0] == q[1]) {
            throw std::runtime_error("QProg::collect_nq_blocks does not support a gate on a repeated qubit");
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
        if (run.empty()) return;
        std::vector<QGate> fused;
        BlockBuilder(run, n).build(fused);
        for (const QGate& g : fused) result << g;
        run.clear();
    };
    for (const QProgNode& op : expand_operations()) {
        if (const QGate* gate = std::get_if<QGate>(&op)) {
            if (!is_dropped(*gate)) run.push_back(*gate);
            continue;
        }
        flush();
        result.operations.push_back(op);
        result.qubit_register.qubits_cached = false;
    }
    flush();
    return result;
}

}  // namespace Tavrin3
