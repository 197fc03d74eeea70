// Unranking one symbol's binomial sum into buffer positions.
//
// A position is free exactly while it holds the fill byte. Free indices come
// back from the highest occurrence down (search phase, while the remaining sum
// exceeds the remaining count), and one backward pass over the buffer turns
// them into positions. Once the sum is no larger than the count k, the k
// occurrences take the first k + 1 free positions except the one of free index
// k - N (all of the first k when N = 0): the small-remainder phase.
//
// The backward pass, a range at a time. With t the positions at or below the
// scan position P that earlier symbols hold, the position of free index Q is
// n = Q + t once no held position lies in [n, P]. The pass of one position at
// a time walks P down to n, lowering t and n by one at each held byte; taken
// a range at a time, it counts the c held bytes of [n, P] at once: the walk
// would have visited all of them (n only moves down, by at most c), so t and
// n fall by c and P becomes the old n - 1, and the next range is the c
// positions [n - c, n - 1]. It ends when a range holds none, or when c >= t,
// in which case no held position lies below and n = Q. Every position is
// still counted at most once per symbol, in a loop the compiler vectorizes.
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
