// The offset windows and the part binomials of the binomial ranker's big
// nodes (binomial_rank.h, Facts 2, 4 and 8).
#include <algorithm>

#include "arithmetic/binomial_rank.h"
#include "arithmetic/binomial_word.h"

namespace vli {

namespace {

using binomial_word::NodeBinomial;

// Windows over terms of at most this many limbs are walked term by term:
// there a step (a pass over the term) costs less than binary splitting's
// small products and the final division (measured on text's symbols: 32
// against 4, 128 and 1024 limbs).
constexpr size_t kDirectWindowLimbs = 32;

// What the other side's first term of a tail costs (two binomials), in
// steps of a walk, for the choice between the window and the tail.
constexpr uint64_t kTailTermSteps = 64;

// Appends lo+1 .. hi to one list of factors or lo'+1 .. hi' to the other,
// for the quotient x! / y! (binomial_rank.h, Fact 8).
void AddQuotient(uint64_t x, uint64_t y, std::vector<uint64_t>& numerator,
                 std::vector<uint64_t>& denominator) {
  for (uint64_t i = y + 1; i <= x; ++i) numerator.push_back(i);
  for (uint64_t i = x + 1; i <= y; ++i) denominator.push_back(i);
}

}  // namespace

BinomialRanker::Level& BinomialRanker::At(size_t depth) {
  while (levels_.size() <= depth) levels_.emplace_back();
  return levels_[depth];
}

void BinomialRanker::Product(std::span<const uint64_t> factors, mpz_ptr out, size_t depth) {
  if (factors.size() <= 1) {
    mpz_set_ui(out, factors.empty() ? 1 : factors[0]);
    return;
  }
  while (products_.size() <= depth) products_.emplace_back();
  const size_t half = factors.size() / 2;
  Product(factors.first(half), out, depth + 1);
  Product(factors.subspan(half), products_[depth], depth + 1);
  mpz_mul(out, out, products_[depth]);
}

void BinomialRanker::MoveBinomial(mpz_ptr value, uint64_t& at_top, uint64_t& at_bottom,
                                  uint64_t top, uint64_t bottom) {
  if (at_top == top && at_bottom == bottom) return;
  const uint64_t a = at_top, b = at_bottom;
  const uint64_t distance =
      (a > top ? a - top : top - a) + (b > bottom ? b - bottom : bottom - b) +
      (a - b > top - bottom ? (a - b) - (top - bottom) : (top - bottom) - (a - b));
  at_top = top;
  at_bottom = bottom;
  const uint64_t smaller = std::min(bottom, top - bottom);
  uint64_t word = 0;
  if (a == 0 || distance * 8 > smaller || WordBinomial(top, bottom, word)) {
    NodeBinomial(top, bottom, value);
    return;
  }
  numerator_factors_.clear();
  denominator_factors_.clear();
  AddQuotient(top, a, numerator_factors_, denominator_factors_);
  AddQuotient(b, bottom, numerator_factors_, denominator_factors_);
  AddQuotient(a - b, top - bottom, numerator_factors_, denominator_factors_);
  // Each list batched into 64-bit words, then multiplied along a tree.
  auto product = [&](const std::vector<uint64_t>& factors, mpz_ptr out) {
    batches_.clear();
    uint64_t batch = 1;
    for (uint64_t f : factors) {
      uint64_t next = 0;
      if (__builtin_mul_overflow(batch, f, &next)) {
        batches_.push_back(batch);
        next = f;
      }
      batch = next;
    }
    batches_.push_back(batch);
    Product(batches_, out, 0);
  };
  product(numerator_factors_, numerator_);
  product(denominator_factors_, denominator_);
  mpz_mul(value, value, numerator_);
  mpz_divexact(value, value, denominator_);
}

void BinomialRanker::WalkSum(uint64_t n, uint64_t m, uint64_t k, uint64_t from, bool down,
                             uint64_t steps, mpz_srcptr term, mpz_ptr out) {
  const uint64_t n2 = n - m;
  mpz_set_ui(out, 0);
  if (steps == 0) return;
  // Step l's ratio p_l / q_l (binomial_rank.h, Fact 3).
  auto factors = [&](uint64_t l, uint64_t& p, uint64_t& q) {
    if (down) {
      const uint64_t j = from - 1 - l;
      p = (j + 1) * (n2 - k + j + 1);
      q = (m - j) * (k - j);
    } else {
      const uint64_t j = from + l;
      p = (m - j) * (k - j);
      q = (j + 1) * (n2 - k + j + 1);
    }
  };
  if (steps <= 4 || mpz_size(term) <= kDirectWindowLimbs) {
    // Whole steps, each exact (its quotient is a term).
    mpz_set(walk_term_, term);
    for (uint64_t l = 0; l < steps; ++l) {
      uint64_t p = 0, q = 0;
      factors(l, p, q);
      mpz_mul_ui(walk_term_, walk_term_, p);
      mpz_divexact_ui(walk_term_, walk_term_, q);
      mpz_add(out, out, walk_term_);
    }
    return;
  }
  // Binary splitting (binomial_rank.h, Fact 4), slots 3d .. 3d+2 holding P, Q, S at depth d.
  auto split = [&](auto&& self, uint64_t a, uint64_t b, size_t d) -> void {
    while (split_.size() < 3 * d + 6) split_.emplace_back();
    mpz_ptr P = split_[3 * d], Q = split_[3 * d + 1], S = split_[3 * d + 2];
    if (b - a == 1) {
      uint64_t p = 0, q = 0;
      factors(a, p, q);
      mpz_set_ui(P, p);
      mpz_set_ui(Q, q);
      mpz_set_ui(S, p);
      return;
    }
    const uint64_t mid = a + (b - a) / 2;
    self(self, a, mid, d);
    self(self, mid, b, d + 1);
    mpz_srcptr P2 = split_[3 * d + 3], Q2 = split_[3 * d + 4], S2 = split_[3 * d + 5];
    mpz_mul(S, S, Q2);
    mpz_addmul(S, P, S2);
    mpz_mul(P, P, P2);
    mpz_mul(Q, Q, Q2);
  };
  split(split, 0, steps, 0);
  mpz_mul(out, term, split_[2]);
  mpz_divexact(out, out, split_[1]);
}

void BinomialRanker::WindowSum(uint64_t n, uint64_t m, uint64_t k, const CountRange& range,
                               uint64_t w, Level& level, mpz_srcptr binomial) {
  const uint64_t c = range.centre;
  mpz_set_ui(level.offset, 0);
  if (w == c) return;
  // The window walks away from w towards the centre (binomial_rank.h, Fact 2).
  const bool down = w > c;
  const uint64_t d = down ? w - c : c - w;
  const uint64_t window = down ? w - (w >= 2 * c ? range.jmin : std::max(range.jmin, 2 * c - w))
                               : std::min(range.jmax, 2 * c - w - 1) - w;
  // The places after w's (binomial_rank.h, Fact 9): on w's side the counts beyond w, walked
  // away from the centre from T_w; on the other side those from the first count after w's
  // place outwards, walked from that count's term.
  const uint64_t beyond = down ? range.jmax - w : w - range.jmin;
  const bool other = down ? c >= range.jmin + d + 1 : c + d <= range.jmax;
  const uint64_t first = down ? c - d - 1 : c + d;
  const uint64_t other_steps = !other ? 0 : down ? first - range.jmin : range.jmax - first;
  if (binomial == nullptr || beyond + other_steps + (other ? kTailTermSteps : 0) >= window) {
    WalkSum(n, m, k, w, down, window, level.term, level.offset);
    return;
  }
  WalkSum(n, m, k, w, !down, beyond, level.term, level.offset);
  mpz_add(level.offset, level.offset, level.term);
  if (other) {
    NodeBinomial(m, first, tail_a_);
    NodeBinomial(n - m, k - first, tail_b_);
    mpz_mul(tail_term_, tail_a_, tail_b_);
    mpz_add(level.offset, level.offset, tail_term_);
    WalkSum(n, m, k, first, down, other_steps, tail_term_, tail_sum_);
    mpz_add(level.offset, level.offset, tail_sum_);
  }
  mpz_sub(level.offset, binomial, level.offset);
}

}  // namespace vli
