#include "ratio_series.h"

#include <bit>

namespace vli {

void RatioSeries::Add(uint64_t numerator, uint64_t denominator, bool counted) {
  numerators_.push_back(numerator);
  denominators_.push_back(denominator);
  counted_.push_back(counted);
  bits_ += static_cast<uint64_t>(std::bit_width(numerator));
}

void RatioSeries::Split(size_t begin, size_t end, Node& out, size_t depth) {
  if (end - begin == 1) {
    mpz_set_ui(out.a, numerators_[begin]);
    mpz_set_ui(out.b, denominators_[begin]);
    mpz_set_ui(out.w, counted_[begin] ? numerators_[begin] : 0);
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

void RatioSeries::Apply(mpz_ptr value, mpz_ptr sum) {
  if (numerators_.empty()) return;
  Split(0, numerators_.size(), root_, 0);
  mpz_mul(root_.scratch, value, root_.w);
  mpz_divexact(root_.scratch, root_.scratch, root_.b);
  mpz_add(sum, sum, root_.scratch);
  mpz_mul(value, value, root_.a);
  mpz_divexact(value, value, root_.b);
  Clear();
}

void RatioSeries::Clear() {
  numerators_.clear();
  denominators_.clear();
  counted_.clear();
  bits_ = 0;
}

}  // namespace vli
