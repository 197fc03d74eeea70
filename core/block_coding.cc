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
#include "block_coding.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "arrangements.h"
#include "frequency_table.h"
#include "packed_table.h"

namespace vli {

namespace {

// Fact 2: coding is skipped when its bound exceeds the raw size by this much.
constexpr std::uint64_t kSkipMargin = 3;

std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void AppendU16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::uint64_t BoundFromCounts(const std::array<std::uint64_t, 256>& counts, std::uint64_t n) {
  FrequencyTable table{};
  for (unsigned v = 0; v < 256; ++v) table[v] = (counts[v] << 8) | v;
  SortFrequencies(table);
  Bytes packed;
  const std::uint64_t table_bytes = WritePackedTable(table, packed);
  // Fact 1: log2 A in double, with the relative 1e-9 and the byte of margin.
  const double log2_arrangements =
      Log2Arrangements<double>(n, counts, [](std::uint64_t c) { return c; });
  const double bits = std::max(0.0, log2_arrangements) * (1 + 1e-9);
  return table_bytes + static_cast<std::uint64_t>(std::ceil(bits / 8)) + 1;
}

std::array<std::uint64_t, 256> CountsOf(std::span<const std::uint8_t> raw) {
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t byte : raw) ++counts[byte];
  return counts;
}

// The number of bytes a .vli payload claims to hold, from its packed table;
// nothing when the table is cut short.
std::optional<std::uint64_t> ClaimedSymbols(std::span<const std::uint8_t> vli) {
  FrequencyTable table{};
  if (!ReadPackedTable(vli, table)) return std::nullopt;
  std::uint64_t total = 0;
  for (FrequencyEntry entry : table) total += CountOf(entry);  // 256 counts < 2^56 each
  return total;
}

// Decodes a .vli payload that must restore exactly `expected` bytes.
std::optional<std::string> DecodeVli(std::span<const std::uint8_t> vli, std::uint64_t expected,
                                     Bytes& out) {
  // Checked before decoding, so that a damaged table costs no decoding time.
  const std::optional<std::uint64_t> claimed = ClaimedSymbols(vli);
  if (!claimed) return "coded payload: its frequency table is cut short";
  if (*claimed != expected) {
    return "coded payload holds " + std::to_string(*claimed) + " bytes, not the " +
           std::to_string(expected) + " its block declares";
  }
  Result<Bytes> decoded = Decompress(vli);
  if (!decoded) return "coded payload: " + decoded.error().message;
  if (decoded->size() != expected) return "coded payload restores the wrong number of bytes";
  out = *std::move(decoded);
  return std::nullopt;
}

}  // namespace

const char* BlockTypeName(BlockType type) {
  switch (type) {
    case BlockType::kEnd:
      return "end";
    case BlockType::kStored:
      return "stored";
    case BlockType::kRun:
      return "run";
    case BlockType::kCoded:
      return "coded";
    case BlockType::kEscaped:
      return "escaped";
  }
  return "unknown";
}

EncodedBlock EncodeBlock(std::span<const std::uint8_t> raw) {
  const std::uint64_t n = raw.size();
  const std::array<std::uint64_t, 256> counts = CountsOf(raw);
  unsigned used = 0;
  for (std::uint64_t c : counts) used += c != 0;

  if (used == 1) return {BlockType::kRun, Bytes{raw[0]}};
  EncodedBlock stored{BlockType::kStored, Bytes(raw.begin(), raw.end())};

  if (used < 256) {
    if (BoundFromCounts(counts, n) >= n + kSkipMargin) return stored;  // Fact 2
    Result<Bytes> coded = Compress(raw);
    if (coded && coded->size() < n) return {BlockType::kCoded, *std::move(coded)};  // Fact 4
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
  if (side_bytes + BoundFromCounts(rest_counts, n - k) >= n + kSkipMargin) return stored;

  Bytes payload;
  payload.reserve(n);
  payload.push_back(escaped);
  AppendU16(payload, static_cast<std::uint32_t>(k));
  Bytes rest;
  rest.reserve(n - k);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (raw[i] == escaped) {
      AppendU16(payload, static_cast<std::uint32_t>(i));
    } else {
      rest.push_back(raw[i]);
    }
  }
  Result<Bytes> coded = Compress(rest);
  if (!coded || payload.size() + coded->size() >= n) return stored;  // Fact 4
  payload.insert(payload.end(), coded->begin(), coded->end());
  return {BlockType::kEscaped, std::move(payload)};
}

std::optional<std::string> CheckBlockSizes(BlockType type, std::uint64_t raw_size,
                                           std::uint64_t payload_size) {
  if (raw_size == 0 || raw_size > kMaxBlockBytes) {
    return "declares " + std::to_string(raw_size) + " bytes; a block holds 1 to " +
           std::to_string(kMaxBlockBytes);
  }
  const auto declared = [&](const char* what) {
    return std::string("a ") + BlockTypeName(type) + " block of " + std::to_string(raw_size) +
           " bytes declares a payload of " + std::to_string(payload_size) + " bytes; " + what;
  };
  switch (type) {
    case BlockType::kStored:
      if (payload_size != raw_size) return declared("it must be its raw size");
      break;
    case BlockType::kRun:
      if (payload_size != 1) return declared("it must be 1");
      break;
    case BlockType::kCoded:
    case BlockType::kEscaped:
      if (payload_size >= raw_size) return declared("it must be smaller than its raw size");
      break;
    case BlockType::kEnd:
      return "the end mark is not a block";
  }
  return std::nullopt;
}

std::optional<std::string> DecodeBlock(BlockType type, std::span<const std::uint8_t> payload,
                                       std::uint32_t raw_size, Bytes& out) {
  switch (type) {
    case BlockType::kStored:
      out.assign(payload.begin(), payload.end());
      return std::nullopt;
    case BlockType::kRun:
      out.assign(raw_size, payload[0]);
      return std::nullopt;
    case BlockType::kCoded:
      return DecodeVli(payload, raw_size, out);
    case BlockType::kEscaped:
      break;
    case BlockType::kEnd:
      return "the end mark is not a block";
  }

  // Escaped: value, count k, k ascending positions, then the .vli of the rest.
  if (payload.size() < 3) return "escaped payload: its side list is cut short";
  const std::uint8_t escaped = payload[0];
  const std::uint32_t k = ReadU16(payload.data() + 1);
  if (k == 0 || k >= raw_size) {
    return "escaped payload lists " + std::to_string(k) + " positions in a block of " +
           std::to_string(raw_size) + " bytes";
  }
  const std::uint64_t side_bytes = 3 + 2 * std::uint64_t{k};
  if (side_bytes >= payload.size()) return "escaped payload: its side list is cut short";
  Bytes rest;
  if (auto error = DecodeVli(payload.subspan(side_bytes), raw_size - k, rest)) return error;

  out.resize(raw_size);
  std::uint64_t next_rest = 0, previous = 0;
  std::size_t at = 0;
  for (std::uint32_t j = 0; j < k; ++j) {
    const std::uint32_t position = ReadU16(payload.data() + 3 + 2 * j);
    if (position >= raw_size || (j > 0 && position <= previous)) {
      return "escaped payload: position " + std::to_string(position) +
             " is out of order or outside the block";
    }
    // Fact 3: the gap before this position takes the rest's bytes in order;
    // the counts add up since the rest has raw_size - k bytes and the
    // positions are k distinct values below raw_size.
    while (at < position) out[at++] = rest[next_rest++];
    out[at++] = escaped;
    previous = position;
  }
  while (at < raw_size) out[at++] = rest[next_rest++];
  return std::nullopt;
}

}  // namespace vli
