#pragma once
// Loop skeletons of the state-vector kernels (private to the simulator).
//
// A kernel is a gate body (what happens to one group of amplitudes) handed to one of
// the skeletons below, which enumerate the groups and run them under the thread rule
// (parallel::blocks of Core/Common/ParallelLoop.h).
// The skeletons are header templates so that each body is inlined into its loop.
#include "Core/Common/ParallelLoop.h"

#include <algorithm>
#include <complex>
#include <cstddef>
#include <vector>

namespace Tavrin3 {
namespace state_loops {
// Internal linkage: the AVX2/FMA unit includes this header too, and none of its code
// may be shared with (or chosen by the linker for) the other units.
namespace {

using parallel::blocks;

// Inserts a 0 bit at position q of i (64-bit).
inline size_t insert_zero_bit(size_t i, size_t q)
{
    const size_t low = (size_t{1} << q) - 1;
    return ((i & ~low) << 1) | (i & low);
}

// Offsets, in amplitudes, of the 2^k members of a group from its base: bit j of a
// member's local index stands for targets[j].
inline std::vector<size_t> group_offsets(const std::vector<size_t>& targets)
{
    const size_t d = size_t{1} << targets.size();
    std::vector<size_t> offsets(d, 0);
    for (size_t j = 0; j < targets.size(); ++j)
        for (size_t m = 0; m < d; ++m)
            if (m >> j & 1)
                offsets[m] += size_t{1} << targets[j];
    return offsets;
}

// Group enumeration: counter i -> base index with 0 bits inserted at every position
// (targets and controls, ascending) and the control bits then set.
class GroupIndex {
public:
    GroupIndex(size_t qubits_num, const std::vector<size_t>& targets, const std::vector<size_t>& controls)
    {
        positions_ = targets;
        for (size_t c : controls) {
            if (std::find(targets.begin(), targets.end(), c) != targets.end())
                never_ = true; // a control on a target bit: no group has it set
            positions_.push_back(c);
            set_bits_ |= size_t{1} << c;
        }
        std::sort(positions_.begin(), positions_.end());
        positions_.erase(std::unique(positions_.begin(), positions_.end()), positions_.end());
        nominal_ = targets.size() > qubits_num ? 0 : size_t{1} << (qubits_num - targets.size());
        count_ = never_ || positions_.size() > qubits_num ? 0 : size_t{1} << (qubits_num - positions_.size());
        for (size_t p : positions_)
            low_masks_.push_back((size_t{1} << p) - 1);
    }

    // Number of groups transformed.
    size_t count() const { return count_; }
    // Number of groups of the gate's targets (the thread rule is applied to it).
    size_t nominal() const { return nominal_; }

    size_t base(size_t i) const
    {
        for (size_t low : low_masks_)
            i = ((i & ~low) << 1) | (i & low);
        return i | set_bits_;
    }

private:
    std::vector<size_t> positions_;
    std::vector<size_t> low_masks_;
    size_t set_bits_ = 0;
    size_t nominal_ = 0;
    size_t count_ = 0;
    bool never_ = false;
};

// Runs step(i) for every i in [begin, end), the range cut into W interleaved parts, so
// that a thread streams through W distant regions at once and keeps more memory
// requests in flight.
template <size_t W, class Step>
inline void interleaved(size_t begin, size_t end, Step& step)
{
    const size_t part = (end - begin) / W;
    for (size_t i = begin; i < begin + part; ++i)
        for (size_t w = 0; w < W; ++w)
            step(i + w * part);
    for (size_t i = begin + W * part; i < end; ++i)
        step(i);
}

template <class Step>
inline void interleaved(size_t begin, size_t end, size_t ways, Step&& step)
{
    if (ways >= 4)
        interleaved<4>(begin, end, step);
    else if (ways == 2)
        interleaved<2>(begin, end, step);
    else
        interleaved<1>(begin, end, step);
}

// How many parts a thread interleaves for a group on these targets: a group forms one
// memory stream per 4 KiB page it touches (targets below 8 stay within the base's
// page, 2^8 amplitudes of 16 bytes); about eight streams per thread are kept in flight.
inline size_t stream_ways(size_t t0, size_t t1)
{
    const size_t streams = (t0 >= 8 ? 2 : 1) * (t1 >= 8 ? 2 : 1);
    return streams >= 4 ? 2 : 4;
}

// Prefetch distance, in doubles, of the uncontrolled loops: when a whole group lies in
// one 64-byte line (highest target below 2) each group is one line of a single
// sequential stream, which the hardware prefetchers were seen to follow too slowly
// under heavy arithmetic; the loop then asks for the line 2 KiB ahead itself.
// Other layouts prefetch their own line (a no-op).
inline size_t prefetch_ahead(size_t top)
{
    return top < 2 ? 256 : 0;
}

// One-qubit skeleton: body(a0, a1) on every pair (bit q clear, bit q set); each pointer
// addresses the real part, the imaginary part follows.
template <class Body>
void for_each_pair_plain(double* s, size_t qubits_num, size_t q, const Body& body)
{
    const size_t bit = size_t{1} << q;
    const size_t ways = stream_ways(q, 0);
    const size_t ahead = prefetch_ahead(q);
    const size_t groups = size_t{1} << (qubits_num - 1);
    const size_t low = bit - 1;
    blocks(groups, groups, [&](size_t begin, size_t end) noexcept {
        const Body run = body; // a private copy: its constants stay in registers
        interleaved(begin, end, ways, [&](size_t i) {
            const size_t b = ((i & ~low) << 1) | (i & low);
            __builtin_prefetch(s + 2 * b + ahead, 1);
            run(s + 2 * b, s + 2 * (b | bit));
        });
    });
}

template <class Body>
void for_each_pair(std::complex<double>* state, size_t qubits_num, size_t q, const std::vector<size_t>& controls,
                   Body body)
{
    double* s = reinterpret_cast<double*>(state);
    if (controls.empty())
        return for_each_pair_plain(s, qubits_num, q, body);
    const size_t bit = size_t{1} << q;
    const size_t ways = stream_ways(q, 0);
    const GroupIndex groups(qubits_num, {q}, controls);
    blocks(groups.count(), groups.nominal(), [&](size_t begin, size_t end) noexcept {
        const Body run = body;
        interleaved(begin, end, ways, [&](size_t i) {
            const size_t b = groups.base(i);
            run(s + 2 * b, s + 2 * (b | bit));
        });
    });
}

// Two-qubit skeleton: body(a00, a10, a01, a11), the amplitude (x, y) having target0 = x
// and target1 = y; pointers address the real parts.
template <class Body>
void for_each_quad_plain(double* s, size_t qubits_num, size_t t0, size_t t1, const Body& body)
{
    const size_t w0 = size_t{1} << t0, w1 = size_t{1} << t1;
    const size_t ways = stream_ways(t0, t1);
    const size_t ahead = prefetch_ahead(t0 > t1 ? t0 : t1);
    const size_t groups = size_t{1} << (qubits_num - 2);
    const size_t lo = t0 < t1 ? t0 : t1, hi = t0 < t1 ? t1 : t0;
    const size_t low_lo = (size_t{1} << lo) - 1, low_hi = (size_t{1} << hi) - 1;
    blocks(groups, groups, [&](size_t begin, size_t end) noexcept {
        const Body run = body; // a private copy: its constants stay in registers
        interleaved(begin, end, ways, [&](size_t i) {
            size_t b = ((i & ~low_lo) << 1) | (i & low_lo);
            b = ((b & ~low_hi) << 1) | (b & low_hi);
            __builtin_prefetch(s + 2 * b + ahead, 1);
            run(s + 2 * b, s + 2 * (b | w0), s + 2 * (b | w1), s + 2 * (b | w0 | w1));
        });
    });
}

template <class Body>
void for_each_quad(std::complex<double>* state, size_t qubits_num, size_t t0, size_t t1,
                   const std::vector<size_t>& controls, Body body)
{
    double* s = reinterpret_cast<double*>(state);
    if (controls.empty())
        return for_each_quad_plain(s, qubits_num, t0, t1, body);
    const size_t w0 = size_t{1} << t0, w1 = size_t{1} << t1;
    const size_t ways = stream_ways(t0, t1);
    const GroupIndex groups(qubits_num, {t0, t1}, controls);
    blocks(groups.count(), groups.nominal(), [&](size_t begin, size_t end) noexcept {
        const Body run = body;
        interleaved(begin, end, ways, [&](size_t i) {
            const size_t b = groups.base(i);
            run(s + 2 * b, s + 2 * (b | w0), s + 2 * (b | w1), s + 2 * (b | w0 | w1));
        });
    });
}

} // namespace
} // namespace state_loops
} // namespace Tavrin3
