// The ranks of binomial_rank.h the straightforward way, for tests and
// benchmarks: every value a GMP integer, every leaf's binomial sum from
// GMP's binomials, every offset the running sum of the node's terms in
// order, each term reached from the previous one on its side of the centre
// by one exact ratio step (binomial_rank.h, Fact 3) and w found on unranking
// by the same walk. No word arithmetic, no floating point, no binary
// splitting: the fast path is checked against it.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <span>

namespace vli {

// rank := R of the n positions in `bits` (binomial_rank.h).
void ReferenceRank(std::span<const uint64_t> bits, uint64_t n, mpz_ptr rank);

// bits := the sequence of n positions with k ones whose R is `rank`; false
// when rank >= C(n, k).
bool ReferenceUnrank(mpz_srcptr rank, uint64_t n, uint64_t k, std::span<uint64_t> bits);

}  // namespace vli
