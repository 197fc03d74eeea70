// Unranking one symbol's binomial sum into buffer positions.
//
// A position is free exactly while it holds the fill byte. Free indices come
// back from the highest occurrence down (search phase, while the remaining sum
// exceeds the remaining count), and one backward pass over the buffer turns
// them into positions. Once the sum is no larger than the count k, the k
// occurrences take the first k + 1 free positions except the one of free index
// k - N (all of the first k when N = 0): the small-remainder phase.
#pragma once

#include <cstdint>
#include <span>

#include "console.h"
#include "enumerative_arithmetic.h"

struct PlacementResult {
  bool placed = true;
  uint64_t failed_position = 0;  // a position at or past the buffer's end
};

// Places `count` occurrences of `symbol`, printing the placement trace. The
// caller guarantees binomial_sum < C(locations_remaining, count). Fails,
// without writing there, when a position falls outside the buffer (only a
// damaged file leads there).
PlacementResult UnrankAndPlace(mpz_srcptr binomial_sum, uint64_t count, uint8_t symbol,
                               std::span<uint8_t> buffer, uint8_t fill,
                               uint64_t locations_remaining, EnumerativeArithmetic& arithmetic,
                               Writer& out);
