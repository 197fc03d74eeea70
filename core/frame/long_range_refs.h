// The references of one long-range group (block type 11): which bytes of the
// group are copies of earlier content, and from how far back, as one integer.
//
// A group restores `bytes` bytes of content starting at content position
// `start` of its stream. Copy i covers the group's bytes [s_i, s_i + l_i) and
// repeats the content d_i bytes before each of them (d_i may be below l_i:
// the copy then repeats its own start, as a run). The copies are in order and
// do not overlap; the group's other bytes, the literals, are the content of
// the blocks that follow the group block (doc/format.md, "Long-range groups").
//
// Facts
//
//  1. (The ranges.) n = the number of copies is 1 to nmax = min(bytes / 16,
//     kMaxGroupCopies); every length is at least kMinCopyBytes = 16; every
//     distance is 1 to min(window, start + s_i): a copy reaches at most one
//     window back and never before the stream's first byte.
//  2. (Boundaries as a subset.) With l'_i = l_i - 15 and the 2n numbers
//     a_{2i} = s_i - 15 i + i, a_{2i+1} = s_i + l_i - 15 (i + 1) + i, the
//     copies of Fact 1 and the strictly increasing 2n-subsets of
//     [0, N) for N = bytes - 14 n correspond one to one. Proof: a_{2i+1} -
//     a_{2i} = l_i - 15 >= 1, a_{2i+2} - a_{2i+1} = s_{i+1} - (s_i + l_i) + 1
//     >= 1, a_0 >= 0 and a_{2n-1} = s_{n-1} + l_{n-1} - 14 n - 1 <= bytes -
//     14 n - 1; the map is undone by adding back, so it is a bijection onto
//     the subsets of size 2n of those N places.
//  3. (The integer.) V = (n - 1) + nmax (B + C(N, 2n) D), where B is the
//     subset's binomial rank (binomial_rank.h, Fact 1) and D the mixed-radix
//     number of the digits d_i - 1 with radixes min(window, start + s_i)
//     (mixed_radix.h, Facts 1 to 3). Each part lies in its range and is
//     taken back from V by division (n - 1 = V mod nmax, then B, then D), so
//     V is one-to-one on the copy lists of Fact 1; the radixes of D depend on
//     the places, so the integers of one n are not an interval. Its bytes
//     are V's, least significant first, with no zero top byte (V = 0: none).
//  4. (One reading.) DecodeCopies refuses a payload with a zero top byte, an
//     n above nmax, a rank at or above C(N, 2n), a copy whose distance
//     range is empty (at the stream's first byte) and a V above its range
//     (the quotient left after the last digit is not zero): every payload
//     it accepts is the one EncodeCopies writes for the copies it returns,
//     so the payloads and the copy lists correspond one to one.
//  5. (Cost.) At most kMaxGroupCopies copies: the binomial of Fact 3 has at
//     most 2 kMaxGroupCopies in its bottom, so a hostile payload costs no more
//     than the largest one a writer makes; the payload is at most
//     MaxGroupPayload(bytes), checked from the block header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vli/vli.h"

namespace vli {

inline constexpr std::uint64_t kMinCopyBytes = 16;
inline constexpr std::uint64_t kMaxGroupCopies = 65536;

struct Copy {
  std::uint64_t start = 0;     // of the copy in its group
  std::uint64_t length = 0;    // kMinCopyBytes or more
  std::uint64_t distance = 0;  // 1 to the window
};

// The most copies a group of `bytes` bytes holds (Fact 1).
inline std::uint64_t MaxGroupCopies(std::uint64_t bytes) {
  return bytes / kMinCopyBytes < kMaxGroupCopies ? bytes / kMinCopyBytes : kMaxGroupCopies;
}

// The longest payload a reader takes for a group of `bytes` bytes: what the
// writer's copies (each at least the encoder's least match, 32 bytes or
// more, and each coded in under 12 bytes) can take, and a margin.
inline std::uint64_t MaxGroupPayload(std::uint64_t bytes) { return 64 + bytes / 2; }

// The payload of Fact 3 for `copies` (valid by Fact 1, at least one).
Bytes EncodeCopies(std::span<const Copy> copies, std::uint64_t bytes, std::uint64_t start,
                   std::uint64_t window);

// The copies of `payload`, or why it is none that EncodeCopies writes (Fact 4).
std::optional<std::string> DecodeCopies(std::span<const std::uint8_t> payload, std::uint64_t bytes,
                                        std::uint64_t start, std::uint64_t window,
                                        std::vector<Copy>& copies);

}  // namespace vli
