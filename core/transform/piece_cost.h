// The exact size of one piece of a coded stream, from its symbol counts.
//
// A piece is a stretch of the coded stream (move_to_front.h) of at most
// kMaxPieceSymbols symbols that uses at most 256 of the 257 symbols. It is
// held as a block of bytes: the highest symbol d it does not use is dropped
// and every symbol above d moves down by one (the piece's mapping), and the
// bytes are the smallest of the block forms (block_coding.h): a run, the
// .vli of the bytes (coded), the .vli with the rarest value listed apart
// (escaped, when all 256 byte values occur) or the bytes stored. A piece
// costs kPieceHeaderBytes of header besides its form's payload.
//
// Notation: n symbols, k distinct ones with counts c_1 .. c_k (their order
// does not matter), m = max c_i, b(x) the bit length of x, A = n! / (c_1!
// ... c_k!) the number of arrangements.
//
// Facts
//
//  1. The packed table of a coded piece (2 <= k <= 255) is exactly
//     ceil((6 + b(m) + sum b(c_i)) / 8) + k bytes. Proof: its fields are the
//     6-bit width W = b(m), the largest count in W bits, each further count
//     (in descending order) in the bit length of the one before it, and the
//     zero count that ends the list in the bit length of the smallest:
//     6 + b(c_(1)) + b(c_(1)) + ... + b(c_(k-1)) + b(c_(k)) bits with the
//     counts sorted, which is the order-free sum above; padding to a byte,
//     then one byte per used value.
//  2. The integer of a coded piece takes at most I(A) = ceil(log2(A) / 8)
//     bytes, and exactly that many unless it is below 256^(I(A) - 1) (it is
//     written without leading zero bytes, 00 for 0). Proof: it is below A,
//     so its bit length is at most ceil(log2 A).
//  3. (The cost.) Cost(piece) = kPieceHeaderBytes + (k == 1 ? 1 :
//     min(n, Coded)), where Coded = table + I(A) for k <= 255, and, for
//     k = 256, Escaped = 3 + 2 e + table' + I(A') with e the smallest count
//     and table', A' those of the other 255 values (n - e symbols). Cost is
//     infinite (kNoCost) for k = 257. The piece's real size never exceeds
//     Cost, and equals it unless the integer has fewer bytes than Fact 2
//     allows or the block coder stores a piece whose bound it does not
//     trust (block_coding.cc, Fact 2: a loss of about 2^-16). Proof: the
//     block coder keeps a coded or escaped payload only when it is shorter
//     than n, else it stores n bytes; its forms' sizes are Facts 1 and 2
//     (the side list of an escaped block is 3 + 2 e bytes).
//  4. (Computing I(A) from counts.) log2 A is summed in fixed point, in
//     units of 2^-32 bit, from a table of log2 j! for j <= kMaxPieceSymbols,
//     each entry rounded to the nearest unit from a long double sum; then
//     I(A) = ceil((log2 A + 2^-16) / 8). Assuming log2l within an ulp, an
//     entry is off by less than 2^-27 bit (at most 64000 long double
//     additions to a sum below 2^20, each rounded by at most 2^-44, and one
//     rounding of 2^-33), so the 2^-16 margin covers the at most 258 entries
//     of one sum: I(A) is an upper bound, and exact unless log2 A lies at or
//     within 2^-16 below a multiple of 8. The sums are
//     integers, so adding counts one at a time (as the partition does) and
//     counting from scratch give the same cost, to the byte.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "transform/move_to_front.h"

namespace vli {

// The most symbols a piece holds: the block coder's limit.
inline constexpr std::uint32_t kMaxPieceSymbols = 64000;
// Form (1 byte), dropped symbol (u16), symbols (u16), payload size (u16).
inline constexpr std::uint64_t kPieceHeaderBytes = 7;
// The cost of a piece that cannot be held (all 257 symbols used).
inline constexpr std::uint64_t kNoCost = std::numeric_limits<std::uint64_t>::max();

using SymbolCounts = std::array<std::uint32_t, kSymbolCount>;

// log2 j! for j = 0 .. kMaxPieceSymbols in units of 2^-32 bit (Fact 4).
class Log2Factorials {
 public:
  Log2Factorials();
  std::int64_t operator[](std::uint32_t j) const { return table_[j]; }

 private:
  std::vector<std::int64_t> table_;
};

// I(A) of Fact 4 for log2 A given in units of 2^-32 bit.
std::uint64_t IntegerBytes(std::int64_t log2_arrangements);

// The counts of a piece taken one symbol (or one batch of a symbol) at a
// time, and its cost (Fact 3) at any point.
class PieceCostCounter {
 public:
  explicit PieceCostCounter(const Log2Factorials& log2_factorials)
      : log2_factorials_(log2_factorials) {}

  void Add(Symbol symbol, std::uint32_t count);
  std::uint64_t Cost() const;
  std::uint64_t symbols() const { return n_; }
  // Back to no symbol, in the time of the symbols used.
  void Clear();

 private:
  const Log2Factorials& log2_factorials_;
  SymbolCounts counts_{};
  std::vector<Symbol> used_;
  std::uint64_t n_ = 0;
  std::uint32_t max_count_ = 0;
  std::uint64_t sum_bit_lengths_ = 0;
  std::int64_t sum_log2_factorials_ = 0;
};

// Fact 3 from counts, counted from scratch (at most kMaxPieceSymbols in all).
std::uint64_t PieceCost(const SymbolCounts& counts, const Log2Factorials& log2_factorials);

// The counts of a stretch of symbols.
SymbolCounts CountSymbols(std::span<const Symbol> symbols);

}  // namespace vli
