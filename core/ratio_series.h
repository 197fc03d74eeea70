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
// The tree's leaves are short runs, combined left to right: with A_i, B_i,
// W_i those of the first i ratios, A_i = A_{i-1} n_i, B_i = B_{i-1} d_i and
// W_i = W_{i-1} d_i + A_i (the new term B_i T_i / T is A_i), which is the
// pair rule with a right side of one ratio (A = n_i, B = d_i, W = n_i). A
// ratio that is not counted leaves out its A_i.
//
// A run may be sealed into blocks as it grows (Seal), each with its own A,
// B and W, so that a caller can use a block's products before the run is
// over. Apply joins the blocks by the pair rule, left to right in pairs,
// which gives the products of the whole run: the rule is exact for any cut.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "mpz.h"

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
