#include "Transpiler/ChipTopology.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>

#include "Transpiler/EntryChecks.h"
#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

ChipTopology::ChipTopology(std::vector<std::vector<int>> edge_lists)
{
    int highest = -1;
    for (const auto& edge : edge_lists) {
        if (edge.size() < 2) {
            throw std::runtime_error(TranspilerMessages::edge_too_short);
        }
        if (edge[0] < 0 || edge[1] < 0) {
            throw std::runtime_error(TranspilerMessages::edge_negative);
        }
        highest = std::max({highest, edge[0], edge[1]});
    }
    // The tables are sized by the highest number: refused here, before any is made.
    check_topology_size(highest);
    edges = std::move(edge_lists);
    for (const auto& edge : edges) {
        nodes.insert(edge[0]);
        nodes.insert(edge[1]);
    }
}

size_t ChipTopology::_size() const
{
    return nodes.empty() ? 0 : static_cast<size_t>(*nodes.rbegin()) + 1;
}

void ChipTopology::build_adjacency()
{
    adjacency.assign(_size(), {});
    for (const auto& edge : edges) {
        adjacency[static_cast<size_t>(edge[0])].push_back(edge[1]);
        adjacency[static_cast<size_t>(edge[1])].push_back(edge[0]);
    }
}

void ChipTopology::compute_distances()
{
    // Every edge weighs one hop, so a breadth-first search from each number gives the
    // shortest hop counts; it walks the neighbour lists instead of a dense weight
    // matrix, which keeps a large sparse chip to n searches of O(n + edges).
    const size_t n = _size();
    std::vector<std::vector<size_t>> neighbours(n);
    for (const auto& edge : edges) {
        const auto u = static_cast<size_t>(edge[0]), v = static_cast<size_t>(edge[1]);
        neighbours[u].push_back(v);
        neighbours[v].push_back(u);
    }
    distances.assign(n, std::vector<int>(n, unreachable));
    std::deque<size_t> queue;
    for (size_t s = 0; s < n; ++s) {
        std::vector<int>& dist = distances[s];
        dist[s] = 0;
        queue.assign(1, s);
        while (!queue.empty()) {
            const size_t f = queue.front();
            queue.pop_front();
            for (size_t i : neighbours[f]) {
                if (dist[i] == unreachable) {
                    dist[i] = dist[f] + 1;
                    queue.push_back(i);
                }
            }
        }
    }
}

void ChipTopology::find_largest_component()
{
    const size_t n = _size();
    std::vector<char> visited(n, 0);
    largest_component.clear();
    // An explicit stack of (node, next neighbour position) keeps the order of a
    // recursive search without its depth.
    for (size_t i = 0; i < n; ++i) {
        if (visited[i])
            continue;
        std::vector<size_t> component{i};
        visited[i] = 1;
        std::vector<std::pair<size_t, size_t>> stack{{i, 0}};
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            static const std::vector<int> none;
            const auto& neighbours = node < adjacency.size() ? adjacency[node] : none;
            if (next >= neighbours.size()) {
                stack.pop_back();
                continue;
            }
            const auto w = static_cast<size_t>(neighbours[next++]);
            if (!visited[w]) {
                visited[w] = 1;
                component.push_back(w);
                stack.push_back({w, 0});
            }
        }
        if (component.size() > largest_component.size()) {
            largest_component = std::move(component);
        }
    }
}

} // namespace Tavrin3
