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

#include "enumerative_arithmetic.h"
#include "vli/vli.h"

namespace vli {

struct PlacementResult {
  bool placed = true;
  std::uint64_t failed_position = 0;  // a position at or past the buffer's end
};

// Places `count` occurrences of `symbol`, reporting each placement to the
// observer, if any. The caller guarantees binomial_sum <
// C(locations_remaining, count). Fails, without writing there, when a
// position falls outside the buffer (only a damaged file leads there).
PlacementResult UnrankAndPlace(mpz_srcptr binomial_sum, std::uint64_t count, std::uint8_t symbol,
                               std::span<std::uint8_t> buffer, std::uint8_t fill,
                               std::uint64_t locations_remaining, EnumerativeArithmetic& arithmetic,
                               DecompressObserver* trace);

}  // namespace vli
