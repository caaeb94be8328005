#pragma once
// The dependency structure of a gate list: which gate precedes which on each qubit, the
// layers of the list, and a small directed graph with reachability and level order for
// groups of gates (fusion's blocks; the transpiler's gate graph may build on it).
#include <cstddef>
#include <vector>

namespace Tavrin3 {

// Layers of a list of qubit lists: every non-empty entry lands in the first layer
// after every earlier entry that shares a qubit with it. Each layer is an
// ascending list of entry indices; empty entries land in no layer.
std::vector<std::vector<size_t>> layer_qubit_groups(const std::vector<std::vector<size_t>>& lists);

// The gates of a list, each given by its qubit list, with their predecessors and layers.
class GateDependencyGraph {
public:
    explicit GateDependencyGraph(std::vector<std::vector<size_t>> qubit_lists);

    size_t size() const { return qubits_.size(); }
    const std::vector<size_t>& qubits(size_t gate) const { return qubits_[gate]; }
    // The latest earlier gate on each of the gate's qubits, in the order of its qubit
    // list; -1 where there is none.
    const std::vector<long>& predecessors(size_t gate) const { return predecessors_[gate]; }
    // layer_qubit_groups of the qubit lists.
    const std::vector<std::vector<size_t>>& layers() const { return layers_; }
    // The layer of a gate; -1 for a gate on no qubit.
    long layer(size_t gate) const { return layer_of_[gate]; }

private:
    std::vector<std::vector<size_t>> qubits_;
    std::vector<std::vector<long>> predecessors_;
    std::vector<std::vector<size_t>> layers_;
    std::vector<long> layer_of_;
};

// A directed graph on nodes 0, 1, ... that grows one node and one edge at a time.
class DependencyDag {
public:
    // Adds a node without edges and returns its number.
    long add_node();
    // Adds the edge from -> to (kept once).
    void add_edge(long from, long to);
    size_t size() const { return successors_.size(); }
    // True when `to` can be reached from `from` (a node reaches itself).
    bool reaches(long from, long to) const;
    // The nodes in dependency order, one level per round of Kahn's algorithm: every node
    // comes after all its predecessors. Nodes on a cycle are left out.
    std::vector<std::vector<long>> levels() const;

private:
    std::vector<std::vector<long>> successors_; // ascending
};

} // namespace Tavrin3
