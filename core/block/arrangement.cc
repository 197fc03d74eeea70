// The counts and the integer of a block, and back: a .vli taken apart into
// its two sections and put together from them.
//
// Fact 1 (the split). For every input Compress accepts, ReadTable on its
// .vli is complete and accepts the table, and the bytes after the table are
// the encoded integer, unsigned big-endian.
//   Proof. Compress writes WritePackedTable of the input's sorted table,
//   then ExportEncodedData of the integer, nothing else (vli_format.cc). The table
//   has at least two used byte values and at most kMaxInputBytes =
//   64000 <= kMaxDecodedSymbols symbols, each listed once, so ReadTable
//   refuses none of it (kSymbolListedTwice, kTooManySymbols).
//   Limits. Only for the bytes Compress wrote; ArrangementOf reads no other.
//
// Fact 2 (the join). FromArrangement(ArrangementOf(x)) == x, and for counts
// of n symbols FromArrangement gives a different x for each integer below
// n! / (c1! c2! ...), all with those counts, and refuses the rest.
//   Proof. The packed table of the counts is the one Compress writes for any
//   input with them (it depends on the sorted table alone), so the .vli built
//   here is Compress's whenever the integer is one Compress gives; Decompress
//   inverts Compress. The integers below the number of arrangements are
//   exactly the ranks of those arrangements (vli.h, note 1), and Decompress
//   refuses every other (kIntegerTooLarge). Leading zero bytes do not change
//   the integer, and are dropped so the .vli is byte for byte Compress's.
#include <algorithm>

#include "block/errors.h"
#include "block/frequency_table.h"
#include "block/packed_table.h"
#include "block/pipeline.h"
#include "vli/vli.h"

namespace vli {

Result<Arrangement> ArrangementOf(std::span<const std::uint8_t> input, const Options& options) {
  Result<Bytes> compressed = Compress(input, options);
  if (!compressed) return std::move(compressed).error();
  // Fact 1: the table is read whole and accepted.
  const TableRead read = ReadTable(*compressed);
  Arrangement arrangement;
  for (const FrequencyEntry entry : read.table.header.table) {
    arrangement.counts[SymbolOf(entry)] = CountOf(entry);
  }
  const std::span<const std::uint8_t> integer =
      std::span<const std::uint8_t>(*compressed).subspan(read.table.header.table_bytes);
  const auto first = std::find_if(integer.begin(), integer.end(), [](auto b) { return b != 0; });
  arrangement.integer.assign(first, integer.end());
  return arrangement;
}

Result<Bytes> FromArrangement(std::span<const std::uint64_t, 256> counts,
                              std::span<const std::uint8_t> integer, const Options& options) {
  // The total saturates at the largest std::uint64_t, which is over the
  // limit as any larger total is (the refusal then names that value).
  std::uint64_t total = 0;
  unsigned used = 0;
  for (const std::uint64_t count : counts) {
    if (__builtin_add_overflow(total, count, &total)) total = ~std::uint64_t{0};
    used += count != 0 ? 1 : 0;
  }
  if (used < 2) return TooFewSymbols();
  if (used == 256) return NoUnusedByteValue();
  if (total > kMaxDecodedSymbols) return Describe(TooManySymbols(total));

  FrequencyTable table{};
  for (std::size_t value = 0; value < 256; ++value) {
    table[value] = (counts[value] << 8) | value;
  }
  SortFrequencies(table);
  Bytes compressed;
  WritePackedTable(table, compressed);
  // Fact 2: the integer in its shortest form, 0 as the single byte 00.
  const auto first = std::find_if(integer.begin(), integer.end(), [](auto b) { return b != 0; });
  if (first == integer.end()) {
    compressed.push_back(0);
  } else {
    compressed.insert(compressed.end(), first, integer.end());
  }
  return Decompress(compressed, options);
}

}  // namespace vli
