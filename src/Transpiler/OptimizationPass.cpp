/*
 * Simplifies a circuit graph at the level set in the parameters: level 0 leaves it alone, level 1
 * cancels consecutive equal CNOTs and merges each run of one-qubit gates on a qubit into one U4,
 * level 2 resynthesizes two-qubit blocks, and any other level throws. A block is multiplied out
 * into a 4x4 unitary and becomes two one-qubit U4 gates when its realigned matrix has rank 1,
 * otherwise one gate holding the matrix; rounds repeat until nothing is replaced. Below
 * parallel_block_threshold blocks are synthesized in index order, otherwise across
 * synthesis_threads threads writing disjoint result slots, with a recorded failure rethrown after
 * all join. Results are spliced in at each block's last two-qubit gate, then the graph is rebuilt
 * and renumbered.
 */
#include "Transpiler/OptimizationPass.h"

#include <algorithm>
#include <complex>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include <Eigen/Dense>

#include "Core/Common/ParallelLoop.h"
#include "Core/QuantumCircuit/GateTable.h"
#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/OracleGates.h"
#include "Transpiler/CZDecomposer.h"
#include "Transpiler/EntryChecks.h"
#include "Transpiler/TranspilerMessages.h"
#include "Transpiler/TwoQubitCommon.h"

namespace Tavrin3 {

namespace {

using cplx = std::complex<double>;
using two_qubit::kron;

// A unitary equal to the identity up to phase within this is dropped.
constexpr double identity_phase_tol = 1e-12;
// Singular values of the realigned block unitary above this count towards its rank.
constexpr double product_rank_tol = 1e-6;
// A factor block with an entry of squared modulus above this is taken as non-zero.
constexpr double nonzero_block_tol = 1e-10;
// Relative precision of the sign check of a split.
constexpr double split_precision = 1e-10;

bool is_identity_up_to_phase(const Eigen::Matrix2cd& m)
{
    return is_phase_equivalent(m, Eigen::Matrix2cd::Identity(), identity_phase_tol);
}

// ||P - Q||^2 <= p^2 min(||P||^2, ||Q||^2).
bool approx_equal(const Eigen::Matrix2cd& a, const Eigen::Matrix2cd& b)
{
    // With either matrix zero the bound is zero, so only an exact match passes.
    const double diff = (a - b).squaredNorm();
    return diff <= split_precision * split_precision * std::min(a.squaredNorm(), b.squaredNorm());
}

void flush_qubit(DAGQCircuit& dag, std::vector<Eigen::Matrix2cd>& acc, std::vector<char>& pending, size_t q)
{
    // The accumulated product on q becomes one U4 gate unless it is the identity up to phase, in
    // which case the whole run disappears; the slot is reset either way.
    if (!is_identity_up_to_phase(acc[q]))
        dag.append_vertex(U4_from_unitary(q, acc[q]));
    acc[q].setIdentity();
    pending[q] = 0;
}

} // namespace

OptimizationPass::OptimizationPass(std::string pass_name, int pass_value)
    : TranspilationPass(std::move(pass_name), pass_value), pre_pass(name == "pre")
{
}

DAGQCircuit OptimizationPass::operate(const QCircuit&, const TranspilationParameter&)
{
    // This pass only rewrites an existing graph through run; building one from a circuit always
    // throws.
    throw std::runtime_error(TranspilerMessages::optimization_operate);
}

void OptimizationPass::run(DAGQCircuit& dag, const TranspilationParameter& param)
{
    switch (param.optimization_level) {
    case 0:
        return;
    case 1:
        // The pre instance follows InitPass, which leaves the edges built; the post
        // instance may follow a merge, which leaves none.
        if (!pre_pass)
            dag.build();
        cancel_cnot_pairs(dag);
        merge_single_qubit_runs(dag);
        return;
    case 2:
        if (!pre_pass) {
            // A layout was chosen but no mapping is recorded: level 2 then leaves the graph
            // untouched.
            if (dag.layout_flag && dag.mapping.empty())
                return;
            dag.build();
        }
        // A round can form new blocks out of replaced ones, so synthesis repeats until a round
        // replaces nothing.
        while (synthesize_2q_blocks(dag)) {
        }
        return;
    default:
        throw std::runtime_error(TranspilerMessages::optimization_level);
    }
}

void cancel_cnot_pairs(DAGQCircuit& dag)
{
    // One mark per id, read in ascending id order: the removal order stays by id
    // without sorting.
    std::vector<char> marked(dag.vertex_table.size(), 0);
    bool any = false;
    auto mark = [&](int id) {
        marked[static_cast<size_t>(id)] = 1;
        any = true;
    };
    auto same_pair = [](const QGate& a, const QGate& b) {
        const auto qa = a.qubits(), qb = b.qubits();
        // Qubit order matters: CNOT(0, 1) and CNOT(1, 0) are different pairs and do not cancel.
        return qa.size() >= 2 && qb.size() >= 2 && qa[0] == qb[0] && qa[1] == qb[1];
    };
    for (const auto& run : dag.collect_runs({static_cast<int>(GateType::CNOT)})) {
        // Groups of equal consecutive CNOTs: all but the first go, and the first too
        // when the group is even.
        size_t start = 0;
        // i runs one past the end so the last group is closed too. Example: three equal CNOTs in a
        // row keep the first and drop two, four drop all, a single one stays; an empty run closes
        // nothing.
        for (size_t i = 1; i <= run.size(); ++i) {
            if (i < run.size() && same_pair(dag.vertex_table[static_cast<size_t>(run[i - 1])]->gate,
                                            dag.vertex_table[static_cast<size_t>(run[i])]->gate))
                continue;
            for (size_t j = start + 1; j < i; ++j)
                mark(run[j]);
            if ((i - start) % 2 == 0)
                mark(run[start]);
            start = i;
        }
    }
    if (!any)
        return;
    for (size_t id = 0; id < marked.size(); ++id) {
        if (marked[id])
            dag.remove_vertex(id);
    }
}

void merge_single_qubit_runs(DAGQCircuit& dag)
{
    // The gates are copied out before the graph is cleared and then replayed into it.
    const std::vector<QGate> gates = dag.gates();
    if (gates.empty())
        return;
    size_t width = 0;
    for (const auto& g : gates) {
        for (size_t q : g.qubits())
            width = std::max(width, q + 1);
    }
    if (width > 0)
        check_label_tables(DenseOperation::SingleQubitRunTables, gates, width - 1);
    std::vector<Eigen::Matrix2cd> acc(width, Eigen::Matrix2cd::Identity());
    std::vector<char> pending(width, 0);
    dag.clear();
    for (const auto& g : gates) {
        const auto qubits = g.qubits();
        // Measure is treated like a multi-qubit gate: it flushes its qubit and stays, so nothing
        // merges across it.
        if (qubits.size() == 1 && g.gate_type() != GateType::Measure) {
            const size_t q = qubits[0];
            const Eigen::Matrix2cd m = g.matrix(true);
            // Later gates multiply from the left, so acc[q] is the run's product in time order; H
            // then H on qubit 0 leaves the identity, which flush_qubit drops.
            acc[q] = m * acc[q];
            pending[q] = 1;
            continue;
        }
        // Any other gate first flushes the pending runs on its own qubits so the merged gates land
        // before it.
        for (size_t x : qubits) {
            if (pending[x])
                flush_qubit(dag, acc, pending, x);
        }
        dag.append_vertex(g);
    }
    // Runs still pending at the end are flushed in ascending qubit order.
    for (size_t x = 0; x < width; ++x) {
        if (pending[x])
            flush_qubit(dag, acc, pending, x);
    }
}

std::vector<std::vector<size_t>> synthesis_partition(size_t n)
{
    // Each of the synthesis_threads parts takes a contiguous block of n / synthesis_threads
    // indices plus at most one leftover; with 4 threads and n = 10 the parts are {0, 1, 8}, {2, 3,
    // 9}, {4, 5}, {6, 7}. Every index lands in exactly one part.
    std::vector<std::vector<size_t>> parts(synthesis_threads);
    const size_t q = n / synthesis_threads;
    for (size_t t = 0; t < synthesis_threads; ++t) {
        for (size_t i = t * q; i < t * q + q; ++i)
            parts[t].push_back(i);
        if (synthesis_threads * q + t < n)
            parts[t].push_back(synthesis_threads * q + t);
    }
    return parts;
}

void synthesis_worker(const SynthesisTask& task)
{
    // Indices for which failure.stops reports true are skipped; an exception from the observer or
    // from synthesis goes to failure.record with its index instead of leaving the thread, where it
    // would end the program.
    for (int index : task.indices) {
        const auto i = static_cast<size_t>(index);
        if (task.failure.stops(i))
            continue;
        try {
            if (task.observer)
                (*task.observer)(index);
            unitary_synthesis(task.dag, task.blocks[i], i, task.circuits, task.replaced);
        } catch (...) {
            task.failure.record(i);
        }
    }
}

void synthesize_blocks(const DAGQCircuit& dag, const std::vector<TwoQubitBlock>& blocks,
                       std::vector<QCircuit>& circuits, std::vector<char>& replaced, const SynthesisObserver* observer)
{
    const size_t n = blocks.size();
    // Few blocks are done here in index order, and an exception propagates directly to the caller.
    if (n < parallel_block_threshold) {
        for (size_t i = 0; i < n; ++i) {
            if (observer)
                (*observer)(static_cast<int>(i));
            unitary_synthesis(dag, blocks[i], i, circuits, replaced);
        }
        return;
    }
    parallel::FirstFailure failure;
    std::vector<SynthesisTask> tasks;
    tasks.reserve(synthesis_threads);
    for (const auto& part : synthesis_partition(n)) {
        // Every task refers to the same dag, blocks, circuits and replaced; each block writes only
        // its own index of circuits and replaced, and replaced holds char rather than bool, so
        // those writes touch distinct objects.
        tasks.push_back(
            {std::vector<int>(part.begin(), part.end()), dag, blocks, circuits, replaced, failure, observer});
    }
    std::vector<std::thread> workers;
    workers.reserve(synthesis_threads);
    try {
        for (const auto& task : tasks)
            workers.emplace_back(synthesis_worker, std::cref(task));
    } catch (...) {
        // Threads already started are joined before rethrowing, since destroying a joinable
        // std::thread terminates the program.
        for (auto& w : workers)
            w.join();
        throw;
    }
    for (auto& w : workers)
        w.join();
    // Raised only after every worker has joined.
    failure.rethrow_if_failed();
}

bool synthesize_2q_blocks(DAGQCircuit& dag)
{
    const std::vector<TwoQubitBlock> blocks = dag.collect_2q_blocks();
    const size_t n = blocks.size();
    std::vector<QCircuit> circuits(n, QCircuit());
    std::vector<char> replaced(n, 0);
    synthesize_blocks(dag, blocks, circuits, replaced);
    // No replaced block means a fixed point, which ends the loop in run.
    if (std::none_of(replaced.begin(), replaced.end(), [](char r) { return r != 0; }))
        return false;

    std::map<size_t, std::vector<QGate>> insertion;
    std::vector<size_t> removal;
    for (size_t j = 0; j < n; ++j) {
        if (!replaced[j])
            continue;
        const auto& ids = blocks[j].second;
        // The replacement goes where the block's last two-qubit gate was: anchor ends as the last
        // id in the block's order with two qubits, or the first id if there is none.
        size_t anchor = ids.front();
        for (size_t id : ids) {
            if (dag.vertex_table[id]->gate.qubits_num() == 2)
                anchor = id;
        }
        auto& slot = insertion[anchor];
        for (auto& g : circuits[j].gates(false))
            slot.push_back(std::move(g));
        // Every id of a replaced block is removed, even when its replacement is empty.
        removal.insert(removal.end(), ids.begin(), ids.end());
    }
    dag.insert(insertion);
    // New gates are inserted before the old ones are removed; then edges are rebuilt and ids
    // renumbered for the next round.
    dag.remove_vertexs_need_build(removal);
    dag.build();
    dag.renumber();
    return true;
}

void unitary_synthesis(const DAGQCircuit& dag, const TwoQubitBlock& block, size_t index,
                       std::vector<QCircuit>& circuits, std::vector<char>& replaced)
{
    const auto& ids = block.second;
    size_t two_qubit = 0;
    // A block holding a directive, an empty block, or one with fewer than two two-qubit gates is
    // left as it is and not marked replaced.
    for (size_t id : ids) {
        const QGate& g = dag.vertex_table[id]->gate;
        if (gate_is_directive(g.gate_type()))
            return;
        if (g.qubits_num() == 2)
            ++two_qubit;
    }
    if (ids.empty() || two_qubit < 2)
        return;

    std::vector<size_t> pair = block.first;
    // The lower qubit number becomes qa and is the right Kronecker factor; qb is the left one.
    std::sort(pair.begin(), pair.end());
    const size_t qa = pair[0], qb = pair[1];

    Eigen::Matrix4cd U = Eigen::Matrix4cd::Identity();
    const Eigen::Matrix2cd I2 = Eigen::Matrix2cd::Identity();
    for (size_t id : ids) {
        const QGate& g = dag.vertex_table[id]->gate;
        Eigen::Matrix4cd G;
        if (g.qubits_num() == 2) {
            G = g.matrix(true);
        } else {
            const Eigen::Matrix2cd M = g.matrix(true);
            const size_t q = g.qubits()[0];
            if (q == qa) {
                G = kron(I2, M);
            } else if (q == qb) {
                G = kron(M, I2);
            } else {
                // A one-qubit gate on a qubit outside the block's pair cannot be embedded, so the
                // call throws.
                throw std::runtime_error(TranspilerMessages::unitary_synthesis_error);
            }
        }
        // Each later gate multiplies from the left, so U is the block's product in time order.
        U = G * U;
    }

    if (is_product_unitary(U)) {
        const auto [A, B] = split_product_unitary(U);
        // In the product case A, the left factor, goes on qb and B on qa; a factor equal to the
        // identity up to phase is dropped, so a block may vanish entirely while still counting as
        // replaced.
        if (!is_identity_up_to_phase(A))
            circuits[index] << U4_from_unitary(qb, A);
        if (!is_identity_up_to_phase(B))
            circuits[index] << U4_from_unitary(qa, B);
    } else {
        // Otherwise the whole block becomes one two-qubit gate carrying the 4x4 matrix.
        circuits[index] << QGate(std::vector<size_t>{qa, qb}, Eigen::MatrixXcd(U));
    }
    replaced[index] = 1;
}

bool is_product_unitary(const Eigen::Matrix4cd& U)
{
    Eigen::Matrix4cd R;
    // Realignment: entry (k, l) of block (i, j) moves to row 2k + l, column 2i + j, so for U = A ⊗
    // B the result is the row-major flattening of B times that of A transposed, of rank 1. The
    // identity gives ones at (0,0), (0,3), (3,0) and (3,3) and one singular value, 2.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l)
                    R(2 * k + l, 2 * i + j) = U(2 * i + k, 2 * j + l);
    const Eigen::JacobiSVD<Eigen::Matrix4cd> svd(R);
    const auto& s = svd.singularValues();
    // Exactly one singular value above product_rank_tol counts as a product.
    return (s.array() > product_rank_tol).count() == 1;
}

std::pair<Eigen::Matrix2cd, Eigen::Matrix2cd> split_product_unitary(const Eigen::Matrix4cd& U)
{
    Eigen::Matrix2cd Pb[2][2];
    cplx s[2][2];
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            Pb[i][j] = U.block<2, 2>(2 * i, 2 * j);
            // For U = A ⊗ B each block is A(i,j) B, so its determinant is A(i,j)^2 det B and s is
            // A(i,j) up to sign and one factor shared by all blocks.
            s[i][j] = std::sqrt(Pb[i][j].determinant());
        }
    }
    Eigen::Matrix2cd A;
    A << s[0][0], s[0][1], s[1][0], s[1][1];
    // A unitary A has a non-zero entry in its first row, so when block (0,0) is zero, tested on
    // its first row, block (0,1) supplies B; dividing by s makes det B equal 1.
    const bool first_nonzero =
        std::norm(Pb[0][0](0, 0)) > nonzero_block_tol || std::norm(Pb[0][0](0, 1)) > nonzero_block_tol;
    const Eigen::Matrix2cd B =
        first_nonzero ? Eigen::Matrix2cd(Pb[0][0] / s[0][0]) : Eigen::Matrix2cd(Pb[0][1] / s[0][1]);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            if (!approx_equal(Pb[i][j], s[i][j] * B))
                A(i, j) = -s[i][j];
        }
    }
    return {A, B};
}

} // namespace Tavrin3
