/*
 * Ranks and unranks bit sequences straight from the definition in binomial_rank.h, bit by bit and
 * with GMP integers at every node, and keeps nothing between calls. Both directions recurse over
 * the same halving and handle nodes of at most 64 positions by the binomial sum. At a split,
 * WalkOrder supplies the counts in order with their running offset: ranking stops at the count it
 * has counted, unranking at the count whose interval holds the rank.
 */
#include "arithmetic/binomial_rank_reference.h"

#include <functional>

#include "arithmetic/binomial_rank.h"
#include "arithmetic/mpz.h"

namespace vli {

namespace {

bool Bit(std::span<const uint64_t> bits, uint64_t i) { return (bits[i / 64] >> (i % 64)) & 1; }

void SetBit(std::span<uint64_t> bits, uint64_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }

uint64_t Ones(std::span<const uint64_t> bits, uint64_t lo, uint64_t len) {
  uint64_t count = 0;
  for (uint64_t i = lo; i < lo + len; ++i) count += Bit(bits, i);
  return count;
}

// Visits the admissible counts j of a node in order with their terms T_j
// and the sum of the terms before them, until the visitor returns true.
// Returns whether it did.
bool WalkOrder(uint64_t n, uint64_t m, uint64_t k,
               const std::function<bool(uint64_t, mpz_srcptr, mpz_srcptr)>& visit) {
  const CountRange range = LowCounts(n, m, k);
  const uint64_t c = range.centre, n2 = n - m;
  // The first visit gets `below` as constructed, so the walk relies on a new Mpz holding 0.
  Mpz below, low, high, a, b;
  mpz_bin_uiui(a, m, c);
  mpz_bin_uiui(b, n2, k - c);
  mpz_mul(low, a, b);
  mpz_set(high, low);
  if (visit(c, low, below)) return true;
  mpz_add(below, below, low);
  for (uint64_t d = 1;; ++d) {
    // Written as sums because c - d could wrap below 0. One side may end first; the other goes on
    // alone.
    const bool lower = c >= range.jmin + d, upper = c + d <= range.jmax;
    if (!lower && !upper) return false;
    if (lower) {  // T_j from T_{j+1}
      const uint64_t j = c - d;
      // Multiplying first keeps the division exact, which mpz_divexact_ui requires: for m = n2 = k
      // = 4, T_2 = 36 gives 36 * 4 / 9 = 16 = T_1.
      mpz_mul_ui(low, low, (j + 1) * (n2 - k + j + 1));
      mpz_divexact_ui(low, low, (m - j) * (k - j));
      if (visit(j, low, below)) return true;
      mpz_add(below, below, low);
    }
    if (upper) {  // T_{j+1} from T_j
      const uint64_t j = c + d - 1;
      mpz_mul_ui(high, high, (m - j) * (k - j));
      mpz_divexact_ui(high, high, (j + 1) * (n2 - k + j + 1));
      if (visit(j + 1, high, below)) return true;
      mpz_add(below, below, high);
    }
  }
}

void RankNode(std::span<const uint64_t> bits, uint64_t lo, uint64_t n, mpz_ptr rank) {
  const uint64_t k = Ones(bits, lo, n);
  mpz_set_ui(rank, 0);
  if (k == 0 || k == n) return;
  Mpz term;
  if (n <= 64) {
    uint64_t i = 0;
    for (uint64_t p = 0; p < n; ++p) {
      if (!Bit(bits, lo + p)) continue;
      // Ones at positions 1 and 3 give C(1, 1) + C(3, 2) = 4.
      mpz_bin_uiui(term, p, ++i);
      mpz_add(rank, rank, term);
    }
    return;
  }
  const uint64_t m = SplitPoint(n);
  const uint64_t w = Ones(bits, lo, m);
  Mpz low, high;
  RankNode(bits, lo, m, low);
  RankNode(bits, lo + m, n - m, high);
  WalkOrder(n, m, k, [&](uint64_t j, mpz_srcptr, mpz_srcptr below) {
    if (j != w) return false;
    mpz_set(rank, below);
    return true;
  });
  mpz_bin_uiui(term, m, w);
  mpz_addmul(rank, high, term);
  mpz_add(rank, rank, low);
}

bool UnrankNode(mpz_srcptr rank, uint64_t lo, uint64_t n, uint64_t k, std::span<uint64_t> bits) {
  if (k == 0 || k == n) {
    for (uint64_t i = 0; i < n && k == n; ++i) SetBit(bits, lo + i);
    return mpz_sgn(rank) == 0;
  }
  Mpz rest, term;
  mpz_set(rest, rank);
  if (n <= 64) {
    uint64_t p = n;
    for (uint64_t i = k; i >= 1; --i) {
      // Takes the largest p whose term fits; rank 4 with k = 2 gives back 3, then 1. As C(i - 1,
      // i) = 0, p cannot pass 0 while `rest` is not negative.
      do {
        --p;
        mpz_bin_uiui(term, p, i);
      } while (mpz_cmp(term, rest) > 0);
      SetBit(bits, lo + p);
      mpz_sub(rest, rest, term);
    }
    return mpz_sgn(rest) == 0 && [&] {
      mpz_bin_uiui(term, n, k);
      return mpz_cmp(rank, term) < 0;
    }();
  }
  const uint64_t m = SplitPoint(n);
  uint64_t w = 0;
  const bool found = WalkOrder(n, m, k, [&](uint64_t j, mpz_srcptr t, mpz_srcptr below) {
    // Not negative, since each earlier count was passed only when the rank reached its interval's
    // end.
    mpz_sub(term, rank, below);
    if (mpz_cmp(term, t) >= 0) return false;
    w = j;
    mpz_set(rest, term);
    return true;
  });
  if (!found) return false;
  Mpz low, high;
  mpz_bin_uiui(term, m, w);
  mpz_tdiv_qr(high, low, rest, term);
  return UnrankNode(low, lo, m, w, bits) && UnrankNode(high, lo + m, n - m, k - w, bits);
}

}  // namespace

void ReferenceRank(std::span<const uint64_t> bits, uint64_t n, mpz_ptr rank) {
  RankNode(bits, 0, n, rank);
}

bool ReferenceUnrank(mpz_srcptr rank, uint64_t n, uint64_t k, std::span<uint64_t> bits) {
  // SetBit only sets bits, so old ones must go first.
  for (uint64_t i = 0; i < SequenceWords(n); ++i) bits[i] = 0;
  if (k > n || mpz_sgn(rank) < 0) return false;
  return UnrankNode(rank, 0, n, k, bits);
}

}  // namespace vli
