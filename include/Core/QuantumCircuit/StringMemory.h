// What strings made of sizes given from outside (outcome keys, Pauli strings, control
// patterns) hold, for the memory checks of the lists and maps that keep them.
#pragma once
#include <cstddef>

namespace Tavrin3 {

// What a string of `capacity` characters holds beyond its own object, in units of 16
// bytes: nothing up to its inline capacity of 15 characters; otherwise its block of
// the capacity, the terminating character and the allocator's 8-byte header,
// rounded up to 16 bytes (32 at least).
double string_block_units(size_t capacity);

// The capacity of a string of `length` characters grown from an empty or a short one
// (reserved, appended to): beyond the inline capacity, at least twice it.
size_t grown_string_capacity(size_t length);

} // namespace Tavrin3
