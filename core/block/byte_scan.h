// Scans of a byte buffer that the encoder and the placement share: the next
// position holding a value, and how many positions of a range hold it.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace vli {

// The first position at or after `from` that holds `value`; the buffer's
// length when there is none.
inline std::size_t NextPositionOf(std::span<const std::uint8_t> bytes, std::size_t from,
                                  std::uint8_t value) {
  if (from >= bytes.size()) return bytes.size();
  const void* found = std::memchr(bytes.data() + from, value, bytes.size() - from);
  return found == nullptr
             ? bytes.size()
             : static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes.data());
}

// The positions in [begin, end) that hold `value`. The count goes by blocks
// of at most 255 bytes into an 8-bit counter, which cannot wrap, so the
// compiler vectorizes the block as byte compares and byte adds (16 or 32
// bytes an instruction) instead of widening every byte to a 64-bit lane.
inline std::uint64_t CountByte(std::span<const std::uint8_t> bytes, std::size_t begin,
                               std::size_t end, std::uint8_t value) {
  constexpr std::size_t kBlock = 255;
  const std::uint8_t* data = bytes.data();
  std::uint64_t count = 0;
  for (std::size_t i = begin; i < end;) {
    const std::size_t length = end - i < kBlock ? end - i : kBlock;
    std::uint8_t block = 0;
    for (std::size_t j = 0; j < length; ++j) block += data[i + j] == value ? 1 : 0;
    count += block;
    i += length;
  }
  return count;
}

// The position p <= top holding `value` with exactly `skip` positions of
// (p, top] holding it; the buffer's length when [0, top] holds `value` at
// most `skip` times. The first few bytes below top go one at a time, which
// is all a dense symbol needs; past them the count goes a block at a time
// until the block that holds p, which is then walked.
inline std::size_t PositionFromTop(std::span<const std::uint8_t> bytes, std::size_t top,
                                   std::uint64_t skip, std::uint8_t value) {
  constexpr std::size_t kNear = 16, kBlock = 64;
  const std::size_t none = bytes.size();
  // [begin, end) one byte at a time, from the top: p, or none with skip
  // lowered by the positions passed.
  auto walk = [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = end; p-- > begin;) {
      if (bytes[p] != value) continue;
      if (skip == 0) return p;
      --skip;
    }
    return none;
  };
  std::size_t end = top + 1;
  const std::size_t near = end > kNear ? end - kNear : 0;
  if (const std::size_t p = walk(near, end); p != none) return p;
  for (end = near; end > 0;) {
    const std::size_t begin = end > kBlock ? end - kBlock : 0;
    const std::uint64_t count = CountByte(bytes, begin, end, value);
    if (count > skip) return walk(begin, end);
    skip -= count;
    end = begin;
  }
  return none;
}

}  // namespace vli
