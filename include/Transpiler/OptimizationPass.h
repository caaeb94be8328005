// The peephole optimiser. Level 0 leaves the graph alone; level 1 cancels adjacent
// equal CNOT pairs and merges runs of one-qubit gates into U4 gates; level 2 collects
// two-qubit blocks again and again and replaces each block with two or more two-qubit
// gates by its unitary: U4 gates when the unitary is a tensor product, otherwise one
// two-qubit ORACLE gate. From 1000 blocks on, a sweep synthesises on four threads.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspilationPass.h"

namespace Tavrin3 {

class OptimizationPass : public TranspilationPass {
public:
    bool pre_pass; // the name is "pre"

    OptimizationPass(std::string pass_name, int pass_value);
    // Always throws std::runtime_error: this pass works on graphs only.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    void run(DAGQCircuit& dag, const TranspilationParameter& param) override;
};

// Blocks from this count on are synthesised on synthesis_threads threads.
constexpr size_t parallel_block_threshold = 1000;
constexpr size_t synthesis_threads = 4;

// Level 1.
void cancel_cnot_pairs(DAGQCircuit& dag);
void merge_single_qubit_runs(DAGQCircuit& dag);

// One level-2 sweep; true when at least one block was replaced.
bool synthesize_2q_blocks(DAGQCircuit& dag);

// The block indices each synthesis thread takes, in order, for n blocks: thread t
// gets t*q .. t*q + q - 1 (q = n / 4), then 4q + t when that is below n.
std::vector<std::vector<size_t>> synthesis_partition(size_t n);

// Called with a block's index on the thread that synthesises it, right before it
// does. Optional; it lets a caller see which thread takes which block, and must be
// safe to call from several threads at once. It changes nothing in the synthesis.
using SynthesisObserver = std::function<void(int block)>;

namespace parallel {
class FirstFailure;
}

// What one synthesis thread works on: its block indices, in the order it takes them,
// and the state it shares with the other threads. The graph and the blocks are only
// read; the thread writes circuits[j] and replaced[j] for its own j only (one byte per
// flag, so neighbouring flags of other threads are never touched).
struct SynthesisTask {
    std::vector<int> indices;
    const DAGQCircuit& dag;
    const std::vector<TwoQubitBlock>& blocks;
    std::vector<QCircuit>& circuits;
    std::vector<char>& replaced;
    parallel::FirstFailure& failure;   // keeps the failure of the lowest failed block
    const SynthesisObserver* observer; // may be null
};

// The body of one synthesis thread: unitary_synthesis for each of the task's blocks
// in order. A failure is recorded, not thrown; blocks after an already failed lower
// block are skipped.
void synthesis_worker(const SynthesisTask& task);

// Synthesises every block into circuits[j] and replaced[j] (both sized like
// blocks): on the calling thread below parallel_block_threshold blocks, otherwise
// on synthesis_threads threads running synthesis_worker over synthesis_partition.
// A failure is rethrown after all threads have joined; the first in block order
// wins, as on one thread. observer, when given, sees every block as it is taken.
void synthesize_blocks(const DAGQCircuit& dag, const std::vector<TwoQubitBlock>& blocks,
                       std::vector<QCircuit>& circuits, std::vector<char>& replaced,
                       const SynthesisObserver* observer = nullptr);

// One block: when it holds two or more two-qubit gates, its unitary goes into
// circuits[index] (U4 gates for a product, else one ORACLE) and replaced[index] is set.
void unitary_synthesis(const DAGQCircuit& dag, const TwoQubitBlock& block, size_t index,
                       std::vector<QCircuit>& circuits, std::vector<char>& replaced);

// Whether U (lower qubit on the less significant bit) is A ⊗ B for 2x2 A, B.
bool is_product_unitary(const Eigen::Matrix4cd& U);
// (A, B) with U = A ⊗ B: A on the higher qubit, B (determinant 1) on the lower.
std::pair<Eigen::Matrix2cd, Eigen::Matrix2cd> split_product_unitary(const Eigen::Matrix4cd& U);

} // namespace Tavrin3
