// The ranks of k-subsets by halving: a bijection onto 0 .. C(n, k) - 1 on
// every small sequence, the same ranks and sequences as the straightforward
// reference on large ones, and refusal of ranks at or above the binomial.
#include "arithmetic/binomial_rank.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "arithmetic/binomial_rank_reference.h"
#include "arithmetic/mpz.h"

namespace {

using vli::BinomialRanker;
using vli::Mpz;
using vli::ReferenceRank;
using vli::ReferenceUnrank;
using vli::SequenceWords;
using Sequence = std::vector<uint64_t>;

uint64_t Ones(const Sequence& bits) {
  uint64_t count = 0;
  for (uint64_t word : bits) count += std::popcount(word);
  return count;
}

void SetBit(Sequence& bits, uint64_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }
bool Bit(const Sequence& bits, uint64_t i) { return (bits[i / 64] >> (i % 64)) & 1; }

// How the ones of a large case lie:
//   even    - k positions drawn uniformly;
//   front   - drawn from the first fifth first, so every node's low count
//             lies far from its centre (long windows, binary splitting);
//   runs    - runs of ones of random lengths, clustered as a real symbol's
//             occurrences are.
enum class Shape { kEven, kFront, kRuns };

Sequence MakeSequence(uint64_t n, uint64_t k, Shape shape, std::mt19937_64& random) {
  Sequence bits(SequenceWords(n), 0);
  const bool complement = k > n / 2;
  const uint64_t ones = complement ? n - k : k;
  uint64_t placed = 0;
  auto place = [&](uint64_t i) {
    if (!Bit(bits, i)) {
      SetBit(bits, i);
      ++placed;
    }
  };
  if (shape == Shape::kFront) {
    const uint64_t front = std::max<uint64_t>(1, n / 5);
    while (placed < std::min(ones, front) * 9 / 10) place(random() % front);
  } else if (shape == Shape::kRuns) {
    while (placed < ones) {
      const uint64_t start = random() % n, length = 1 + random() % 200;
      for (uint64_t i = start; i < std::min(n, start + length) && placed < ones; ++i) place(i);
    }
  }
  while (placed < ones) place(random() % n);
  if (complement) {
    for (uint64_t i = 0; i < n; ++i) bits[i / 64] ^= uint64_t{1} << (i % 64);
  }
  if (n % 64 != 0) bits.back() &= (uint64_t{1} << (n % 64)) - 1;
  return bits;
}

// Every sequence of n <= 20 positions: for each k the ranks are exactly
// 0 .. C(n, k) - 1, the reference's agree, and unranking gives the sequence
// back.
TEST(BinomialRank, EverySmallSequenceIsOneRank) {
  BinomialRanker ranker;
  Mpz rank, reference, bound;
  for (uint64_t n = 0; n <= 20; ++n) {
    std::vector<std::vector<bool>> seen(n + 1);
    for (uint64_t k = 0; k <= n; ++k) {
      mpz_bin_uiui(bound, n, k);
      seen[k].assign(mpz_get_ui(bound), false);
    }
    for (uint64_t pattern = 0; pattern < (uint64_t{1} << n); ++pattern) {
      const Sequence bits{pattern};
      const uint64_t k = std::popcount(pattern);
      ranker.Rank(bits, n, rank);
      ASSERT_TRUE(mpz_fits_ulong_p(rank));
      const uint64_t value = mpz_get_ui(rank);
      ASSERT_LT(value, seen[k].size()) << "n " << n << " pattern " << pattern;
      ASSERT_FALSE(seen[k][value]) << "n " << n << " pattern " << pattern;
      seen[k][value] = true;
      ReferenceRank(bits, n, reference);
      ASSERT_EQ(mpz_cmp(rank, reference), 0) << "n " << n << " pattern " << pattern;
      Sequence back(1);
      ASSERT_TRUE(ranker.Unrank(rank, n, k, back));
      ASSERT_EQ(back[0], pattern);
    }
  }
}

// Halving nodes whose sets can still be listed: n from 65 to 200 (one and
// two levels of splitting, the low part's count at and off its centre) with
// few or many ones. Their ranks are exactly 0 .. C(n, k) - 1.
TEST(BinomialRank, SplitNodesRankOntoTheirRange) {
  struct Case {
    uint64_t n, k;
  };
  const Case cases[] = {{65, 1},  {65, 2},  {65, 3},    {65, 64}, {65, 63}, {100, 2},
                        {128, 2}, {129, 2}, {129, 127}, {200, 1}, {200, 2}, {90, 3}};
  BinomialRanker ranker;
  Mpz rank, reference, bound;
  for (const Case& c : cases) {
    mpz_bin_uiui(bound, c.n, c.k);
    std::vector<bool> seen(mpz_get_ui(bound), false);
    // All k-subsets (or all complements of (n-k)-subsets), listed by their
    // positions in lexicographic order.
    const bool complement = c.k > c.n / 2;
    const uint64_t ones = complement ? c.n - c.k : c.k;
    std::vector<uint64_t> at(ones);
    for (uint64_t i = 0; i < ones; ++i) at[i] = i;
    for (;;) {
      Sequence bits(SequenceWords(c.n), 0);
      for (uint64_t p : at) SetBit(bits, p);
      if (complement) {
        for (uint64_t i = 0; i < c.n; ++i) bits[i / 64] ^= uint64_t{1} << (i % 64);
      }
      ranker.Rank(bits, c.n, rank);
      ASSERT_LT(mpz_cmp(rank, bound), 0) << c.n << " " << c.k;
      const uint64_t value = mpz_get_ui(rank);
      ASSERT_FALSE(seen[value]) << c.n << " " << c.k;
      seen[value] = true;
      ReferenceRank(bits, c.n, reference);
      ASSERT_EQ(mpz_cmp(rank, reference), 0) << c.n << " " << c.k;
      Sequence back(bits.size());
      ASSERT_TRUE(ranker.Unrank(rank, c.n, c.k, back));
      ASSERT_EQ(back, bits) << c.n << " " << c.k;
      int64_t i = static_cast<int64_t>(ones) - 1;
      while (i >= 0 && at[i] == c.n - ones + i) --i;
      if (i < 0) break;
      ++at[i];
      for (uint64_t j = i + 1; j < ones; ++j) at[j] = at[j - 1] + 1;
    }
  }
}

// Large sequences, against the reference: sizes up to 4 Mi positions, ones
// from 1 to n - 1, drawn evenly, skewed to the front and in runs (the
// reference's offsets cost a pass over the node's value per term, so the
// even case, whose values are longest, stays at 1 Mi).
TEST(BinomialRank, LargeSequencesMatchTheReference) {
  struct Case {
    uint64_t n, k;
    Shape shape;
  };
  const uint64_t big = uint64_t{4} << 20;
  const Case cases[] = {
      {big / 4, big / 8, Shape::kEven},
      {big, 1, Shape::kEven},
      {big, big - 1, Shape::kEven},
      {big, 3000, Shape::kRuns},
      {big / 16, big / 512, Shape::kFront},
      {1000003, 999000, Shape::kRuns},
      {70000, 35000, Shape::kFront},
      {64001, 9, Shape::kEven},
      {64000, 31000, Shape::kRuns},
      {4097, 2048, Shape::kEven},
      {300, 150, Shape::kFront},
  };
  std::mt19937_64 random(20260101);
  BinomialRanker ranker;
  Mpz rank, reference, bound;
  for (const Case& c : cases) {
    const Sequence bits = MakeSequence(c.n, c.k, c.shape, random);
    ASSERT_EQ(Ones(bits), c.k);

    ranker.Rank(bits, c.n, rank);
    ReferenceRank(bits, c.n, reference);
    ASSERT_EQ(mpz_cmp(rank, reference), 0) << c.n << " " << c.k;
    mpz_bin_uiui(bound, c.n, c.k);
    EXPECT_LT(mpz_cmp(rank, bound), 0) << c.n << " " << c.k;
    Sequence back(bits.size());
    ASSERT_TRUE(ranker.Unrank(rank, c.n, c.k, back)) << c.n << " " << c.k;
    EXPECT_EQ(back, bits) << c.n << " " << c.k;
    if (c.n <= 70000) {
      Sequence again(bits.size());
      ASSERT_TRUE(ReferenceUnrank(rank, c.n, c.k, again));
      EXPECT_EQ(again, bits) << c.n << " " << c.k;
    }
  }

  // Many medium cases: every shape, counts from sparse to nearly full.
  for (int round = 0; round < 300; ++round) {
    const uint64_t n = 2 + random() % 20000;
    const uint64_t k = 1 + random() % (n - 1);
    const Sequence bits = MakeSequence(n, k, static_cast<Shape>(round % 3), random);
    ranker.Rank(bits, n, rank);
    ReferenceRank(bits, n, reference);
    ASSERT_EQ(mpz_cmp(rank, reference), 0) << n << " " << k;
    Sequence back(bits.size());
    ASSERT_TRUE(ranker.Unrank(rank, n, k, back)) << n << " " << k;
    ASSERT_EQ(back, bits) << n << " " << k;
  }
}

// The estimate of w only picks where the exact test starts: moved off by
// whole places either way, the correcting walk brings every node back to
// the same sequence.
TEST(BinomialRank, CorrectingWalkUndoesAWrongEstimate) {
  std::mt19937_64 random(7);
  const struct {
    uint64_t n, k;
    Shape shape;
  } cases[] = {{6000, 3000, Shape::kEven}, {5000, 400, Shape::kFront}, {4000, 3800, Shape::kRuns}};
  for (int64_t skew : {-5, -1, 1, 4}) {
    BinomialRanker ranker(BinomialRanker::Options{.estimate_skew = skew});
    Mpz rank;
    for (const auto& c : cases) {
      const Sequence bits = MakeSequence(c.n, c.k, c.shape, random);
      ranker.Rank(bits, c.n, rank);
      Sequence back(bits.size());
      ASSERT_TRUE(ranker.Unrank(rank, c.n, c.k, back)) << skew;
      EXPECT_EQ(back, bits) << skew;
    }
    EXPECT_GT(ranker.counters().located, 0u);
    EXPECT_GT(ranker.counters().corrections, 0u) << skew;
  }
}

// Ranks spread over the whole order, most of them far from the centre
// where offsets come from the order's end (binomial_rank.h, Fact 9): each
// unranks to a sequence that ranks back to it (ranking walks the window
// alone), and to the reference's sequence where that is quick.
TEST(BinomialRank, RanksFarFromTheCentreUnrankAsTheWindowRanks) {
  const struct {
    uint64_t n, k;
  } cases[] = {{300, 150}, {5000, 2500}, {20000, 1500}, {70000, 35000}};
  BinomialRanker ranker;
  Mpz bound, rank, back, step;
  for (const auto& c : cases) {
    mpz_bin_uiui(bound, c.n, c.k);
    std::vector<Mpz> ranks(40);
    for (size_t i = 0; i < 20; ++i) {
      // C - 2^(b i / 20) for b = log2 C: from the last rank inwards.
      mpz_set_ui(step, 1);
      mpz_mul_2exp(step, step, mpz_sizeinbase(bound, 2) * i / 20);
      mpz_sub(ranks[i], bound, step);
      // C i / 20 and C (1 - 2^-i).
      mpz_mul_ui(ranks[20 + i], bound, i);
      mpz_tdiv_q_ui(ranks[20 + i], ranks[20 + i], 20);
      if (i >= 10) {
        mpz_tdiv_q_2exp(step, bound, i);
        mpz_sub(ranks[20 + i], bound, step);
      }
    }
    for (const Mpz& r : ranks) {
      Sequence bits(SequenceWords(c.n));
      ASSERT_TRUE(ranker.Unrank(r, c.n, c.k, bits)) << c.n << " " << c.k;
      ASSERT_EQ(Ones(bits), c.k);
      ranker.Rank(bits, c.n, back);
      ASSERT_EQ(mpz_cmp(back, r), 0) << c.n << " " << c.k;
      if (c.n <= 20000) {
        Sequence again(bits.size());
        ASSERT_TRUE(ReferenceUnrank(r, c.n, c.k, again));
        EXPECT_EQ(again, bits) << c.n << " " << c.k;
      }
    }
  }
}

// Ranks at or above C(n, k), and counts above n, are refused; the rank just
// below the binomial is the last sequence.
TEST(BinomialRank, RefusesRanksNotBelowTheBinomial) {
  const struct {
    uint64_t n, k;
  } cases[] = {{10, 3}, {64, 32}, {100, 3}, {5000, 2500}, {100000, 7}, {100000, 99990}};
  BinomialRanker ranker;
  Mpz rank;
  for (const auto& c : cases) {
    Sequence bits(SequenceWords(c.n));
    mpz_bin_uiui(rank, c.n, c.k);
    EXPECT_FALSE(ranker.Unrank(rank, c.n, c.k, bits)) << c.n << " " << c.k;
    EXPECT_FALSE(ReferenceUnrank(rank, c.n, c.k, bits)) << c.n << " " << c.k;
    mpz_mul_2exp(rank, rank, 3);
    EXPECT_FALSE(ranker.Unrank(rank, c.n, c.k, bits)) << c.n << " " << c.k;
    mpz_bin_uiui(rank, c.n, c.k);
    mpz_sub_ui(rank, rank, 1);
    ASSERT_TRUE(ranker.Unrank(rank, c.n, c.k, bits)) << c.n << " " << c.k;
    EXPECT_EQ(Ones(bits), c.k);
    Mpz back;
    ranker.Rank(bits, c.n, back);
    EXPECT_EQ(mpz_cmp(back, rank), 0);
  }
  Sequence bits(1);
  mpz_set_ui(rank, 0);
  EXPECT_FALSE(ranker.Unrank(rank, 10, 11, bits));
}

}  // namespace
