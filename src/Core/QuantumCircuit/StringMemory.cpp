/*
 * Estimates string memory: capacities up to 15 cost no block, and larger ones cost 16-byte units
 * that count the terminator and an 8-byte header.
 */
#include "Core/QuantumCircuit/StringMemory.h"

#include <algorithm>
#include <cmath>

namespace Tavrin3 {

namespace {

constexpr size_t kInlineCharacters = 15;

} // namespace

double string_block_units(size_t capacity)
{
    constexpr double kAllocatorHeader = 8.0;
    constexpr double kUnitBytes = 16.0;
    constexpr double kSmallestBlockUnits = 2.0;
    if (capacity <= kInlineCharacters)
        return 0.0;
    // Capacity 16 gives ceil(25/16) = 2, and capacity 40 gives ceil(49/16) = 4.
    return std::max(kSmallestBlockUnits,
                    std::ceil((static_cast<double>(capacity) + 1.0 + kAllocatorHeader) / kUnitBytes));
}

size_t grown_string_capacity(size_t length)
{
    // Lengths above 15 grow to at least 30, so 20 becomes 30 and 40 stays 40.
    return length <= kInlineCharacters ? length : std::max(length, 2 * kInlineCharacters);
}

} // namespace Tavrin3
