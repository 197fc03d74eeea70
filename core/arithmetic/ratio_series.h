// Sums of a run of coefficients linked by small ratios, by binary splitting.
//
// The binomial sum of a dense symbol adds thousands of coefficients, each
// the previous one times a ratio of small numbers. Applied one by one, every
// ratio costs a pass over a number as long as the coefficient. Here a run of
// b ratios r_i = n_i / d_i is first combined pairwise into three products,
//   A = n_1 ... n_b,   B = d_1 ... d_b,
//   W = B (r_1 + r_1 r_2 + ... + r_1 ... r_b),
// with W(left + right) = W(left) B(right) + A(left) W(right), and then
//   T_1 + ... + T_b = T W / B   and   T_b = T A / B,
// where T_m = T r_1 ... r_m. Both divisions are exact: their results are
// sums and products of integers. The cost is a few multiplications of
// numbers about as long as the run's products, per level of a tree of
// depth log b, instead of b passes over T.
//
// Fact 1 (the products). For ratios r_i = n_i / d_i (i = 1 .. b, all
// non-zero) let A = n_1 ... n_b, B = d_1 ... d_b and W = B times the sum of
// r_1 ... r_m over the counted m. Then W is an integer, and for any T with
// T_m = T r_1 ... r_m, the sum of the counted T_m is T W / B and T_b is
// T A / B. Proof: B r_1 ... r_m = n_1 ... n_m d_(m+1) ... d_b, an integer;
// the rest is the definitions multiplied out.
//
// Fact 2 (the pair rule). A run cut into a left part of l ratios and a
// right part has A = A_l A_r, B = B_l B_r and W = W_l B_r + A_l W_r. Proof:
// for m <= l, B r_1 ... r_m is B_r times the left part's own term
// B_l r_1 ... r_m; for m > l it is (B_l r_1 ... r_l) (B_r r_(l+1) ... r_m) =
// A_l times the right part's own term. Summing over the counted m gives W.
// So the products of a run do not depend on where it is cut: the leaves,
// combined left to right, are the rule with a right part of one ratio (A =
// n_i, B = d_i, W = n_i, or 0 when not counted), and sealed blocks joined in
// any grouping that keeps their order give the products of the whole run.
//
// Fact 3 (exact divisions). If every T_m is an integer (T is the first
// coefficient of a walk, whose steps are Fact 1 of the coefficient walks),
// then B divides T W and T A: their quotients are the integers sum T_m and
// T_b (Fact 1). Apply divides exactly for that reason. Limits: only for the
// T the ratios were built from; a truncated T (a speculative run's window)
// needs a floor division and its error bound instead.
//
// bits() adds the numerators' bit lengths: at least the bit length of A,
// since bits(x y) <= bits(x) + bits(y), so a caller that keeps it below a
// limit keeps A below it too.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "arithmetic/mpz.h"

namespace vli {

class RatioSeries {
 public:
  // Appends r = numerator / denominator (both non-zero). A ratio that is not
  // `counted` only leads to the next one: its T_m stays out of the sum (a
  // ratio too large for 64 bits is added as several parts, the last counted).
  void Add(uint64_t numerator, uint64_t denominator, bool counted = true);
  bool empty() const { return numerators_.empty(); }
  // The bit length of A so far, about the size of each product.
  uint64_t bits() const { return bits_; }
  // Makes the ratios added since the last Seal (at least one) a block.
  void Seal();
  // The last sealed block's products: for T the value before the block,
  // its last T_m is T a / b and the sum of its counted T_m is T w / b.
  mpz_srcptr block_a() const { return blocks_[sealed_ - 1]->a; }
  mpz_srcptr block_b() const { return blocks_[sealed_ - 1]->b; }
  mpz_srcptr block_w() const { return blocks_[sealed_ - 1]->w; }
  // sum += T_1 + ... + T_b and value := T_b, for T = value on entry, over
  // every ratio, sealed or not; then the run is empty again. Nothing happens
  // for an empty run.
  void Apply(mpz_ptr value, mpz_ptr sum);
  // The same for the sum alone, when nothing follows the run: value is left
  // unspecified, which saves a multiplication and an exact division.
  void ApplyToSum(mpz_ptr value, mpz_ptr sum);
  // Drops the run.
  void Clear();

 private:
  struct Node {
    Mpz a, b, w, scratch;
  };
  void Split(size_t begin, size_t end, Node& out, size_t depth);
  // The pair rule: left := the products of left followed by right.
  static void Join(Node& left, const Node& right);
  void Apply(mpz_ptr value, mpz_ptr sum, bool with_value);

  std::vector<uint64_t> numerators_, denominators_;
  std::vector<bool> counted_;
  uint64_t bits_ = 0;
  std::vector<std::unique_ptr<Node>> levels_;
  // blocks_[0 .. sealed_ - 1] are the sealed blocks; the ratios from
  // unsealed_ on belong to none yet.
  std::vector<std::unique_ptr<Node>> blocks_;
  size_t sealed_ = 0;
  size_t unsealed_ = 0;
};

}  // namespace vli
