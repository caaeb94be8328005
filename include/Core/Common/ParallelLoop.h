#pragma once
// The one parallel loop of the core: blocks of a range under the thread rule, an
// ordered reduction whose result does not depend on the thread count, and the capture
// of the first failure of a parallel run so that it is rethrown on the calling thread.
//
// Thread rule: a loop of up to serial_limit iterations stays on the calling thread;
// a longer one runs on omp_get_max_threads() threads with a static schedule. A loop
// reached inside a worker forms its own team.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <type_traits>
#include <vector>

namespace Tavrin3 {
namespace parallel {

// Keeps the failure of the lowest-numbered item of a parallel run. Safe to use from
// any number of threads. Its functions are defined out of line, so that the AVX2/FMA
// translation unit, which includes this header, shares no inline exception code.
class FirstFailure {
public:
    FirstFailure();
    ~FirstFailure();
    FirstFailure(const FirstFailure&) = delete;
    FirstFailure& operator=(const FirstFailure&) = delete;

    // Call inside a catch block: the exception being handled becomes the failure of
    // `item` unless a lower item has failed already.
    void record(size_t item) noexcept;
    // True when an item below `item` has failed: `item` need not run.
    bool stops(size_t item) const noexcept;
    // The failure of the lowest failed item, or null.
    std::exception_ptr first() const;
    // Rethrows first() when there is one.
    void rethrow_if_failed() const;

private:
    mutable std::mutex lock_;
    std::atomic<size_t> item_;
    std::exception_ptr failure_;
};

// Internal linkage: the AVX2/FMA unit includes this header too, and none of its code
// may be shared with (or chosen by the linker for) the other units.
namespace {

// Loops of up to this many iterations stay on the calling thread.
constexpr size_t serial_limit = 512;

inline int thread_count(size_t iterations)
{
    return iterations <= serial_limit ? 1 : omp_get_max_threads();
}

// This thread's block [begin, end) of [0, count) in a static schedule over the team.
struct Share {
    size_t block, begin, end;
};

inline Share team_share(size_t count)
{
    const size_t team = static_cast<size_t>(omp_get_num_threads());
    const size_t id = static_cast<size_t>(omp_get_thread_num());
    const size_t share = count / team, extra = count % team;
    const size_t begin = id * share + (id < extra ? id : extra);
    return {id, begin, begin + share + (id < extra ? 1 : 0)};
}

// Runs body(begin, end) over [0, count) split into contiguous blocks, one per thread
// (a static schedule). The number of threads follows the thread rule applied to
// rule_count, the loop's nominal iteration count. A failure of a block is rethrown
// after the team has joined (the lowest block's, when several fail); a body declared
// noexcept runs without that capture, which leaves its code as the compiler would
// make it in a plain loop.
template <class Body>
void blocks(size_t count, size_t rule_count, Body&& body)
{
    // A team larger than the number of blocks would only start threads with
    // nothing to do (a controlled loop may run far fewer groups than its rule count).
    const int threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(thread_count(rule_count)), count));
    if (threads <= 1) {
        if (count)
            body(size_t{0}, count);
        return;
    }
    if constexpr (std::is_nothrow_invocable_v<Body&, size_t, size_t>) {
#pragma omp parallel num_threads(threads)
        {
            const Share share = team_share(count);
            if (share.begin < share.end)
                body(share.begin, share.end);
        }
    } else {
        FirstFailure failure;
#pragma omp parallel num_threads(threads)
        {
            const Share share = team_share(count);
            if (share.begin < share.end) {
                try {
                    body(share.begin, share.end);
                } catch (...) {
                    failure.record(share.block);
                }
            }
        }
        failure.rethrow_if_failed();
    }
}

// Sum of term(i) over [0, count). Up to serial_limit terms are added in order on the
// calling thread; above it the sum is taken over fixed chunks of `chunk` terms whose
// partial sums are added in order, so the result does not depend on the thread count.
template <class Term>
double ordered_sum(size_t count, size_t chunk, Term&& term)
{
    double total = 0.0;
    if (count <= serial_limit) {
        for (size_t i = 0; i < count; ++i)
            total += term(i);
        return total;
    }
    const size_t chunks = (count + chunk - 1) / chunk;
    std::vector<double> partial(chunks, 0.0);
    blocks(chunks, count, [&](size_t begin, size_t end) {
        for (size_t c = begin; c < end; ++c) {
            const size_t last = std::min(count, (c + 1) * chunk);
            double sum = 0.0;
            for (size_t i = c * chunk; i < last; ++i)
                sum += term(i);
            partial[c] = sum;
        }
    });
    for (double v : partial)
        total += v;
    return total;
}

} // namespace
} // namespace parallel
} // namespace Tavrin3
