// The cutting of one leaf's sequence of bits into segments on a grid of
// cells, by dynamic programming over the cell boundaries
// (context_model.h, Fact 3), from the sequence's count of ones per cell.
//
// Facts
//
//  1. (From counts.) The cost of a segment depends only on its first cell,
//     its length and its count of ones (context_model.h, Fact 3), so the
//     program needs the sequence's prefix counts of ones at the cell
//     boundaries and nothing else: a caller may count them without
//     gathering the bits (tree_growth.h, Fact 1).
//  2. (Shared tables.) The log-factorials and the rank widths of the
//     smallest cell depend on the longest segment alone; they are made once
//     per model and read by every thread's cutter, never written after.
//  3. (Coarse search.) The exact program tries every span of up to W cells
//     from each boundary: O(G W) for G cells (W = 128 cells of 32 bits at
//     the default 4096-bit longest segment, 256 at -8 and -9). The coarse
//     search tries every span up to kExactSpans, then spans on steps that
//     double with the span (kExactSpans / 2 per doubling), and the span to
//     the sequence's end: O(G (kExactSpans + kExactSpans / 2 log2(W /
//     kExactSpans))), 40 spans at W = 128, 48 at 256. It is a program over
//     a subset of the cuttings, so its cost is at or above the exact one
//     and is the cost of a cutting it returns: any cutting it returns is
//     valid (context_model.h, Fact 2). Long segments are the ones whose
//     lengths it rounds; measured on the six 4 MiB corpora, the payloads
//     grow by under 0.1 %.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "model/bit_stream.h"

namespace vli::context_model {

struct Grid {
  std::uint64_t cell = 0;    // g
  std::uint64_t cells = 0;   // G
  std::uint64_t window = 0;  // W
};

// The smallest cell of the grid (context_model.h, Fact 3), that of every
// sequence of up to 2^16 bits with the default grid.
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

// Fact 3: spans up to this many cells are all tried.
inline constexpr std::uint64_t kExactSpans = 16;

// Fact 2: read-only once made.
class CutTables {
 public:
  // For segments of up to `longest` bits, and smallest-cell spans up to
  // `spans` (the most cells a sequence of the model has, at most W).
  CutTables(std::uint64_t longest, std::uint64_t spans);
  // ceil(log2 C(length, k)) estimated from the log-factorials
  // (context_model.h, Fact 3).
  std::uint16_t RankWidth(std::uint64_t length, std::uint64_t k) const;
  // RankWidth(s g, k) for the smallest cell g, s <= spans.
  std::uint16_t Tabled(std::uint64_t s, std::uint64_t k) const { return table_[row_[s] + k]; }
  std::uint64_t Spans() const { return spans_; }

 private:
  std::vector<double> log_factorial_;
  std::vector<std::uint16_t> table_;
  std::vector<std::uint64_t> row_;
  std::uint64_t spans_ = 0;
};

// One thread's scratch for the program.
class Cutter {
 public:
  explicit Cutter(const CutTables& tables) : tables_(tables) {}

  // The bits of the cheapest cutting of a sequence of n bits whose prefix
  // counts of ones at the cell boundaries are `ones` (grid.cells + 1 of
  // them), to within one bit per segment (Fact 1).
  // With `coarse`, spans above kExactSpans cells are tried on a coarser
  // scale (Fact 3).
  std::uint64_t Cost(std::span<const std::uint64_t> ones, std::uint64_t n, const Grid& grid,
                     bool coarse) {
    Program(ones, n, grid, coarse);
    return best_[grid.cells];
  }
  // That cutting's segments, in order.
  std::vector<Segment> Cut(std::span<const std::uint64_t> ones, std::uint64_t n,
                           const Grid& grid, bool coarse);

 private:
  void Program(std::span<const std::uint64_t> ones, std::uint64_t n, const Grid& grid,
               bool coarse);

  const CutTables& tables_;
  std::vector<std::uint64_t> best_;
  std::vector<std::uint64_t> from_;
  std::vector<std::uint64_t> span_bits_;
  std::vector<std::uint64_t> coarse_;
};

}  // namespace vli::context_model
