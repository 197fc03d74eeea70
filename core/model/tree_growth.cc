/*
 * Grows one context tree per root by greedy splitting, level by level, and ends with a cutting for
 * every leaf that holds events. Each level runs in phases: count the values of unused features,
 * cost the candidate splits against the node's leaf cost, pick the cheapest, reorder the events of
 * the split nodes, then queue their non-empty children. The phases must finish in turn, since
 * partitioning moves the very words that costing reads. Tasks within a phase can run in parallel
 * because each writes only its own slot, range or node.
 */
#include "model/tree_growth.h"

#include <algorithm>
#include <limits>
#include <span>

#include "tasks/task_group.h"

namespace vli::context_model {

namespace {

// Cannot clash with a real cost: Split reports a cost only when it is strictly below its bound,
// hence below this maximum.
constexpr std::uint64_t kNoSplit = std::numeric_limits<std::uint64_t>::max();

// A node still to be decided: its events are words[lo, hi) of its root.
struct Pending {
  unsigned root = 0;
  PlanNode* node = nullptr;
  std::uint64_t lo = 0, hi = 0;
  // Bit f is set once an ancestor has split on feature f, so no path tests a feature twice.
  unsigned used = 0;
  std::uint64_t leaf = 0;  // its cost as a leaf
  std::vector<std::uint64_t> counts[kFeatures];  // its events per value of each unused feature
};

// One pass over `range` for the counts of every feature `used` leaves.
void CountValues(std::span<const EventWord> range, unsigned family, unsigned distinct,
                 Pending& p) {
  unsigned free[kFeatures], n = 0;
  for (unsigned f = 0; f < kFeatures; ++f)
    if (!(p.used & (1u << f))) {
      p.counts[f].assign(Arity(family, f, distinct), 0);
      free[n++] = f;
    }
  for (const EventWord w : range)
    for (unsigned i = 0; i < n; ++i) ++p.counts[free[i]][Events::Feature(w, free[i], family)];
}

// A candidate split's cost (kNoSplit when it reaches the leaf's) and its
// children's costs as leaves.
struct Candidate {
  std::uint64_t cost = kNoSplit;
  std::vector<std::uint64_t> children;
};

// The prefix counts of ones at the cell boundaries of `range` as one
// sequence.
void CellOnes(std::span<const EventWord> range, const Grid& grid,
              std::vector<std::uint64_t>& ones) {
  // Entry c is the number of ones before cell c, so entry 0 stays zero. With 10 events in 3 cells
  // of 4, the boundaries fall at 0, 4, 8 and 10; the last cell is cut short.
  ones.assign(grid.cells + 1, 0);
  const std::uint64_t n = range.size();
  for (std::uint64_t c = 0; c < grid.cells; ++c) {
    std::uint64_t k = 0;
    for (std::uint64_t p = c * grid.cell; p < std::min(n, (c + 1) * grid.cell); ++p)
      k += Events::Bit(range[p]);
    ones[c + 1] = ones[c] + k;
  }
}

class Grower {
 public:
  Grower(const GrowthSettings& settings, const CutTables& tables)
      : settings_(settings), tables_(tables) {}

  // Passes the same final argument to Cost as Split does, so leaf and split costs are comparable.
  // `ones` is the caller's scratch and is overwritten.
  std::uint64_t LeafCost(std::span<const EventWord> range, Cutter& cutter,
                         std::vector<std::uint64_t>& ones) const {
    const Grid grid = GridOf(range.size(), settings_.grid_cells, settings_.longest);
    CellOnes(range, grid, ones);
    return cutter.Cost(ones, range.size(), grid, true);
  }

  // Fact 1: the split of `range` by feature f, costed from counts, given
  // up once it reaches `bound`.
  Candidate Split(std::span<const EventWord> range, unsigned family, unsigned f,
                  std::span<const std::uint64_t> counts, std::uint64_t bound) const {
    const auto arity = static_cast<unsigned>(counts.size());
    std::vector<Grid> grids(arity);
    std::vector<std::uint64_t> base(arity + 1, 0);
    for (unsigned v = 0; v < arity; ++v) {
      if (counts[v] > 0) grids[v] = GridOf(counts[v], settings_.grid_cells, settings_.longest);
      // The children's prefix arrays lie end to end in one vector, each with an extra leading slot
      // that stays zero. Two children of 3 and 2 cells get bases 0 and 4, and 7 slots in all.
      base[v + 1] = base[v] + grids[v].cells + 1;
    }
    // Each child's cells from base[v] + 1; cursor and room in its cell.
    std::vector<std::uint64_t> ones(base[arity], 0), at(arity), room(arity);
    for (unsigned v = 0; v < arity; ++v) {
      at[v] = base[v] + 1;
      room[v] = grids[v].cell;
    }
    for (const EventWord w : range) {
      const unsigned v = Events::Feature(w, f, family);
      ones[at[v]] += Events::Bit(w);
      // When a child's last cell fills exactly, its cursor moves past its slots, but no event of
      // that child is left to write there.
      if (--room[v] == 0) {
        room[v] = grids[v].cell;
        ++at[v];
      }
    }
    Candidate c;
    c.children.assign(arity, 0);
    Cutter cutter(tables_);
    std::uint64_t cost = kSplitHeaderBits;
    // Stopping early leaves later children's costs at zero; they are not used, because the cost
    // then stays kNoSplit.
    for (unsigned v = 0; v < arity && cost < bound; ++v) {
      // The last child's size is not charged, as it follows from the node's total. The added 1
      // lets an empty child be coded, since gamma codes start at 1.
      if (v + 1 < arity) cost += GammaBits(counts[v] + 1);
      if (counts[v] == 0) continue;
      const std::span<std::uint64_t> cells(ones.data() + base[v], grids[v].cells + 1);
      for (std::uint64_t i = 1; i < cells.size(); ++i) cells[i] += cells[i - 1];
      cost += c.children[v] = cutter.Cost(cells, counts[v], grids[v], true);
    }
    // Strict, so a split that only equals the leaf's cost is refused.
    if (cost < bound) c.cost = cost;
    return c;
  }

 private:
  const GrowthSettings& settings_;
  const CutTables& tables_;
};

// Fact 2: a stable counting sort of `range` by feature f; the children's
// sizes in `counts`.
void Partition(std::span<EventWord> range, unsigned family, unsigned f,
               std::span<const std::uint64_t> counts) {
  std::vector<std::uint64_t> at(counts.size(), 0);
  // Start offsets of the children: sizes 3, 0, 2 give 0, 3, 3.
  for (std::size_t v = 1; v < counts.size(); ++v) at[v] = at[v - 1] + counts[v - 1];
  std::vector<EventWord> scratch(range.size());
  for (const EventWord w : range) scratch[at[Events::Feature(w, f, family)]++] = w;
  std::copy(scratch.begin(), scratch.end(), range.begin());
}

}  // namespace

std::vector<PlanNode> GrowTrees(std::vector<std::vector<EventWord>>& words,
                                const GrowthSettings& settings) {
  const std::size_t roots = words.size();
  std::uint64_t most = 0;
  for (const auto& w : words) most = std::max<std::uint64_t>(most, w.size());
  // Sized for the largest root, which covers every node, since a node never has more events than
  // its root.
  const CutTables tables(settings.longest, (most + kSmallestCell - 1) / kSmallestCell);
  const Grower grower(settings, tables);
  // Full size from the start: Pending keeps pointers to these nodes, which a later reallocation
  // would break.
  std::vector<PlanNode> trees(roots);
  std::vector<Pending> level;
  for (unsigned root = 0; root < roots; ++root) {
    trees[root].events = words[root].size();
    // An empty root is not queued and keeps the defaults: a leaf with no events and no segments.
    if (!words[root].empty()) level.push_back({root, &trees[root], 0, words[root].size(), 0, 0, {}});
  }
  RunTasks(settings.threads, level.size(), [&](std::size_t i) {
    Cutter cutter(tables);
    std::vector<std::uint64_t> ones;
    Pending& p = level[i];
    p.leaf = grower.LeafCost(std::span(words[p.root]).subspan(p.lo, p.hi - p.lo), cutter, ones);
    return true;
  });
  std::vector<Pending> leaves;  // every final leaf
  while (!level.empty()) {
    // The candidates of every node that may split (Fact 4).
    std::vector<std::pair<std::size_t, unsigned>> trials;
    // Trials are listed by node, then by rising feature; the tie rule below depends on this order.
    for (std::size_t i = 0; i < level.size(); ++i)
      if (level[i].hi - level[i].lo >= kFewestToSplit)
        for (unsigned f = 0; f < kFeatures; ++f)
          if (!(level[i].used & (1u << f))) trials.emplace_back(i, f);
    RunTasks(settings.threads, level.size(), [&](std::size_t i) {
      Pending& p = level[i];
      if (p.hi - p.lo >= kFewestToSplit)
        CountValues(std::span(words[p.root]).subspan(p.lo, p.hi - p.lo), p.root / kDecisions,
                    settings.distinct, p);
      return true;
    });
    std::vector<Candidate> results(trials.size());
    RunTasks(settings.threads, trials.size(), [&](std::size_t t) {
      const Pending& p = level[trials[t].first];
      const unsigned f = trials[t].second;
      results[t] =
          grower.Split(std::span(words[p.root]).subspan(p.lo, p.hi - p.lo), p.root / kDecisions, f,
                       p.counts[f], p.leaf);
      return true;
    });
    // Each node's cheapest split, ties to the lowest feature.
    std::vector<std::size_t> chosen(level.size(), trials.size());
    // The value trials.size() means no split. The strict comparison keeps the earlier trial on a
    // tie.
    for (std::size_t t = 0; t < trials.size(); ++t) {
      const std::size_t i = trials[t].first;
      if (results[t].cost != kNoSplit &&
          (chosen[i] == trials.size() || results[t].cost < results[chosen[i]].cost))
        chosen[i] = t;
    }
    std::vector<std::vector<std::uint64_t>> sizes(level.size());
    // The ranges of a level's nodes are disjoint, so partitions of the same root can run side by
    // side.
    RunTasks(settings.threads, level.size(), [&](std::size_t i) {
      if (chosen[i] == trials.size()) return true;
      const Pending& p = level[i];
      const unsigned f = trials[chosen[i]].second;
      const std::span<EventWord> range = std::span(words[p.root]).subspan(p.lo, p.hi - p.lo);
      sizes[i] = p.counts[f];
      Partition(range, p.root / kDecisions, f, sizes[i]);
      return true;
    });
    std::vector<Pending> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      Pending& p = level[i];
      if (chosen[i] == trials.size()) {
        p.node->feature = -1;
        p.node->begin = p.lo;
        leaves.push_back(p);
        continue;
      }
      const unsigned f = trials[chosen[i]].second;
      p.node->feature = static_cast<int>(f);
      // Resized once, before any child's address is taken, so the pointers queued below stay
      // valid.
      p.node->children.resize(sizes[i].size());
      std::uint64_t lo = p.lo;
      for (std::size_t v = 0; v < sizes[i].size(); ++v) {
        PlanNode& child = p.node->children[v];
        child.events = sizes[i][v];
        child.begin = lo;
        // An empty child stays a default leaf and never gets a cutting. The others take their leaf
        // cost from the winning trial, so LeafCost runs for roots only.
        if (child.events > 0)
          next.push_back({p.root, &child, lo, lo + child.events, p.used | (1u << f),
                          results[chosen[i]].children[v], {}});
        lo += child.events;
      }
    }
    // The loop ends because each split uses up one more feature on its path, so no path holds more
    // than kFeatures splits.
    level = std::move(next);
  }
  // The leaves' exact cuttings (Fact 4).
  RunTasks(settings.threads, leaves.size(), [&](std::size_t i) {
    Cutter cutter(tables);
    std::vector<std::uint64_t> ones;
    const Pending& p = leaves[i];
    const std::span<const EventWord> range =
        std::span(words[p.root]).subspan(p.lo, p.hi - p.lo);
    const Grid grid = GridOf(range.size(), settings.grid_cells, settings.longest);
    CellOnes(range, grid, ones);
    // Growth needed only costs; the segments are computed here, once per final leaf, when its
    // events no longer move.
    p.node->segments = cutter.Cut(ones, range.size(), grid, settings.coarse_leaves);
    return true;
  });
  return trees;
}

}  // namespace vli::context_model
