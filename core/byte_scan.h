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

// The positions in [begin, end) that hold `value`, in a loop the compiler
// vectorizes.
inline std::uint64_t CountByte(std::span<const std::uint8_t> bytes, std::size_t begin,
                               std::size_t end, std::uint8_t value) {
  std::uint64_t count = 0;
  for (std::size_t i = begin; i < end; ++i) count += bytes[i] == value ? 1 : 0;
  return count;
}

}  // namespace vli
