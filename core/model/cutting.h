// The cutting of one leaf's sequence of bits into segments on a grid of
// cells, by dynamic programming over the cell boundaries
// (context_model.h, Fact 3).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "model/bit_stream.h"

namespace vli::context_model {

struct Grid {
  std::uint64_t cell = 0;    // g
  std::uint64_t cells = 0;   // G
  std::uint64_t window = 0;  // W
};

// The smallest cell of the grid (context_model.h, Fact 3), that of every sequence of up to
// 2^16 bits with the default grid.
constexpr std::uint64_t kSmallestCell = 32;

inline Grid GridOf(std::uint64_t n, std::uint64_t grid_cells, std::uint64_t longest) {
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
  // The bits of the last cutting (context_model.h, Fact 3), to within one bit per segment.
  double Cost() const { return cost_; }

 private:
  // ceil(log2 C(length, k)) estimated from the log-factorials (context_model.h, Fact 3).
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

}  // namespace vli::context_model
