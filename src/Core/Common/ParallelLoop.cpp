/*
 * Keeps the exception of the lowest-numbered failing item among concurrent workers: record, called
 * inside a catch handler, keeps the current exception when its item is lower than any kept so far,
 * and rethrow_if_failed throws it.
 */
#include "Core/Common/ParallelLoop.h"

#include <limits>

namespace Tavrin3 {
namespace parallel {

// The largest size_t means no failure yet, so any first record wins.
FirstFailure::FirstFailure() : item_(std::numeric_limits<size_t>::max())
{
}

FirstFailure::~FirstFailure() = default;

void FirstFailure::record(size_t item) noexcept
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (item < item_.load()) {
        failure_ = std::current_exception();
        item_.store(item);
    }
}

bool FirstFailure::stops(size_t item) const noexcept
{
    // True only past the lowest failure: with item 5 recorded, item 3 still runs and item 7 stops.
    return item_.load() < item;
}

std::exception_ptr FirstFailure::first() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return failure_;
}

void FirstFailure::rethrow_if_failed() const
{
    const std::exception_ptr failure = first();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace parallel
} // namespace Tavrin3
