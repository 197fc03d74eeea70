// Ranking: the binomial sum N = C(p_1, 1) + C(p_2, 2) + ... + C(p_c, c) of
// strictly ascending free indices p_1 < p_2 < ... < p_c.
//
// Fact 1 (zero terms). C(p_j, j) = 0 exactly when p_j < j, which for
// strictly ascending indices from 0 happens only on a leading run p_j = j - 1;
// once p_j >= j, every later p_i >= p_j + (i - j) >= i, so no later term is 0.
//
// Fact 2 (term to term). The next term follows from the last by whole steps
// of the coefficient walks' Fact 1: C(p, j-1) -> C(p+1, j) (raise) -> C(p+2,
// j) -> ... -> C(p', j) (up). Each term is thus the previous one times a ratio
// of small numbers, applied exactly (the walks' Fact 2), or rebuilt from
// scratch where that is cheaper; either way the same integer.
//
// Fact 3 (binary-split sums). Along a stretch of terms, the ratios from one
// term to the next can be handed to a RatioSeries instead, each ratio as
// 64-bit parts of whole steps of which only the last is counted (the walks'
// Fact 3): the series then adds exactly the terms T_m that end a counted
// part, which are the C(p_j, j) of the stretch, and leaves the last of them
// in the value (RatioSeries). Which stretches go to the series is a matter of
// cost only (long coefficients, short gaps); the sum is the same integer.
//
// Fact 4 (a slice of the occurrences). The sum over occurrences j = a .. b
// of a symbol's indices, C(p_a, a) + ... + C(p_b, b), is ranked the same way
// from C(p_a, a) on: Facts 1 to 3 use only that the indices are strictly
// ascending and each at least its occurrence number minus one, which every
// slice of a symbol's indices inherits. The symbol's binomial sum is the
// sum of its slices' sums, so slices can be ranked apart (on different
// threads) and added.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <span>

#include "arithmetic/coefficient_walk.h"
#include "arithmetic/mpz.h"
#include "arithmetic/ratio_series.h"

namespace vli {

class RankSum {
 public:
  // sum := the binomial sum of the free indices (strictly ascending), the
  // first of which is occurrence number `first` (Fact 4; 1 for a whole
  // symbol).
  void Rank(mpz_ptr sum, std::span<const uint64_t> free_indices, uint64_t first = 1);

 private:
  Mpz term_;
  RatioSeries series_;
  WalkScratch scratch_;
};

}  // namespace vli
