/*
 * Prices a piece from its symbol counts without coding it. The counter keeps running sums of bit
 * lengths and log factorials, so a grown piece is priced without recounting. Cost combines those
 * sums with the factorial table and caps the result at the size of storing the symbols as they
 * are.
 */
#include "transform/piece_cost.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vli {

namespace {

constexpr std::int64_t kUnitsPerBit = std::int64_t{1} << 32;
// Fact 4: the margin that keeps I(A) an upper bound.
constexpr std::int64_t kMarginUnits = kUnitsPerBit >> 16;

std::uint64_t TableBytes(std::uint32_t max_count, std::uint64_t sum_bit_lengths, unsigned k) {
  return (6 + std::bit_width(max_count) + sum_bit_lengths + 7) / 8 + k;  // Fact 1
}

}  // namespace

// Entries 0 and 1 stay zero. Rounding to units applies to the stored entry, not to the running
// sum, so it does not build up from entry to entry.
Log2Factorials::Log2Factorials() : table_(kMaxPieceSymbols + 1) {
  long double sum = 0;
  for (std::uint32_t j = 2; j <= kMaxPieceSymbols; ++j) {
    sum += std::log2(static_cast<long double>(j));
    table_[j] = static_cast<std::int64_t>(std::llround(sum * kUnitsPerBit));
  }
}

std::uint64_t IntegerBytes(std::int64_t log2_arrangements) {
  // Rounding can leave a tiny negative logarithm, hence the clamp. Exactly 16 bits gives 3 bytes,
  // because the margin pushes it past 2.
  const std::int64_t units = std::max<std::int64_t>(0, log2_arrangements) + kMarginUnits;
  const std::uint64_t bytes =
      static_cast<std::uint64_t>((units + 8 * kUnitsPerBit - 1) / (8 * kUnitsPerBit));
  return std::max<std::uint64_t>(bytes, 1);
}

// `count` must be at least 1: a zero for an unused symbol would enter it in `used_`, and the next
// Add would enter it again, inflating k. Each sum changes by new minus old, so raising a count
// from 2 to 5 adds 3 - 2 = 1 bit length.
void PieceCostCounter::Add(Symbol symbol, std::uint32_t count) {
  std::uint32_t& c = counts_[symbol];
  if (c == 0) used_.push_back(symbol);
  sum_bit_lengths_ += std::bit_width(c + count) - std::bit_width(c);
  sum_log2_factorials_ += log2_factorials_[c + count] - log2_factorials_[c];
  c += count;
  n_ += count;
  max_count_ = std::max(max_count_, c);
}

void PieceCostCounter::Clear() {
  // The counts are reset through `used_`, so this must come before the list is emptied.
  for (Symbol symbol : used_) counts_[symbol] = 0;
  used_.clear();
  n_ = max_count_ = 0;
  sum_bit_lengths_ = 0;
  sum_log2_factorials_ = 0;
}

std::uint64_t PieceCostCounter::Cost() const {
  const auto k = static_cast<unsigned>(used_.size());
  if (k == 0) return kPieceHeaderBytes;
  if (k == kSymbolCount) return kNoCost;
  if (k == 1) return kPieceHeaderBytes + 1;
  std::uint64_t form;
  if (k <= 255) {
    form = TableBytes(max_count_, sum_bit_lengths_, k) +
           IntegerBytes(log2_factorials_[static_cast<std::uint32_t>(n_)] - sum_log2_factorials_);
  } else {
    // All 256 byte values: the rarest one goes to the side list. Which of
    // equal counts does not change the size.
    std::uint32_t e = max_count_;
    for (Symbol symbol : used_) e = std::min(e, counts_[symbol]);
    // `max_count_` still holds for the other 255 symbols, since removing a smallest count leaves a
    // largest one in place.
    const std::uint64_t rest = n_ - e;
    form = 3 + 2 * std::uint64_t{e} +
           TableBytes(max_count_, sum_bit_lengths_ - std::bit_width(e), 255) +
           IntegerBytes(log2_factorials_[static_cast<std::uint32_t>(rest)] -
                        (sum_log2_factorials_ - log2_factorials_[e]));
  }
  // Two symbols seen once each need 4 table bytes and 1 integer byte; storing takes 2, so the cost
  // is 7 + 2 = 9.
  return kPieceHeaderBytes + std::min(n_, form);
}

std::uint64_t PieceCost(const SymbolCounts& counts, const Log2Factorials& log2_factorials) {
  PieceCostCounter counter(log2_factorials);
  for (unsigned s = 0; s < kSymbolCount; ++s) {
    if (counts[s] != 0) counter.Add(static_cast<Symbol>(s), counts[s]);
  }
  return counter.Cost();
}

SymbolCounts CountSymbols(std::span<const Symbol> symbols) {
  SymbolCounts counts{};
  for (Symbol s : symbols) ++counts[s];
  return counts;
}

}  // namespace vli
