// The integer every segment of the context model is sent as: the binomial
// rank of its bits (arithmetic/binomial_rank.h), with its exact width, and
// the decoder's placing of an unranked segment into the block's packed bits.
//
// Facts
//
//  1. (Bijection.) A segment of len bits with k ones is sent as k and its
//     rank R(len, k) by halving (binomial_rank.h, Fact 1): a bijection
//     between the arrangements and 0 .. C(len, k) - 1. Unranking refuses a
//     rank at or above C(len, k) (binomial_rank.h, Fact 7).
//  2. (Size.) A rank takes RankBits(len, k) = ceil(log2 C(len, k)) bits: the
//     bit length of C(len, k) - 1, and 0 bits when C(len, k) = 1 (k = 0 or
//     k = len), where the rank is 0 and is not sent.
//  3. (Placing.) The decoded bits of the block are one packed sequence, and
//     a segment's bits start at any bit `at` of it. The segment's words are
//     unranked on their own and shifted into place: the words strictly
//     inside the segment belong to it alone and are stored; the first and
//     the last may be shared with the neighbouring segments, decoded on
//     other threads, and are merged by atomic OR (the words start at 0).
#pragma once

#include <gmp.h>

#include <cstdint>
#include <span>
#include <vector>

#include "arithmetic/binomial_rank.h"
#include "arithmetic/mpz.h"

namespace vli {

// The longest segment the coder takes.
inline constexpr std::uint64_t kMaxSegmentBits = std::uint64_t{1} << 20;

// ceil(log2 C(n, k)) for k <= n (Fact 2); `scratch` is overwritten.
std::uint64_t RankBits(std::uint64_t n, std::uint64_t k, mpz_ptr scratch);

// Ranks and unranks segments with reused scratch; one object per thread.
class SegmentCoder {
 public:
  // rank := R of `bits` (each 0 or 1), at most kMaxSegmentBits of them.
  void Rank(std::span<const std::uint8_t> bits, mpz_ptr rank);
  // ORs into `words` at bit `at` the `length` bits with `ones` ones whose
  // rank is `rank` (Fact 3); false, leaving `words` untouched, when ones >
  // length or rank >= C(length, ones). Requires length <= kMaxSegmentBits
  // and at + length <= 64 words.size().
  bool Unrank(mpz_srcptr rank, std::uint64_t length, std::uint64_t ones, std::uint64_t at,
              std::span<std::uint64_t> words);

 private:
  BinomialRanker ranker_;
  std::vector<std::uint64_t> packed_;
};

}  // namespace vli
