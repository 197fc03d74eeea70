/*
 * Finds the cheapest cuts by working forward over grid points and, for each one, trying last
 * pieces that grow backwards cell by cell. The stream is first condensed into per-cell symbol
 * counts, so growing a piece adds a few batches to one running counter instead of rereading
 * symbols. The chosen starts are then followed back from the end and reversed.
 */
#include "transform/partition.h"

#include <algorithm>

namespace vli {

namespace {

struct CellEntry {
  Symbol symbol;
  std::uint32_t count;
};

}  // namespace

Partition OptimalPartition(std::span<const Symbol> symbols, const PartitionOptions& options,
                           const Log2Factorials& log2_factorials) {
  const std::uint64_t m = symbols.size();
  const std::uint32_t grid = options.grid;
  // The grid points t_0 .. t_K and each cell's (symbol, count) list.
  const std::uint64_t cells = (m + grid - 1) / grid;
  // The last cell may be short: 600 symbols on a grid of 256 give 3 cells and the points 0, 256,
  // 512, 600.
  std::vector<std::uint64_t> points(cells + 1);
  std::vector<std::uint64_t> cell_start(cells + 1);
  std::vector<CellEntry> entries;
  {
    SymbolCounts counts{};
    for (std::uint64_t c = 0; c < cells; ++c) {
      points[c] = c * grid;
      cell_start[c] = entries.size();
      const std::uint64_t end = std::min<std::uint64_t>(m, (c + 1) * grid);
      for (std::uint64_t i = c * grid; i < end; ++i) ++counts[symbols[i]];
      // Zeroing a count once it is listed keeps a repeated symbol from being listed twice, and
      // leaves the array clear for the next cell.
      for (std::uint64_t i = c * grid; i < end; ++i) {
        const Symbol s = symbols[i];
        if (counts[s] != 0) {
          entries.push_back({s, counts[s]});
          counts[s] = 0;
        }
      }
    }
    points[cells] = m;
    cell_start[cells] = entries.size();
  }

  // best[j]: the least cost of [0, t_j); from[j]: where its last piece starts.
  std::vector<std::uint64_t> best(cells + 1, kNoCost);
  std::vector<std::uint64_t> from(cells + 1, 0);
  best[0] = 0;
  PieceCostCounter counter(log2_factorials);
  for (std::uint64_t j = 1; j <= cells; ++j) {
    counter.Clear();
    for (std::uint64_t i = j; i-- > 0;) {
      if (points[j] - points[i] > options.max_piece) break;
      for (std::uint64_t e = cell_start[i]; e < cell_start[i + 1]; ++e) {
        counter.Add(entries[e].symbol, entries[e].count);
      }
      const std::uint64_t cost = counter.Cost();
      if (cost == kNoCost) break;  // a longer piece uses every symbol too
      // This start cannot be reached at a finite cost, but an earlier one may be, so the search
      // goes on; the cell's counts are already in the counter, as the longer pieces need.
      if (best[i] == kNoCost) continue;
      if (best[i] + cost < best[j]) {
        best[j] = best[i] + cost;
        from[j] = i;
      }
    }
  }

  Partition partition;
  partition.cost = best[cells];
  for (std::uint64_t j = cells; j > 0; j = from[j]) {
    partition.ends.push_back(static_cast<std::uint32_t>(points[j]));
  }
  std::reverse(partition.ends.begin(), partition.ends.end());
  return partition;
}

}  // namespace vli
