// The x86 branch filter of block type 6: a bijection whose decoder makes the
// encoder's decisions (x86_filter.h, Lemma 2), checked exhaustively on small
// inputs, against the rule written out plainly, and on real executables.
#include "transform/x86_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "test_support.h"

namespace {

using vli_test::Bytes;

// The rule as the format states it, with signed arithmetic and explicit
// decisions: convert at i when byte i is E8 or E9, i + 5 <= n, byte i + 4 is
// 00 or FF and no E8/E9 left unconverted since the last conversion stands at
// i - 3 .. i - 1; the operand becomes target +/- (i + 5), wrapped into
// -2^24 .. 2^24 - 1. Decoding reads the decisions from the bytes it has
// restored, as a reader does.
Bytes Reference(Bytes bytes, bool encode) {
  const std::int64_t n = static_cast<std::int64_t>(bytes.size());
  std::int64_t last_unconverted = -100;
  std::int64_t i = 0;
  while (i + 5 <= n) {
    const bool branch = bytes[i] == 0xE8 || bytes[i] == 0xE9;
    const bool near = bytes[i + 4] == 0x00 || bytes[i + 4] == 0xFF;
    const bool blocked = i - last_unconverted <= 3;
    if (branch && near && !blocked) {
      std::int64_t v = 0;
      for (int k = 3; k >= 0; --k) v = v * 256 + bytes[i + 1 + k];
      if (v >= (std::int64_t{1} << 31)) v -= std::int64_t{1} << 32;  // signed 32-bit
      std::int64_t w = encode ? v + (i + 5) : v - (i + 5);
      const std::int64_t range = std::int64_t{1} << 25, half = std::int64_t{1} << 24;
      w = ((w + half) % range + range) % range - half;
      const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(w));
      for (int k = 0; k < 4; ++k) bytes[i + 1 + k] = static_cast<std::uint8_t>(u >> (8 * k));
      last_unconverted = -100;
      i += 5;
      continue;
    }
    if (branch) last_unconverted = i;
    ++i;
  }
  return bytes;
}

// Round trip and agreement with the reference, both ways; the number of
// conversions for the caller's own checks.
std::size_t CheckOne(const Bytes& original) {
  Bytes encoded = original;
  const std::size_t conversions = vli::X86Encode(encoded);
  EXPECT_EQ(vli::X86Conversions(original), conversions);
  EXPECT_EQ(encoded, Reference(original, true)) << vli_test::ToHex(original);
  Bytes decoded = encoded;
  vli::X86Decode(decoded);
  EXPECT_EQ(decoded, original) << vli_test::ToHex(original);
  EXPECT_EQ(decoded, Reference(encoded, false)) << vli_test::ToHex(original);
  return conversions;
}

// A worked example (the one doc/format.md shows): a conversion that wraps at
// 2^24, a negative displacement, and an E8 whose byte i + 4 is not 00/FF,
// which blocks the E8 right after it.
TEST(X86Filter, WorkedExample) {
  const Bytes original = vli_test::FromHex("E8 FF FF FF 00  E9 F0 FF FF FF  E8 E8 00 00 41 00");
  Bytes encoded = original;
  EXPECT_EQ(vli::X86Encode(encoded), 2u);
  EXPECT_EQ(encoded, vli_test::FromHex("E8 04 00 00 FF  E9 FA FF FF FF  E8 E8 00 00 41 00"));
  vli::X86Decode(encoded);
  EXPECT_EQ(encoded, original);
}

// Every arrangement of E8, E9, 00, FF and F8 up to 9 bytes: the decoder meets
// every overlap of an operand with a later decision (Lemma 2). F8 is the
// other byte because F8 + 8 wraps to 00: in E8 .. .. E8 F8 .. .. 00 a
// conversion at 3 (were rule (c) not there) would turn the byte that the
// decision at 0 reads into 00, and the round trip would fail.
TEST(X86Filter, EveryArrangementOfFiveValuesRoundTrips) {
  const std::uint8_t alphabet[] = {0xE8, 0xE9, 0x00, 0xFF, 0xF8};
  std::size_t converted_inputs = 0;
  for (unsigned length = 0; length <= 9; ++length) {
    Bytes s(length, 0);
    std::vector<unsigned> digit(length, 0);
    for (;;) {
      for (unsigned k = 0; k < length; ++k) s[k] = alphabet[digit[k]];
      converted_inputs += CheckOne(s) > 0;
      if (::testing::Test::HasFailure()) return;
      unsigned k = 0;
      while (k < length && ++digit[k] == 5) digit[k++] = 0;
      if (k == length) break;
    }
  }
  EXPECT_GT(converted_inputs, 0u);
}

// Random inputs dense in branches and in 00/FF, of lengths around the
// operand's size and longer: every position, every wrap of the sum.
TEST(X86Filter, RandomInputsRoundTrip) {
  std::mt19937 random(27);
  const std::uint8_t common[] = {0xE8, 0xE9, 0x00, 0xFF};
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes s(random() % 300);
    for (auto& byte : s) {
      byte = random() % 2 ? common[random() % 4] : static_cast<std::uint8_t>(random());
    }
    CheckOne(s);
  }
  // Positions up to a block's 4 MiB, where the added position passes 2^22.
  Bytes big = vli_test::RandomBytes(std::size_t{1} << 22, 6);
  for (std::size_t at = 0; at + 5 <= big.size(); at += 1000) big[at] = 0xE8, big[at + 4] = 0xFF;
  EXPECT_GT(CheckOne(big), 4000u);
}

// The system's executables: they round trip, agree with the reference, and
// have calls to convert.
TEST(X86Filter, ExecutablesRoundTrip) {
  std::size_t files = 0, conversions = 0;
  for (const char* name : {"/usr/bin/cmake", "/usr/bin/bash", "/usr/bin/ls", "/usr/bin/gzip"}) {
    if (!std::filesystem::is_regular_file(name)) continue;
    Bytes bytes = vli_test::ReadFileBytes(name);
    bytes.resize(std::min<std::size_t>(bytes.size(), std::size_t{1} << 22));
    conversions += CheckOne(bytes);
    ++files;
  }
  if (files == 0) GTEST_SKIP() << "no executable of the list on this system";
  EXPECT_GT(conversions, 100u * files);
}

}  // namespace
