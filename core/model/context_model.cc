#include "model/context_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "arithmetic/mpz.h"
#include "model/bit_stream.h"
#include "model/subset_rank.h"

namespace vli {

namespace {

// --- Binarisation and contexts (Fact 1: shared by both directions) -----------

// v = q + 1 <= 256.
constexpr unsigned kRankExponent = 8;

constexpr unsigned UnaryDecision(unsigned i) { return std::min(i, kUnaryDecisions - 1); }
// Bit b (0 = first below the leading one) of a number of exponent e >= 1.
constexpr unsigned MantissaDecision(unsigned e, unsigned b) {
  return kUnaryDecisions + std::min(b, kMantissaBuckets - 1) * kExponentBuckets +
         (std::min(e, kExponentBuckets) - 1);
}

unsigned Exponent(std::uint64_t v) { return static_cast<unsigned>(std::bit_width(v)) - 1; }

// What the decisions of a run are conditioned on: known to the decoder
// before the run (Fact 1).
struct ContextState {
  std::array<std::uint8_t, 256> last_rank{};    // 0 none, else 1 + min(e, 4)
  std::array<std::uint8_t, 256> last_length{};  // 0 none, else 1 + min(e, 3)
  unsigned previous_rank = 0;                   // min(e, 3) of the last run's v
  unsigned previous_length = 0;                 // min(e, 2) of the last run's length

  unsigned LengthContext(std::uint8_t c) const { return last_length[c] * 3 + previous_length; }
  unsigned RankContext(std::uint8_t c, std::uint64_t length) const {
    return (last_rank[c] * 4 + previous_rank) * 2 + (length > 1 ? 1 : 0);
  }
  void Update(std::uint8_t c, std::uint64_t length, std::uint64_t v) {
    const unsigned el = Exponent(length), ev = Exponent(v);
    last_rank[c] = static_cast<std::uint8_t>(1 + std::min(ev, 4u));
    last_length[c] = static_cast<std::uint8_t>(1 + std::min(el, 3u));
    previous_rank = std::min(ev, 3u);
    previous_length = std::min(el, 2u);
  }
};

// The sequence of a decision in a family's context.
constexpr unsigned Sequence(unsigned base, unsigned contexts, unsigned decision, unsigned context) {
  return base + decision * contexts + context;
}

// Calls put(sequence, bit) for the binary decisions of v (1 <= v < 2^(max_e+1)).
template <typename Put>
void Binarise(std::uint64_t v, unsigned max_e, unsigned base, unsigned contexts, unsigned context,
              Put&& put) {
  const unsigned e = Exponent(v);
  for (unsigned i = 0; i < max_e; ++i) {
    const unsigned bit = e > i ? 1 : 0;
    put(Sequence(base, contexts, UnaryDecision(i), context), bit);
    if (bit == 0) break;
  }
  for (unsigned b = 0; b < e; ++b)
    put(Sequence(base, contexts, MantissaDecision(e, b), context), (v >> (e - 1 - b)) & 1);
}

// The inverse of Binarise through get(sequence, bit); false when a sequence
// runs out.
template <typename Get>
bool Debinarise(unsigned max_e, unsigned base, unsigned contexts, unsigned context, Get&& get,
                std::uint64_t& v) {
  unsigned e = 0;
  while (e < max_e) {
    unsigned bit = 0;
    if (!get(Sequence(base, contexts, UnaryDecision(e), context), bit)) return false;
    if (bit == 0) break;
    ++e;
  }
  v = 1;
  for (unsigned b = 0; b < e; ++b) {
    unsigned bit = 0;
    if (!get(Sequence(base, contexts, MantissaDecision(e, b), context), bit)) return false;
    v = (v << 1) | bit;
  }
  return true;
}

// --- The cutting (Fact 3) ----------------------------------------------------

struct Grid {
  std::uint64_t cell = 0;    // g
  std::uint64_t cells = 0;   // G
  std::uint64_t window = 0;  // W
};

Grid GridOf(std::uint64_t n, std::uint64_t grid_cells, std::uint64_t longest) {
  Grid g;
  g.cell = std::min(longest, std::max<std::uint64_t>(32, (n + grid_cells - 1) / grid_cells));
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
    const std::uint64_t n = bits.size(), cells = grid.cells;
    ones_.assign(cells + 1, 0);
    for (std::uint64_t c = 0; c < cells; ++c) {
      std::uint64_t k = 0;
      for (std::uint64_t p = c * grid.cell; p < std::min(n, (c + 1) * grid.cell); ++p) k += bits[p];
      ones_[c + 1] = ones_[c] + k;
    }
    best_.assign(cells + 1, std::numeric_limits<double>::infinity());
    from_.assign(cells + 1, 0);
    best_[0] = 0;
    for (std::uint64_t i = 0; i < cells; ++i) {
      const double cut = FieldBits(std::min(grid.window, cells - i));
      const std::uint64_t last = std::min(cells, i + grid.window);
      for (std::uint64_t j = i + 1; j <= last; ++j) {
        const std::uint64_t length = std::min(n, j * grid.cell) - i * grid.cell;
        const std::uint64_t k = ones_[j] - ones_[i];
        const double rank = log_factorial_[length] - log_factorial_[k] - log_factorial_[length - k];
        const double cost = best_[i] + cut + FieldBits(length + 1) + std::ceil(rank - 1e-9);
        if (cost < best_[j]) {
          best_[j] = cost;
          from_[j] = i;
        }
      }
    }
    std::vector<Segment> segments;
    for (std::uint64_t j = cells; j > 0; j = from_[j]) {
      const std::uint64_t i = from_[j];
      const std::uint64_t begin = i * grid.cell;
      segments.push_back({begin, std::min(n, j * grid.cell) - begin, ones_[j] - ones_[i]});
    }
    std::reverse(segments.begin(), segments.end());
    return segments;
  }

 private:
  std::vector<double> log_factorial_;
  std::vector<std::uint64_t> ones_;
  std::vector<double> best_;
  std::vector<std::uint64_t> from_;
};

constexpr std::uint64_t kMaxGridCells = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxLongestSegment = std::uint64_t{1} << 20;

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
  std::vector<std::vector<std::uint8_t>> sequences(kSequences);
  {
    std::vector<std::uint8_t> list = order;  // next_of holds each one's next run
    ContextState state;
    const unsigned length_e = Exponent(n);
    for (std::size_t j = 0; j < runs; ++j) {
      const std::uint8_t c = run_byte[j];
      const std::uint64_t length = run_length[j];
      Binarise(length, length_e, kLengthBase, kLengthContexts, state.LengthContext(c),
               [&](unsigned s, unsigned bit) {
                 sequences[s].push_back(static_cast<std::uint8_t>(bit));
               });
      // q: the bytes whose next runs come before c's.
      list.erase(list.begin());
      std::uint64_t q = 0;
      if (next_run[j] != kNone) {
        next_of[c] = next_run[j];
        while (q < list.size() && next_of[list[q]] < next_run[j]) ++q;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(q), c);
      }
      Binarise(q + 1, kRankExponent, kRankBase, kRankContexts, state.RankContext(c, length),
               [&](unsigned s, unsigned bit) {
                 sequences[s].push_back(static_cast<std::uint8_t>(bit));
               });
      state.Update(c, length, q + 1);
    }
  }
  Bytes out;
  out.push_back(static_cast<std::uint8_t>(order.size() - 1));
  for (const std::uint8_t c : order) out.push_back(c);
  const std::uint64_t head = out.size();
  BitWriter writer(out);
  writer.Gamma(grid_cells);
  writer.Gamma(longest);
  Cutter cutter(longest);
  std::vector<std::vector<Segment>> cuts(kSequences);
  std::uint64_t side_bits = 0;
  for (unsigned s = 0; s < kSequences; ++s) {
    const std::uint64_t bits = sequences[s].size();
    writer.Gamma(bits + 1);
    if (bits == 0) continue;
    const Grid grid = GridOf(bits, grid_cells, longest);
    cuts[s] = cutter.Cut(sequences[s], grid);
    std::uint64_t cell = 0;
    for (const Segment& segment : cuts[s]) {
      const std::uint64_t span = (segment.length + grid.cell - 1) / grid.cell;
      writer.Field(span - 1, FieldBits(std::min(grid.window, grid.cells - cell)));
      writer.Field(segment.ones, FieldBits(segment.length + 1));
      cell += span;
    }
  }
  side_bits = 8 * (out.size() - head);
  Mpz rank, scratch;
  std::uint64_t rank_bits = 0;
  for (unsigned s = 0; s < kSequences; ++s)
    for (const Segment& segment : cuts[s]) {
      const std::uint64_t bits = RankBits(segment.length, segment.ones, scratch);
      if (bits == 0) continue;
      RankSubset(std::span(sequences[s]).subspan(segment.begin, segment.length), rank, scratch);
      writer.Integer(rank, bits);
      rank_bits += bits;
    }
  if (sizes != nullptr) *sizes = {head, side_bits, rank_bits, runs};
  return out;
}

std::optional<std::string> DecodeModel(std::span<const std::uint8_t> payload, std::uint32_t size,
                                       Bytes& last) {
  if (size == 0) return "the block is empty";
  if (payload.empty()) return "the model has no byte order";
  const std::size_t distinct = std::size_t{payload[0]} + 1;
  if (payload.size() < 1 + distinct) return "the byte order is cut short";
  std::vector<std::uint8_t> list(payload.begin() + 1, payload.begin() + 1 + distinct);
  {
    std::array<bool, 256> seen{};
    for (std::uint8_t c : list) {
      if (seen[c]) return "the byte order names a byte twice";
      seen[c] = true;
    }
  }
  BitReader reader(payload.subspan(1 + distinct));
  std::uint64_t grid_cells = 0, longest = 0;
  if (!reader.Gamma(grid_cells) || !reader.Gamma(longest)) return "the model's grid is cut short";
  if (grid_cells > kMaxGridCells || longest > kMaxLongestSegment)
    return "the model's grid is out of range";
  // Fact 4: at most 20 decisions per byte.
  const std::uint64_t most_bits = 20 * std::uint64_t{size};
  std::vector<std::uint64_t> lengths(kSequences);
  std::vector<std::vector<Segment>> cuts(kSequences);
  std::uint64_t total = 0;
  for (unsigned s = 0; s < kSequences; ++s) {
    std::uint64_t n1 = 0;
    if (!reader.Gamma(n1)) return "the model's sequences are cut short";
    const std::uint64_t bits = n1 - 1;
    if (bits > most_bits - total) return "the model's sequences hold more decisions than the block";
    total += bits;
    lengths[s] = bits;
    if (bits == 0) continue;
    const Grid grid = GridOf(bits, grid_cells, longest);
    for (std::uint64_t cell = 0; cell < grid.cells;) {
      std::uint64_t span = 0, ones = 0;
      const std::uint64_t range = std::min(grid.window, grid.cells - cell);
      if (!reader.Field(FieldBits(range), span)) return "the model's segments are cut short";
      ++span;
      if (span > range) return "a segment runs past its sequence";
      const std::uint64_t begin = cell * grid.cell;
      const std::uint64_t length = std::min(bits, (cell + span) * grid.cell) - begin;
      if (!reader.Field(FieldBits(length + 1), ones)) return "the model's counts are cut short";
      if (ones > length) return "a segment's count is above its length";
      cuts[s].push_back({begin, length, ones});
      cell += span;
    }
  }
  // The decoded bits, packed.
  std::vector<std::uint64_t> offset(kSequences + 1, 0);
  for (unsigned s = 0; s < kSequences; ++s) offset[s + 1] = offset[s] + lengths[s];
  std::vector<std::uint64_t> words((total + 63) / 64, 0);
  {
    Mpz rank, scratch, scratch_rank;
    std::vector<std::uint8_t> bits;
    for (unsigned s = 0; s < kSequences; ++s)
      for (const Segment& segment : cuts[s]) {
        const std::uint64_t width = RankBits(segment.length, segment.ones, scratch);
        if (!reader.Integer(width, rank)) return "the model's ranks are cut short";
        bits.resize(segment.length);
        if (!UnrankSubset(rank, segment.ones, bits, scratch_rank, scratch))
          return "a segment's rank is not below its binomial";
        const std::uint64_t at = offset[s] + segment.begin;
        for (std::uint64_t p = 0; p < segment.length; ++p)
          if (bits[p] != 0) words[(at + p) >> 6] |= std::uint64_t{1} << ((at + p) & 63);
      }
  }
  if (!reader.PaddingIsZero()) return "the model's payload does not end at its last rank";
  // The walk (Fact 1).
  std::vector<std::uint64_t> cursor(offset.begin(), offset.end() - 1);
  auto get = [&](unsigned s, unsigned& bit) {
    if (cursor[s] == offset[s + 1]) return false;
    const std::uint64_t p = cursor[s]++;
    bit = (words[p >> 6] >> (p & 63)) & 1;
    return true;
  };
  last.clear();
  last.reserve(size);
  ContextState state;
  const unsigned length_e = Exponent(size);
  while (!list.empty()) {
    const std::uint8_t c = list.front();
    std::uint64_t length = 0, v = 0;
    if (!Debinarise(length_e, kLengthBase, kLengthContexts, state.LengthContext(c), get, length))
      return "a run length's context runs out of bits";
    if (length > size - last.size()) return "a run goes past the block";
    last.insert(last.end(), length, c);
    if (!Debinarise(kRankExponent, kRankBase, kRankContexts, state.RankContext(c, length), get, v))
      return "a rank's context runs out of bits";
    const std::uint64_t q = v - 1;
    list.erase(list.begin());
    if (q > list.size()) return "a rank is above the bytes still to come";
    if (q > 0) list.insert(list.begin() + static_cast<std::ptrdiff_t>(q), c);
    state.Update(c, length, v);
  }
  if (last.size() != size) return "the runs end before the block";
  for (unsigned s = 0; s < kSequences; ++s)
    if (cursor[s] != offset[s + 1]) return "a context has bits left after the block";
  return std::nullopt;
}

}  // namespace vli
