// The parallel loop helper: every index once, failures rethrown on the caller (the
// lowest block's), and an ordered sum that does not depend on the thread count.
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Common/ParallelLoop.h"
#include "common/omp_threads.h"

namespace {

using namespace Tavrin3;

// Each index has its own atomic counter because blocks may run on several threads at once. The
// counts 0, 7, 512 and 4099 cover an empty range, a range smaller than the team and ranges that do
// not split evenly.
TEST(ParallelLoop, BlocksCoverTheRangeOnceAndRethrowTheLowestFailure)
{
    const sim_test::ScopedOmpThreads team(4);
    for (size_t count : {size_t{0}, size_t{7}, size_t{512}, size_t{4099}}) {
        std::vector<std::atomic<int>> seen(count);
        parallel::blocks(count, count, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                seen[i].fetch_add(1);
        });
        // A count of exactly 1 everywhere shows the blocks neither overlap nor leave gaps. With
        // count 0 this loop does nothing, so it only checks that the call returns.
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(seen[i].load(), 1) << count << " " << i;
    }

    // Blocks of 1000 indices on four threads: the blocks holding 2500 and 3500 fail.
    std::atomic<int> finished{0};
    std::string message;
    try {
        // Two different blocks throw. The caller must get the message from the one with the lower
        // begin, whichever thread fails first.
        parallel::blocks(4000, 4000, [&](size_t begin, size_t end) {
            if (begin <= 2500 && 2500 < end)
                throw std::runtime_error("block at 2500");
            if (begin <= 3500 && 3500 < end)
                throw std::runtime_error("block at 3500");
            finished.fetch_add(1);
        });
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "block at 2500");
    // Four blocks with two failures leave two that finished, so a failing block does not cancel
    // blocks already handed out.
    EXPECT_EQ(finished.load(), 2); // the other blocks ran to the end before the rethrow
}

// EXPECT_EQ on doubles asks for bit-identical sums, so the split into blocks of 4096 and the order
// they are added in must not depend on the team size. 100 terms fit in one block; 20001 terms need
// five.
TEST(ParallelLoop, OrderedSumIndependentOfThreadCount)
{
    const auto term = [](size_t i) { return 1.0 / static_cast<double>(i + 1); };
    for (size_t count : {size_t{100}, size_t{20001}}) {
        double by_one = 0.0, by_four = 0.0;
        {
            const sim_test::ScopedOmpThreads team(1);
            by_one = parallel::ordered_sum(count, 4096, term);
        }
        {
            const sim_test::ScopedOmpThreads team(4);
            by_four = parallel::ordered_sum(count, 4096, term);
        }
        EXPECT_EQ(by_one, by_four) << count;
        // The harmonic number against its asymptotic expansion.
        const double n = static_cast<double>(count);
        // 0.5772156649015329 is the Euler–Mascheroni constant. The next term of the expansion is
        // about 1/(120 n^4), roughly 8e-11 at n = 100, well inside 1e-9.
        const double harmonic = std::log(n) + 0.5772156649015329 + 1.0 / (2 * n) - 1.0 / (12 * n * n);
        EXPECT_NEAR(by_one, harmonic, 1e-9) << count;
    }
}

// record is called inside a catch block and keeps the lowest item. After 7, 3 and 9 it keeps 3.
// stops(4) is true because 4 lies past the failure, while stops(3) is false because the failing
// item itself is not stopped. Before any record, first() and stops() are both false.
TEST(ParallelLoop, FirstFailureKeepsTheLowestItem)
{
    parallel::FirstFailure failure;
    EXPECT_FALSE(failure.first());
    EXPECT_FALSE(failure.stops(1000));
    for (size_t item : {size_t{7}, size_t{3}, size_t{9}}) {
        try {
            throw std::runtime_error("item " + std::to_string(item));
        } catch (...) {
            failure.record(item);
        }
    }
    EXPECT_TRUE(failure.stops(4));
    EXPECT_FALSE(failure.stops(3));
    EXPECT_THROW(
        {
            try {
                failure.rethrow_if_failed();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "item 3");
                // The inner catch checks the message and rethrows, so EXPECT_THROW still sees a
                // std::runtime_error.
                throw;
            }
        },
        std::runtime_error);
}

} // namespace
