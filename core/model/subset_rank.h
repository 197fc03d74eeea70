// The rank of a bit sequence among all sequences of its length and count,
// and back: the binomial code every segment of the context model is sent in.
//
// A sequence of n bits with k ones, the ones at positions p_1 < ... < p_k,
// has the colexicographic rank  r = C(p_1, 1) + C(p_2, 2) + ... + C(p_k, k).
//
// Facts
//
//  1. (Bijection.) r runs over exactly 0 .. C(n, k) - 1 as the sequences of
//     length n with k ones do. Proof: the sequences whose highest one is at
//     p_k = p are C(p, k - 1) in number and their ranks, by induction on k,
//     are C(p, k) + 0 .. C(p, k) + C(p, k - 1) - 1; consecutive p tile the
//     range because C(p, k) + C(p, k - 1) = C(p + 1, k), from C(k - 1, k) = 0
//     up to C(n, k). So unranking takes, from k down, the highest p with
//     C(p, k) <= r, subtracts it and goes on with k - 1.
//  2. (Size.) A rank takes RankBits(n, k) = ceil(log2 C(n, k)) bits: the
//     bit length of C(n, k) - 1, and 0 bits when C(n, k) = 1 (k = 0 or
//     k = n), where the rank is 0 and is not sent.
//  3. (Steps.) Both directions walk the positions once and keep one
//     binomial, moved by the ratios C(p + 1, j) = C(p, j) (p + 1) / (p + 1 - j)
//     and C(p + 1, j + 1) = C(p, j) (p + 1) / (j + 1), each an exact division
//     of a product of integers. The walk costs one multiplication and one
//     division per position, each as long as the rank: the straightforward
//     coder, right for segments of some thousands of bits.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <span>

namespace vli {

// ceil(log2 C(n, k)) for k <= n (Fact 2); `scratch` is overwritten.
std::uint64_t RankBits(std::uint64_t n, std::uint64_t k, mpz_ptr scratch);

// rank := the rank (Fact 1) of `bits` (each 0 or 1).
void RankSubset(std::span<const std::uint8_t> bits, mpz_ptr rank, mpz_ptr scratch);

// The sequence of bits.size() bits with `ones` ones whose rank is `rank`,
// into `bits`; false, leaving `bits` unspecified, when ones > bits.size() or
// rank >= C(bits.size(), ones).
bool UnrankSubset(mpz_srcptr rank, std::uint64_t ones, std::span<std::uint8_t> bits,
                  mpz_ptr scratch_rank, mpz_ptr scratch);

}  // namespace vli
