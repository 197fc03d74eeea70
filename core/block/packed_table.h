// The bit-packed frequency table at the head of every compressed file.
//
// Bits are packed least significant first, fields unaligned:
//   6 bits       W, the bit length of the fill symbol's count (entry 255)
//   W bits       count of entry 255
//   then the counts of entries 254, 253, ... each in as many bits as the count
//   before it needs, ending with the first zero count (which takes the bit
//   length of the smallest non-zero count);
//   zero padding to the next byte boundary;
//   one byte per used symbol, from entry 255 downwards.
// The counts never increase from one field to the next because the table is
// sorted, so every count fits the width its predecessor sets. Absent byte
// values are not stored: in a sorted table they fill entries 0.. in ascending
// order, which is how the reader rebuilds them.
//
// Fact 1 (the reader's reach). ReadPackedTable takes at most
// kMaxPackedTableBytes = 2050 bytes, whatever its input.
//   Proof. The 6-bit header allows a first width of at most 63. Every later
//   width is the bit length of the count read before it, and a count is
//   accepted only below 2^56, so it is at most 56. There are at most 256
//   count fields (one per entry), so the count section takes at most
//   6 + 63 + 255 * 56 = 14349 bits, ceil(14349 / 8) = 1794 bytes with its
//   padding, and the symbol list one byte per non-zero count, at most 256:
//   1794 + 256 = 2050. The bound is reached: a 63-bit first field and 255
//   fields of 56 bits, each count at least 2^55, all 256 non-zero.
//   Limits. A reader holding 2050 bytes of a file (or all of a shorter one)
//   either has the whole table or knows that none can be read: the table is
//   refused there, the same way for a file in memory and for a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vli/trace.h"

namespace vli {

// Fact 1.
inline constexpr std::uint64_t kMaxPackedTableBytes = (6 + 63 + 255 * 56 + 7) / 8 + 256;
static_assert(kMaxPackedTableBytes == 2050);

// Appends the packed form of a sorted table whose entry 255 has a non-zero
// count and whose entry 0 has count 0 to `out`; returns the number of bytes
// appended.
std::uint64_t WritePackedTable(const FrequencyTable& table, Bytes& out);

// Reads a packed table from the start of `in` into `table`, which must be all
// zeros, and returns the number of bytes it took; the encoded data start
// right after them. Nothing when `in` ends inside the table or a count is
// too large for a FrequencyEntry; the table's contents then mean nothing.
// Checks nothing else (ReadTable does, pipeline.h).
std::optional<std::uint64_t> ReadPackedTable(std::span<const std::uint8_t> in,
                                             FrequencyTable& table);

}  // namespace vli
