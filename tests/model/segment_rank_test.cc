// The segments' integers: every short sequence is one rank below its
// binomial in its exact width, the coder agrees with the straightforward
// halving on long ones, and unranked segments land at any bit of the
// block's packed words without touching their neighbours.
#include "model/segment_rank.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "arithmetic/binomial_rank_reference.h"
#include "arithmetic/mpz.h"

namespace {

using vli::Mpz;

std::vector<std::uint64_t> Packed(const std::vector<std::uint8_t>& bits) {
  std::vector<std::uint64_t> words((bits.size() + 63) / 64 + 1, 0);
  for (std::size_t p = 0; p < bits.size(); ++p) words[p / 64] |= std::uint64_t{bits[p]} << (p % 64);
  return words;
}

std::vector<std::uint8_t> Unpacked(const std::vector<std::uint64_t>& words, std::uint64_t at,
                                   std::uint64_t length) {
  std::vector<std::uint8_t> bits(length);
  for (std::uint64_t b = 0; b < length; ++b)
    bits[b] = (words[(at + b) / 64] >> ((at + b) % 64)) & 1;
  return bits;
}

TEST(SegmentRank, EverySequenceUpToFourteenBitsHasItsOwnRankBelowTheBinomial) {
  Mpz rank, scratch, binomial;
  vli::SegmentCoder coder;
  for (unsigned n = 0; n <= 14; ++n) {
    std::map<unsigned, std::vector<bool>> seen;  // count -> ranks met
    for (std::uint32_t word = 0; word < (1u << n); ++word) {
      std::vector<std::uint8_t> bits(n);
      unsigned k = 0;
      for (unsigned p = 0; p < n; ++p) k += bits[p] = (word >> p) & 1;
      coder.Rank(bits, rank);
      mpz_bin_uiui(binomial, n, k);
      ASSERT_LT(mpz_cmp(rank, binomial), 0) << n << " " << word;
      auto& met = seen[k];
      met.resize(mpz_get_ui(binomial));
      ASSERT_FALSE(met[mpz_get_ui(rank)]) << "two sequences share rank, n " << n;
      met[mpz_get_ui(rank)] = true;
      // Back, at a bit offset that crosses a word.
      std::vector<std::uint64_t> words(2, 0);
      ASSERT_TRUE(coder.Unrank(rank, n, k, 57, words));
      ASSERT_EQ(Unpacked(words, 57, n), bits) << n << " " << word;
      // The exact width holds the highest rank and no fewer bits would.
      const std::uint64_t width = vli::RankBits(n, k, scratch);
      mpz_sub_ui(binomial, binomial, 1);
      ASSERT_EQ(width, mpz_sgn(binomial) == 0 ? 0 : mpz_sizeinbase(binomial, 2));
    }
    for (const auto& [k, met] : seen)
      EXPECT_TRUE(std::all_of(met.begin(), met.end(), [](bool b) { return b; })) << n << " " << k;
  }
}

TEST(SegmentRank, WidthsOfLongSegmentsAreTheBinomialsBitLengths) {
  Mpz scratch, binomial;
  for (std::uint64_t n : {64u, 65u, 67u, 68u, 100u, 4096u, 70000u})
    for (std::uint64_t k :
         {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{33}, std::uint64_t{34}, n / 2, n - 1}) {
      mpz_bin_uiui(binomial, n, k);
      mpz_sub_ui(binomial, binomial, 1);
      EXPECT_EQ(vli::RankBits(n, k, scratch), mpz_sizeinbase(binomial, 2)) << n << " " << k;
    }
}

TEST(SegmentRank, TheCoderMatchesTheReferenceHalvingOnLongSequences) {
  std::mt19937 random(35);
  Mpz rank, reference, binomial;
  vli::SegmentCoder coder;
  for (unsigned n : {100u, 1000u, 4096u, 70000u})
    for (double density : {0.0005, 0.01, 0.1, 0.5, 0.9, 0.997}) {
      std::bernoulli_distribution one(density);
      std::vector<std::uint8_t> bits(n);
      unsigned k = 0;
      for (auto& b : bits) k += b = one(random);
      // Clusters of ones, as adaptive segments hold.
      for (unsigned i = 0; i < n / 10; ++i) k += bits[i] == 0, bits[i] = 1;
      coder.Rank(bits, rank);
      vli::ReferenceRank(Packed(bits), n, reference);
      ASSERT_EQ(mpz_cmp(rank, reference), 0) << n << " " << density;
      const std::uint64_t at = random() % 200;
      std::vector<std::uint64_t> words((at + n) / 64 + 1, 0);
      ASSERT_TRUE(coder.Unrank(rank, n, k, at, words));
      EXPECT_EQ(Unpacked(words, at, n), bits) << n << " " << density;
      // The highest rank decodes as the reference's; the first beyond it is
      // refused and leaves the words as they were.
      mpz_bin_uiui(binomial, n, k);
      mpz_sub_ui(binomial, binomial, 1);
      std::fill(words.begin(), words.end(), 0);
      ASSERT_TRUE(coder.Unrank(binomial, n, k, at, words));
      std::vector<std::uint64_t> expected(n / 64 + 1, 0);
      ASSERT_TRUE(vli::ReferenceUnrank(binomial, n, k, expected));
      std::vector<std::uint8_t> highest(n);
      for (unsigned p = 0; p < n; ++p) highest[p] = (expected[p / 64] >> (p % 64)) & 1;
      EXPECT_EQ(Unpacked(words, at, n), highest) << n << " " << density;
      mpz_add_ui(binomial, binomial, 1);
      const std::vector<std::uint64_t> before = words;
      EXPECT_FALSE(coder.Unrank(binomial, n, k, at, words));
      EXPECT_EQ(words, before);
    }
  std::vector<std::uint64_t> words(1, 0);
  mpz_set_ui(rank, 0);
  EXPECT_FALSE(coder.Unrank(rank, 3, 4, 0, words));
  mpz_set_ui(rank, 1);
  EXPECT_FALSE(coder.Unrank(rank, 3, 0, 0, words));
  EXPECT_FALSE(coder.Unrank(rank, 0, 0, 0, words));
}

// Neighbouring segments share their end words: each keeps its own bits and
// leaves the others'.
TEST(SegmentRank, AdjacentSegmentsMergeIntoSharedWords) {
  std::mt19937 random(8);
  Mpz rank;
  vli::SegmentCoder coder;
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<std::uint64_t> lengths;
    std::uint64_t total = 0;
    while (total < 2000) {
      lengths.push_back(1 + random() % 300);
      total += lengths.back();
    }
    std::vector<std::uint8_t> all(total);
    for (auto& b : all) b = random() % 3 == 0;
    std::vector<std::uint64_t> words((total + 63) / 64, 0);
    // In a shuffled order, as tasks may finish.
    std::vector<std::size_t> order(lengths.size());
    std::vector<std::uint64_t> starts(lengths.size());
    for (std::size_t i = 0, at = 0; i < lengths.size(); at += lengths[i], ++i) {
      order[i] = i;
      starts[i] = at;
    }
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t i : order) {
      const std::vector<std::uint8_t> bits(all.begin() + starts[i],
                                           all.begin() + starts[i] + lengths[i]);
      const auto k = static_cast<std::uint64_t>(std::count(bits.begin(), bits.end(), 1));
      coder.Rank(bits, rank);
      ASSERT_TRUE(coder.Unrank(rank, lengths[i], k, starts[i], words));
    }
    ASSERT_EQ(Unpacked(words, 0, total), all) << trial;
  }
}

}  // namespace

namespace {

// doc/format.md's example of a rank by halving, and ranks of short
// sequences (the binomial sums) as its worked model example has them.
TEST(SegmentRank, TheFormatsExamplesHaveTheirRanks) {
  struct Case {
    std::uint64_t length;
    std::vector<std::uint64_t> ones;
    std::uint64_t rank, width;
  };
  const Case cases[] = {
      {100, {3, 10}, 2982, 13},
      {4, {1, 3}, 4, 3},
      {4, {0}, 0, 2},
  };
  Mpz rank, scratch;
  vli::SegmentCoder coder;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bits(c.length, 0);
    for (const std::uint64_t p : c.ones) bits[p] = 1;
    coder.Rank(bits, rank);
    EXPECT_EQ(mpz_get_ui(rank), c.rank) << c.length;
    EXPECT_EQ(vli::RankBits(c.length, c.ones.size(), scratch), c.width) << c.length;
  }
}

}  // namespace
