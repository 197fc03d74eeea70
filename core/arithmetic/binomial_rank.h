// Ranks of bit sequences with a given number of ones, by halving.
//
// A sequence of n positions with k ones (a k-subset of 0 .. n-1; bit i of
// word i / 64 is position i) gets a rank in 0 .. C(n, k) - 1, and every rank
// in that range belongs to exactly one sequence: the rank of an arrangement
// takes exactly ceil(log2 C(n, k)) bits at most, its information content.
//
// The rank R(n, k) of a node (a stretch of positions) is defined as follows.
//   leaf (n <= 64): the binomial sum C(p_1, 1) + C(p_2, 2) + ... + C(p_k, k)
//     of the ones' positions p_1 < ... < p_k inside the node;
//   k = 0 or k = n: 0;
//   otherwise the node splits at m = SplitPoint(n) into a low part
//     (positions 0 .. m-1, w ones) and a high part (n - m positions, k - w
//     ones), and
//       R = offset(w) + R_high C(m, w) + R_low,
//     where offset(w) is the sum of the terms T_j = C(m, j) C(n-m, k-j) of
//     the counts j that come before w in the node's order (below).
// The order of the counts: j is admissible when T_j > 0, i.e. jmin <= j <=
// jmax for jmin = max(0, k - (n-m)), jmax = min(m, k). They are taken by
// their distance from the centre c = LowCounts(n, m, k).centre (the mode of the
// hypergeometric distribution, where T_j is largest), the lower one first
// at equal distance: c, c-1, c+1, c-2, c+2, ... So a count near the centre,
// the usual case, has a short offset sum.
//
// Facts
//
//  1. (The halving is a bijection.) For fixed w, (R_low, R_high) ranges over
//     [0, C(m, w)) x [0, C(n-m, k-w)), and R_high C(m, w) + R_low over
//     [0, T_w) once each (mixed radix). The intervals [offset(w), offset(w) +
//     T_w) of the admissible w follow each other in the node's order without
//     gap or overlap and end at sum_j T_j = C(n, k) (Vandermonde's identity).
//     So R is a bijection onto [0, C(n, k)), by induction on n; the leaf's
//     binomial sum is one (the combinatorial number system). Limits: none
//     beyond n < 2^32 (Fact 3's factors).
//  2. (Offsets as windows.) offset(c) = 0. For w = c + d, d > 0, the counts
//     before w are those with |j - c| < d and c - d: the window [2c - w,
//     w - 1]. For w = c - d, d > 0, those with |j - c| < d: the window
//     [w + 1, 2c - w - 1]. Clipped to [jmin, jmax] (T_j = 0 outside), a
//     window starts next to w, so its terms are T_w's neighbours walked away
//     from w: 2|w - c| terms at most.
//  3. (Neighbouring terms.) For jmin <= j < jmax, with N2 = n - m,
//       T_{j+1} / T_j = (m - j)(k - j) / ((j + 1)(N2 - k + j + 1)),
//     because C(m, j+1) = C(m, j) (m-j)/(j+1) and C(N2, k-j-1) = C(N2, k-j)
//     (k-j)/(N2-k+j+1). Every factor lies in [1, n] inside the admissible
//     range, so each numerator and denominator, a product of two, is below
//     2^64 for n < 2^32.
//  4. (Binary splitting of a window.) Let T_{(i)} = T_w rho_1 ... rho_i be
//     the window's terms in walking order, rho_l = p_l / q_l (Fact 3). Over a
//     range of steps [a, b) put P = p_a ... p_{b-1}, Q = q_a ... q_{b-1} and
//     S = sum_{i=a}^{b-1} p_a ... p_i q_{i+1} ... q_{b-1}, so that S / Q =
//     sum_i rho_a ... rho_i. Two adjacent ranges join as P = P1 P2, Q = Q1 Q2,
//     S = S1 Q2 + P1 S2 (factor Q2 out of the first range's sum and P1 out of
//     the second's). Then the window's sum is T_w S / Q over all its steps,
//     and the division is exact: T_w S / Q is a sum of terms T_j, integers.
//     The multiplications are balanced and the big one, T_w S, is one.
//  5. (Words.) Where C(n, k) < 2^64, so is every value of the node and of
//     its descendants: each part's binomial and each term divide into or lie
//     below C(n, k) (T_w <= C(n, k), C(m, w) <= T_w), the rank's pieces add
//     up to at most C(n, k) - 1, and each ratio step of Fact 3 applied to one
//     binomial factor at a time multiplies a value below 2^64 by a factor
//     below 2^32: the 128-bit product (one mulq) divided by the step's
//     denominator gives the next binomial, again below 2^64, so one divq
//     computes it (its quotient fits, so it cannot trap). Such nodes are
//     ranked in machine words without GMP; computing C(n, k) itself, a
//     quotient reaches 2^64 exactly when the product's high word reaches the
//     divisor, which tells the node is not one of them. A node with min(k, n-k) >= 34 has
//     C(n, k) >= C(68, 34) > 2^64, so the test costs at most 33 steps.
//  6. (Locating w.) The intervals of Fact 1 relative to T_c are
//     T_j / T_c = products of Fact 3's ratios, and R / T_c follows from
//     log2 R and log2 T_c = log2 C(m, c) + log2 C(n-m, k-c) (ln Gamma).
//     Walking the order in floating point until the intervals' running sum
//     passes R / T_c estimates w. Far from the centre the intervals fall
//     below what R / T_c resolves (ln Gamma's values, up to n ln n, carry an
//     absolute error near 1e-9: a term under 2^-24 of the running sum); there
//     the estimate comes from the other end: the places after w's hold
//     C(n, k) - R at most and its interval at least, and summing
//     T_j / (C(n, k) - R) (each term from ln Gamma) inward from the last
//     place whose term reaches 2^-64 of it (T_j falls monotonically away
//     from the mode on either side, so that place is found by bisection, and
//     the places beyond it weigh under 2^-32 together) finds the first
//     place whose running sum reaches 1. Either estimate only picks where
//     the exact test starts: offset(w) <= R < offset(w) + T_w is checked in
//     integers, and when it fails w moves to its neighbour in the order
//     (down when R is below the offset, up otherwise) until it holds. A rank at or above
//     C(n, k) runs off the order's end and is refused. Limits: the estimate
//     may be wrong anywhere (the walk corrects it); it is right but for ranks
//     within a few 1e-9 relative of an interval's end (Assumption B of
//     floating_point.h), so the walk takes no step nearly always.
//  7. (The descendants need no check.) Inside a node with R < C(n, k), the
//     located w has R - offset(w) < T_w, so R_low < C(m, w) and R_high <
//     C(n-m, k-w): only the root's rank needs to be tested against its
//     binomial. The root's test (one binomial) also bounds the work: a rank
//     at or above C(n, k) would run the correcting walk to the order's end
//     before it is refused.
//  8. (Binomials walked from their neighbours.) C(a', b') = C(a, b) x
//     (a'! / a!) (b! / b'!) ((a-b)! / (a'-b')!), each quotient of factorials
//     a product of consecutive integers on one side of the fraction, and the
//     final division exact (the result is an integer). The nodes at one
//     depth have nearly the same sizes and, on memoryless stretches, nearly
//     the same counts, so each part's binomial is walked from the one the
//     node before at that depth used, over |a'-a| + |b'-b| + |(a'-b') -
//     (a-b)| factors; when these are many against the bottom (more than an
//     eighth of min(b', a'-b')) GMP's binomial is called instead. Limits:
//     factors below 2^32, batched into 64-bit words while their product
//     fits.
//  9. (Offsets from the end.) The intervals end at C(n, k) (Fact 1), so
//     offset(w) = C(n, k) - T_w - (the terms of the places after w's). For
//     w = c - d those are the counts below w and, from c + d up, the counts
//     at distance d or more above the centre; for w = c + d, the counts
//     above w and those from c - d - 1 down. Each is a walk of Fact 3 from
//     a known term (T_w, or the other side's first term from its two
//     binomials), so the unranking sums whichever of the window and the
//     places after it has fewer terms: a rank in the order's last places
//     (C(n, k) - 1 the farthest) costs a few terms at each node where the
//     window would take up to half the admissible counts. The same integer
//     either way; the ranking keeps the window. Limits: a count near the
//     middle distance, where both take about a quarter of the counts, still
//     walks that many (measured on 4 MiB of two values as type 9, every
//     node's rank C - floor(C / 2^(b/5)) for b = bits(C): 1.2 s against 0.17
//     s for the writer's ranks; the last rank C - 1: 0.02 s).
#pragma once

#include <gmp.h>

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "arithmetic/mpz.h"

namespace vli {

// Where a node of n > 64 positions splits: the low part is the first
// 64 ceil(ceil(n / 64) / 2) positions, a whole number of words (so every
// node starts on a word and every leaf is one word), at least half of n and
// below n.
inline uint64_t SplitPoint(uint64_t n) {
  const uint64_t words = (n + 63) / 64;
  return 64 * ((words + 1) / 2);
}

// The admissible counts of the low part, and the centre of the order
// (the hypergeometric mode floor((k+1)(m+1)/(n+2)), within [jmin, jmax]).
struct CountRange {
  uint64_t jmin = 0, jmax = 0, centre = 0;
};

inline CountRange LowCounts(uint64_t n, uint64_t m, uint64_t k) {
  CountRange range;
  range.jmin = k > n - m ? k - (n - m) : 0;
  range.jmax = m < k ? m : k;
  const unsigned __int128 mode =
      static_cast<unsigned __int128>(k + 1) * (m + 1) / static_cast<unsigned __int128>(n + 2);
  uint64_t centre = static_cast<uint64_t>(mode);
  if (centre < range.jmin) centre = range.jmin;
  if (centre > range.jmax) centre = range.jmax;
  range.centre = centre;
  return range;
}

// The count at place `index` of the order c, c-1, c+1, c-2, c+2, ...
// (Fact 2), or none (false) when that place lies outside [jmin, jmax] or
// below 0.
inline bool CountAt(const CountRange& range, uint64_t index, uint64_t& j) {
  if (index == 0) {
    j = range.centre;
    return true;
  }
  const uint64_t d = (index + 1) / 2;
  if (index % 2 == 1) {
    if (d > range.centre || range.centre - d < range.jmin) return false;
    j = range.centre - d;
  } else {
    if (range.centre + d > range.jmax) return false;
    j = range.centre + d;
  }
  return true;
}

// The place of count j in the order.
inline uint64_t IndexOf(const CountRange& range, uint64_t j) {
  if (j == range.centre) return 0;
  return j < range.centre ? 2 * (range.centre - j) - 1 : 2 * (j - range.centre);
}

// The number of words a sequence of n positions takes.
inline uint64_t SequenceWords(uint64_t n) { return (n + 63) / 64; }

// C(n, k) when it is below 2^64 (Fact 5); false otherwise. Requires k <= n.
bool WordBinomial(uint64_t n, uint64_t k, uint64_t& value);

// Ranks and unranks with reused scratch. One object serves one thread at a
// time; its results do not depend on what it did before.
class BinomialRanker {
 public:
  struct Options {
    // Added to the floating-point estimate's place in the order before the
    // exact test (Fact 6): tests move the estimate off to reach the
    // correcting walk. 0 outside tests; the results are the same for all.
    int64_t estimate_skew = 0;
  };
  // What the unranking did, for tests.
  struct Counters {
    uint64_t located = 0;      // counts located by the estimate (big nodes)
    uint64_t corrections = 0;  // steps of the correcting walk
  };

  BinomialRanker() = default;
  explicit BinomialRanker(const Options& options) : options_(options) {}

  // rank := R of the n positions in `bits` (SequenceWords(n) words; bits at
  // or above n are ignored). Requires n < 2^32.
  void Rank(std::span<const uint64_t> bits, uint64_t n, mpz_ptr rank);

  // bits := the sequence of n positions with k ones whose R is `rank`
  // (SequenceWords(n) words; bits at or above n are cleared). Returns false,
  // leaving bits unspecified, when rank >= C(n, k). Requires k <= n < 2^32.
  bool Unrank(mpz_srcptr rank, uint64_t n, uint64_t k, std::span<uint64_t> bits);

  const Counters& counters() const { return counters_; }

 private:
  // The big-integer values of one level of the recursion.
  struct Level {
    Mpz low, high, low_binomial, high_binomial, term, offset, sum;
    // Where low_binomial and high_binomial stand: C(top, bottom), kept from
    // the node before at this depth (Fact 8); top 0 when unset.
    uint64_t low_top = 0, low_bottom = 0, high_top = 0, high_bottom = 0;
  };
  Level& At(size_t depth);
  void RankNode(std::span<const uint64_t> bits, uint64_t lo, uint64_t n, uint64_t k, mpz_ptr rank,
                size_t depth);
  // `binomial` holds C(n, k).
  bool UnrankNode(mpz_ptr rank, mpz_srcptr binomial, uint64_t lo, uint64_t n, uint64_t k,
                  std::span<uint64_t> bits, size_t depth);
  // value := C(top, bottom), walked from the C(at_top, at_bottom) it holds
  // when that is the cheaper way (Fact 8); the position is updated.
  void MoveBinomial(mpz_ptr value, uint64_t& at_top, uint64_t& at_bottom, uint64_t top,
                    uint64_t bottom);
  // out := the product of `factors` (a balanced tree over 64-bit batches).
  void Product(std::span<const uint64_t> factors, mpz_ptr out, size_t depth);
  // out := the sum of the `steps` terms after T_from walking down or up,
  // from term = T_from (Facts 3 and 4).
  void WalkSum(uint64_t n, uint64_t m, uint64_t k, uint64_t from, bool down, uint64_t steps,
               mpz_srcptr term, mpz_ptr out);
  // level.offset := offset(w) of Fact 2 from level.term = T_w (Fact 4); with
  // `binomial` = C(n, k) (not null), from the places after w's where they
  // are the fewer terms (Fact 9).
  void WindowSum(uint64_t n, uint64_t m, uint64_t k, const CountRange& range, uint64_t w,
                 Level& level, mpz_srcptr binomial);

  Options options_;
  Counters counters_;
  // Deques: their elements stay where they are as they grow.
  std::deque<Level> levels_;
  // Binary splitting's values, three per depth of its recursion.
  std::deque<Mpz> split_;
  // The walks' factors and products (Fact 8).
  std::vector<uint64_t> numerator_factors_, denominator_factors_, batches_;
  std::deque<Mpz> products_;
  // The ones before each word of the sequence being ranked.
  std::vector<uint64_t> ones_before_;
  Mpz numerator_, denominator_;
  // A walk's running term; the other side's first term of a tail (Fact 9).
  Mpz walk_term_, tail_a_, tail_b_, tail_term_, tail_sum_;
  Mpz root_, bound_;
};

}  // namespace vli
