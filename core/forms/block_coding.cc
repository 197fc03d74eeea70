// Facts
//
//  1. A .vli of n bytes is at most BoundFromCounts bytes long. Proof: it is the
//     packed table (its exact length is computed) followed by the encoded
//     integer, which is below the number of arrangements A = n! / (c1! c2!
//     ...) and so takes at most ceil(log2 A / 8) bytes (one byte, 00, when A
//     = 1). log2 A is computed by Log2Arrangements in double precision
//     (through the reentrant LogGamma: blocks are coded on several threads
//     at once), whose error under the floating-point facts' Assumption B is
//     far below the relative 1e-9 and the extra byte added as margin.
//  2. Skipping the coding of a block whose bound is at least n + 3 bytes
//     loses about a fraction 2^-16 of the arrangements with its counts.
//     Proof: coding pays only when the payload has at most n - 1 bytes, so
//     the integer at most ceil(log2 A / 8) - 3 bytes (the bound counts one
//     byte of margin): the integer is below 2^(log2 A + 8 - 24) = 2^-16 A,
//     up to the bound's relative margin of 1e-9 on log2 A. (A block whose
//     arrangement is far from typical, such as sorted bytes, may be among
//     them; it is then stored, which is always correct.)
//  3. An escaped block decodes to its raw bytes whatever the escaped value:
//     the listed positions take the escaped value and the other positions,
//     in order, take the decoded rest, which has exactly n - k bytes. The
//     rest has no byte of the escaped value (it was the block's rarest value
//     and all its occurrences are listed), so it leaves the null symbol the
//     coder needs: a block using all 256 values can be coded this way.
//  4. No payload is longer than its raw bytes (coded and escaped payloads are
//     kept only when shorter, stored ones are the raw bytes, runs one byte),
//     so a reader may refuse any payload longer than the raw size it
//     declares, before allocating for either.
//  5. The writer's encoding of a block is the only one the reader accepts.
//     What the writer produces, and the reader therefore requires:
//     - a block of one byte value is a run (never stored);
//     - a coded payload's packed table is WritePackedTable of a sorted
//       table: Fact 6 below; it has 2 to 255 values (one value is a run,
//       256 cannot be coded);
//     - its integer is written without leading zero bytes (0 as one byte
//       00, encoded_data.h) and is below the number of arrangements (the
//       decoder's own check, kIntegerTooLarge);
//     - an escaped block takes the rarest value, the lowest of equal counts,
//       lists all its positions in increasing order and codes the other 255
//       values: so its value does not occur in the rest, the rest has all
//       255 others, none rarer than the escaped one, and none as rare with
//       a lower value.
//     Each rule is checked from the table and the side list, before any
//     arithmetic: a refused payload costs no decoding.
//
// Fact 6 (the canonical table). Bytes t form the packed table of a sorted
// table exactly when ReadPackedTable(t) gives a table T, taking L bytes, such
// that T's entries are in ascending order and WritePackedTable(T) writes the
// L bytes t[0, L) again.
//   Proof. WritePackedTable is a function of the table, so the table of any
//   writer's bytes reads back (ReadPackedTable inverts it on sorted tables:
//   packed_table.h) and writes the same bytes. Conversely, if T is sorted
//   and writes t[0, L), t[0, L) is what the writer gives for T. Every freedom
//   a foreign writer has is caught by one of the two conditions: counts that
//   increase, and equal counts whose byte values are not in the sorted order
//   (higher value first), leave T unsorted; a W wider than the first count
//   needs, non-zero padding bits, or a terminating zero count written in
//   another width change the rewritten bytes.
//   Limits. Holds for every input ReadPackedTable accepts (it refuses counts
//   of 2^56 and more, so the rewrite's widths are those it read).
#include "forms/block_coding.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "arithmetic/arrangements.h"
#include "block/errors.h"
#include "block/frequency_table.h"
#include "block/little_endian.h"
#include "block/packed_table.h"
#include "block/pipeline.h"

namespace vli {

namespace {

// Fact 2: coding is skipped when its bound exceeds the raw size by this much.
constexpr std::uint64_t kSkipMargin = 3;

// The table of these counts as CountFrequencies and SortFrequencies make it.
FrequencyTable SortedTable(const std::array<std::uint64_t, 256>& counts) {
  FrequencyTable table{};
  for (unsigned v = 0; v < 256; ++v) table[v] = (counts[v] << 8) | v;
  SortFrequencies(table);
  return table;
}

std::uint64_t BoundFromCounts(const std::array<std::uint64_t, 256>& counts,
                              const FrequencyTable& table, std::uint64_t n) {
  Bytes packed;
  const std::uint64_t table_bytes = WritePackedTable(table, packed);
  // Fact 1: log2 A in double, with the relative 1e-9 and the byte of margin.
  const double log2_arrangements =
      Log2Arrangements<double>(n, counts, [](std::uint64_t c) { return c; });
  const double bits = std::max(0.0, log2_arrangements) * (1 + 1e-9);
  return table_bytes + static_cast<std::uint64_t>(std::ceil(bits / 8)) + 1;
}

// The .vli of `raw`, whose sorted table is `table`, with 2 to 255 values.
Bytes CodeVli(std::span<const std::uint8_t> raw, const FrequencyTable& table,
              EnumerativeArithmetic& arithmetic) {
  Bytes vli;
  EncodeWithTable(raw, table, nullptr, arithmetic, 1, vli);
  return vli;
}

std::array<std::uint64_t, 256> CountsOf(std::span<const std::uint8_t> raw) {
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t byte : raw) ++counts[byte];
  return counts;
}

// The table of a .vli payload, read and held to the writer's form (Fact 5,
// Fact 6), into `read`; the counts by byte value go to `counts`.
std::optional<std::string> ReadCanonicalTable(std::span<const std::uint8_t> vli, TableRead& read,
                                              std::array<std::uint64_t, 256>& counts) {
  read = ReadTable(vli);
  if (!read.complete) return "coded payload: its frequency table is cut short";
  const FrequencyTable& table = read.table.header.table;
  const std::uint64_t taken = read.table.header.table_bytes;
  unsigned used = 0, values = 0;
  counts = {};
  std::array<bool, 256> seen{};
  for (FrequencyEntry entry : table) {
    values += !seen[SymbolOf(entry)];
    seen[SymbolOf(entry)] = true;
    counts[SymbolOf(entry)] += CountOf(entry);
    used += CountOf(entry) != 0;
  }
  if (values != 256) return "coded payload: its frequency table lists a byte value twice";
  // Fact 6.
  Bytes rewritten;
  if (!std::is_sorted(table.begin(), table.end()) || WritePackedTable(table, rewritten) != taken ||
      !std::equal(rewritten.begin(), rewritten.end(), vli.begin())) {
    return "coded payload: its frequency table is not in the form vli writes (counts from the "
           "largest down, equal counts from the highest byte value, no spare bits)";
  }
  if (used < 2 || used > 255) {
    return "coded payload: its frequency table lists " + std::to_string(used) +
           " byte values (a coded block has 2 to 255)";
  }
  // Fact 5: the integer as ExportEncodedData writes it.
  const std::span<const std::uint8_t> integer = vli.subspan(taken);
  if (integer.empty()) return "coded payload: its encoded integer is missing";
  if (integer[0] == 0 && integer.size() > 1) {
    return "coded payload: its encoded integer has a leading zero byte";
  }
  return std::nullopt;
}

// Decodes a .vli payload that must restore exactly `expected` bytes, whose
// table has been read into `read` (its counts `counts`) and held to the
// writer's form: the integer goes to the symbol decoder directly, the table
// not read again.
std::optional<std::string> DecodeVli(std::span<const std::uint8_t> vli, const TableRead& read,
                                     const std::array<std::uint64_t, 256>& counts,
                                     std::uint64_t expected, EnumerativeArithmetic& arithmetic,
                                     Bytes& out) {
  // Checked before decoding, so that a damaged table costs no decoding time.
  std::uint64_t claimed = 0;
  for (std::uint64_t c : counts) claimed += c;  // 256 counts < 2^56 each
  if (claimed != expected) {
    return "coded payload holds " + std::to_string(claimed) + " bytes, not the " +
           std::to_string(expected) + " its block declares";
  }
  // The table's own refusals (a value listed twice, too many symbols) are
  // caught above: 256 distinct values, and expected is at most a block.
  if (read.refusal) return "coded payload: " + Describe(*read.refusal).message;
  const EncodedData data = SkipLeadingZeros(vli.subspan(read.table.header.table_bytes));
  if (std::optional<Refusal> refusal = DecodeData(read.table, data, nullptr, arithmetic, out)) {
    return "coded payload: " + Describe(*refusal).message;
  }
  if (out.size() != expected) return "coded payload restores the wrong number of bytes";
  return std::nullopt;
}

}  // namespace

EncodedBlock EncodeBlock(std::span<const std::uint8_t> raw, EnumerativeArithmetic& arithmetic) {
  const std::uint64_t n = raw.size();
  const std::array<std::uint64_t, 256> counts = CountsOf(raw);
  unsigned used = 0;
  for (std::uint64_t c : counts) used += c != 0;

  if (used == 1) return {BlockForm::kRun, Bytes{raw[0]}};
  EncodedBlock stored{BlockForm::kStored, Bytes(raw.begin(), raw.end())};

  if (used < 256) {
    const FrequencyTable table = SortedTable(counts);
    if (BoundFromCounts(counts, table, n) >= n + kSkipMargin) return stored;  // Fact 2
    Bytes coded = CodeVli(raw, table, arithmetic);
    if (coded.size() < n) return {BlockForm::kCoded, std::move(coded)};  // Fact 4
    return stored;
  }

  // Every value is used: the rarest one (the lowest of equal counts) goes to
  // the side list (Fact 3).
  const auto rarest = std::min_element(counts.begin(), counts.end());
  const auto escaped = static_cast<std::uint8_t>(rarest - counts.begin());
  const std::uint64_t k = *rarest;
  std::array<std::uint64_t, 256> rest_counts = counts;
  rest_counts[escaped] = 0;
  const std::uint64_t side_bytes = 3 + 2 * k;
  const FrequencyTable rest_table = SortedTable(rest_counts);
  if (side_bytes + BoundFromCounts(rest_counts, rest_table, n - k) >= n + kSkipMargin) {
    return stored;
  }

  Bytes payload;
  payload.reserve(n);
  payload.push_back(escaped);
  AppendLe(payload, k, 2);
  // Sized, not reserved and grown: the k escaped bytes leave exactly n - k.
  Bytes rest(n - k);
  std::size_t r = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (raw[i] == escaped) {
      AppendLe(payload, i, 2);
    } else {
      rest[r++] = raw[i];
    }
  }
  const Bytes coded = CodeVli(rest, rest_table, arithmetic);
  if (payload.size() + coded.size() >= n) return stored;  // Fact 4
  payload.insert(payload.end(), coded.begin(), coded.end());
  return {BlockForm::kEscaped, std::move(payload)};
}

std::optional<std::string> CheckBlockSizes(BlockForm type, std::uint64_t raw_size,
                                           std::uint64_t payload_size) {
  if (raw_size == 0 || raw_size > kMaxOrder0BlockBytes) {
    return "declares " + std::to_string(raw_size) + " bytes; a block holds 1 to " +
           std::to_string(kMaxOrder0BlockBytes);
  }
  const auto declared = [&](const char* what) {
    return std::string(type == BlockForm::kEscaped ? "an " : "a ") + BlockFormName(type) +
           " block of " + std::to_string(raw_size) + " bytes declares a payload of " +
           std::to_string(payload_size) + " bytes; " + what;
  };
  switch (type) {
    case BlockForm::kStored:
      if (payload_size != raw_size) return declared("it must be its raw size");
      break;
    case BlockForm::kRun:
      if (payload_size != 1) return declared("it must be 1");
      break;
    case BlockForm::kCoded:
    case BlockForm::kEscaped:
      if (payload_size >= raw_size) return declared("it must be smaller than its raw size");
      if (payload_size == 0) return declared("it must be at least 1");
      break;
    case BlockForm::kEnd:
      return "the end mark is not a block";
    case BlockForm::kTransformed:
    case BlockForm::kX86Transformed:
    case BlockForm::kModelled:
      return "a transformed block is not one of the block forms";
    case BlockForm::kOrder0Tree:
    case BlockForm::kOrder0Parts:
      return "an order-0 tree block is not one of the block forms";
  }
  return std::nullopt;
}

std::optional<std::string> DecodeBlock(BlockForm type, std::span<const std::uint8_t> payload,
                                       std::uint32_t raw_size, EnumerativeArithmetic& arithmetic,
                                       Bytes& out) {
  std::array<std::uint64_t, 256> counts{};
  TableRead read;
  switch (type) {
    case BlockForm::kStored:
      // Fact 5: one value repeated is a run.
      if (std::all_of(payload.begin(), payload.end(),
                      [&](std::uint8_t byte) { return byte == payload[0]; })) {
        return "a stored block of one repeated byte value (vli writes it as a run)";
      }
      out.assign(payload.begin(), payload.end());
      return std::nullopt;
    case BlockForm::kRun:
      out.assign(raw_size, payload[0]);
      return std::nullopt;
    case BlockForm::kCoded:
      if (auto why = ReadCanonicalTable(payload, read, counts)) return why;
      if (auto why = DecodeVli(payload, read, counts, raw_size, arithmetic, out)) {
        out.clear();  // nothing of a damaged block is handed on
        return why;
      }
      return std::nullopt;
    case BlockForm::kEscaped:
      break;
    case BlockForm::kEnd:
      return "the end mark is not a block";
    case BlockForm::kTransformed:
    case BlockForm::kX86Transformed:
    case BlockForm::kModelled:
      return "a transformed block is not one of the block forms";
    case BlockForm::kOrder0Tree:
    case BlockForm::kOrder0Parts:
      return "an order-0 tree block is not one of the block forms";
  }

  // Escaped: value, count k, k ascending positions, then the .vli of the rest.
  // The side list and the rest's table are checked before any decoding.
  if (payload.size() < 3) return "escaped payload: its side list is cut short";
  const std::uint8_t escaped = payload[0];
  const auto k = static_cast<std::uint32_t>(ReadLe(payload.data() + 1, 2));
  if (k == 0 || k >= raw_size) {
    return "escaped payload lists " + std::to_string(k) + " positions in a block of " +
           std::to_string(raw_size) + " bytes";
  }
  const std::uint64_t side_bytes = 3 + 2 * std::uint64_t{k};
  if (side_bytes >= payload.size()) return "escaped payload: its side list is cut short";
  std::uint32_t previous = 0;
  for (std::uint32_t j = 0; j < k; ++j) {
    const auto position = static_cast<std::uint32_t>(ReadLe(payload.data() + 3 + 2 * j, 2));
    if (position >= raw_size || (j > 0 && position <= previous)) {
      return "escaped payload: position " + std::to_string(position) +
             " is out of order or outside the block";
    }
    previous = position;
  }
  const std::span<const std::uint8_t> vli = payload.subspan(side_bytes);
  if (auto why = ReadCanonicalTable(vli, read, counts)) return why;
  // Fact 5: the escaped value is the rarest of all 256, the lowest of equals.
  // The rest has at most 255 values, so with the 255 others all present the
  // escaped one is absent from it.
  for (unsigned v = 0; v < 256; ++v) {
    if (v == escaped) continue;
    if (counts[v] == 0) {
      return "escaped payload: byte value " + std::to_string(v) +
             " does not occur (vli escapes only blocks that use all 256 values)";
    }
    if (counts[v] < k || (counts[v] == k && v < escaped)) {
      return "escaped payload: byte value " + std::to_string(escaped) +
             " is not the block's rarest (vli escapes the rarest, the lowest of equal counts)";
    }
  }
  Bytes rest;
  if (auto error = DecodeVli(vli, read, counts, raw_size - k, arithmetic, rest)) return error;

  out.resize(raw_size);
  std::uint64_t next_rest = 0;
  std::size_t at = 0;
  for (std::uint32_t j = 0; j < k; ++j) {
    const auto position = static_cast<std::uint32_t>(ReadLe(payload.data() + 3 + 2 * j, 2));
    // Fact 3: the gap before this position takes the rest's bytes in order;
    // the counts add up since the rest has raw_size - k bytes and the
    // positions (checked above) are k increasing values below raw_size.
    while (at < position) out[at++] = rest[next_rest++];
    out[at++] = escaped;
  }
  while (at < raw_size) out[at++] = rest[next_rest++];
  return std::nullopt;
}

}  // namespace vli

namespace vli {

std::uint64_t Order0BlockPackingMemory(std::uint64_t, unsigned threads) {
  return std::uint64_t{threads} * (3u << 20);
}

std::uint64_t Order0BlockUnpackingMemory(std::uint64_t, unsigned threads) {
  return std::uint64_t{threads} * (9u << 19);
}

}  // namespace vli
