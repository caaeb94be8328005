#include "Transpiler/ChipTopology.h"

#include <functional>
#include <queue>
#include <stdexcept>
#include <utility>

#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

ChipTopology::ChipTopology(std::vector<std::vector<int>> edge_lists)
{
    for (const auto& edge : edge_lists) {
        if (edge.size() < 2) {
            throw std::runtime_error(TranspilerMessages::edge_too_short);
        }
        if (edge[0] < 0 || edge[1] < 0) {
            throw std::runtime_error(TranspilerMessages::edge_negative);
        }
    }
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
    const size_t n = _size();
    std::vector<std::vector<int>> weight(n, std::vector<int>(n, unreachable));
    for (const auto& edge : edges) {
        const auto u = static_cast<size_t>(edge[0]), v = static_cast<size_t>(edge[1]);
        weight[u][v] = 1;
        weight[v][u] = 1;
    }
    distances.assign(n, std::vector<int>(n, unreachable));
    using Entry = std::pair<int, size_t>; // (distance, node)
    for (size_t s = 0; s < n; ++s) {
        std::vector<int> dist(n, unreachable);
        dist[s] = 0;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
        heap.push({0, s});
        while (!heap.empty()) {
            const auto [d, f] = heap.top();
            heap.pop();
            if (d > dist[f])
                continue;
            for (size_t i = 0; i < n; ++i) {
                if (weight[f][i] == unreachable)
                    continue;
                const int candidate = d + weight[f][i];
                if (candidate < dist[i]) {
                    dist[i] = candidate;
                    heap.push({candidate, i});
                }
            }
        }
        distances[s] = std::move(dist);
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
