// Gate fusion: neighbouring one- and two-qubit gates of a program are grouped
// into blocks of at most n qubits, and each block is replaced by one dense gate
// (U4 for a block on one qubit, ORACLE for a wider block).

#include "Core/QuantumCircuit/QProgFusion.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include <Eigen/Core>

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

namespace Tavrin3 {

namespace {

using cplx = std::complex<double>;

bool is_dropped(const QGate& gate) {
    const int code = gate.gate_type();
    return code == GateType::BARRIER || code == GateType::ECHO || code >= GateType::IDLE;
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

void get_circuit_state(std::vector<cplx>& state, const std::vector<QGate>& gates, const std::vector<size_t>& qubits,
                       const std::unordered_map<size_t, int>& table) {
    if (static_cast<double>(state.size()) != std::pow(2.0, static_cast<double>(qubits.size()))) {
        throw std::runtime_error("init_state.size() != std::pow(2, qubits.size())");
    }
    const size_t dim = state.size();
    std::vector<cplx> old;
    for (const QGate& gate : gates) {
        old = state;
        const auto gate_qubits = gate.qubits();
        if (gate_qubits.size() == 1) {
            const size_t e = size_t{1} << table.at(gate_qubits[0]);
            const Eigen::MatrixXcd m = gate.matrix(true);
            if (m.rows() != 2 || m.cols() != 2) {
                throw std::runtime_error("get_circuit_state gate matrix does not match its qubits");
            }
            for (size_t i = 0; i < dim; ++i) {
                const size_t b = (i & e) ? 1 : 0;
                state[i] = m(b, 0) * old[i & ~e] + m(b, 1) * old[i | e];
            }
        } else if (gate_qubits.size() == 2 && gate.gate_type() == GateType::CNOT) {
            const size_t e = size_t{1} << table.at(gate_qubits[0]);
            const size_t f = size_t{1} << table.at(gate_qubits[1]);
            for (size_t i = 0; i < dim; ++i) {
                if ((i & e) && !(i & f)) std::swap(state[i], state[i | f]);
            }
        } else if (gate_qubits.size() == 2) {
            const int e = table.at(gate_qubits[0]);
            const int f = table.at(gate_qubits[1]);
            const size_t lo = size_t{1} << std::min(e, f);
            const size_t hi = size_t{1} << std::max(e, f);
            const Eigen::MatrixXcd m = gate.matrix(true);
            if (m.rows() != 4 || m.cols() != 4 || lo == hi) {
                throw std::runtime_error("get_circuit_state gate matrix does not match its qubits");
            }
            for (size_t i = 0; i < dim; ++i) {
                const size_t v = ((i & lo) ? 1 : 0) + ((i & hi) ? 2 : 0);
                const size_t base = i & ~(lo | hi);
                cplx sum = 0;
                for (size_t c = 0; c < 4; ++c) {
                    const size_t j = base | ((c & 1) ? lo : 0) | ((c & 2) ? hi : 0);
                    sum += m(v, c) * old[j];
                }
                state[i] = sum;
            }
        } else {
            throw std::runtime_error("get_circuit_state not support circuits with more than two qubits");
        }
    }
}

QGate fuse_block(const std::vector<QGate>& gates, std::vector<size_t>& qubits) {
    const size_t k = qubits.size();
    const long dim = static_cast<long>(size_t{1} << k);
    Eigen::MatrixXcd unitary = Eigen::MatrixXcd::Zero(dim, dim);

    std::sort(qubits.begin(), qubits.end());
    std::unordered_map<size_t, int> table;
    for (size_t i = 0; i < k; ++i) table[qubits[i]] = static_cast<int>(i);

    // Each column is the image of one basis state; the first failing column's
    // error is carried out of the parallel loop.
    std::exception_ptr error;
    long error_column = dim;
#pragma omp parallel for schedule(static)
    for (long i = 0; i < dim; ++i) {
        try {
            std::vector<cplx> state(static_cast<size_t>(dim), cplx(0.0, 0.0));
            state[static_cast<size_t>(i)] = 1.0;
            get_circuit_state(state, gates, qubits, table);
            for (long r = 0; r < dim; ++r) unitary(r, i) = state[static_cast<size_t>(r)];
        } catch (...) {
#pragma omp critical(tavrin3_fuse_block_error)
            {
                if (i < error_column) {
                    error_column = i;
                    error = std::current_exception();
                }
            }
        }
    }
    if (error) std::rethrow_exception(error);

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
