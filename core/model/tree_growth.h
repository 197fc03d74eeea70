// The writer's growth of each root's context tree (context_model.h,
// Fact 5): greedy splits costed from counts, the events of a root permuted
// in place so that every node's events are one contiguous range.
//
// Facts
//
//  1. (Costing by counting.) A candidate split of a node by feature f is
//     costed without moving its events: one pass counts the events per
//     value of f (each child's length, hence its grid), a second adds each
//     event's bit to its child's current cell, and each child's cutting is
//     costed from those cell counts (cutting.h, Fact 1). The costs are the
//     ones the children's bits, gathered, would give: so the tree is the
//     one Fact 5 of context_model.h describes.
//  2. (In place.) Only the chosen split moves events: a stable counting
//     sort of the node's range by the feature's value, through a scratch
//     range of the node's size. Stable, so each child's events keep the
//     order they were put in, which is the order of its bits (Fact 1 of
//     context_model.h); a leaf is a range [begin, begin + events).
//  3. (No pruning needed.) A node is split only when the split with its
//     children cut as leaves costs less than the node as a leaf, and growing
//     a child never raises its cost (a child is split only where that is
//     cheaper still), so the grown split stays below the leaf: a chosen
//     split is never undone, and the events need no restoring.
//  4. (Threads.) The trees are grown level by level: the candidate splits of
//     every node of a level, one task per node and feature, then the chosen
//     partitions, one task per node, then the next level; the leaves' exact
//     cuttings are tasks at the end. Each task reads its node's range and
//     writes only its own results, and the choices follow from the results
//     alone (ties to the lowest feature), so the trees are the same at every
//     thread count (task_group.h, Fact 3).
#pragma once

#include <cstdint>
#include <vector>

#include "model/cutting.h"
#include "model/model_events.h"
#include "model/segment_rank.h"

namespace vli::context_model {

constexpr std::uint64_t kMaxGridCells = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxLongestSegment = kMaxSegmentBits;
constexpr std::uint64_t kSplitHeaderBits = 1 + 2;  // the flag and the feature
constexpr std::size_t kFewestToSplit = 48;

inline std::uint64_t GammaBits(std::uint64_t v) { return 2 * Exponent(v) + 1; }

// A node of a root's tree as the writer plans it (context_model.h, Fact 5).
struct PlanNode {
  int feature = -1;  // -1 for a leaf
  std::uint64_t events = 0;
  std::vector<PlanNode> children;
  std::uint64_t begin = 0;        // a leaf's first event in its root's words (Fact 2)
  std::vector<Segment> segments;  // and its cutting
};

struct GrowthSettings {
  unsigned distinct = 1;
  std::uint64_t grid_cells = 1, longest = 1;
  unsigned threads = 1;
  bool coarse_leaves = false;  // the leaves' cuttings by the coarse search too
};

// Grows the tree of every root over its events (`words[root]`, each an
// Events word), permuting each root's words so every leaf's are contiguous
// and in order (Fact 2).
std::vector<PlanNode> GrowTrees(std::vector<std::vector<EventWord>>& words,
                                const GrowthSettings& settings);

}  // namespace vli::context_model
