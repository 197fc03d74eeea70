// The writer's growth of each root's context tree (context_model.h,
// Fact 5): greedy splits costed by cutting the children as leaves, pruned
// by exact cost.
#pragma once

#include <cstdint>
#include <vector>

#include "model/cutting.h"
#include "model/model_events.h"
#include "model/segment_rank.h"

namespace vli::context_model {

constexpr std::uint64_t kMaxGridCells = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxLongestSegment = kMaxSegmentBits;
constexpr double kSplitHeaderBits = 1 + 2;  // the flag and the feature
constexpr std::size_t kFewestToSplit = 48;

inline double GammaBits(std::uint64_t v) { return 2.0 * Exponent(v) + 1; }

// A node of a root's tree as the writer plans it (context_model.h, Fact 5).
struct PlanNode {
  int feature = -1;  // -1 for a leaf
  std::uint64_t events = 0;
  std::vector<PlanNode> children;
  std::vector<std::uint8_t> bits;  // a leaf's bits, in order
  std::vector<Segment> segments;   // and their cutting
};

class TreeBuilder {
 public:
  TreeBuilder(unsigned family, unsigned distinct, std::uint64_t grid_cells, std::uint64_t longest,
              Cutter& cutter)
      : family_(family),
        distinct_(distinct),
        grid_cells_(grid_cells),
        longest_(longest),
        cutter_(cutter) {}

  // The cheapest tree found greedily over `chosen` (the events' words, in
  // order, each carrying its bit and features: the partitions read them in
  // sequence), the features in `used` excluded; returns its cost in bits.
  double Build(const std::vector<std::uint32_t>& chosen, unsigned used, PlanNode& node) {
    const double leaf = LeafCost(chosen, &node);
    return Grow(chosen, used, node, leaf);
  }

 private:
  // `node` is `chosen` cut as a leaf, of cost `leaf`; splits it where that
  // costs less. The winning split's children, already cut as leaves, are
  // grown in turn.
  double Grow(const std::vector<std::uint32_t>& chosen, unsigned used, PlanNode& node,
              double leaf) {
    node.events = chosen.size();
    if (chosen.size() < kFewestToSplit) return leaf;
    double best = leaf;
    int best_feature = -1;
    std::vector<std::vector<std::uint32_t>> best_parts;
    std::vector<PlanNode> best_children;
    std::vector<double> best_costs;
    for (unsigned f = 0; f < kFeatures; ++f) {
      if (used & (1u << f)) continue;
      auto parts = Partition(chosen, f);
      std::vector<PlanNode> children(parts.size());
      std::vector<double> costs(parts.size(), 0);
      double cost = kSplitHeaderBits;
      for (std::size_t i = 0; i < parts.size() && cost < best; ++i) {
        children[i].events = parts[i].size();
        if (i + 1 < parts.size()) cost += GammaBits(parts[i].size() + 1);
        if (!parts[i].empty()) cost += costs[i] = LeafCost(parts[i], &children[i]);
      }
      if (cost < best) {
        best = cost;
        best_feature = static_cast<int>(f);
        best_parts = std::move(parts);
        best_children = std::move(children);
        best_costs = std::move(costs);
      }
    }
    if (best_feature < 0) return leaf;
    PlanNode split;
    split.feature = best_feature;
    split.events = chosen.size();
    split.children = std::move(best_children);
    double cost = kSplitHeaderBits;
    for (std::size_t i = 0; i < best_parts.size(); ++i) {
      if (i + 1 < best_parts.size()) cost += GammaBits(best_parts[i].size() + 1);
      if (!best_parts[i].empty())
        cost += Grow(best_parts[i], used | (1u << best_feature), split.children[i], best_costs[i]);
    }
    if (cost >= leaf) return leaf;
    node = std::move(split);
    return cost;
  }

  std::vector<std::vector<std::uint32_t>> Partition(const std::vector<std::uint32_t>& chosen,
                                                    unsigned f) const {
    std::vector<std::vector<std::uint32_t>> parts(Arity(family_, f, distinct_));
    for (const std::uint32_t e : chosen) parts[Events::Feature(e, f)].push_back(e);
    return parts;
  }
  double LeafCost(const std::vector<std::uint32_t>& chosen, PlanNode* leaf) {
    bits_.clear();
    for (const std::uint32_t e : chosen) bits_.push_back(Events::Bit(e));
    auto segments = cutter_.Cut(bits_, GridOf(bits_.size(), grid_cells_, longest_));
    if (leaf != nullptr) {
      leaf->feature = -1;
      leaf->bits = bits_;
      leaf->segments = std::move(segments);
      leaf->children.clear();
    }
    return cutter_.Cost();
  }

  unsigned family_, distinct_;
  std::uint64_t grid_cells_, longest_;
  Cutter& cutter_;
  std::vector<std::uint8_t> bits_;
};

}  // namespace vli::context_model
