/*
 * Turns a byte sequence into a compact payload and back by modelling its runs: each run gives a
 * length and a rank, broken into binary decisions that are grouped by root and by context tree.
 * EncodeModel collects the decisions, grows the trees, writes them with each leaf's segment
 * lengths and counts of ones, then appends one rank per segment. DecodeModel reads in the same
 * order, so both must visit children and segments alike. It rebuilds the decision bits in one
 * array, then walks the runs, drawing each bit from the leaf its current features lead to. The two
 * memory functions estimate what either direction needs for m bytes.
 */
#include "model/context_model.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <vector>

#include "arithmetic/mpz.h"
#include "model/bit_stream.h"
#include "model/cutting.h"
#include "model/model_events.h"
#include "model/segment_rank.h"
#include "model/tree_growth.h"
#include "tasks/task_group.h"

namespace vli {

namespace {

using namespace context_model;

// Task boundaries over `count` items, cut after about kTaskBits bits.
constexpr std::uint64_t kTaskBits = std::uint64_t{1} << 18;
// Returns ascending boundaries, task t covering items starts[t] up to starts[t + 1]. A cut falls
// after the item that brings the sum to kTaskBits, so one long item is never divided: items of
// 2^18, 1 and 1 bits give {0, 1, 3}.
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
  // With no items the list is still {0}; the second 0 makes one empty task, so that starts.size()
  // - 1 is at least 1 for the callers.
  if (starts.size() == 1) starts.push_back(count);
  return starts;
}

// The decoder's tree: nodes in one array, a split's children contiguous.
struct TreeNode {
  // A negative value marks a leaf, and only then is `piece` meaningful; otherwise `first_child`
  // is.
  int feature = -1;
  std::uint32_t first_child = 0;  // a split's
  std::uint32_t piece = 0;        // a leaf's
};

}  // namespace

std::uint64_t ModelWriterMemory(std::uint64_t m, unsigned threads) {
  // Fact 7, term by term.
  const std::uint64_t decisions = kMostDecisionsPerByte * m;
  const std::uint64_t segments = decisions / kSmallestCell + std::uint64_t{kRoots} * 256;
  const std::uint64_t runs = kRunBytesPerRun * m;
  const std::uint64_t events = sizeof(EventWord) * decisions;
  // The partitions running at once are of disjoint nodes: at most the
  // events, at any thread count.
  static_cast<void>(threads);
  // Counted as a second full copy of the events, which is why the thread count does not enter the
  // sum.
  const std::uint64_t scratch = events;
  const std::uint64_t per_segment = sizeof(Segment) + 2 * sizeof(void*) + 16 + 16 + 8;
  const std::uint64_t payload = 2 * (decisions / 8) + m;
  return runs + events + scratch + segments * per_segment + payload;
}

std::uint64_t ModelReaderMemory(std::uint64_t m) {
  // Rounded up to whole 64-bit words, as DecodeModel sizes `words`: m = 100 gives 2600 bits, 41
  // words and 328 bytes.
  const std::uint64_t bits = (26 * m + 63) / 64 * 8;  // Fact 4
  const std::uint64_t segments = 26 * m / kSmallestCell + std::uint64_t{kRoots} * 256;
  return bits + segments * 64 + m;
}

Bytes EncodeModel(std::span<const std::uint8_t> last, const ModelOptions& options,
                  ModelSizes* sizes) {
  // The lower limit of 1 matters as much as the upper: both values are written with Gamma, which
  // has no code for 0, and DecodeModel refuses anything above the two maxima.
  const std::uint64_t grid_cells = std::clamp<std::uint64_t>(options.grid_cells, 1, kMaxGridCells);
  const std::uint64_t longest =
      std::clamp<std::uint64_t>(options.longest_segment, 1, kMaxLongestSegment);
  const unsigned threads = ResolveThreads(options.threads);
  RunEvents collected = CollectEvents(last, threads);
  const std::vector<std::uint8_t>& order = collected.order;
  const std::size_t runs = collected.runs;
  std::vector<std::vector<EventWord>> words(kRoots);
  // The events are moved out, so `collected` keeps only the order and the run count. `words` must
  // then outlive the ranking below, which holds pointers into it.
  for (unsigned root = 0; root < kRoots; ++root) words[root] = std::move(collected.events[root].packed);
  const unsigned distinct = static_cast<unsigned>(order.size());
  // Each root's tree (Fact 5), grown as tasks (Fact 6).
  const std::vector<PlanNode> trees =
      GrowTrees(words, {distinct, grid_cells, longest, threads});
  Bytes out;
  // Stored less one so that 256 distinct bytes still fit in a single byte; DecodeModel adds the
  // one back.
  out.push_back(static_cast<std::uint8_t>(distinct - 1));
  for (const std::uint8_t c : order) out.push_back(c);
  const std::uint64_t head = out.size();
  BitWriter writer(out);
  writer.Gamma(grid_cells);
  writer.Gamma(longest);
  // Writes a node before its children: a 1 bit, the feature and the child counts for a split, or a
  // 0 bit and the segments for a leaf. It must stay in step with read_node in DecodeModel.
  auto write_node = [&](auto&& self, const PlanNode& node) -> void {
    writer.Bit(node.feature >= 0 ? 1 : 0);
    if (node.feature >= 0) {
      // The last child's count is left out because the reader gets it by subtraction: 10 events
      // with written counts 4 and 5 leave 1. The others are written plus one since a child may be
      // empty.
      writer.Field(static_cast<unsigned>(node.feature), FieldBits(kFeatures));
      for (std::size_t i = 0; i + 1 < node.children.size(); ++i)
        writer.Gamma(node.children[i].events + 1);
      // An empty child writes nothing, not even its flag bit; the reader knows from the count of 0
      // that it is a leaf without segments.
      for (const PlanNode& child : node.children)
        if (child.events > 0) self(self, child);
      return;
    }
    const Grid grid = GridOf(node.events, grid_cells, longest);
    std::uint64_t cell = 0;
    for (const Segment& segment : node.segments) {
      // Lengths are written in grid cells, rounded up because a leaf's last cell can be partly
      // filled. With cells of 4, a segment of 10 events spans (10 + 3) / 4 = 3 cells, and its
      // count, 0 to 10, takes FieldBits(11) = 4 bits.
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
  // Taken in whole bytes, so it includes the unused bits of the last one, although the first rank
  // starts in those very bits.
  const std::uint64_t side_bits = 8 * (out.size() - head);
  // The segments in payload order, ranked as tasks of about kTaskBits bits.
  struct Placed {
    const EventWord* first;  // the segment's first event
    const Segment* segment;
  };
  std::vector<Placed> segments;
  // Depth first with children in order, which is the order in which DecodeModel numbers its
  // pieces; another order would pair ranks with the wrong segments. A segment is read as
  // consecutive words, so a node's events have to lie together in its root's array.
  auto list_segments = [&](auto&& self, const PlanNode& node, const EventWord* root) -> void {
    for (const PlanNode& child : node.children) self(self, child, root);
    for (const Segment& segment : node.segments)
      segments.push_back({root + node.begin + segment.begin, &segment});
  };
  for (unsigned root = 0; root < kRoots; ++root)
    list_segments(list_segments, trees[root], words[root].data());
  const std::vector<std::size_t> starts =
      TaskStarts(segments.size(), [&](std::size_t i) { return segments[i].segment->length; });
  std::vector<Mpz> ranks(segments.size());
  std::vector<std::uint64_t> widths(segments.size());
  // Each task fills only its own slots of `ranks` and `widths`. Writing waits until all are done,
  // because a rank's bit position depends on the widths of those before it.
  RunTasks(threads, starts.size() - 1, [&](std::size_t t) {
    SegmentCoder coder;
    Mpz scratch;
    std::vector<std::uint8_t> bits;
    for (std::size_t i = starts[t]; i < starts[t + 1]; ++i) {
      const auto& [first, segment] = segments[i];
      widths[i] = RankBits(segment->length, segment->ones, scratch);
      // The rank can stay uncomputed here, as BitWriter::Integer returns for zero bits before it
      // looks at the value.
      if (widths[i] == 0) continue;
      bits.resize(segment->length);
      for (std::uint64_t b = 0; b < segment->length; ++b) bits[b] = Events::Bit(first[b]);
      coder.Rank(bits, ranks[i]);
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

// Returns nothing on success, else the reason for refusal. `last` is untouched until the walk
// begins; a refusal during the walk leaves the runs decoded so far in it.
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
      // A repeated byte would give two list entries one index in the state, so the order has to be
      // free of duplicates before it is used.
      if (seen[c]) return "the byte order names a byte twice";
      seen[c] = true;
      state.index_of[c] = static_cast<std::uint8_t>(i);
    }
  }
  BitReader reader(payload.subspan(1 + distinct));
  std::uint64_t grid_cells = 0, longest = 0;
  if (!reader.Gamma(grid_cells) || !reader.Gamma(longest)) return "the model's grid is cut short";
  // Only the upper limits need a test, since Gamma cannot yield 0.
  if (grid_cells > kMaxGridCells || longest > kMaxLongestSegment)
    return "the model's grid is out of range";
  // Fact 4: at most 26 decisions per byte.
  const std::uint64_t most_bits = 26 * std::uint64_t{size};
  std::vector<TreeNode> nodes;
  std::vector<std::uint32_t> root_node(kRoots);
  // Grows in step with `cuts`: piece i owns bits offset[i] up to offset[i + 1], and an empty piece
  // repeats the previous offset.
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
      // Besides the range, this bounds the recursion: each level sets a new bit in `used`, so a
      // damaged payload cannot nest deeper than the number of features.
      if (f >= kFeatures || (used & (1u << f)))
        return error = "a context tree splits by a feature its path has used", false;
      const unsigned arity = Arity(family, static_cast<unsigned>(f), distinct);
      std::vector<std::uint64_t> parts(arity);
      std::uint64_t sum = 0;
      for (unsigned i = 0; i + 1 < arity; ++i) {
        std::uint64_t n1 = 0;
        if (!reader.Gamma(n1)) return error = "the model's trees are cut short", false;
        // `sum` never exceeds `events`, so the subtraction cannot wrap, and the last child's
        // remainder below cannot either.
        if (n1 - 1 > events - sum)
          return error = "a context tree's children hold more decisions than it", false;
        parts[i] = n1 - 1;
        sum += parts[i];
      }
      parts[arity - 1] = events - sum;
      const auto first = static_cast<std::uint32_t>(nodes.size());
      nodes[at].feature = static_cast<int>(f);
      nodes[at].first_child = first;
      // This may move the array, so nodes are addressed by index throughout and no reference is
      // held across the call. All children are reserved together before any is read, because
      // grandchildren are appended behind them.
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
      // A cut field holds up to a power of two: a span past the cells left
      // or past the window W, whichever it is, is named as such.
      if (span > grid.cells - cell) return error = "a segment runs past its sequence", false;
      if (span > grid.window) return error = "a segment is longer than the longest segment", false;
      const std::uint64_t begin = cell * grid.cell;
      // The last cell may be short: with 10 events in cells of 4, a span of 1 at cell 2 begins at
      // 8 and is cut to length 2.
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
    // Keeps `total` within `most_bits`, so the bit array allocated later is bounded by the block
    // size and not by whatever the payload claims.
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
    // This one test covers all ranks, which lets the tasks below call Skip and ignore the result
    // of Integer.
    if (from - reader.Position() > reader.Left()) return "the model's ranks are cut short";
    reader.Skip(from - reader.Position());
  }
  std::vector<std::uint64_t> words((total + 63) / 64, 0);
  const std::vector<std::size_t> starts =
      TaskStarts(placed.size(), [&](std::size_t i) { return placed[i].segment.length; });
  // Elements are char and not bool because vector<bool> packs its flags into shared words, and
  // tasks setting neighbouring flags would then race.
  std::vector<char> refused(starts.size() - 1, 0);
  const std::span<const std::uint8_t> ranks_in = payload.subspan(1 + distinct);
  RunTasks(ResolveThreads(threads), starts.size() - 1, [&](std::size_t t) {
    SegmentCoder coder;
    Mpz rank;
    BitReader in(ranks_in);
    for (std::size_t i = starts[t]; i < starts[t + 1]; ++i) {
      const Placed& p = placed[i];
      // `from` was measured in a reader over this same span, so it is valid here. A task's first
      // skip jumps from 0 to its first rank; later ones move by 0, as the ranks adjoin.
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
  // The reader now stands after the last rank, so this refuses a whole spare byte as well as
  // padding bits that are set.
  if (!reader.PaddingIsZero()) return "the model's payload does not end at its last rank";
  // The walk (Fact 1).
  std::vector<std::uint64_t> cursor(offset.begin(), offset.end() - 1);
  Features features{};
  // Descends from the root by the current `features`, whose value at each split selects the child,
  // then takes the leaf's next bit. An exhausted or empty leaf returns false, so a read never
  // strays into the next piece.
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
  // `list` holds the bytes still to come in order of their next run. For "aba" it starts as a, b;
  // after a's run q = 1 puts a back behind b, after b's run q = 0 drops b, and a last run of a
  // with q = 0 empties it.
  while (!list.empty()) {
    const std::uint8_t c = list.front();
    std::uint64_t length = 0, v = 0;
    features = state.LengthFeatures(c);
    if (!Debinarise(length_e, 0, get, length)) return "a run length's context runs out of bits";
    if (length > size - last.size()) return "a run goes past the block";
    last.insert(last.end(), length, c);
    // The rank's features depend on the length just decoded, and the state is updated only once
    // both are known; the order cannot change without altering which contexts are read.
    features = state.RankFeatures(c, length);
    if (!Debinarise(kRankExponent, 1, get, v)) return "a rank's context runs out of bits";
    const std::uint64_t q = v - 1;
    list.erase(list.begin());
    // Tested after c is removed, so q may equal the list's size, which puts c at the very end.
    if (q > list.size()) return "a rank is above the bytes still to come";
    if (q > 0) list.insert(list.begin() + static_cast<std::ptrdiff_t>(q), c);
    state.Update(c, length, v);
  }
  if (last.size() != size) return "the runs end before the block";
  // Each leaf must be used up exactly; leftover bits mean the trees claimed decisions that the
  // runs never made.
  for (std::size_t piece = 0; piece < cuts.size(); ++piece)
    if (cursor[piece] != offset[piece + 1]) return "a context has bits left after the block";
  return std::nullopt;
}

}  // namespace vli
