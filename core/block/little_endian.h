// Little-endian fields of the .vlz format: every multi-byte integer of a
// stream (sizes, positions, checksums) is unsigned and little-endian.
#pragma once

#include <cstdint>

#include "vli/vli.h"

namespace vli {

// Appends the `bytes` low bytes of `value`, least significant first.
inline void AppendLe(Bytes& out, std::uint64_t value, int bytes) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The unsigned value of the `bytes` bytes at `p`, least significant first.
inline std::uint64_t ReadLe(const std::uint8_t* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

}  // namespace vli
