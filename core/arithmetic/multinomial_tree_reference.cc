/*
 * Ranks and unranks a symbol sequence by passing each tree node's left-or-right bits through the
 * BinomialRanker. Both directions work on places, the symbols' positions in tree.used, so a group
 * is a plain index range. Ranking goes forwards and filters lists down to the children; unranking
 * goes backwards and merges them up.
 */
#include "arithmetic/multinomial_tree_reference.h"

#include <array>
#include <utility>
#include <vector>

namespace vli {

bool RankMultinomial(const MultinomialTree& tree, std::span<const uint8_t> sequence,
                     std::span<Mpz> ranks, BinomialRanker& ranker) {
  std::array<int32_t, 256> place;
  place.fill(-1);
  for (size_t i = 0; i < tree.used.size(); ++i) place[tree.used[i]] = static_cast<int32_t>(i);
  std::vector<uint64_t> seen(tree.used.size(), 0);
  for (uint8_t s : sequence) {
    if (place[s] < 0) return false;
    ++seen[place[s]];
  }
  if (seen != tree.counts) return false;
  // Each node's occurrences as places among the used, in order; its
  // children's follow by filtering (multinomial_tree.h, Fact 1).
  std::vector<std::vector<uint32_t>> members(tree.nodes.size());
  std::vector<uint64_t> bits;
  if (tree.nodes.empty()) return true;
  members[0].reserve(sequence.size());
  for (uint8_t s : sequence) members[0].push_back(static_cast<uint32_t>(place[s]));
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    const MultinomialNode& node = tree.nodes[i];
    const std::vector<uint32_t>& own = members[i];
    bits.assign(SequenceWords(own.size()), 0);
    for (size_t p = 0; p < own.size(); ++p) {
      // With two used symbols and split 1, places 1, 0, 1 set bits 0 and 2, giving the word 5.
      if (own[p] >= node.split) bits[p / 64] |= uint64_t{1} << (p % 64);
    }
    ranker.Rank(bits, own.size(), ranks[i]);
    for (int32_t child : {node.left, node.right}) {
      if (child < 0) continue;
      const MultinomialNode& c = tree.nodes[child];
      members[child].reserve(c.n);
      for (uint32_t p : own) {
        if (p >= c.first && p < c.last) members[child].push_back(p);
      }
    }
    // Children have higher indices than their parent, so this list is not read again and its
    // memory can go.
    members[i] = {};
  }
  return true;
}

bool UnrankMultinomial(const MultinomialTree& tree, std::span<const Mpz> ranks,
                       std::span<uint8_t> sequence, BinomialRanker& ranker) {
  uint64_t total = 0;
  for (uint64_t c : tree.counts) total += c;
  if (sequence.size() != total) return false;
  // No nodes means at most one used symbol, so the sequence repeats it; with none, total is 0 and
  // nothing is written.
  if (tree.nodes.empty()) {
    for (uint8_t& s : sequence) s = tree.used.empty() ? 0 : tree.used[0];
    return true;
  }
  // Children before parents (reverse preorder): each node's sequence of
  // places is the merge of its children's by its bits (multinomial_tree.h, Fact 1).
  std::vector<std::vector<uint32_t>> members(tree.nodes.size());
  std::vector<uint64_t> bits;
  for (size_t i = tree.nodes.size(); i-- > 0;) {
    const MultinomialNode& node = tree.nodes[i];
    bits.assign(SequenceWords(node.n), 0);
    // A failure here leaves sequence untouched, because it is written only after the root is
    // merged.
    if (!ranker.Unrank(ranks[i], node.n, node.k, bits)) return false;
    std::vector<uint32_t> left, right;
    if (node.left >= 0) left = std::move(members[node.left]);
    if (node.right >= 0) right = std::move(members[node.right]);
    std::vector<uint32_t>& own = members[i];
    own.resize(node.n);
    size_t l = 0, r = 0;
    for (uint64_t p = 0; p < node.n; ++p) {
      if ((bits[p / 64] >> (p % 64)) & 1) {
        // A child of -1 is a single symbol without a list, so its place is the start of its group.
        // The bits must hold exactly node.k ones, or l or r would run past a child's list.
        own[p] = node.right >= 0 ? right[r] : node.split;
        ++r;
      } else {
        own[p] = node.left >= 0 ? left[l] : node.first;
        ++l;
      }
    }
  }
  for (uint64_t p = 0; p < total; ++p) sequence[p] = tree.used[members[0][p]];
  return true;
}

}  // namespace vli
