#include "ratio_series.h"

#include <bit>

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
    // One ratio at a time: W_i = W_{i-1} d_i + A_i, or W_{i-1} d_i for a
    // ratio that is not counted.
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
  // W = W_left B_right + A_left W_right; A and B multiply.
  mpz_mul(out.w, out.w, right.b);
  mpz_mul(out.scratch, out.a, right.w);
  mpz_add(out.w, out.w, out.scratch);
  mpz_mul(out.a, out.a, right.a);
  mpz_mul(out.b, out.b, right.b);
}

void RatioSeries::Apply(mpz_ptr value, mpz_ptr sum) { Apply(value, sum, true); }

void RatioSeries::ApplyToSum(mpz_ptr value, mpz_ptr sum) { Apply(value, sum, false); }

void RatioSeries::Apply(mpz_ptr value, mpz_ptr sum, bool with_value) {
  if (numerators_.empty()) return;
  Split(0, numerators_.size(), root_, 0);
  mpz_mul(root_.scratch, value, root_.w);
  mpz_divexact(root_.scratch, root_.scratch, root_.b);
  mpz_add(sum, sum, root_.scratch);
  if (with_value) {
    mpz_mul(value, value, root_.a);
    mpz_divexact(value, value, root_.b);
  }
  Clear();
}

void RatioSeries::Clear() {
  numerators_.clear();
  denominators_.clear();
  counted_.clear();
  bits_ = 0;
}

}  // namespace vli
