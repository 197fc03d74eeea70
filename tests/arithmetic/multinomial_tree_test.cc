// Sequences of symbols as trees of binomial ranks: every arrangement comes
// back, the ranks together take the multinomial's size, and arrangements
// that do not fit the tree are refused.
#include "arithmetic/multinomial_tree.h"
#include "arithmetic/multinomial_tree_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "arithmetic/mpz.h"

namespace {

using vli::BinomialRanker;
using vli::BuildMultinomialTree;
using vli::Mpz;
using vli::MultinomialTree;

std::vector<uint64_t> Counts(const std::vector<uint8_t>& sequence) {
  std::vector<uint64_t> counts(256, 0);
  for (uint8_t s : sequence) ++counts[s];
  return counts;
}

// Sequences of several alphabets and skews: one symbol, two at 50/50 and
// 90/10, four (ACGT), a geometric spread over 16, 200 uniform, all 256.
std::vector<uint8_t> MakeSequence(int shape, size_t size, std::mt19937_64& random) {
  std::vector<uint8_t> sequence(size);
  for (uint8_t& s : sequence) {
    switch (shape) {
      case 0:
        s = 42;
        break;
      case 1:
        s = '0' + random() % 2;
        break;
      case 2:
        s = random() % 10 == 0 ? 'b' : 'a';
        break;
      case 3:
        s = "ACGT"[random() % 4];
        break;
      case 4:
        s = static_cast<uint8_t>(std::min<int>(15, std::countr_zero(random() | (1u << 15))));
        break;
      case 5:
        s = static_cast<uint8_t>(random() % 200);
        break;
      default:
        s = static_cast<uint8_t>(random());
        break;
    }
  }
  return sequence;
}

// The product of the nodes' binomials is N! / (c_1! ... c_s!), and written
// apart the ranks exceed ceil(log2 multinomial) by less than a bit a node.
void ExpectExactSize(const MultinomialTree& tree, const std::vector<Mpz>& ranks) {
  Mpz product(1), binomial, multinomial, factorial;
  uint64_t total = 0, bits = 0;
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    mpz_bin_uiui(binomial, tree.nodes[i].n, tree.nodes[i].k);
    EXPECT_LT(mpz_cmp(ranks[i], binomial), 0);
    mpz_mul(product, product, binomial);
    mpz_sub_ui(binomial, binomial, 1);
    bits += mpz_sgn(binomial) == 0 ? 0 : mpz_sizeinbase(binomial, 2);
  }
  for (uint64_t c : tree.counts) total += c;
  mpz_fac_ui(multinomial, total);
  for (uint64_t c : tree.counts) {
    mpz_fac_ui(factorial, c);
    mpz_divexact(multinomial, multinomial, factorial);
  }
  EXPECT_EQ(mpz_cmp(product, multinomial), 0);
  mpz_sub_ui(multinomial, multinomial, 1);
  const uint64_t bound = mpz_sgn(multinomial) == 0 ? 0 : mpz_sizeinbase(multinomial, 2);
  EXPECT_LE(bits, bound + tree.nodes.size());
}

TEST(MultinomialTree, EveryShapeComesBack) {
  std::mt19937_64 random(33);
  BinomialRanker ranker;
  for (int shape = 0; shape < 7; ++shape) {
    for (size_t size : {1, 2, 17, 1000, 70000}) {
      const std::vector<uint8_t> sequence = MakeSequence(shape, size, random);
      const MultinomialTree tree = BuildMultinomialTree(Counts(sequence));
      ASSERT_EQ(tree.nodes.size() + 1, std::max<size_t>(1, tree.used.size()));
      std::vector<Mpz> ranks(tree.nodes.size());
      ASSERT_TRUE(vli::RankMultinomial(tree, sequence, ranks, ranker));
      std::vector<uint8_t> back(sequence.size());
      ASSERT_TRUE(vli::UnrankMultinomial(tree, ranks, back, ranker));
      EXPECT_EQ(back, sequence) << shape << " " << size;
      if (size <= 1000) ExpectExactSize(tree, ranks);
    }
  }
}

// The tree follows from the counts: balanced by count, each node's counts
// add up from its children's.
TEST(MultinomialTree, NodesAddUp) {
  std::vector<uint64_t> counts(256, 0);
  counts['a'] = 5, counts['b'] = 2, counts['c'] = 1, counts['d'] = 1, counts['r'] = 2;
  const MultinomialTree tree = BuildMultinomialTree(counts);
  ASSERT_EQ(tree.used, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'r'}));
  ASSERT_EQ(tree.nodes.size(), 4u);
  // a | b c d r: 5 against 6, the closest to half.
  EXPECT_EQ(tree.nodes[0].n, 11u);
  EXPECT_EQ(tree.nodes[0].k, 6u);
  EXPECT_EQ(tree.nodes[0].split, 1u);
  for (const vli::MultinomialNode& node : tree.nodes) {
    for (int32_t child : {node.left, node.right}) {
      if (child >= 0) {
        EXPECT_LT(tree.nodes[child].n, node.n);
      }
    }
    const uint64_t left = node.left >= 0 ? tree.nodes[node.left].n : tree.counts[node.first];
    const uint64_t right = node.right >= 0 ? tree.nodes[node.right].n : tree.counts[node.split];
    EXPECT_EQ(left + right, node.n);
    EXPECT_EQ(right, node.k);
  }
}

// Refused: a sequence whose counts are not the tree's, a rank at its
// node's binomial, an output of the wrong length.
TEST(MultinomialTree, RefusesWhatDoesNotFit) {
  std::mt19937_64 random(5);
  BinomialRanker ranker;
  const std::vector<uint8_t> sequence = MakeSequence(3, 5000, random);
  const MultinomialTree tree = BuildMultinomialTree(Counts(sequence));
  std::vector<Mpz> ranks(tree.nodes.size());
  std::vector<uint8_t> other = sequence;
  other[0] = other[0] == 'A' ? 'C' : 'A';
  EXPECT_FALSE(vli::RankMultinomial(tree, other, ranks, ranker));
  other[0] = 'Z';
  EXPECT_FALSE(vli::RankMultinomial(tree, other, ranks, ranker));
  ASSERT_TRUE(vli::RankMultinomial(tree, sequence, ranks, ranker));
  std::vector<uint8_t> back(sequence.size());
  for (size_t i = 0; i < ranks.size(); ++i) {
    Mpz kept;
    mpz_set(kept, ranks[i]);
    mpz_bin_uiui(ranks[i], tree.nodes[i].n, tree.nodes[i].k);
    EXPECT_FALSE(vli::UnrankMultinomial(tree, ranks, back, ranker)) << i;
    mpz_set(ranks[i], kept);
  }
  std::vector<uint8_t> shorter(sequence.size() - 1);
  EXPECT_FALSE(vli::UnrankMultinomial(tree, ranks, shorter, ranker));
  ASSERT_TRUE(vli::UnrankMultinomial(tree, ranks, back, ranker));
  EXPECT_EQ(back, sequence);
}

}  // namespace
