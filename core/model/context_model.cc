#include "model/context_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "arithmetic/mpz.h"
#include "model/bit_stream.h"
#include "model/segment_rank.h"
#include "tasks/task_group.h"

namespace vli {

namespace {

// --- Binarisation and features (Fact 1: shared by both directions) ---------

// v = q + 1 <= 256.
constexpr unsigned kRankExponent = 8;

constexpr unsigned UnaryDecision(unsigned i) { return std::min(i, kUnaryDecisions - 1); }
// Bit b (0 = first below the leading one) of a number of exponent e >= 1.
constexpr unsigned MantissaDecision(unsigned e, unsigned b) {
  return kUnaryDecisions + std::min(b, kMantissaBuckets - 1) * kExponentBuckets +
         (std::min(e, kExponentBuckets) - 1);
}

unsigned Exponent(std::uint64_t v) { return static_cast<unsigned>(std::bit_width(v)) - 1; }

using Features = std::array<std::uint8_t, kFeatures>;

// The number of values feature f takes in `family` (D for the byte).
unsigned Arity(unsigned family, unsigned f, unsigned distinct) {
  return f == 0 ? distinct : kFeatureArity[family][f];
}

// What the decisions of a run are conditioned on: known to the decoder
// before the run (Fact 1).
struct ContextState {
  std::array<std::uint8_t, 256> index_of{};     // place in the first-occurrence order
  std::array<std::uint8_t, 256> last_rank{};    // 0 none, else 1 + min(e, 4)
  std::array<std::uint8_t, 256> last_length{};  // 0 none, else 1 + min(e, 3)
  std::uint8_t previous_rank = 0;               // min(e, 3) of the last run's v
  std::uint8_t previous_length = 0;             // min(e, 2) of the last run's length

  Features LengthFeatures(std::uint8_t c) const {
    return {index_of[c], last_length[c], previous_length, last_rank[c]};
  }
  Features RankFeatures(std::uint8_t c, std::uint64_t length) const {
    return {index_of[c], last_rank[c], previous_rank,
            static_cast<std::uint8_t>(std::min(Exponent(length), 2u))};
  }
  void Update(std::uint8_t c, std::uint64_t length, std::uint64_t v) {
    const unsigned el = Exponent(length), ev = Exponent(v);
    last_rank[c] = static_cast<std::uint8_t>(1 + std::min(ev, 4u));
    last_length[c] = static_cast<std::uint8_t>(1 + std::min(el, 3u));
    previous_rank = static_cast<std::uint8_t>(std::min(ev, 3u));
    previous_length = static_cast<std::uint8_t>(std::min(el, 2u));
  }
};

// Calls put(root, bit) for the binary decisions of v (1 <= v < 2^(max_e+1)).
// Calls put(root, bit) for the binary decisions of v >= 1: the small steps
// "v > s + 1" for s below the family's kSmallSteps, then, past them, w = v -
// kSmallSteps (1 <= w < 2^(max_e+1)) in gamma.
template <typename Put>
void Binarise(std::uint64_t v, unsigned max_e, unsigned family, Put&& put) {
  const unsigned base = family * kDecisions;
  for (unsigned s = 0; s < kSmallSteps[family]; ++s) {
    const unsigned bit = v > s + 1 ? 1 : 0;
    put(base + kGammaDecisions + s, bit);
    if (bit == 0) return;
  }
  const std::uint64_t w = v - kSmallSteps[family];
  const unsigned e = Exponent(w);
  for (unsigned i = 0; i < max_e; ++i) {
    const unsigned bit = e > i ? 1 : 0;
    put(base + UnaryDecision(i), bit);
    if (bit == 0) break;
  }
  for (unsigned b = 0; b < e; ++b) put(base + MantissaDecision(e, b), (w >> (e - 1 - b)) & 1);
}

// The inverse of Binarise through get(root, bit); false when a leaf runs out.
template <typename Get>
bool Debinarise(unsigned max_e, unsigned family, Get&& get, std::uint64_t& v) {
  const unsigned base = family * kDecisions;
  for (unsigned s = 0; s < kSmallSteps[family]; ++s) {
    unsigned bit = 0;
    if (!get(base + kGammaDecisions + s, bit)) return false;
    if (bit == 0) {
      v = s + 1;
      return true;
    }
  }
  unsigned e = 0;
  while (e < max_e) {
    unsigned bit = 0;
    if (!get(base + UnaryDecision(e), bit)) return false;
    if (bit == 0) break;
    ++e;
  }
  std::uint64_t w = 1;
  for (unsigned b = 0; b < e; ++b) {
    unsigned bit = 0;
    if (!get(base + MantissaDecision(e, b), bit)) return false;
    w = (w << 1) | bit;
  }
  v = w + kSmallSteps[family];
  return true;
}

// --- The cutting (Fact 3) ----------------------------------------------------

struct Grid {
  std::uint64_t cell = 0;    // g
  std::uint64_t cells = 0;   // G
  std::uint64_t window = 0;  // W
};

// The smallest cell of the grid (Fact 3), that of every sequence of up to
// 2^16 bits with the default grid.
constexpr std::uint64_t kSmallestCell = 32;

Grid GridOf(std::uint64_t n, std::uint64_t grid_cells, std::uint64_t longest) {
  Grid g;
  g.cell = std::min(longest, std::max(kSmallestCell, (n + grid_cells - 1) / grid_cells));
  g.cells = (n + g.cell - 1) / g.cell;
  g.window = std::max<std::uint64_t>(1, longest / g.cell);
  return g;
}

struct Segment {
  std::uint64_t begin = 0, length = 0, ones = 0;
};

class Cutter {
 public:
  explicit Cutter(std::uint64_t longest) : log_factorial_(longest + 1) {
    double sum = 0;
    for (std::uint64_t i = 1; i <= longest; ++i) {
      sum += std::log2(static_cast<double>(i));
      log_factorial_[i] = sum;
    }
  }

  std::vector<Segment> Cut(std::span<const std::uint8_t> bits, const Grid& grid) {
    const std::uint64_t n = bits.size(), cells = grid.cells, g = grid.cell;
    ones_.assign(cells + 1, 0);
    for (std::uint64_t c = 0; c < cells; ++c) {
      std::uint64_t k = 0;
      for (std::uint64_t p = c * g; p < std::min(n, (c + 1) * g); ++p) k += bits[p];
      ones_[c + 1] = ones_[c] + k;
    }
    // Every term of a cost is a whole number of bits, so the sums are kept
    // in integers: the same minimum, and the same first segment among
    // equals, as summing them in any order.
    const std::uint64_t spans = std::min(grid.window, cells);
    // A table pays where it is kept: for the smallest cell. Larger cells
    // (sequences above 2^16 bits) each have their own, no larger than the
    // program, so their widths are computed in place.
    const bool tabled = g == kSmallestCell;
    const std::span<const std::uint16_t> table =
        tabled ? RankTable(g, spans) : std::span<const std::uint16_t>();
    span_bits_.resize(spans + 1);
    for (std::uint64_t s = 1; s <= spans; ++s) span_bits_[s] = FieldBits(s * g + 1);
    constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
    best_.assign(cells + 1, kUnreached);
    from_.assign(cells + 1, 0);
    best_[0] = 0;
    // Segments ending before the last cell are whole cells; the last cell
    // may be short.
    const bool short_last = n % g != 0;
    for (std::uint64_t i = 0; i < cells; ++i) {
      const std::uint64_t base = best_[i] + FieldBits(std::min(grid.window, cells - i));
      const std::uint64_t last = std::min(cells, i + grid.window);
      const std::uint64_t whole = short_last && last == cells ? last - 1 : last;
      const std::uint64_t ones_i = ones_[i];
      for (std::uint64_t j = i + 1; j <= whole; ++j) {
        const std::uint64_t s = j - i;
        const std::uint64_t k = ones_[j] - ones_i;
        const std::uint64_t width = tabled ? table[row_[s] + k] : RankWidth(s * g, k);
        const std::uint64_t cost = base + span_bits_[s] + width;
        if (cost < best_[j]) {
          best_[j] = cost;
          from_[j] = i;
        }
      }
      if (whole < last) {
        const std::uint64_t length = n - i * g;
        const std::uint64_t cost =
            base + FieldBits(length + 1) + RankWidth(length, ones_[cells] - ones_i);
        if (cost < best_[cells]) {
          best_[cells] = cost;
          from_[cells] = i;
        }
      }
    }
    std::vector<Segment> segments;
    for (std::uint64_t j = cells; j > 0; j = from_[j]) {
      const std::uint64_t i = from_[j];
      const std::uint64_t begin = i * g;
      segments.push_back({begin, std::min(n, j * g) - begin, ones_[j] - ones_[i]});
    }
    std::reverse(segments.begin(), segments.end());
    cost_ = static_cast<double>(best_[cells]);
    return segments;
  }
  // The bits of the last cutting (Fact 3), to within one bit per segment.
  double Cost() const { return cost_; }

 private:
  // ceil(log2 C(length, k)) estimated from the log-factorials (Fact 3).
  std::uint16_t RankWidth(std::uint64_t length, std::uint64_t k) const {
    const double rank = log_factorial_[length] - log_factorial_[k] - log_factorial_[length - k];
    return static_cast<std::uint16_t>(std::ceil(rank - 1e-9));
  }
  // RankWidth(s g, k) for s = 1 .. spans, k = 0 .. s g, row s from row_[s],
  // kept across sequences of the same cell.
  std::span<const std::uint16_t> RankTable(std::uint64_t g, std::uint64_t spans) {
    if (g != table_cell_ || spans > table_spans_) {
      if (g != table_cell_) table_spans_ = 0;
      row_.resize(spans + 1);
      std::uint64_t size = 0;
      for (std::uint64_t s = 1; s <= spans; ++s) {
        row_[s] = size;
        size += s * g + 1;
      }
      table_.resize(size);
      for (std::uint64_t s = table_spans_ + 1; s <= spans; ++s)
        for (std::uint64_t k = 0; k <= s * g; ++k) table_[row_[s] + k] = RankWidth(s * g, k);
      table_cell_ = g;
      table_spans_ = spans;
    }
    return table_;
  }

  std::vector<double> log_factorial_;
  std::vector<std::uint64_t> ones_;
  std::vector<std::uint64_t> best_;
  std::vector<std::uint64_t> from_;
  std::vector<std::uint64_t> span_bits_;
  std::vector<std::uint16_t> table_;
  std::vector<std::uint64_t> row_;
  std::uint64_t table_cell_ = 0, table_spans_ = 0;
  double cost_ = 0;
};

constexpr std::uint64_t kMaxGridCells = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxLongestSegment = kMaxSegmentBits;
constexpr double kSplitHeaderBits = 1 + 2;  // the flag and the feature
constexpr std::size_t kFewestToSplit = 48;

double GammaBits(std::uint64_t v) { return 2.0 * Exponent(v) + 1; }

// The events of one root: each decision's bit and the features it had.
static_assert(kFeatures == 4 && kFeatureArity[0][3] < 128 && kFeatureArity[1][3] < 128);
struct Events {
  // Each event in one word: the bit at the top, feature f in the 8 bits
  // from 8 f (the byte's place is below 256, the last feature below 128).
  std::vector<std::uint32_t> packed;

  std::size_t size() const { return packed.size(); }
  void Put(unsigned bit, const Features& features) {
    std::uint32_t word = std::uint32_t{bit} << 31;
    for (unsigned f = 0; f < kFeatures; ++f) word |= std::uint32_t{features[f]} << (8 * f);
    packed.push_back(word);
  }
  static std::uint8_t Bit(std::uint32_t word) { return static_cast<std::uint8_t>(word >> 31); }
  static unsigned Feature(std::uint32_t word, unsigned f) {
    return (word >> (8 * f)) & (f + 1 == kFeatures ? 0x7Fu : 0xFFu);
  }
};

// A node of a root's tree as the writer plans it (Fact 5).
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

// Task boundaries over `count` items, cut after about kTaskBits bits.
constexpr std::uint64_t kTaskBits = std::uint64_t{1} << 18;
template <typename Bits>
std::vector<std::size_t> TaskStarts(std::size_t count, Bits&& bits) {
  std::vector<std::size_t> starts{0};
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += bits(i);
    if (sum >= kTaskBits) {
      starts.push_back(i + 1);
      sum = 0;
    }
  }
  if (starts.back() != count) starts.push_back(count);
  if (starts.size() == 1) starts.push_back(count);
  return starts;
}

// The decoder's tree: nodes in one array, a split's children contiguous.
struct TreeNode {
  int feature = -1;
  std::uint32_t first_child = 0;  // a split's
  std::uint32_t piece = 0;        // a leaf's
};

}  // namespace

Bytes EncodeModel(std::span<const std::uint8_t> last, const ModelOptions& options,
                  ModelSizes* sizes) {
  const std::uint64_t n = last.size();
  const std::uint64_t grid_cells = std::clamp<std::uint64_t>(options.grid_cells, 1, kMaxGridCells);
  const std::uint64_t longest =
      std::clamp<std::uint64_t>(options.longest_segment, 1, kMaxLongestSegment);
  // Runs, and each run's next run of the same byte.
  std::vector<std::uint8_t> run_byte;
  std::vector<std::uint32_t> run_length;
  for (std::uint64_t i = 0; i < n;) {
    std::uint64_t j = i + 1;
    while (j < n && last[j] == last[i]) ++j;
    run_byte.push_back(last[i]);
    run_length.push_back(static_cast<std::uint32_t>(j - i));
    i = j;
  }
  const std::size_t runs = run_byte.size();
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> next_run(runs, kNone);
  std::array<std::uint32_t, 256> next_of{};
  next_of.fill(kNone);
  for (std::size_t j = runs; j-- > 0;) {
    next_run[j] = next_of[run_byte[j]];
    next_of[run_byte[j]] = static_cast<std::uint32_t>(j);
  }
  // The list in order of next run: first the order of first runs.
  std::vector<std::uint8_t> order;
  {
    std::array<bool, 256> seen{};
    for (std::size_t j = 0; j < runs; ++j)
      if (!seen[run_byte[j]]) {
        seen[run_byte[j]] = true;
        order.push_back(run_byte[j]);
      }
  }
  const unsigned distinct = static_cast<unsigned>(order.size());
  std::vector<Events> events(kRoots);
  {
    ContextState state;
    for (unsigned i = 0; i < distinct; ++i) state.index_of[order[i]] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> list = order;  // next_of holds each one's next run
    const unsigned length_e = Exponent(n);
    Features features{};
    auto put = [&](unsigned root, unsigned bit) { events[root].Put(bit, features); };
    for (std::size_t j = 0; j < runs; ++j) {
      const std::uint8_t c = run_byte[j];
      const std::uint64_t length = run_length[j];
      features = state.LengthFeatures(c);
      Binarise(length, length_e, 0, put);
      // q: the bytes whose next runs come before c's.
      list.erase(list.begin());
      std::uint64_t q = 0;
      if (next_run[j] != kNone) {
        next_of[c] = next_run[j];
        while (q < list.size() && next_of[list[q]] < next_run[j]) ++q;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(q), c);
      }
      features = state.RankFeatures(c, length);
      Binarise(q + 1, kRankExponent, 1, put);
      state.Update(c, length, q + 1);
    }
  }
  // Each root's tree (Fact 5).
  // The trees are independent (Fact 6): one task each.
  const unsigned threads = ResolveThreads(options.threads);
  std::vector<PlanNode> trees(kRoots);
  RunTasks(threads, kRoots, [&](std::size_t root) {
    if (events[root].size() == 0) return true;
    Cutter cutter(longest);
    const std::vector<std::uint32_t> all = std::move(events[root].packed);
    events[root] = Events{};
    TreeBuilder builder(static_cast<unsigned>(root / kDecisions), distinct, grid_cells, longest,
                        cutter);
    builder.Build(all, 0, trees[root]);
    return true;
  });
  Bytes out;
  out.push_back(static_cast<std::uint8_t>(distinct - 1));
  for (const std::uint8_t c : order) out.push_back(c);
  const std::uint64_t head = out.size();
  BitWriter writer(out);
  writer.Gamma(grid_cells);
  writer.Gamma(longest);
  auto write_node = [&](auto&& self, const PlanNode& node) -> void {
    writer.Bit(node.feature >= 0 ? 1 : 0);
    if (node.feature >= 0) {
      writer.Field(static_cast<unsigned>(node.feature), FieldBits(kFeatures));
      for (std::size_t i = 0; i + 1 < node.children.size(); ++i)
        writer.Gamma(node.children[i].events + 1);
      for (const PlanNode& child : node.children)
        if (child.events > 0) self(self, child);
      return;
    }
    const Grid grid = GridOf(node.bits.size(), grid_cells, longest);
    std::uint64_t cell = 0;
    for (const Segment& segment : node.segments) {
      const std::uint64_t span = (segment.length + grid.cell - 1) / grid.cell;
      writer.Field(span - 1, FieldBits(std::min(grid.window, grid.cells - cell)));
      writer.Field(segment.ones, FieldBits(segment.length + 1));
      cell += span;
    }
  };
  for (const PlanNode& tree : trees) {
    writer.Gamma(tree.events + 1);
    if (tree.events > 0) write_node(write_node, tree);
  }
  const std::uint64_t side_bits = 8 * (out.size() - head);
  // The segments in payload order, ranked as tasks of about kTaskBits bits.
  std::vector<std::pair<const PlanNode*, const Segment*>> segments;
  auto list_segments = [&](auto&& self, const PlanNode& node) -> void {
    for (const PlanNode& child : node.children) self(self, child);
    for (const Segment& segment : node.segments) segments.emplace_back(&node, &segment);
  };
  for (const PlanNode& tree : trees) list_segments(list_segments, tree);
  const std::vector<std::size_t> starts =
      TaskStarts(segments.size(), [&](std::size_t i) { return segments[i].second->length; });
  std::vector<Mpz> ranks(segments.size());
  std::vector<std::uint64_t> widths(segments.size());
  RunTasks(threads, starts.size() - 1, [&](std::size_t t) {
    SegmentCoder coder;
    Mpz scratch;
    for (std::size_t i = starts[t]; i < starts[t + 1]; ++i) {
      const auto& [node, segment] = segments[i];
      widths[i] = RankBits(segment->length, segment->ones, scratch);
      if (widths[i] != 0)
        coder.Rank(std::span(node->bits).subspan(segment->begin, segment->length), ranks[i]);
    }
    return true;
  });
  std::uint64_t rank_bits = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    writer.Integer(ranks[i], widths[i]);
    rank_bits += widths[i];
  }
  if (sizes != nullptr) *sizes = {head, side_bits, rank_bits, runs};
  return out;
}

std::optional<std::string> DecodeModel(std::span<const std::uint8_t> payload, std::uint32_t size,
                                       unsigned threads, Bytes& last) {
  if (size == 0) return "the block is empty";
  if (payload.empty()) return "the model has no byte order";
  const unsigned distinct = unsigned{payload[0]} + 1;
  if (payload.size() < 1 + distinct) return "the byte order is cut short";
  std::vector<std::uint8_t> list(payload.begin() + 1, payload.begin() + 1 + distinct);
  ContextState state;
  {
    std::array<bool, 256> seen{};
    for (unsigned i = 0; i < distinct; ++i) {
      const std::uint8_t c = list[i];
      if (seen[c]) return "the byte order names a byte twice";
      seen[c] = true;
      state.index_of[c] = static_cast<std::uint8_t>(i);
    }
  }
  BitReader reader(payload.subspan(1 + distinct));
  std::uint64_t grid_cells = 0, longest = 0;
  if (!reader.Gamma(grid_cells) || !reader.Gamma(longest)) return "the model's grid is cut short";
  if (grid_cells > kMaxGridCells || longest > kMaxLongestSegment)
    return "the model's grid is out of range";
  // Fact 4: at most 26 decisions per byte.
  const std::uint64_t most_bits = 26 * std::uint64_t{size};
  std::vector<TreeNode> nodes;
  std::vector<std::uint32_t> root_node(kRoots);
  std::vector<std::uint64_t> offset{0};  // each piece's first bit, then the total
  std::vector<std::vector<Segment>> cuts;
  const char* error = nullptr;
  // Reads the node at nodes[at] of `events` decisions; the features on its
  // path are `used` (so the depth is at most kFeatures).
  auto read_node = [&](auto&& self, std::size_t at, std::uint64_t events, unsigned family,
                       unsigned used) -> bool {
    unsigned flag = 0;
    if (!reader.Bit(flag)) return error = "the model's trees are cut short", false;
    if (flag != 0) {
      std::uint64_t f = 0;
      if (!reader.Field(FieldBits(kFeatures), f))
        return error = "the model's trees are cut short", false;
      if (f >= kFeatures || (used & (1u << f)))
        return error = "a context tree splits by a feature its path has used", false;
      const unsigned arity = Arity(family, static_cast<unsigned>(f), distinct);
      std::vector<std::uint64_t> parts(arity);
      std::uint64_t sum = 0;
      for (unsigned i = 0; i + 1 < arity; ++i) {
        std::uint64_t n1 = 0;
        if (!reader.Gamma(n1)) return error = "the model's trees are cut short", false;
        if (n1 - 1 > events - sum)
          return error = "a context tree's children hold more decisions than it", false;
        parts[i] = n1 - 1;
        sum += parts[i];
      }
      parts[arity - 1] = events - sum;
      const auto first = static_cast<std::uint32_t>(nodes.size());
      nodes[at].feature = static_cast<int>(f);
      nodes[at].first_child = first;
      nodes.resize(nodes.size() + arity);
      for (unsigned i = 0; i < arity; ++i) {
        if (parts[i] == 0) {
          nodes[first + i].piece = static_cast<std::uint32_t>(cuts.size());
          cuts.emplace_back();
          offset.push_back(offset.back());
        } else if (!self(self, first + i, parts[i], family, used | (1u << f))) {
          return false;
        }
      }
      return true;
    }
    nodes[at].piece = static_cast<std::uint32_t>(cuts.size());
    const Grid grid = GridOf(events, grid_cells, longest);
    cuts.emplace_back();
    for (std::uint64_t cell = 0; cell < grid.cells;) {
      std::uint64_t span = 0, ones = 0;
      const std::uint64_t range = std::min(grid.window, grid.cells - cell);
      if (!reader.Field(FieldBits(range), span))
        return error = "the model's segments are cut short", false;
      ++span;
      if (span > range) return error = "a segment runs past its sequence", false;
      const std::uint64_t begin = cell * grid.cell;
      const std::uint64_t length = std::min(events, (cell + span) * grid.cell) - begin;
      if (!reader.Field(FieldBits(length + 1), ones))
        return error = "the model's counts are cut short", false;
      if (ones > length) return error = "a segment's count is above its length", false;
      cuts.back().push_back({begin, length, ones});
      cell += span;
    }
    offset.push_back(offset.back() + events);
    return true;
  };
  std::uint64_t total = 0;
  for (unsigned root = 0; root < kRoots; ++root) {
    std::uint64_t n1 = 0;
    if (!reader.Gamma(n1)) return "the model's trees are cut short";
    const std::uint64_t events = n1 - 1;
    if (events > most_bits - total) return "the model's trees hold more decisions than the block";
    total += events;
    root_node[root] = static_cast<std::uint32_t>(nodes.size());
    nodes.emplace_back();
    if (events == 0) {
      nodes.back().piece = static_cast<std::uint32_t>(cuts.size());
      cuts.emplace_back();
      offset.push_back(offset.back());
    } else if (!read_node(read_node, root_node[root], events, root / kDecisions, 0)) {
      return error;
    }
  }
  // Where each rank starts, all checked against the payload before any is
  // read; then the ranks unranked as independent tasks (Fact 6).
  struct Placed {
    std::uint64_t at = 0;  // the bits' place in `words`
    Segment segment;
    std::uint64_t width = 0, from = 0;  // the rank's width and first payload bit
  };
  std::vector<Placed> placed;
  {
    Mpz scratch;
    std::uint64_t from = reader.Position();
    for (std::size_t piece = 0; piece < cuts.size(); ++piece)
      for (const Segment& segment : cuts[piece]) {
        const std::uint64_t width = RankBits(segment.length, segment.ones, scratch);
        placed.push_back({offset[piece] + segment.begin, segment, width, from});
        from += width;
      }
    if (from - reader.Position() > reader.Left()) return "the model's ranks are cut short";
    reader.Skip(from - reader.Position());
  }
  std::vector<std::uint64_t> words((total + 63) / 64, 0);
  const std::vector<std::size_t> starts =
      TaskStarts(placed.size(), [&](std::size_t i) { return placed[i].segment.length; });
  std::vector<char> refused(starts.size() - 1, 0);
  const std::span<const std::uint8_t> ranks_in = payload.subspan(1 + distinct);
  RunTasks(ResolveThreads(threads), starts.size() - 1, [&](std::size_t t) {
    SegmentCoder coder;
    Mpz rank;
    BitReader in(ranks_in);
    for (std::size_t i = starts[t]; i < starts[t + 1]; ++i) {
      const Placed& p = placed[i];
      in.Skip(p.from - in.Position());
      in.Integer(p.width, rank);
      if (!coder.Unrank(rank, p.segment.length, p.segment.ones, p.at, words)) {
        refused[t] = 1;
        return false;
      }
    }
    return true;
  });
  for (const char r : refused)
    if (r) return "a segment's rank is not below its binomial";
  if (!reader.PaddingIsZero()) return "the model's payload does not end at its last rank";
  // The walk (Fact 1).
  std::vector<std::uint64_t> cursor(offset.begin(), offset.end() - 1);
  Features features{};
  auto get = [&](unsigned root, unsigned& bit) {
    std::uint32_t node = root_node[root];
    while (nodes[node].feature >= 0)
      node = nodes[node].first_child + features[static_cast<unsigned>(nodes[node].feature)];
    const std::uint32_t piece = nodes[node].piece;
    if (cursor[piece] == offset[piece + 1]) return false;
    const std::uint64_t p = cursor[piece]++;
    bit = (words[p >> 6] >> (p & 63)) & 1;
    return true;
  };
  last.clear();
  last.reserve(size);
  const unsigned length_e = Exponent(size);
  while (!list.empty()) {
    const std::uint8_t c = list.front();
    std::uint64_t length = 0, v = 0;
    features = state.LengthFeatures(c);
    if (!Debinarise(length_e, 0, get, length)) return "a run length's context runs out of bits";
    if (length > size - last.size()) return "a run goes past the block";
    last.insert(last.end(), length, c);
    features = state.RankFeatures(c, length);
    if (!Debinarise(kRankExponent, 1, get, v)) return "a rank's context runs out of bits";
    const std::uint64_t q = v - 1;
    list.erase(list.begin());
    if (q > list.size()) return "a rank is above the bytes still to come";
    if (q > 0) list.insert(list.begin() + static_cast<std::ptrdiff_t>(q), c);
    state.Update(c, length, v);
  }
  if (last.size() != size) return "the runs end before the block";
  for (std::size_t piece = 0; piece < cuts.size(); ++piece)
    if (cursor[piece] != offset[piece + 1]) return "a context has bits left after the block";
  return std::nullopt;
}

}  // namespace vli
