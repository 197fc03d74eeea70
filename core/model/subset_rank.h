// The rank of a bit sequence among all sequences of its length and count,
// and back: the binomial code every segment of the context model is sent in.
//
// A sequence of n bits with k ones, the ones at positions p_1 < ... < p_k,
// has the colexicographic rank  r = C(p_1, 1) + C(p_2, 2) + ... + C(p_k, k).
// The code of a sequence with 2k > n is the rank of its complement (n - k
// ones), so the walks below always place the fewer of the two values.
//
// Facts
//
//  1. (Bijection.) r runs over exactly 0 .. C(n, k) - 1 as the sequences of
//     length n with k ones do. Proof: the sequences whose highest one is at
//     p_k = p are C(p, k - 1) in number and their ranks, by induction on k,
//     are C(p, k) + 0 .. C(p, k) + C(p, k - 1) - 1; consecutive p tile the
//     range because C(p, k) + C(p, k - 1) = C(p + 1, k), from C(k - 1, k) = 0
//     up to C(n, k). So unranking takes, from k down, the highest p with
//     C(p, k) <= r, subtracts it and goes on with k - 1. Complementing is a
//     bijection between the sequences with k and with n - k ones, and
//     C(n, k) = C(n, n - k), so the code with the complement rule is one too.
//  2. (Size.) A rank takes RankBits(n, k) = ceil(log2 C(n, k)) bits: the
//     bit length of C(n, k) - 1, and 0 bits when C(n, k) = 1 (k = 0 or
//     k = n), where the rank is 0 and is not sent.
//  3. (Steps.) Both directions walk the positions once and keep one
//     binomial, moved by the ratios C(p + 1, j) = C(p, j) (p + 1) / (p + 1 - j)
//     and C(p + 1, j + 1) = C(p, j) (p + 1) / (j + 1), each an exact division
//     of a product of integers. The reference walk (Reference*) takes one
//     multiplication and one division per position.
//  4. (Deferred ratios.) Where the walk needs no value of the binomial
//     between positions p and p', the ratios in between multiply into one
//     numerator and one denominator (while both fit 64 bits) and are applied
//     at once: C(p, j) N = C(p', j) D with N, D the products, so the division
//     is exact and the result is the reference's. Ranking needs the value
//     only at ones, which are at most half the positions.
//  5. (Unranking by estimate.) Unranking asks at each position whether
//     C(p - 1, j) <= r. The walk keeps l = log2 C(p, j) in a double, moved by
//     a table of log2 i (each entry within 2^-50 of the truth, and l within
//     2^-50 (n + 1) log2 n after at most n moves, resynchronised from the
//     exact value after every exact step), and log2 r the same way. When
//     l(p - 1) exceeds log2 r by more than 2^-20 the answer is no, a zero, and
//     the ratio is deferred (Fact 4); otherwise the deferred ratios are
//     applied and the exact comparison decides. For n <= 2^20 the estimates'
//     errors are below 2^-20 / 2, so the shortcut only answers what the
//     exact comparison would, and the walk's result is the reference's.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <span>
#include <vector>

#include "arithmetic/mpz.h"

namespace vli {

// ceil(log2 C(n, k)) for k <= n (Fact 2); `scratch` is overwritten.
std::uint64_t RankBits(std::uint64_t n, std::uint64_t k, mpz_ptr scratch);

// The straightforward walks (Fact 3), the reference of the coder below.
void ReferenceRankSubset(std::span<const std::uint8_t> bits, mpz_ptr rank, mpz_ptr scratch);
bool ReferenceUnrankSubset(mpz_srcptr rank, std::uint64_t ones, std::span<std::uint8_t> bits,
                           mpz_ptr scratch_rank, mpz_ptr scratch);

// The coder with deferred ratios and estimates (Facts 4 and 5), for
// sequences of at most kMaxSubsetBits bits. Owns its scratch values.
inline constexpr std::uint64_t kMaxSubsetBits = std::uint64_t{1} << 20;

class SubsetCoder {
 public:
  // rank := the code of `bits` (each 0 or 1).
  void Rank(std::span<const std::uint8_t> bits, mpz_ptr rank);
  // The sequence of bits.size() bits with `ones` ones whose code is `rank`;
  // false, leaving `bits` unspecified, when ones > bits.size() or rank >=
  // C(bits.size(), ones).
  bool Unrank(mpz_srcptr rank, std::uint64_t ones, std::span<std::uint8_t> bits);

 private:
  void Flush();
  void Defer(std::uint64_t numerator, std::uint64_t denominator);
  double Log2(std::uint64_t i);

  Mpz binomial_, rest_;
  std::uint64_t numerator_ = 1, denominator_ = 1;
  std::vector<double> log2_;
  std::vector<std::uint8_t> complement_;
};

// The reference code with the complement rule (Fact 1), as the coder's.
void RankSubset(std::span<const std::uint8_t> bits, mpz_ptr rank, mpz_ptr scratch);
bool UnrankSubset(mpz_srcptr rank, std::uint64_t ones, std::span<std::uint8_t> bits,
                  mpz_ptr scratch_rank, mpz_ptr scratch);

}  // namespace vli
