// Unranking one symbol's binomial sum into buffer positions.
//
// A position is free exactly while it holds the fill byte. Free indices come
// back from the highest occurrence down (search phase, while the remaining sum
// exceeds the remaining count), and one backward pass over the buffer turns
// them into positions. Once the sum is no larger than the count k, the k
// occurrences take the first k + 1 free positions except the one of free index
// k - N (all of the first k when N = 0): the small-remainder phase.
//
// The backward pass. With t the positions at or below the scan position P
// that earlier symbols hold, [0, P] has P + 1 - t free positions. The
// position n of free index Q is the free position with exactly Q free
// positions below it; when Q < P + 1 - t it lies at or below P, with exactly
// P - t - Q free positions in (n, P]. So n is found by counting free
// positions down from P: the first few bytes one at a time (a dense symbol's
// n is among them), then a block of bytes at a time (a count the compiler
// vectorizes) until the block that holds n, then byte by byte inside it.
// The positions held below n are then n - Q, the t of the next occurrence,
// whose scan starts at n - 1: a symbol visits each position a few times at
// most (its block is counted, walked, and counted again below n). When
// Q >= P + 1 - t, which only the first occurrence of a damaged file can
// reach (P is then the last position), the position Q + t lies at or past
// the end, and the placement fails there.
#pragma once

#include <cstdint>
#include <span>

#include "enumerative_arithmetic.h"
#include "vli/trace.h"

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
