// SWAP insertion: routes a gate list over the chip topology from a starting layout.
#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <stdexcept>

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGateFactory.h"
#include "Transpiler/RoutingPass.h"
#include "Transpiler/TranspilerMessages.h"

namespace Tavrin3 {

namespace {

// Sentinel value in the distance tables for a pair of nodes with no path between them.
// check_mapping and shortest_path both compare against it.
constexpr int unreachable = ChipTopology::unreachable;

// The distances of x and y to their partners in the front (-1: none), before and
// after x and y swap places.
struct PartnerDistances {
    // Sum of x's distance to its partner and y's distance to its partner while both stay where
    // they are. A side with no partner adds nothing.
    long long before = 0;
    // Same sum, but measuring x's partner from y and y's partner from x. after minus before is the
    // change that swapping x and y makes. Example: x = 2 partnered with 5, y = 3 with none, d(2,5)
    // = 3 and d(3,5) = 2 give before 3 and after 2, so the swap shortens the front by one.
    long long after = 0;
};

PartnerDistances partner_distances(int x, int y, const std::vector<int>& partners,
                                   const std::vector<std::vector<int>>& distances)
{
    const auto d = [&](int a, int b) { return distances[static_cast<size_t>(a)][static_cast<size_t>(b)]; };
    PartnerDistances out;
    const int px = partners[static_cast<size_t>(x)];
    const int py = partners[static_cast<size_t>(y)];
    if (px != -1) {
        out.before += d(x, px);
        out.after += d(y, px);
    }
    if (py != -1) {
        out.before += d(y, py);
        out.after += d(x, py);
    }
    return out;
}

// A front gate g whose earlier two-qubit gates on both qubits are done; q is the
// qubit whose list completed it, p the other one.
struct FrontEntry {
    int partner;
    int qubit;
    int gate;
    // Equality over all three fields lets advance erase exactly the entry that was executed.
    bool operator==(const FrontEntry& other) const
    {
        return partner == other.partner && qubit == other.qubit && gate == other.gate;
    }
};

// A SWAP between physical nodes first and second. Its score starts as SwapInsertion::unscored
// until choose_swap fills it in, and the lowest score wins.
struct Candidate {
    int first;
    int second;
    double score;
};

bool uses_lookahead(const std::string& method)
{
    // Both names choose lookahead_score. "decay" also multiplies that score by the decay weights,
    // and any other name uses basic_score.
    return method == "decay" || method == "lookahead";
}

// Gives every node without a logical label the next free label that is not
// already a key of the mapping.
void label_empty_nodes(std::unordered_map<int, int>& mapping, const std::set<int>& nodes,
                       const std::vector<size_t>& free_labels)
{
    // Physical-to-logical view, kept current as labels are handed out so that a node labelled in
    // this loop is skipped.
    std::unordered_map<int, int> inverse;
    for (const auto& [logical, physical] : mapping)
        inverse[physical] = logical;
    size_t f = 0;
    for (int p : nodes) {
        if (inverse.count(p))
            continue;
        // Skips labels that are already logical qubits. f only moves forward, because a label that
        // has been given out becomes a key. Example: mapping {0: 4}, nodes {3, 4, 7} and free
        // labels {0, 1, 2}: node 3 gets 1 and node 7 gets 2.
        while (f < free_labels.size() && mapping.count(static_cast<int>(free_labels[f])))
            ++f;
        if (f == free_labels.size())
            throw std::runtime_error(TranspilerMessages::routing_too_few_labels);
        const int label = static_cast<int>(free_labels[f++]);
        mapping[label] = p;
        inverse[p] = label;
    }
}

// Every used qubit sits on its own node and interacting qubits share a component;
// otherwise routing could neither index the tables nor ever join them.
void check_mapping(const std::unordered_map<int, int>& mapping, const ChipTopology& topology,
                   const std::vector<size_t>& used_qubits, const std::vector<std::vector<size_t>>& gate_qubits)
{
    std::set<int> taken;
    for (const auto& entry : mapping) {
        // Two logical qubits on one node would leave inverse_ ambiguous, so a repeated physical
        // node is refused.
        if (!taken.insert(entry.second).second) {
            throw std::runtime_error(TranspilerMessages::routing_shared_physical(entry.second));
        }
    }
    for (size_t q : used_qubits) {
        const auto it = mapping.find(static_cast<int>(q));
        // A used qubit must have an entry, and its node must be one of the topology's nodes.
        if (it == mapping.end() || !topology.nodes.count(it->second)) {
            throw std::runtime_error(TranspilerMessages::routing_unmapped_qubit(q));
        }
    }
    for (const auto& qubits : gate_qubits) {
        if (qubits.size() != 2)
            continue;
        const int a = mapping.at(static_cast<int>(qubits[0]));
        const int b = mapping.at(static_cast<int>(qubits[1]));
        if (topology.distances[static_cast<size_t>(a)][static_cast<size_t>(b)] == unreachable) {
            throw std::runtime_error(TranspilerMessages::routing_disconnected(qubits[0], qubits[1]));
        }
    }
}

// The working state of one insert_swaps call.
class SwapRouter {
public:
    SwapRouter(const std::vector<QGate>& gates, const std::vector<std::vector<size_t>>& gate_qubits,
               const std::vector<size_t>& used_qubits, QubitGateLists& lists, std::set<size_t>& single_gates,
               const ChipTopology& topology, const std::unordered_map<int, int>& mapping, const std::string& method,
               bool layout_only)
        : gates_(gates), lists_(lists), single_gates_(single_gates), distances_(topology.distances),
          adjacency_(topology.adjacency), layout_only_(layout_only), method_(method),
          lookahead_(uses_lookahead(method)), used_count_(used_qubits.size()), decay_(node_slots(topology), method)
    {
        const size_t slots = node_slots(topology);
        // preceding_ is read only when gates are emitted, so layout-only runs leave it empty.
        if (!layout_only_)
            preceding_ = group_single_gates(gate_qubits);
        partners_.assign(slots, -1);
        arrivals_.assign(gates_.size(), 0);
        size_t extended_slots = adjacency_.size();
        // Sized to cover every adjacency row and every used qubit index.
        for (size_t q : used_qubits)
            extended_slots = std::max(extended_slots, q);
        extended_partners_.assign(extended_slots + 1, {});
        // One slot per used qubit. stall fires as soon as swaps_since_gate_ reaches used_count_,
        // so writes to history_ stay below that count.
        history_.assign(used_count_, {0, 0});

        // layout_ maps logical to physical, with -1 for labels missing from the mapping. inverse_
        // is its reverse and covers every node, because label_empty_nodes ran first.
        for (const auto& [logical, physical] : mapping) {
            const auto key = static_cast<size_t>(logical);
            if (key >= layout_.size())
                layout_.resize(key + 1, -1);
            layout_[key] = physical;
            inverse_[physical] = logical;
        }
    }

    void route(const std::atomic<bool>& stop)
    {
        // Seeds the front from the head of every list. Each step then either runs every front gate
        // whose nodes are neighbours or, when none are, inserts one SWAP, until the front is
        // empty.
        for (size_t q = 0; q < lists_.size(); ++q)
            arrive(static_cast<int>(q));
        while (!front_.empty()) {
            // Returning here leaves finished_ false, so insert_swaps keeps the starting mapping
            // and returns the partial circuit.
            if (stop.load())
                return;
            std::vector<FrontEntry> executed = execute_front();
            if (!executed.empty()) {
                advance(executed);
            } else {
                choose_swap();
            }
        }
        finished_ = true;
        if (!layout_only_) {
            // Single-qubit gates never attached through preceding_ go out last, in ascending index
            // order, under the final layout.
            for (size_t h : single_gates_)
                result_.append_vertex(remap_gate(gates_[h], layout_));
        }
    }

    bool finished() const { return finished_; }
    DAGQCircuit& result() { return result_; }
    const std::vector<int>& layout() const { return layout_; }

private:
    int distance(int a, int b) const { return distances_[static_cast<size_t>(a)][static_cast<size_t>(b)]; }
    // The physical node of a logical qubit under the current layout. Callers pass only mapped
    // qubits.
    int place(int logical) const { return layout_[static_cast<size_t>(logical)]; }

    // Counts the arrival of qubit q at the head of its list; a gate reached from
    // both qubits joins the front and leaves both lists.
    void arrive(int q)
    {
        auto& list = lists_[static_cast<size_t>(q)];
        if (list.empty())
            return;
        const auto [g, p] = list.front();
        // A list head is a (gate, partner) pair. The first of the gate's two arrivals only counts.
        // The second pushes the entry and pops both heads. Because heads are counted only here, a
        // qubit's next gate cannot join the front until the current one has run and advance calls
        // arrive again.
        if (++arrivals_[static_cast<size_t>(g)] < 2)
            return;
        front_.push_back({p, q, g});
        lists_[static_cast<size_t>(p)].pop_front();
        list.pop_front();
    }

    std::vector<FrontEntry> execute_front()
    {
        std::vector<FrontEntry> executed;
        for (const FrontEntry& entry : front_) {
            // Only gates whose nodes are neighbours (distance 1) can run now. The rest wait for
            // SWAPs.
            if (distance(place(entry.qubit), place(entry.partner)) != 1)
                continue;
            // Any executed gate counts as progress, so the count of SWAPs that stall watches
            // restarts.
            swaps_since_gate_ = 0;
            executed.push_back(entry);
            if (layout_only_)
                continue;
            // The single-qubit gates grouped ahead of this gate are emitted first. They are struck
            // from single_gates_ so that route does not emit them a second time.
            for (size_t h : preceding_[static_cast<size_t>(entry.gate)]) {
                result_.append_vertex(remap_gate(gates_[h], layout_));
                single_gates_.erase(h);
            }
            result_.append_vertex(remap_gate(gates_[static_cast<size_t>(entry.gate)], layout_));
        }
        return executed;
    }

    void advance(const std::vector<FrontEntry>& executed)
    {
        std::vector<int> freed;
        for (const FrontEntry& entry : executed) {
            front_.erase(std::remove(front_.begin(), front_.end(), entry), front_.end());
            freed.push_back(entry.qubit);
            freed.push_back(entry.partner);
        }
        // Arrivals come only after every executed entry has been erased, so an entry pushed by
        // arrive is never removed by the loop above.
        for (int u : freed)
            arrive(u);
    }

    void apply_swap(int x, int y)
    {
        // Both nodes need a label, which label_empty_nodes provides; otherwise at throws. Swapping
        // places and labels together keeps layout_ and inverse_ inverse to each other, and
        // repeating the same swap restores both, which stall relies on.
        const int lx = inverse_.at(x);
        const int ly = inverse_.at(y);
        std::swap(layout_[static_cast<size_t>(lx)], layout_[static_cast<size_t>(ly)]);
        std::swap(inverse_[x], inverse_[y]);
    }

    void emit_swap(int x, int y)
    {
        apply_swap(x, y);
        // In layout-only mode only the layout moves and no gate is recorded.
        if (!layout_only_)
            result_.append_vertex(make_swap_gate(x, y));
    }

    static size_t node_slots(const ChipTopology& topology)
    {
        // Node ids index the tables directly, so the slot count is the largest id plus one. Nodes
        // {0, 2, 5} give 6 slots.
        return topology.nodes.empty() ? 0 : static_cast<size_t>(*topology.nodes.rbegin()) + 1;
    }

    double basic_score(int x, int y) const
    {
        const PartnerDistances p = partner_distances(x, y, partners_, distances_);
        // Change in front distance from swapping x and y, scaled by the larger decay weight of the
        // two nodes. A negative value means partners move closer.
        return static_cast<double>(p.after - p.before) * decay_.weight(x, y);
    }

    void choose_swap()
    {
        // Both partner tables are rebuilt on every call because the layout has changed since the
        // previous one.
        std::fill(partners_.begin(), partners_.end(), -1);
        for (auto& list : extended_partners_)
            list.clear();
        // Total current distance over the front gates, which only lookahead_score uses.
        int front_sum = 0;
        for (const FrontEntry& entry : front_) {
            const int a = place(entry.qubit), b = place(entry.partner);
            partners_[static_cast<size_t>(a)] = b;
            partners_[static_cast<size_t>(b)] = a;
            if (lookahead_)
                front_sum += distance(a, b);
        }

        std::vector<Candidate> candidates;
        candidates.reserve(4 * partners_.size());
        // Candidates are every edge from a node holding a front qubit to each of its neighbours.
        // An edge between two front nodes appears once from each end, and the two copies get the
        // same score.
        for (size_t i = 0; i < partners_.size(); ++i) {
            const int c = partners_[i];
            if (c == -1)
                continue;
            for (int m : adjacency_[static_cast<size_t>(c)]) {
                if (m != c)
                    candidates.push_back({c, m, SwapInsertion::unscored}); // a self-loop moves nothing
            }
        }

        std::pair<int, int> extended{0, 0};
        // Pair of (halved distance sum, entry count) for upcoming gates behind the front. It also
        // fills extended_partners_.
        if (lookahead_)
            extended = extended_set_cost(lists_, layout_, partners_, distances_, extended_partners_);
        for (Candidate& candidate : candidates) {
            const int x = candidate.first, y = candidate.second;
            if (lookahead_) {
                candidate.score = lookahead_score(x, y, front_.size(), extended.second, front_sum, extended.first,
                                                  distances_, partners_, extended_partners_);
                if (method_ == "decay")
                    candidate.score *= decay_.weight(x, y);
            } else {
                candidate.score = basic_score(x, y);
            }
        }
        // No front node has a neighbour to swap with, so routing cannot continue.
        if (candidates.empty())
            throw std::runtime_error(TranspilerMessages::routing_no_path);
        const Candidate* best = &candidates.front();
        for (const Candidate& candidate : candidates) {
            // Strict less-than keeps the first of several equal scores, which is the order of
            // partners_ and then of adjacency.
            if (candidate.score < best->score)
                best = &candidate;
        }
        const int x = best->first, y = best->second;
        emit_swap(x, y);
        decay_.record_swap(x, y);
        // The swap is recorded so stall can take it back. After used_count_ SWAPs with no gate
        // executed, stall takes over.
        history_[swaps_since_gate_] = {static_cast<size_t>(x), static_cast<size_t>(y)};
        ++swaps_since_gate_;
        if (swaps_since_gate_ >= used_count_)
            stall();
    }

    // Too many SWAPs without progress: take them back (output mode) and join every
    // front gate along a shortest path.
    void stall()
    {
        if (!layout_only_) {
            // Since the last executed gate only SWAP vertices have been appended. Removing the
            // last swaps_since_gate_ vertices therefore removes exactly those SWAPs, and
            // reapplying the swaps in reverse order restores the layout. In layout-only mode the
            // swaps stay applied.
            for (size_t k = swaps_since_gate_; k-- > 0;) {
                apply_swap(static_cast<int>(history_[k].first), static_cast<int>(history_[k].second));
                result_.remove_last_vertex();
            }
        }
        for (const FrontEntry& entry : front_) {
            const std::vector<int> path = shortest_path(distances_, place(entry.qubit), place(entry.partner));
            if (path.size() < 2)
                throw std::runtime_error(TranspilerMessages::routing_no_path);
            const size_t n = path.size();
            // Example: a 5-node path with k = 2. Swaps at positions (0,1) and (1,2) carry the
            // qubit to position 2, then (4,3) carries the partner to position 3, so the two are
            // neighbours. With 4 nodes, (3,2) leaves the qubit on 3 and the partner on 2.
            const size_t k = n / 2;
            for (size_t j = 0; j < k; ++j)
                emit_swap(path[j], path[j + 1]);
            for (size_t j = 0; j + 1 < k; ++j)
                emit_swap(path[n - 1 - j], path[n - 2 - j]);
        }
        // Decay weights restart from 1.0 after a stall.
        decay_.reset();
    }

    const std::vector<QGate>& gates_;
    // The by-value copy made in insert_swaps. arrive pops from it, so it empties as gates join the
    // front.
    QubitGateLists& lists_;
    std::set<size_t>& single_gates_;
    const std::vector<std::vector<int>>& distances_;
    const std::vector<std::vector<int>>& adjacency_;
    const bool layout_only_;
    const std::string& method_;
    const bool lookahead_;
    const size_t used_count_;

    SwapInsertion::DecayWeights decay_;
    // For each gate index, the single-qubit gates to emit just before it.
    std::vector<std::vector<size_t>> preceding_;
    std::vector<int> partners_;
    // Arrival count per gate, from 0 to 2. The gate joins the front on reaching 2.
    std::vector<int> arrivals_;
    std::vector<std::vector<int>> extended_partners_;
    std::vector<std::pair<size_t, size_t>> history_;
    std::vector<int> layout_;
    std::unordered_map<int, int> inverse_;
    std::vector<FrontEntry> front_;
    size_t swaps_since_gate_ = 0;
    bool finished_ = false;
    DAGQCircuit result_;
};

} // namespace

// mapping is both input and output. It gains labels for idle nodes before routing, and only a
// finished run replaces it with the final layout.
DAGQCircuit RoutingPass::insert_swaps(const std::vector<QGate>& gates,
                                      const std::vector<std::vector<size_t>>& gate_qubits,
                                      const std::vector<size_t>& used_qubits, const std::vector<size_t>& free_labels,
                                      QubitGateLists qubit_gate_lists, std::set<size_t> single_gates,
                                      const ChipTopology& topology, std::unordered_map<int, int>& mapping,
                                      const std::atomic<bool>& stop, const std::string& routing_method,
                                      bool layout_only)
{
    if (mapping.empty()) {
        // With no starting layout, used qubits are placed in a random order of the largest
        // component's nodes, seeded fresh on each call. If the component has fewer nodes than
        // there are used qubits, the rest stay unmapped and check_mapping refuses them.
        std::mt19937 engine(std::random_device{}());
        std::vector<size_t> component = topology.largest_component;
        std::shuffle(component.begin(), component.end(), engine);
        for (size_t k = 0; k < used_qubits.size() && k < component.size(); ++k) {
            mapping[static_cast<int>(used_qubits[k])] = static_cast<int>(component[k]);
        }
    }
    check_mapping(mapping, topology, used_qubits, gate_qubits);
    // Labels every remaining node so that apply_swap finds a logical qubit on both ends of any
    // SWAP.
    label_empty_nodes(mapping, topology.nodes, free_labels);

    SwapRouter router(gates, gate_qubits, used_qubits, qubit_gate_lists, single_gates, topology, mapping,
                      routing_method, layout_only);
    router.route(stop);
    if (router.finished()) {
        mapping.clear();
        const std::vector<int>& layout = router.layout();
        // Rebuilt from layout_, skipping the -1 gaps.
        for (size_t i = 0; i < layout.size(); ++i) {
            if (layout[i] != -1)
                mapping[static_cast<int>(i)] = layout[i];
        }
    }
    return std::move(router.result());
}

std::vector<std::vector<size_t>> group_single_gates(const std::vector<std::vector<size_t>>& gate_qubits)
{
    std::vector<std::vector<size_t>> result(gate_qubits.size());
    std::map<size_t, std::vector<size_t>> pending;
    // For each two-qubit gate, collects the single-qubit gates waiting on either of its qubits
    // since that qubit's previous two-qubit gate, the first qubit's gates before the second's.
    // Example: 0 H on q0, 1 X on q1, 2 CX on q0,q1 give result[2] = {0, 1}. Single-qubit gates
    // after a qubit's last two-qubit gate stay pending and appear in no entry. Gates of other
    // widths are ignored.
    for (size_t i = 0; i < gate_qubits.size(); ++i) {
        const auto& qubits = gate_qubits[i];
        if (qubits.size() == 2) {
            for (size_t q : qubits) {
                auto it = pending.find(q);
                if (it == pending.end())
                    continue;
                result[i].insert(result[i].end(), it->second.begin(), it->second.end());
                pending.erase(it);
            }
        } else if (qubits.size() == 1) {
            pending[qubits[0]].push_back(i);
        }
    }
    return result;
}

std::pair<int, int> extended_set_cost(const QubitGateLists& qubit_gate_lists, const std::vector<int>& layout,
                                      const std::vector<int>& partners, const std::vector<std::vector<int>>& distances,
                                      std::vector<std::vector<int>>& extended_partners)
{
    using Cursor = std::list<std::pair<int, int>>::const_iterator;
    std::vector<std::pair<size_t, Cursor>> active; // (logical qubit, cursor)
    // Starts a cursor at the list head of each mapped qubit whose node has a front partner.
    for (size_t q = 0; q < qubit_gate_lists.size(); ++q) {
        const auto& list = qubit_gate_lists[q];
        if (list.empty() || q >= layout.size() || layout[q] < 0)
            continue;
        if (partners[static_cast<size_t>(layout[q])] == -1)
            continue;
        active.emplace_back(q, list.begin());
    }
    long long sum = 0;
    int count = 0;
    bool added = true;
    // Takes one upcoming gate per active list per round. The size limit is checked only between
    // rounds, so the last round can overshoot it.
    while (added && count < SwapInsertion::extended_set_size) {
        added = false;
        for (auto& [q, cursor] : active) {
            if (cursor == qubit_gate_lists[q].end())
                continue;
            // cursor->second is the gate's partner qubit. Its node and q's node become mutual
            // extended partners.
            const int x = layout[static_cast<size_t>(cursor->second)];
            const int y = layout[q];
            extended_partners[static_cast<size_t>(x)].push_back(y);
            extended_partners[static_cast<size_t>(y)].push_back(x);
            sum += distances[static_cast<size_t>(x)][static_cast<size_t>(y)];
            ++cursor;
            ++count;
            added = true;
        }
    }
    // The sum is halved and truncated, so 7 returns 3. The count is not halved.
    return {static_cast<int>(static_cast<double>(sum) * 0.5), count};
}

double lookahead_score(int x, int y, size_t front_size, int extended_count, int front_sum, int extended_cost,
                       const std::vector<std::vector<int>>& distances, const std::vector<int>& partners,
                       const std::vector<std::vector<int>>& extended_partners)
{
    const auto d = [&](int a, int b) { return distances[static_cast<size_t>(a)][static_cast<size_t>(b)]; };
    const PartnerDistances p = partner_distances(x, y, partners, distances);
    long long before = p.before, after = p.after;
    // Mean front distance after the swap: (front_sum + after - before) / front_size. Example:
    // front_sum 5 over 2 gates with before 3 and after 2 gives 2.
    double front = static_cast<double>(after + front_sum - before);
    if (front_size > 0)
        front /= static_cast<double>(front_size);

    // The same calculation over extended partners. A node listed several times counts once per
    // listing.
    before = after = 0;
    if (static_cast<size_t>(x) < extended_partners.size()) {
        for (int z : extended_partners[static_cast<size_t>(x)]) {
            after += d(y, z);
            before += d(x, z);
        }
    }
    if (static_cast<size_t>(y) < extended_partners.size()) {
        for (int z : extended_partners[static_cast<size_t>(y)]) {
            after += d(x, z);
            before += d(y, z);
        }
    }
    double extended = static_cast<double>(after + extended_cost - before);
    if (extended_count > 0)
        extended /= static_cast<double>(extended_count);
    // The extended term is weighted by SwapInsertion::extended_set_weight and added to the front
    // term.
    return front + SwapInsertion::extended_set_weight * extended;
}

std::vector<int> shortest_path(const std::vector<std::vector<int>>& distances, int s, int t)
{
    const size_t n = distances.size();
    // Returns the nodes from s to t inclusive. The result is empty if either end is out of range
    // or t cannot be reached, and s == t yields {s}.
    if (s < 0 || t < 0 || static_cast<size_t>(s) >= n || static_cast<size_t>(t) >= n)
        return {};
    std::vector<int> dist(n, unreachable);
    std::vector<int> prev(n, -1);
    using Entry = std::pair<int, int>; // (distance, node)
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    dist[static_cast<size_t>(s)] = 0;
    heap.push({0, s});
    while (!heap.empty()) {
        const auto [e, u] = heap.top();
        heap.pop();
        // Skips heap entries made stale by a later, shorter distance.
        if (e > dist[static_cast<size_t>(u)])
            continue;
        const auto& row = distances[static_cast<size_t>(u)];
        for (size_t v = 0; v < n; ++v) {
            // An edge is any pair at table distance 1. With unit edges this behaves as
            // breadth-first search.
            if (row[v] != 1 || dist[static_cast<size_t>(u)] + 1 >= dist[v])
                continue;
            dist[v] = dist[static_cast<size_t>(u)] + 1;
            prev[v] = u;
            heap.push({dist[v], static_cast<int>(v)});
        }
    }
    if (dist[static_cast<size_t>(t)] == unreachable)
        return {};
    std::vector<int> path;
    // Follows prev back from t until the -1 of s, then reverses into s-to-t order.
    for (int v = t; v != -1; v = prev[static_cast<size_t>(v)])
        path.push_back(v);
    std::reverse(path.begin(), path.end());
    return path;
}

QGate make_swap_gate(int first, int second)
{
    return make_gate(GateType::SWAP, {static_cast<size_t>(first), static_cast<size_t>(second)}, {}, {});
}

QGate remap_gate(const QGate& gate, const std::vector<int>& renaming)
{
    // Maps targets and controls through renaming (logical to physical). Indexes beyond renaming
    // are left unchanged.
    QGate copy = gate;
    const auto rename = [&](std::vector<size_t>& qubits) {
        for (size_t& q : qubits) {
            if (q < renaming.size())
                q = static_cast<size_t>(static_cast<long long>(renaming[q]));
        }
    };
    rename(copy.targets);
    rename(copy.controls);
    return copy;
}

void reset_decay(std::vector<double>& decay)
{
    std::fill(decay.begin(), decay.end(), 1.0);
}

namespace SwapInsertion {

DecayWeights::DecayWeights(size_t slots, const std::string& routing_method)
    : values_(slots, 1.0), step_(uses_lookahead(routing_method) ? decay_step : -decay_step)
{
}

double DecayWeights::weight(int x, int y) const
{
    // Uses the larger of the two nodes' weights.
    return std::max(values_[static_cast<size_t>(x)], values_[static_cast<size_t>(y)]);
}

void DecayWeights::record_swap(int x, int y)
{
    // Once the count reaches decay_reset_interval, this call resets every weight to 1.0 instead of
    // raising x and y, and the count restarts, so the resetting call itself counts as 1.
    if (swaps_since_reset_ >= decay_reset_interval) {
        swaps_since_reset_ = 0;
        reset_decay(values_);
    } else {
        values_[static_cast<size_t>(x)] += step_;
        values_[static_cast<size_t>(y)] += step_;
    }
    ++swaps_since_reset_;
}

void DecayWeights::reset()
{
    swaps_since_reset_ = 0;
    reset_decay(values_);
}

} // namespace SwapInsertion

} // namespace Tavrin3
