#include "arithmetic/ratio_series.h"

#include <bit>
#include <utility>

namespace vli {

namespace {

// Runs up to this many ratios are combined left to right: their products
// are a few limbs long, where single-limb multiplications cost less than the
// tree's calls.
constexpr size_t kLeftToRight = 32;

}  // namespace

void RatioSeries::Add(uint64_t numerator, uint64_t denominator, bool counted) {
  numerators_.push_back(numerator);
  denominators_.push_back(denominator);
  counted_.push_back(counted);
  bits_ += static_cast<uint64_t>(std::bit_width(numerator));
}

void RatioSeries::Split(size_t begin, size_t end, Node& out, size_t depth) {
  if (end - begin <= kLeftToRight) {
    // One ratio at a time (Fact 2 with a right part of one ratio):
    // W_i = W_{i-1} d_i + A_i, or W_{i-1} d_i for a ratio that is not counted.
    mpz_set_ui(out.a, 1);
    mpz_set_ui(out.b, 1);
    mpz_set_ui(out.w, 0);
    for (size_t i = begin; i < end; ++i) {
      mpz_mul_ui(out.a, out.a, numerators_[i]);
      mpz_mul_ui(out.b, out.b, denominators_[i]);
      mpz_mul_ui(out.w, out.w, denominators_[i]);
      if (counted_[i]) mpz_add(out.w, out.w, out.a);
    }
    return;
  }
  while (levels_.size() <= depth) levels_.push_back(std::make_unique<Node>());
  Node& right = *levels_[depth];
  const size_t middle = begin + (end - begin) / 2;
  Split(begin, middle, out, depth + 1);
  Split(middle, end, right, depth + 1);
  Join(out, right);
}

void RatioSeries::Join(Node& left, const Node& right) {
  // Fact 2: W = W_left B_right + A_left W_right; A and B multiply.
  mpz_mul(left.w, left.w, right.b);
  mpz_mul(left.scratch, left.a, right.w);
  mpz_add(left.w, left.w, left.scratch);
  mpz_mul(left.a, left.a, right.a);
  mpz_mul(left.b, left.b, right.b);
}

void RatioSeries::Seal() {
  if (blocks_.size() == sealed_) blocks_.push_back(std::make_unique<Node>());
  Split(unsealed_, numerators_.size(), *blocks_[sealed_], 0);
  ++sealed_;
  unsealed_ = numerators_.size();
}

void RatioSeries::Apply(mpz_ptr value, mpz_ptr sum) { Apply(value, sum, true); }

void RatioSeries::ApplyToSum(mpz_ptr value, mpz_ptr sum) { Apply(value, sum, false); }

void RatioSeries::Apply(mpz_ptr value, mpz_ptr sum, bool with_value) {
  if (numerators_.empty()) return;
  if (unsealed_ < numerators_.size()) Seal();
  // Blocks joined in pairs, round by round, in order (Fact 2).
  for (size_t count = sealed_; count > 1; count = (count + 1) / 2) {
    for (size_t j = 0; 2 * j < count; ++j) {
      if (2 * j + 1 < count) Join(*blocks_[2 * j], *blocks_[2 * j + 1]);
      std::swap(blocks_[j], blocks_[2 * j]);
    }
  }
  Node& root = *blocks_[0];
  mpz_mul(root.scratch, value, root.w);  // Facts 1 and 3: exact quotients
  mpz_divexact(root.scratch, root.scratch, root.b);
  mpz_add(sum, sum, root.scratch);
  if (with_value) {
    mpz_mul(value, value, root.a);
    mpz_divexact(value, value, root.b);
  }
  Clear();
}

void RatioSeries::Clear() {
  numerators_.clear();
  denominators_.clear();
  counted_.clear();
  bits_ = 0;
  sealed_ = 0;
  unsealed_ = 0;
}

}  // namespace vli
