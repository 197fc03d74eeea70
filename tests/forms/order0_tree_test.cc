// The order-0 tree block on its own: the worked example of doc/format.md
// byte for byte, round trips of memoryless families whose payload is the
// size the counts predict, the same bytes at every thread count, and every
// payload the writer never produces refused with its reason. The block seen
// through whole streams is in frame/frame_test.cc.
#include "forms/order0_tree.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using vli::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::Memoryless;
using vli_test::ToHex;

std::array<std::uint64_t, 256> CountsOf(const Bytes& raw) {
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t b : raw) ++counts[b];
  return counts;
}

// doc/format.md, block type 7's example: "abracadabra".
constexpr const char* kExampleHex =
    "04 61 62 63 64 72 05 00 00 02 00 00 01 00 00 01 00 00 02 00 00 A1 00 0E 01 01";

TEST(Order0Tree, TheWorkedExampleIsByteForByteTheDocumentedOne) {
  const Bytes raw = FromText("abracadabra");
  const Bytes payload = vli::EncodeOrder0Tree(raw, 1);
  EXPECT_EQ(ToHex(payload), ToHex(FromHex(kExampleHex)));
  EXPECT_EQ(vli::Order0TreeBytes(CountsOf(raw)), payload.size());
  Bytes back;
  EXPECT_EQ(vli::DecodeOrder0Tree(payload, 11, 1, back), std::nullopt);
  EXPECT_EQ(back, raw);
}

// The byte length of a rank: both sides of every byte's end, where ln Gamma
// alone could be off by one (C(16, 8) = 12870 needs 14 bits; C(33, 16) is
// just above 2^30; C(2, 1) = 2 needs one bit), against the exact binomial.
TEST(Order0Tree, RankBytesAreThoseOfTheLargestRank) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {2, 1},          {3, 1},
      {16, 8},         {33, 16},
      {64, 32},        {100, 50},
      {257, 1},        {256, 1},
      {4096, 2048},    {70000, 3},
      {1000000, 1000}, {1 << 22, 1 << 21},
      {1 << 22, 7},    {(1 << 22) - 1, 1 << 20}};
  for (const auto& [n, k] : cases) {
    vli::Mpz binomial;
    mpz_bin_uiui(binomial, n, k);
    mpz_sub_ui(binomial, binomial, 1);
    EXPECT_EQ(vli::NodeRankBytes(n, k), (mpz_sizeinbase(binomial, 2) + 7) / 8) << n << " " << k;
  }
}

TEST(Order0Tree, FamiliesRoundTripAtThePredictedSizeAtEveryThreadCount) {
  const std::vector<double> two = {1, 1}, skewed = {9, 1}, acgt = {0, 1, 1, 1, 1};
  std::vector<double> geometric(16), uniform(200, 1.0), all(256, 1.0);
  for (std::size_t i = 0; i < geometric.size(); ++i) geometric[i] = std::ldexp(1.0, -int(i));
  all[0] = 0.001;  // one rare value: a table of 256 as a map
  struct Family {
    const char* name;
    const std::vector<double>& weights;
  };
  const Family families[] = {{"2 values 50/50", two},  {"2 values 90/10", skewed},
                             {"ACGT", acgt},           {"geometric 16", geometric},
                             {"uniform 200", uniform}, {"256 values", all}};
  for (const Family& f : families) {
    for (std::size_t size :
         {std::size_t{2}, std::size_t{65}, std::size_t{5000}, std::size_t{70001}}) {
      Bytes raw = Memoryless(size, f.weights, static_cast<unsigned>(size));
      if (raw[0] == raw[1]) raw[1] = static_cast<std::uint8_t>(raw[0] ^ 1);  // two values used
      const Bytes payload = vli::EncodeOrder0Tree(raw, 1);
      EXPECT_EQ(vli::Order0TreeBytes(CountsOf(raw)), payload.size()) << f.name << " " << size;
      for (unsigned threads : {2u, 3u}) {
        EXPECT_TRUE(vli::EncodeOrder0Tree(raw, threads) == payload) << f.name << " " << threads;
      }
      for (unsigned threads : {1u, 3u}) {
        Bytes back;
        const auto error =
            vli::DecodeOrder0Tree(payload, static_cast<std::uint32_t>(size), threads, back);
        EXPECT_EQ(error, std::nullopt) << f.name << " " << size << ": " << *error;
        EXPECT_TRUE(back == raw) << f.name << " " << size << " at " << threads;
      }
    }
  }
  // No value used: the form has none.
  EXPECT_EQ(vli::Order0TreeBytes(CountsOf(Bytes(9, 'x'))), std::nullopt);
}

Bytes Edited(Bytes payload, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) payload[at++] = b;
  return payload;
}

TEST(Order0Tree, PayloadsTheWriterNeverMakesAreRefused) {
  const Bytes example = FromHex(kExampleHex);
  // 40 values: a table with a map. Its map starts at byte 1, its counts at 33.
  std::vector<double> forty(40, 1.0);
  const Bytes mapped_raw = Memoryless(3000, forty, 5);
  const Bytes mapped = vli::EncodeOrder0Tree(mapped_raw, 1);
  ASSERT_EQ(mapped[0], 39);
  Bytes longer = example;
  longer.push_back(0);
  Bytes one_value = FromHex("00 61 0B 00 00 00");
  struct Case {
    const char* name;
    Bytes payload;
    std::uint32_t raw_size;
    std::string why;
  };
  const Case cases[] = {
      {"no table", {}, 11, "its table is cut short"},
      {"table cut", Bytes(example.begin(), example.begin() + 10), 11,
       "its table of 5 values is cut short"},
      {"one value", one_value, 11,
       "its table lists one value (the writer holds such bytes as a run)"},
      {"values not ascending", Edited(example, 1, {0x62, 0x61}), 11,
       "its listed values are not strictly ascending (97 after 98)"},
      {"value twice", Edited(example, 2, {0x61}), 11,
       "its listed values are not strictly ascending (97 after 97)"},
      {"map with a value too many", Edited(mapped, 1 + 31, {0x80}), 3000,
       "its map holds 41 values, not the 40 it declares"},
      {"count of zero", Edited(example, 12, {0}), 11, "value 99 is listed with a count of 0"},
      {"counts add up to more", Edited(example, 6, {6}), 11,
       "its counts add up to 12, not its 11 bytes"},
      {"raw size above the counts", example, 12, "its counts add up to 11, not its 12 bytes"},
      {"a byte more", longer, 11,
       "its 4 nodes' ranks take 5 bytes, not the 6 that follow its table"},
      {"a byte less", Bytes(example.begin(), example.end() - 1), 11,
       "its 4 nodes' ranks take 5 bytes, not the 4 that follow its table"},
      {"root rank at its binomial", Edited(example, 21, {0xCE, 0x01}), 11,
       "node 1 of 4: its rank is not below C(11, 6)"},
      {"root rank at its bytes' top", Edited(example, 21, {0xFF, 0xFF}), 11,
       "node 1 of 4: its rank is not below C(11, 6)"},
      {"last rank at its binomial", Edited(example, 25, {3}), 11,
       "node 4 of 4: its rank is not below C(3, 2)"},
      {"two bad ranks: the first is named", Edited(example, 23, {20, 3, 3}), 11,
       "node 2 of 4: its rank is not below C(6, 3)"},
      {"no raw bytes", example, 0, "declares 0 bytes; an order-0 tree block holds 1 to 16777216"},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 2u, 3u}) {
      Bytes out = {1, 2};
      const auto why = vli::DecodeOrder0Tree(c.payload, c.raw_size, threads, out);
      EXPECT_EQ(why.value_or("accepted"), c.why) << c.name << " at " << threads;
      EXPECT_TRUE(out.empty()) << c.name;
    }
  }
  // Unedited, the payload with a map decodes.
  Bytes back;
  EXPECT_EQ(vli::DecodeOrder0Tree(mapped, 3000, 2, back), std::nullopt);
  EXPECT_TRUE(back == mapped_raw);
}

}  // namespace
