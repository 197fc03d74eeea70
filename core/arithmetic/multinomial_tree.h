// A multinomial arrangement as a tree of binomial ranks.
//
// A sequence of N symbols with counts c_1 .. c_s (its arrangement among the
// N! / (c_1! ... c_s!) with those counts) is coded along a binary tree over
// its used symbols: each inner node separates its symbols into a left and a
// right group, and its rank (binomial_rank.h) is that of the bit sequence
// over the node's own occurrences, in order, with a one where the symbol
// belongs to the right group.
//
// Facts
//
//  1. (The tree is a bijection.) A node's occurrences are N_node = the
//     counts of its symbols added up, and its ones K_node = the right
//     group's. Given the node's bit sequence and its children's sequences of
//     symbols, the node's sequence of symbols is their merge by the bits,
//     and conversely the bits and the two subsequences follow from it. So
//     sequences with the given counts correspond one to one to tuples of
//     node ranks, each in [0, C(N_node, K_node)) (binomial_rank.h, Fact 1),
//     by induction from the leaves (single symbols, one sequence each).
//  2. (Exact size.) The tuples number the product of C(N_node, K_node) over
//     the inner nodes, which is therefore N! / (c_1! ... c_s!): the
//     multinomial factors along any binary tree (C(a + b, b) a! b! = (a +
//     b)! at each node, telescoping). Writing the ranks apart, each in
//     b_i = ceil(log2 C(N_node, K_node)) bits, costs at most nodes - 1 bits
//     over B = ceil(log2 multinomial) (a sum of ceilings exceeds the ceiling
//     of the sum by less than the number of terms); each in whole bytes,
//     sum_i ceil(b_i / 8) <= (B + nodes - 1 + 7 nodes) / 8 < B / 8 + nodes:
//     within one byte a node.
//  3. (The tree from the counts alone.) The tree splits the used symbols,
//     in ascending order, where the left group's count comes closest to half
//     the node's (the first such place), so a reader rebuilds it from the
//     table. Balanced by count, the depth is at most about log2 N + 1 for
//     every symbol's share, and each occurrence takes part in one node per
//     level of its symbol.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "arithmetic/binomial_rank.h"
#include "arithmetic/mpz.h"

namespace vli {

struct MultinomialNode {
  // The node's symbols are used[first .. last - 1]; the left group's
  // used[first .. split - 1].
  uint32_t first = 0, split = 0, last = 0;
  uint64_t n = 0, k = 0;  // occurrences, of which in the right group
  // Children's node indices; -1 for a single symbol.
  int32_t left = -1, right = -1;
};

struct MultinomialTree {
  std::vector<uint8_t> used;     // the symbols with a count, ascending
  std::vector<uint64_t> counts;  // their counts
  // Inner nodes in preorder, the root first (none with fewer than two
  // used symbols).
  std::vector<MultinomialNode> nodes;
};

// The tree of Fact 3 for counts indexed by symbol (at most 256 symbols).
MultinomialTree BuildMultinomialTree(std::span<const uint64_t> counts);

}  // namespace vli
