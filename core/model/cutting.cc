#include "model/cutting.h"

#include <cmath>
#include <limits>

namespace vli::context_model {

CutTables::CutTables(std::uint64_t longest, std::uint64_t spans) : log_factorial_(longest + 1) {
  double sum = 0;
  for (std::uint64_t i = 1; i <= longest; ++i) {
    sum += std::log2(static_cast<double>(i));
    log_factorial_[i] = sum;
  }
  spans_ = longest >= kSmallestCell ? std::min(spans, longest / kSmallestCell) : 0;
  row_.resize(spans_ + 1);
  std::uint64_t size = 0;
  for (std::uint64_t s = 1; s <= spans_; ++s) {
    row_[s] = size;
    size += s * kSmallestCell + 1;
  }
  table_.resize(size);
  for (std::uint64_t s = 1; s <= spans_; ++s)
    for (std::uint64_t k = 0; k <= s * kSmallestCell; ++k)
      table_[row_[s] + k] = RankWidth(s * kSmallestCell, k);
}

std::uint16_t CutTables::RankWidth(std::uint64_t length, std::uint64_t k) const {
  const double rank = log_factorial_[length] - log_factorial_[k] - log_factorial_[length - k];
  return static_cast<std::uint16_t>(std::ceil(rank - 1e-9));
}

void Cutter::Program(std::span<const std::uint64_t> ones, std::uint64_t n, const Grid& grid,
                     bool coarse) {
  const std::uint64_t cells = grid.cells, g = grid.cell;
  // Every term of a cost is a whole number of bits, so the sums are kept
  // in integers: the same minimum, and the same first segment among
  // equals, as summing them in any order.
  const std::uint64_t spans = std::min(grid.window, cells);
  // A table pays where it is kept: for the smallest cell. Larger cells
  // (sequences above 2^16 bits) each have their own, no larger than the
  // program, so their widths are computed in place.
  const bool tabled = g == kSmallestCell && spans <= tables_.Spans();
  span_bits_.resize(spans + 1);
  for (std::uint64_t s = 1; s <= spans; ++s) span_bits_[s] = FieldBits(s * g + 1);
  constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
  best_.assign(cells + 1, kUnreached);
  from_.assign(cells + 1, 0);
  best_[0] = 0;
  // Segments ending before the last cell are whole cells; the last cell
  // may be short.
  const bool short_last = n % g != 0;
  coarse_.clear();
  if (coarse && spans > kExactSpans) {
    // Every span up to kExactSpans, then kExactSpans / 2 steps per doubling.
    for (std::uint64_t s = 1; s <= spans;) {
      coarse_.push_back(s);
      const std::uint64_t step = s < kExactSpans ? 1 : 2 * s / kExactSpans;
      s += step;
    }
  }
  for (std::uint64_t i = 0; i < cells; ++i) {
    const std::uint64_t base = best_[i] + FieldBits(std::min(grid.window, cells - i));
    const std::uint64_t last = std::min(cells, i + grid.window);
    const std::uint64_t whole = short_last && last == cells ? last - 1 : last;
    const std::uint64_t ones_i = ones[i];
    const auto consider = [&](std::uint64_t s) {
      const std::uint64_t j = i + s;
      const std::uint64_t k = ones[j] - ones_i;
      const std::uint64_t width = tabled ? tables_.Tabled(s, k) : tables_.RankWidth(s * g, k);
      const std::uint64_t cost = base + span_bits_[s] + width;
      if (cost < best_[j]) {
        best_[j] = cost;
        from_[j] = i;
      }
    };
    if (coarse_.empty()) {
      for (std::uint64_t s = 1; s <= whole - i; ++s) consider(s);
    } else {
      // Fact 3: the coarse spans, and the one to the last whole cell.
      for (const std::uint64_t s : coarse_) {
        if (s > whole - i) break;
        consider(s);
      }
      if (whole == cells && whole - i > coarse_.back() && whole - i <= grid.window)
        consider(whole - i);
    }
    if (whole < last) {
      const std::uint64_t length = n - i * g;
      const std::uint64_t cost =
          base + FieldBits(length + 1) + tables_.RankWidth(length, ones[cells] - ones_i);
      if (cost < best_[cells]) {
        best_[cells] = cost;
        from_[cells] = i;
      }
    }
  }
}

std::vector<Segment> Cutter::Cut(std::span<const std::uint64_t> ones, std::uint64_t n,
                                 const Grid& grid, bool coarse) {
  Program(ones, n, grid, coarse);
  std::vector<Segment> segments;
  for (std::uint64_t j = grid.cells; j > 0; j = from_[j]) {
    const std::uint64_t i = from_[j];
    const std::uint64_t begin = i * grid.cell;
    segments.push_back({begin, std::min(n, j * grid.cell) - begin, ones[j] - ones[i]});
  }
  std::reverse(segments.begin(), segments.end());
  return segments;
}

}  // namespace vli::context_model
