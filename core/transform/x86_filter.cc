#include "transform/x86_filter.h"

#include "block/little_endian.h"

namespace vli {

namespace {

constexpr std::uint32_t kOperandMask = (std::uint32_t{1} << 25) - 1;
constexpr std::uint32_t kSignBit = std::uint32_t{1} << 24;
constexpr std::size_t kInstructionBytes = 5;
// (c): an E8/E9 left unconverted this close before i blocks a conversion at i.
constexpr std::size_t kBlockedAfter = 3;

bool IsBranch(std::uint8_t byte) { return byte == 0xE8 || byte == 0xE9; }

enum class Pass { kEncode, kDecode, kCount };

// The scan of every pass (Fact 2): encoding and decoding differ only in the
// sign of the position added; counting makes the encoder's decisions without
// writing (Fact 4).
template <Pass kPass, typename Byte>
std::size_t Scan(std::span<Byte> bytes) {
  const std::size_t n = bytes.size();
  if (n < kInstructionBytes) return 0;
  std::size_t conversions = 0;
  // One past the last unconverted E8/E9 since the last conversion, 0 for none:
  // (c) fails at i while i < blocked_until.
  std::size_t blocked_until = 0;
  for (std::size_t i = 0; i + kInstructionBytes <= n;) {
    if (!IsBranch(bytes[i])) {
      ++i;
      continue;
    }
    Byte* operand = bytes.data() + i + 1;
    if (i < blocked_until || (operand[3] != 0x00 && operand[3] != 0xFF)) {
      blocked_until = i + 1 + kBlockedAfter;
      ++i;
      continue;
    }
    if constexpr (kPass != Pass::kCount) {
      const auto v = static_cast<std::uint32_t>(ReadLe(operand, 4));
      const auto next = static_cast<std::uint32_t>(i + kInstructionBytes);
      // Fact 1: arithmetic modulo 2^25 on the sign-extended operand.
      std::uint32_t w = (kPass == Pass::kEncode ? v + next : v - next) & kOperandMask;
      if ((w & kSignBit) != 0) w |= ~kOperandMask;
      operand[0] = static_cast<std::uint8_t>(w);
      operand[1] = static_cast<std::uint8_t>(w >> 8);
      operand[2] = static_cast<std::uint8_t>(w >> 16);
      operand[3] = static_cast<std::uint8_t>(w >> 24);
    }
    ++conversions;
    blocked_until = 0;
    i += kInstructionBytes;
  }
  return conversions;
}

}  // namespace

std::size_t X86Encode(std::span<std::uint8_t> bytes) { return Scan<Pass::kEncode>(bytes); }

void X86Decode(std::span<std::uint8_t> bytes) { Scan<Pass::kDecode>(bytes); }

std::size_t X86Conversions(std::span<const std::uint8_t> bytes) {
  return Scan<Pass::kCount>(bytes);
}

}  // namespace vli
