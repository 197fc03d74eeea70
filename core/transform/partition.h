// The cheapest cutting of a coded stream into pieces, by dynamic programming.
//
// Cuts lie on a grid: at multiples of `grid` symbols, and at the end of the
// stream. A piece is the stretch between two consecutive cuts, of at most
// `max_piece` symbols; its cost is Cost of piece_cost.h (Fact 3).
//
// Facts
//
//  1. (Optimality.) OptimalPartition returns a partition whose total cost is
//     the least among all partitions whose cuts are on the grid and whose
//     pieces hold at most max_piece symbols. Proof: with t_0 = 0 < t_1 < ...
//     < t_K = m the grid points, best[j] = min over i < j with t_j - t_i <=
//     max_piece of best[i] + Cost(t_i, t_j) is the least cost of a partition
//     of [0, t_j), by induction on j: the last piece of such a partition
//     starts at some t_i, and what precedes it is a partition of [0, t_i),
//     which costs at least best[i]. Ties go to the shortest last piece (the
//     starts are tried from the nearest back, a later one replacing only a
//     smaller total), so the cuts depend on the stream alone. Limits: the
//     costs are those of piece_cost.h, Fact 3, computed exactly in integers
//     (piece_cost.h, Fact 4).
//  2. (Feasibility.) Some partition has a finite cost when grid <= 256 and
//     grid <= max_piece: every piece of one grid cell holds at most 256
//     symbols, hence at most 256 distinct ones.
//  3. (Cost of the search.) Each end t_j tries at most max_piece / grid
//     starts, extending its piece one cell at a time backwards; a cell adds
//     only the symbols it holds (its distinct symbols, at most 256), and the
//     cost of the piece so far is read in O(1) (O(257) when it uses 256
//     symbols, for the rarest one). Memory: the cells' (symbol, count) lists,
//     at most the stream's length in pairs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "transform/move_to_front.h"
#include "transform/piece_cost.h"

namespace vli {

struct PartitionOptions {
  std::uint32_t grid = 256;                    // 1 to 256 (Fact 2)
  std::uint32_t max_piece = kMaxPieceSymbols;  // grid to kMaxPieceSymbols
};

struct Partition {
  std::vector<std::uint32_t> ends;  // each piece's end, ascending; the last is the stream's length
  std::uint64_t cost = 0;           // the sum of the pieces' costs
};

// Fact 1 for a stream of 1 to 2^32 - 1 symbols.
Partition OptimalPartition(std::span<const Symbol> symbols, const PartitionOptions& options,
                           const Log2Factorials& log2_factorials);

}  // namespace vli
