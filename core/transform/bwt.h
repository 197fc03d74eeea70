// The Burrows-Wheeler transform of one block and its inverse.
//
// The transform of n bytes T (1 <= n <= 2^24) is that of T$, where $ is a
// sentinel below every byte: the n + 1 suffixes of T$ are sorted, and row r
// of the sorted list contributes the byte before its suffix. The row of the
// whole T$ has the sentinel there; it is left out, and its row number is the
// primary index p. So the transform is n bytes L and p, 1 <= p <= n (row 0 is
// the suffix "$", whose byte before is T[n-1]); this is what libdivsufsort's
// divbwt returns. The suffixes are sorted by libdivsufsort's divsufsort,
// never by a sorter of our own.
//
// Besides p the transform keeps the rows of the suffixes that start at
// s, 2s, ... below n (s the segment length): the inverse walks the segments
// between them side by side (Fact 5).
//
// Facts
//
//  1. The forward transform is injective, and InverseBwt restores T from
//     what it returns. Proof: the sentinel makes every suffix distinct, so
//     the sort is strict and the rows are determined by T; the inverse
//     (Fact 2) restores T from (L, p).
//  2. The inverse by LF mapping. Write the full last column of n + 1 rows
//     with $ at row p. Row r's byte c = L[r] precedes its suffix, and
//     LF(r) = 1 + (bytes of L below c) + (occurrences of c in rows < r) is
//     the row of the suffix that starts one earlier (the 1 counts row 0, the
//     suffix "$", which sorts first; equal bytes keep the order of the
//     suffixes that follow them). LF(p) = 0. Starting at row 0 (the suffix
//     "$") and stepping n times by LF yields T[n-1], T[n-2], ..., T[0] as
//     the bytes of the rows passed, and ends at row p. Memory: 256 counts
//     and one u32 per byte (Fact 4).
//  3. A pair (L, p) is the transform of some string exactly when the walk
//     of Fact 2 from row 0 does not reach row p before its n-th step. Proof:
//     LF is a permutation of the n + 1 rows (each byte's rows map to a
//     distinct range of its own), and p, mapped to 0, lies on 0's cycle; if
//     p is first met at step n, the cycle holds all n + 1 rows and the walk
//     is the reverse of a string of n bytes whose transform is (L, p). If it
//     is met earlier, the pair is no transform: InverseBwt refuses it.
//  4. (One word per step.) The walk passes through the indices of L (row r
//     is index r below p and r - 1 above it; row 0 is index 0); with
//     n <= 2^24 an index takes 24 bits, so each index's byte and the index
//     of the row LF maps it to share one u32, and a step reads one word at
//     a place it cannot predict. The one index mapped to row p has no next
//     index: the walk checks that it leaves it only at its very end.
//  5. (Segments.) With R_j the row of the suffix at j s (j = 1 .. S, S =
//     ceil(n / s) - 1), segment j (0 .. S) of the walk starts at R_(j+1)
//     (row 0 for j = S), takes the steps that restore T[j s .. min(n,
//     (j+1) s) - 1] from its end, and ends at R_j (p for j = 0). The
//     segments are independent walks, run side by side so that their
//     memory accesses overlap, and on several threads. The inverse accepts
//     exactly when every segment ends at its row and no segment steps onto
//     p but segment 0 at its last step: then the segments chain into the
//     walk of Fact 2 from row 0, which meets p first at its n-th step
//     (Fact 3). So given (L, p) the rows that are accepted are the
//     writer's, and each accepted input restores one T.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vli/vli.h"

namespace vli {

// The most bytes a transform takes (Fact 4).
inline constexpr std::uint64_t kMaxBwtBytes = std::uint64_t{1} << 24;

struct Bwt {
  Bytes last;                       // L, the last column without the sentinel
  std::uint32_t primary = 0;        // p, 1 .. n
  std::vector<std::uint32_t> rows;  // R_1 .. R_S of Fact 5
};

// The number S of rows kept for n bytes and segments of `segment` bytes.
inline std::uint64_t SegmentRows(std::uint64_t n, std::uint64_t segment) {
  return (n + segment - 1) / segment - 1;
}

// The transform of `raw` (1 to kMaxBwtBytes bytes) with the rows of the
// suffixes at multiples of `segment` (at least 1).
Bwt ForwardBwt(std::span<const std::uint8_t> raw, std::uint32_t segment);

// Restores into `out` (resized to last.size(), 1 to kMaxBwtBytes) the bytes
// whose transform is (last, primary, rows) for this segment length, on at
// most `threads` threads; why not, when it is no transform (Facts 3, 5) or
// an index is outside 1 .. last.size(). `rows` holds SegmentRows values.
std::optional<std::string> InverseBwt(std::span<const std::uint8_t> last, std::uint32_t primary,
                                      std::span<const std::uint32_t> rows, std::uint32_t segment,
                                      unsigned threads, Bytes& out);

}  // namespace vli
