/*
 * Follows a long-range stream as it is decoded, holding back a group's literals until its copies
 * can be filled in. Begin sets the state at the stream header; CheckSizes then judges a block by
 * its header, after which Open takes a group block's payload or Take a decoded block. While a
 * group is open, Take only gathers literals, and Close turns them and the copies into content, as
 * ClosePartial does for a group cut short.
 */
#include "frame/long_range_reading.h"

#include <xxhash.h>

#include "frame/frame_format.h"
#include "frame/long_range_stage.h"

namespace vli {

// Starts from a fresh state, so a group left open by an earlier stream does not carry over.
// Without a window byte, window stays 0, which makes CheckSizes refuse group blocks.
std::optional<Error> LongRangeReading::Begin(std::optional<std::uint8_t> log,
                                             std::uint64_t memory_limit, bool structure_only) {
  *this = LongRangeReading{};
  if (!log) return std::nullopt;
  if (*log < kMinLongWindowLog || *log > kMaxLongWindowLog) {
    return FrameError(ErrorCode::kFrameVersion,
                      "unsupported long-range window 2^" + std::to_string(*log) +
                          " (this vli reads 2^" + std::to_string(kMinLongWindowLog) + " to 2^" +
                          std::to_string(kMaxLongWindowLog) + ")");
  }
  const std::uint64_t memory = LongWindowUnpackingMemory(*log);
  // A limit of 0 means no limit. This comes before the history is built, so a refused stream never
  // allocates it.
  if (memory_limit != 0 && memory > memory_limit) {
    // Rounds up: 1048577 bytes reads as 2 MiB.
    const auto mib = [](std::uint64_t b) { return std::to_string((b + (1 << 20) - 1) >> 20); };
    return FrameError(ErrorCode::kMemoryLimit, "the stream's long-range window of 2^" +
                                                   std::to_string(*log) + " bytes needs " +
                                                   mib(memory) + " MiB, the limit is " +
                                                   mib(memory_limit) + " MiB");
  }
  window = std::uint64_t{1} << *log;
  if (!structure_only) history = std::make_unique<LongRangeHistory>(window);
  return std::nullopt;
}

std::optional<std::string> LongRangeReading::CheckSizes(BlockType type, std::uint64_t raw,
                                                        std::uint64_t payload) const {
  if (type == BlockType::kLongRange) {
    if (window == 0) return "a long-range group in a stream without a window";
    if (open) return "a long-range group inside the group of block " + std::to_string(group.number);
    const std::uint64_t most = MaxGroupBytes(window);
    if (raw < kMinCopyBytes || raw > most) {
      return "declares " + std::to_string(raw) + " bytes; a long-range group holds " +
             std::to_string(kMinCopyBytes) + " to " + std::to_string(most);
    }
    if (payload > MaxGroupPayload(raw)) {
      return "a long-range group of " + std::to_string(raw) + " bytes declares a payload of " +
             std::to_string(payload) + " bytes; it must be at most " +
             std::to_string(MaxGroupPayload(raw));
    }
    return std::nullopt;
  }
  // With no literals left, a block of even one byte is refused. Take leaves literals_left as it
  // is, so the caller has to lower it as blocks arrive.
  if (open && raw > literals_left) {
    return "declares " + std::to_string(raw) + " bytes; its long-range group (block " +
           std::to_string(group.number) + ") has " + std::to_string(literals_left) +
           " literal bytes left";
  }
  return std::nullopt;
}

std::optional<std::string> LongRangeReading::Open(const BlockInfo& info,
                                                  std::span<const std::uint8_t> payload,
                                                  std::uint64_t start,
                                                  std::uint64_t group_checksum) {
  if (auto why = DecodeCopies(payload, info.raw_size, start, window, copies)) return why;
  std::uint64_t copied = 0;
  for (const Copy& c : copies) copied += c.length;
  open = true;
  group = info;
  checksum = group_checksum;
  // Cannot wrap, as DecodeCopies yields copies that lie within the group and do not overlap. In a
  // group of 100 bytes, copies of 16 and 40 leave 44 literals.
  literals_left = info.raw_size - copied;
  literals.clear();
  return std::nullopt;
}

void LongRangeReading::Take(Bytes& raw, Bytes& content) {
  if (open) {
    literals.insert(literals.end(), raw.begin(), raw.end());
    return;
  }
  // Must precede the move below, which gives raw's bytes away.
  if (history) history->Append(raw);
  if (content.empty()) {
    content = std::move(raw);
  } else {
    content.insert(content.end(), raw.begin(), raw.end());
  }
}

std::optional<Error> LongRangeReading::Close(bool checksums, Bytes& content,
                                             std::uint64_t& copied) {
  open = false;
  // Adds to the caller's count, even when there is no history and nothing is restored.
  for (const Copy& c : copies) copied += c.length;
  if (!history) return std::nullopt;
  Bytes restored;
  // Restored into a buffer of its own, so content gains nothing when the checksum fails.
  history->Restore(copies, group.raw_size, literals, restored);
  literals = Bytes{};
  if (checksums && XXH64(restored.data(), restored.size(), 0) != checksum) {
    return FrameError(ErrorCode::kChecksumMismatch,
                      BlockPlace(group.number, group.offset) +
                          "checksum mismatch: the content of the long-range group is damaged");
  }
  if (content.empty()) {
    content = std::move(restored);
  } else {
    content.insert(content.end(), restored.begin(), restored.end());
  }
  return std::nullopt;
}

// Compares no checksum, since the group's covers all of its bytes.
void LongRangeReading::ClosePartial(Bytes& content) {
  if (!open || !history) return;
  open = false;
  history->Restore(copies, group.raw_size, literals, content);
}

}  // namespace vli
