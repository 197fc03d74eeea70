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
#include <vector>

#include "arithmetic/enumerative_arithmetic.h"
#include "vli/trace.h"

namespace vli {

struct PlacementResult {
  bool placed = true;
  std::uint64_t failed_position = 0;  // a position at or past the buffer's end
};

// One symbol's occurrences as the unranking finds them, before they are
// placed: the unranking needs only the sum and the count, not the buffer, so
// the symbols of a file can be unranked at once and placed in order after.
struct UnrankedSymbol {
  std::vector<SearchStep> steps;  // the search phase's occurrences, highest first
  std::uint64_t small_count = 0;  // the occurrences left to the small-remainder phase
  std::uint64_t small_sum = 0;    // what is left of the sum then, at most small_count
};

// Unranks `count` occurrences of `binomial_sum` (below C(L, count) for some L
// < 2^32); the steps' estimates are set only `with_estimates`.
void UnrankSymbol(mpz_srcptr binomial_sum, std::uint64_t count, bool with_estimates,
                  EnumerativeArithmetic& arithmetic, UnrankedSymbol& unranked);

// Places the unranked occurrences of `symbol`, reporting each placement to
// the observer, if any. Fails, without writing there, when a position falls
// outside the buffer (only a damaged file leads there).
PlacementResult PlaceSymbol(const UnrankedSymbol& unranked, std::uint8_t symbol,
                            std::span<std::uint8_t> buffer, std::uint8_t fill,
                            std::uint64_t locations_remaining, DecompressObserver* trace);

// Every coded symbol at once, without a trace (Fact 1): symbols[i] is
// placed among locations[i] positions with unranked[i], in coding order;
// `buffer` (total-symbols bytes) receives the whole restored file, the fill
// byte where no symbol is. Fails, writing nothing, on a free index at or past
// its symbol's locations (only a damaged file), with the position the
// one-symbol placement would name for it, and on indices out of order (which
// no unranking gives) with the position of the first.
//
// Fact 1 (placing from the last symbol back). Symbol i's free indices rank
// the L_i positions that no symbol before it holds: its own, those of the
// symbols after it, and the fill's. Read in order, the restored bytes at
// those positions are symbol i at its free indices and, at the other L_i -
// c_i ranks in order, the restored bytes at the L_{i+1} = L_i - c_i
// positions of symbol i + 1, read in order. Proof: the positions no symbol
// up to i holds are exactly those of the later symbols and the fill, in the
// same order. So the sequences can be built from the last coded symbol (whose
// other positions are all fill) back to the first, each by one merge of the
// next one with the symbol's ascending free indices; the first is the file.
// A symbol's ascending free indices are those of its small-remainder phase
// ({0 .. k} without k - N) below those of its search phase, reversed.
PlacementResult PlaceAllFromTheBack(std::span<const UnrankedSymbol> unranked,
                                    std::span<const std::uint8_t> symbols,
                                    std::span<const std::uint64_t> locations,
                                    std::span<std::uint8_t> buffer, std::uint8_t fill);

// Both in one: places `count` occurrences of `symbol`, reporting each
// placement to the observer, if any. The caller guarantees binomial_sum <
// C(locations_remaining, count). Fails, without writing there, when a
// position falls outside the buffer (only a damaged file leads there).
PlacementResult UnrankAndPlace(mpz_srcptr binomial_sum, std::uint64_t count, std::uint8_t symbol,
                               std::span<std::uint8_t> buffer, std::uint8_t fill,
                               std::uint64_t locations_remaining, EnumerativeArithmetic& arithmetic,
                               DecompressObserver* trace);

}  // namespace vli
