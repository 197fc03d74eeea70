/*
 * Turns symbol counts into a preorder array of binary nodes: zero counts are dropped, then each
 * range of remaining symbols is split near half its total and both sides are built recursively.
 */
#include "arithmetic/multinomial_tree.h"

#include <array>
#include <utility>

namespace vli {

namespace {

int32_t Build(MultinomialTree& tree, uint32_t first, uint32_t last) {
  if (last - first < 2) return -1;
  uint64_t total = 0;
  for (uint32_t i = first; i < last; ++i) total += tree.counts[i];
  // The first split whose left count is closest to half (Fact 3); each side
  // keeps at least one symbol.
  uint32_t split = first + 1;
  uint64_t left = tree.counts[first], best_left = left;
  auto distance = [&](uint64_t x) { return 2 * x > total ? 2 * x - total : total - 2 * x; };
  for (uint32_t i = first + 1; i + 1 < last; ++i) {
    left += tree.counts[i];
    // The strict comparison keeps the earliest split on a tie. Counts 1, 2, 3 total 6: left 1 has
    // distance 4, left 3 has distance 0, so split becomes 2.
    if (distance(left) < distance(best_left)) {
      best_left = left;
      split = i + 1;
    }
  }
  const int32_t index = static_cast<int32_t>(tree.nodes.size());
  tree.nodes.push_back(MultinomialNode{first, split, last, total, total - best_left});
  const int32_t l = Build(tree, first, split);
  const int32_t r = Build(tree, split, last);
  // The recursive calls may reallocate nodes, so the links are written through the index rather
  // than a held reference.
  tree.nodes[index].left = l;
  tree.nodes[index].right = r;
  return index;
}

}  // namespace

MultinomialTree BuildMultinomialTree(std::span<const uint64_t> counts) {
  MultinomialTree tree;
  for (size_t s = 0; s < counts.size() && s < 256; ++s) {
    if (counts[s] == 0) continue;
    tree.used.push_back(static_cast<uint8_t>(s));
    tree.counts.push_back(counts[s]);
  }
  Build(tree, 0, static_cast<uint32_t>(tree.used.size()));
  return tree;
}

}  // namespace vli
