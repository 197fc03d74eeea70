// The word nodes of binomial_rank.h: nodes whose binomial is below 2^64
// (binomial_rank.h, Fact 5), ranked and unranked in machine words, and the leaves' table.
// Internal to the binomial ranker (binomial_rank.cc, binomial_window.cc).
#pragma once

#include <gmp.h>

#include <cstdint>
#include <span>

namespace vli::binomial_word {

inline uint64_t LowMask(uint64_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// The sequence being ranked, with the ones before each of its words:
// before[i] counts those in words 0 .. i-1.
struct Ranked {
  std::span<const uint64_t> bits;
  std::span<const uint64_t> before;
};

// The ones among positions [lo, lo + len), lo a multiple of 64.
uint64_t CountOnes(const Ranked& sequence, uint64_t lo, uint64_t len);

// R(n, k) of the word node at lo (binomial_rank.h, Fact 5).
uint64_t WordRank(const Ranked& sequence, uint64_t lo, uint64_t n, uint64_t k);

// The word node's inverse, ORed into bits (binomial_rank.h, Facts 1, 3, 5). False when the
// rank is not below C(n, k) (never below a root that passed its test, binomial_rank.h, Fact 7).
bool WordUnrank(uint64_t rank, uint64_t lo, uint64_t n, uint64_t k, std::span<uint64_t> bits);

// value := C(n, k), in one word where it fits (binomial_rank.h, Fact 5), by GMP otherwise.
void NodeBinomial(uint64_t n, uint64_t k, mpz_ptr value);

}  // namespace vli::binomial_word
