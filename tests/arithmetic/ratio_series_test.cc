// Binary splitting of a run of ratios against applying them one at a time,
// and the rank sums that use it against a coefficient-by-coefficient oracle on
// inputs long enough to take that path.
#include "arithmetic/ratio_series.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arithmetic/fast_arithmetic.h"
#include "arithmetic/mpz.h"

namespace {

using namespace vli;  // the units under test

TEST(RatioSeries, MatchesStepwiseProductsAndSums) {
  // Runs along C(a, b) -> C(a + 1, b + 1) -> ..., ratio (a + 1) / (b + 1),
  // starting from C(400, 150), for run lengths around the split points.
  // Every third ratio is left out of the sum in a second pass. The run is
  // sealed into blocks of `block` ratios (0: never), which Apply joins; each
  // sealed block's own products give its last value and its sum.
  for (const size_t block : {0u, 5u, 16u})
    for (const bool gaps : {false, true})
      for (size_t length : {1u, 2u, 3u, 7u, 16u, 17u, 33u, 64u, 129u}) {
        SCOPED_TRACE(::testing::Message() << "gaps " << gaps << " blocks of " << block);
        Mpz block_start, block_sum;
        RatioSeries series;
        Mpz value, sum(5), expected_value, expected_sum(5), start, sum_alone(5);
        mpz_bin_uiui(value, 400, 150);
        mpz_set(expected_value, value);
        mpz_set(start, value);
        auto add_run = [&](bool expect) {
          mpz_set(block_start, expected_value);
          mpz_set_ui(block_sum, 0);
          for (uint64_t i = 0; i < length; ++i) {
            const bool counted = !gaps || i % 3 != 1;
            series.Add(400 + i + 1, 150 + i + 1, counted);
            if (!expect) continue;
            mpz_mul_ui(expected_value, expected_value, 400 + i + 1);
            mpz_divexact_ui(expected_value, expected_value, 150 + i + 1);
            if (counted) mpz_add(expected_sum, expected_sum, expected_value);
            if (counted) mpz_add(block_sum, block_sum, expected_value);
            if (block != 0 && (i + 1) % block == 0 && i + 1 < length) {
              series.Seal();
              // start a / b is the block's last value, start w / b its sum.
              Mpz check;
              mpz_mul(check, block_start, series.block_a());
              mpz_divexact(check, check, series.block_b());
              EXPECT_EQ(mpz_cmp(check, expected_value), 0) << "length " << length;
              mpz_mul(check, block_start, series.block_w());
              mpz_divexact(check, check, series.block_b());
              EXPECT_EQ(mpz_cmp(check, block_sum), 0) << "length " << length;
              mpz_set(block_start, expected_value);
              mpz_set_ui(block_sum, 0);
            }
          }
        };
        add_run(true);
        series.Apply(value, sum);
        EXPECT_EQ(mpz_cmp(value, expected_value), 0) << "length " << length;
        EXPECT_EQ(mpz_cmp(sum, expected_sum), 0) << "length " << length;
        EXPECT_TRUE(series.empty());
        series.Apply(value, sum);  // an empty run changes nothing
        EXPECT_EQ(mpz_cmp(sum, expected_sum), 0);
        // The sum alone, for a run that nothing follows.
        add_run(false);
        series.ApplyToSum(start, sum_alone);
        EXPECT_EQ(mpz_cmp(sum_alone, expected_sum), 0) << "length " << length;
        EXPECT_TRUE(series.empty());
      }
}

TEST(RatioSeries, RankSumsOfLongDenseSymbolsMatchTheOracle) {
  std::mt19937_64 rng(99);
  FastArithmetic fast;
  Mpz ours, oracle, term;
  for (int round = 0; round < 40; ++round) {
    const uint64_t length = 2000 + rng() % 6000;
    const uint64_t per_mille = 50 + rng() % 950;
    std::vector<uint64_t> indices;
    for (uint64_t x = 0; x < length; ++x) {
      if (rng() % 1000 < per_mille) indices.push_back(x);
    }
    fast.RankFreeIndices(ours, indices, 1);
    mpz_set_ui(oracle, 0);
    for (size_t j = 1; j <= indices.size(); ++j) {
      mpz_bin_uiui(term, indices[j - 1], j);
      mpz_add(oracle, oracle, term);
    }
    ASSERT_EQ(mpz_cmp(ours, oracle), 0) << "length " << length << " density " << per_mille;
  }
}

}  // namespace
