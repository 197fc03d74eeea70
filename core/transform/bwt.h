// The Burrows-Wheeler transform of one block and its inverse.
//
// The transform of n bytes T (1 <= n < 2^31) is that of T$, where $ is a
// sentinel below every byte: the n + 1 suffixes of T$ are sorted, and row r
// of the sorted list contributes the byte before its suffix. The row of the
// whole T$ has the sentinel there; it is left out, and its row number is the
// primary index p. So the transform is n bytes L and p, 1 <= p <= n (row 0 is
// the suffix "$", whose byte before is T[n-1]). This is libdivsufsort's
// divbwt, whose suffix sorting this unit uses and never redoes.
//
// Lemmas
//
//  1. The forward transform is a bijection from byte strings of length n
//     onto the pairs (L, p) that InverseBwt accepts, and InverseBwt restores
//     T from them. Proof: the sentinel makes every suffix distinct, so the
//     sort is strict and the rows are determined by T; the inverse below
//     restores T from (L, p) (Lemma 2), so the map is injective.
//  2. The inverse by LF mapping. Write the full last column of n + 1 rows
//     with $ at row p. Row r's byte c = L[r] precedes its suffix, and
//     LF(r) = 1 + (bytes of L below c) + (occurrences of c in rows < r) is
//     the row of the suffix that starts one earlier (the 1 counts row 0, the
//     suffix "$", which sorts first; equal bytes keep the order of the
//     suffixes that follow them). LF(p) = 0. Starting at row 0 (the suffix
//     "$") and stepping n times by LF yields T[n-1], T[n-2], ..., T[0] as
//     the bytes of the rows passed. Memory: 257 counts and one u32 per byte.
//  3. A pair (L, p) is the transform of some string exactly when the walk
//     of Lemma 2 from row 0 does not reach row p before its n-th step. Proof:
//     LF is a permutation of the n + 1 rows (each byte's rows map to a
//     distinct range of its own), and p, mapped to 0, lies on 0's cycle; if
//     p is first met at step n, the cycle holds all n + 1 rows and the walk
//     is the reverse of a string of n bytes whose transform is (L, p). If it
//     is met earlier, the pair is no transform: InverseBwt refuses it.
//  4. (One word per step.) The walk of Lemma 2 passes through the indices
//     of `last` (row r is index r below p and r - 1 above it; row 0 is
//     index 0); with n <= 2^24 an index takes 24 bits, so each index's byte
//     and the index of the row LF maps it to share one u32, and a step reads
//     one word at a place it cannot predict instead of two. The one index
//     mapped to row p has no next index: Lemma 3 is the check that the walk
//     does not leave it before its last step.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vli/vli.h"

namespace vli {

// The most bytes a transform takes: libdivsufsort indexes with int32_t.
inline constexpr std::uint64_t kMaxBwtBytes = (std::uint64_t{1} << 31) - 2;

// Writes the last column of `raw` (1 to kMaxBwtBytes bytes) into `last`
// (resized to raw.size()) and returns the primary index, 1 to raw.size().
std::uint32_t ForwardBwt(std::span<const std::uint8_t> raw, Bytes& last);

// The most bytes InverseBwt takes (Lemma 4).
inline constexpr std::uint64_t kMaxInverseBwtBytes = std::uint64_t{1} << 24;

// Restores into `out` (resized to last.size(), 1 to kMaxInverseBwtBytes)
// the bytes whose transform is (last, primary); why not, when the pair is no
// transform (Lemma 3) or the primary index is outside 1 .. last.size().
std::optional<std::string> InverseBwt(std::span<const std::uint8_t> last, std::uint32_t primary,
                                      Bytes& out);

}  // namespace vli
