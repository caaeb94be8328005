/*
 * Orders gates that are given only as the lists of qubits each one touches. layer_qubit_groups
 * puts each list into the first layer after every earlier list that shares a qubit with it. The
 * GateDependencyGraph constructor records, for each qubit of each gate, the index of the previous
 * gate on that qubit (-1 if there is none), then stores the layers and each gate's layer.
 * DependencyDag is a separate graph that grows node by node. It keeps sorted successor lists
 * without duplicates and answers reachability and level-by-level ordering queries.
 */
#include "Core/QuantumCircuit/GateDependencyGraph.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

namespace Tavrin3 {

std::vector<std::vector<size_t>> layer_qubit_groups(const std::vector<std::vector<size_t>>& lists)
{
    // An entry's layer is one past the latest layer of the earlier entries that
    // share a qubit with it.
    std::map<size_t, size_t> next_layer;
    std::vector<std::vector<size_t>> layers;
    for (size_t i = 0; i < lists.size(); ++i) {
        // An empty list gets no layer and sets no qubit's next layer, so it blocks nothing after
        // it.
        if (lists[i].empty())
            continue;
        size_t layer = 0;
        for (size_t q : lists[i]) {
            auto it = next_layer.find(q);
            if (it != next_layer.end())
                layer = std::max(layer, it->second);
        }
        // Example with lists {0,1}, {1}, {2}. Entry 0 takes layer 0 and sets the next layer of
        // qubits 0 and 1 to 1. Entry 1 finds 1 on qubit 1 and takes layer 1. Entry 2 finds nothing
        // and takes layer 0. The result is [[0,2],[1]].
        for (size_t q : lists[i])
            next_layer[q] = layer + 1;
        if (layers.size() <= layer)
            layers.resize(layer + 1);
        layers[layer].push_back(i);
    }
    return layers;
}

GateDependencyGraph::GateDependencyGraph(std::vector<std::vector<size_t>> qubit_lists) : qubits_(std::move(qubit_lists))
{
    const size_t count = qubits_.size();
    std::map<size_t, long> last_on_qubit;
    predecessors_.assign(count, {});
    for (size_t i = 0; i < count; ++i) {
        for (size_t q : qubits_[i]) {
            auto it = last_on_qubit.find(q);
            // The predecessors of gate i follow the order of qubits_[i], one entry per listed
            // qubit. A qubit repeated in one list therefore names gate i itself as its second
            // predecessor.
            predecessors_[i].push_back(it == last_on_qubit.end() ? -1 : it->second);
            last_on_qubit[q] = static_cast<long>(i);
        }
    }
    layers_ = layer_qubit_groups(qubits_);
    // A gate with no qubits is in no layer and keeps -1.
    layer_of_.assign(count, -1);
    for (size_t l = 0; l < layers_.size(); ++l)
        for (size_t gate : layers_[l])
            layer_of_[gate] = static_cast<long>(l);
}

long DependencyDag::add_node()
{
    successors_.emplace_back();
    return static_cast<long>(successors_.size()) - 1;
}

void DependencyDag::add_edge(long from, long to)
{
    auto& list = successors_[static_cast<size_t>(from)];
    // The binary search keeps the list sorted, and an edge already present is not inserted again.
    // The from node must already exist: it is indexed without a check.
    const auto at = std::lower_bound(list.begin(), list.end(), to);
    if (at == list.end() || *at != to)
        list.insert(at, to);
}

bool DependencyDag::reaches(long from, long to) const
{
    // Iterative depth-first search with a visited mark per node. reaches(x, x) is true at once,
    // before any edge is followed.
    std::vector<char> seen(successors_.size(), 0);
    std::vector<long> stack{from};
    seen[static_cast<size_t>(from)] = 1;
    while (!stack.empty()) {
        const long node = stack.back();
        stack.pop_back();
        if (node == to)
            return true;
        for (long next : successors_[static_cast<size_t>(node)]) {
            if (!seen[static_cast<size_t>(next)]) {
                seen[static_cast<size_t>(next)] = 1;
                stack.push_back(next);
            }
        }
    }
    return false;
}

std::vector<std::vector<long>> DependencyDag::levels() const
{
    const size_t nodes = successors_.size();
    std::vector<long> in_degree(nodes, 0);
    for (const auto& list : successors_)
        for (long next : list)
            ++in_degree[static_cast<size_t>(next)];
    std::deque<long> queue;
    for (size_t node = 0; node < nodes; ++node)
        if (in_degree[node] == 0)
            queue.push_back(static_cast<long>(node));
    std::vector<std::vector<long>> result;
    while (!queue.empty()) {
        // Kahn's algorithm taken one level at a time: a level is every node whose in-degree became
        // zero while the level before it was processed. Nodes on a cycle never reach zero, so they
        // appear in no level.
        std::vector<long> level(queue.begin(), queue.end());
        queue.clear();
        for (long node : level)
            for (long next : successors_[static_cast<size_t>(node)])
                if (--in_degree[static_cast<size_t>(next)] == 0)
                    queue.push_back(next);
        result.push_back(std::move(level));
    }
    return result;
}

} // namespace Tavrin3
