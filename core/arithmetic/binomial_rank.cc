#include "arithmetic/binomial_rank.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "arithmetic/binomial_word.h"
#include "arithmetic/floating_point.h"

namespace vli {

namespace {

using binomial_word::CountOnes;
using binomial_word::LowMask;
using binomial_word::NodeBinomial;
using binomial_word::Ranked;
using binomial_word::WordRank;
using binomial_word::WordUnrank;

// log2 C(a, b) in floating point.
double Log2Binomial(uint64_t a, uint64_t b) {
  const double ln = LogGamma(static_cast<double>(a) + 1) - LogGamma(static_cast<double>(b) + 1) -
                    LogGamma(static_cast<double>(a - b) + 1);
  return ln / std::log(2.0);
}

// The estimated place of w in the order for a big node's rank, from the
// centre out (Fact 6); false where the intervals there are below the running
// sum's resolution.
bool LocateFromCentre(mpz_srcptr rank, uint64_t n, uint64_t m, uint64_t k, const CountRange& range,
                      uint64_t& place) {
  place = 0;
  if (mpz_sgn(rank) == 0) return true;
  const uint64_t n2 = n - m, c = range.centre;
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, rank);
  const double scale = static_cast<double>(exponent) - Log2Binomial(m, c) - Log2Binomial(n2, k - c);
  // R / T_c; past 2^1000 it is beyond any interval's end in double anyway.
  const double target = scale > 1000 ? HUGE_VAL : mantissa * std::exp2(scale);
  double sum = 1, low = 1, high = 1;
  if (target < sum) return true;
  for (uint64_t d = 1;; ++d) {
    bool any = false;
    if (c >= range.jmin + d) {
      const uint64_t j = c - d;
      low *= static_cast<double>(j + 1) * static_cast<double>(n2 - k + j + 1) /
             (static_cast<double>(m - j) * static_cast<double>(k - j));
      sum += low;
      place = 2 * d - 1;
      any = true;
      if (target < sum) return low >= sum * 0x1p-24;
    }
    if (c + d <= range.jmax) {
      const uint64_t j = c + d - 1;
      high *= static_cast<double>(m - j) * static_cast<double>(k - j) /
              (static_cast<double>(j + 1) * static_cast<double>(n2 - k + j + 1));
      sum += high;
      place = 2 * d;
      any = true;
      if (target < sum) return high >= sum * 0x1p-24;
    }
    if (!any || (low + high) < sum * 0x1p-24) return false;
  }
}

// The estimate from the order's end (Fact 6), for complement = C(n, k) - R
// > 0.
uint64_t LocateFromEnd(mpz_srcptr complement, uint64_t n, uint64_t m, uint64_t k,
                       const CountRange& range) {
  const uint64_t n2 = n - m, c = range.centre;
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, complement);
  const double level = std::log2(mantissa) + static_cast<double>(exponent);
  auto log2_term = [&](uint64_t j) { return Log2Binomial(m, j) + Log2Binomial(n2, k - j); };
  // The farthest distance on each side whose term reaches 2^-64 of the
  // complement (0: none beyond the centre).
  auto farthest = [&](uint64_t limit, auto&& at) {
    uint64_t lo = 0, hi = limit;
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo + 1) / 2;
      if (log2_term(at(mid)) >= level - 64) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    return lo;
  };
  const uint64_t below = farthest(c - range.jmin, [&](uint64_t d) { return c - d; });
  const uint64_t above = farthest(range.jmax - c, [&](uint64_t d) { return c + d; });
  uint64_t start = std::max(below > 0 ? 2 * below - 1 : 0, 2 * above);
  double sum = 0;
  for (uint64_t place = start;; --place) {
    uint64_t j = 0;
    if (CountAt(range, place, j)) {
      sum += std::exp2(log2_term(j) - level);
      if (sum >= 1) return place;
    }
    if (place == 0) return 0;
  }
}

// The largest place in the order.
uint64_t LastIndex(const CountRange& range) {
  const uint64_t below = range.centre - range.jmin, above = range.jmax - range.centre;
  return below > above ? 2 * below - 1 : 2 * above;
}

}  // namespace

void BinomialRanker::RankNode(std::span<const uint64_t> bits, uint64_t lo, uint64_t n, uint64_t k,
                              mpz_ptr rank, size_t depth) {
  const Ranked sequence{bits, ones_before_};
  uint64_t word = 0;
  if (k == 0 || k == n || WordBinomial(n, k, word)) {
    mpz_set_ui(rank, WordRank(sequence, lo, n, k));  // Fact 5
    return;
  }
  const uint64_t m = SplitPoint(n);
  const uint64_t w = CountOnes(sequence, lo, m);
  Level& level = At(depth);
  RankNode(bits, lo, m, w, level.low, depth + 1);
  RankNode(bits, lo + m, n - m, k - w, level.high, depth + 1);
  MoveBinomial(level.low_binomial, level.low_top, level.low_bottom, m, w);
  mpz_mul(rank, level.high, level.low_binomial);
  mpz_add(rank, rank, level.low);
  const CountRange range = LowCounts(n, m, k);
  if (w != range.centre) {
    MoveBinomial(level.high_binomial, level.high_top, level.high_bottom, n - m, k - w);
    mpz_mul(level.term, level.low_binomial, level.high_binomial);
    WindowSum(n, m, k, range, w, level, nullptr);
    mpz_add(rank, rank, level.offset);
  }
}

bool BinomialRanker::UnrankNode(mpz_ptr rank, mpz_srcptr binomial, uint64_t lo, uint64_t n,
                                uint64_t k, std::span<uint64_t> bits, size_t depth) {
  // C(n, k) < 2^64 exactly when it takes one limb (GMP's limbs on the
  // supported systems are 64 bits; Fact 5).
  if (k == 0 || k == n || mpz_size(binomial) <= 1) {
    if (!mpz_fits_ulong_p(rank)) return false;
    return WordUnrank(mpz_get_ui(rank), lo, n, k, bits);
  }
  const uint64_t m = SplitPoint(n), n2 = n - m;
  const CountRange range = LowCounts(n, m, k);
  const uint64_t last = LastIndex(range);
  Level& level = At(depth);
  uint64_t estimate = 0;
  if (!LocateFromCentre(rank, n, m, k, range, estimate)) {
    mpz_sub(level.sum, binomial, rank);
    estimate = LocateFromEnd(level.sum, n, m, k, range);
  }
  int64_t place = static_cast<int64_t>(estimate) + options_.estimate_skew;
  if (place < 0) place = 0;
  if (place > static_cast<int64_t>(last)) place = static_cast<int64_t>(last);
  ++counters_.located;
  uint64_t w = 0;
  // An inadmissible place (one side of the order ended) moves towards the
  // centre, where place 0 always is admissible.
  while (!CountAt(range, static_cast<uint64_t>(place), w)) --place;
  for (;;) {
    MoveBinomial(level.low_binomial, level.low_top, level.low_bottom, m, w);
    MoveBinomial(level.high_binomial, level.high_top, level.high_bottom, n2, k - w);
    mpz_mul(level.term, level.low_binomial, level.high_binomial);
    WindowSum(n, m, k, range, w, level, binomial);  // Fact 9
    int direction = 0;
    if (mpz_cmp(rank, level.offset) < 0) {
      direction = -1;
    } else {
      mpz_sub(level.sum, rank, level.offset);
      if (mpz_cmp(level.sum, level.term) >= 0) direction = 1;
    }
    if (direction == 0) break;
    // The correcting walk (Fact 6): the neighbouring admissible place.
    ++counters_.corrections;
    do {
      place += direction;
      if (place < 0 || place > static_cast<int64_t>(last)) return false;
    } while (!CountAt(range, static_cast<uint64_t>(place), w));
  }
  mpz_tdiv_qr(level.high, level.low, level.sum, level.low_binomial);
  return UnrankNode(level.low, level.low_binomial, lo, m, w, bits, depth + 1) &&
         UnrankNode(level.high, level.high_binomial, lo + m, n2, k - w, bits, depth + 1);
}

void BinomialRanker::Rank(std::span<const uint64_t> bits, uint64_t n, mpz_ptr rank) {
  const uint64_t words = SequenceWords(n);
  ones_before_.resize(words + 1);
  ones_before_[0] = 0;
  for (uint64_t i = 0; i < words; ++i) {
    // The last word's bits at or above n are not counted.
    const uint64_t word = i + 1 == words ? bits[i] & LowMask(n - 64 * i) : bits[i];
    ones_before_[i + 1] = ones_before_[i] + std::popcount(word);
  }
  RankNode(bits, 0, n, ones_before_[words], rank, 0);
}

bool BinomialRanker::Unrank(mpz_srcptr rank, uint64_t n, uint64_t k, std::span<uint64_t> bits) {
  for (uint64_t i = 0; i < SequenceWords(n); ++i) bits[i] = 0;
  if (k > n) return false;
  // The root's rank against its binomial (Fact 7: the only test needed).
  NodeBinomial(n, k, bound_);
  if (mpz_sgn(rank) < 0 || mpz_cmp(rank, bound_) >= 0) return false;
  mpz_set(root_, rank);
  return UnrankNode(root_, bound_, 0, n, k, bits, 0);
}

}  // namespace vli
