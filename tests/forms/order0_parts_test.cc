// The order-0 parts block on its own: the worked example of doc/format.md
// byte for byte, round trips of memoryless families at every thread count
// with the same bytes, its size against the order-0 tree block's, and every
// payload the writer never produces refused with its reason.
#include "forms/order0_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "forms/block_form.h"
#include "forms/order0_tree.h"
#include "test_support.h"

namespace {

using vli::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::Memoryless;
using vli_test::ToHex;

// doc/format.md, block type 9's example: 20 bytes in parts of 8.
constexpr const char* kExampleText = "abbabaabbbabaababbab";
constexpr const char* kExampleHex = "01 61 62 09 00 00 0B 00 00 03 01 00 00 1F 29 10 01";

TEST(Order0Parts, TheWorkedExampleIsByteForByteTheDocumentedOne) {
  const Bytes raw = FromText(kExampleText);
  const std::optional<Bytes> payload = vli::EncodeOrder0Parts(raw, 3, 1);
  ASSERT_TRUE(payload);
  EXPECT_EQ(ToHex(*payload), ToHex(FromHex(kExampleHex)));
  Bytes back;
  EXPECT_EQ(vli::DecodeOrder0Parts(*payload, 20, 1, back), std::nullopt);
  EXPECT_TRUE(back == raw);
}

TEST(Order0Parts, FamiliesRoundTripNearTheTreeSizeAtEveryThreadCount) {
  const std::vector<double> two = {1, 1}, skewed = {9, 1}, acgt = {0, 1, 1, 1, 1};
  std::vector<double> geometric(16), uniform(200, 1.0), all(256, 1.0);
  for (std::size_t i = 0; i < geometric.size(); ++i) geometric[i] = std::ldexp(1.0, -int(i));
  all[0] = 0.001;  // one rare value: absent from most parts
  struct Family {
    const char* name;
    const std::vector<double>& weights;
  };
  const Family families[] = {{"2 values 50/50", two},  {"2 values 90/10", skewed},
                             {"ACGT", acgt},           {"geometric 16", geometric},
                             {"uniform 200", uniform}, {"256 values", all}};
  for (const Family& f : families) {
    // One part; parts of 64 KiB and a last one of one byte; many parts.
    for (const auto& [size, exponent] :
         {std::pair<std::size_t, unsigned>{5000, 16}, {2 * 65536 + 1, 16}, {300000, 13}}) {
      Bytes raw = Memoryless(size, f.weights, static_cast<unsigned>(size + exponent));
      if (raw[0] == raw[1]) raw[1] = static_cast<std::uint8_t>(raw[0] ^ 1);  // two values used
      const std::optional<Bytes> payload = vli::EncodeOrder0Parts(raw, exponent, 1);
      ASSERT_TRUE(payload) << f.name << " " << size;
      // Fact 3: the split's windows and a byte a part.
      const std::size_t parts = (size + (std::size_t{1} << exponent) - 1) >> exponent;
      const std::size_t tree = vli::EncodeOrder0Tree(raw, 1).size();
      EXPECT_LE(payload->size(), tree + 4 + parts * 256) << f.name << " " << size;
      for (unsigned threads : {2u, 3u}) {
        EXPECT_TRUE(vli::EncodeOrder0Parts(raw, exponent, threads) == payload)
            << f.name << " " << threads;
      }
      for (unsigned threads : {1u, 3u}) {
        Bytes back;
        const auto error =
            vli::DecodeOrder0Parts(*payload, static_cast<std::uint32_t>(size), threads, back);
        EXPECT_EQ(error, std::nullopt) << f.name << " " << size << ": " << *error;
        EXPECT_TRUE(back == raw) << f.name << " " << size << " at " << threads;
      }
    }
  }
}

// A part whose counts lie far outside their window (all of one value, then
// all of the other) has no type-9 block; nor have more than 64 parts.
TEST(Order0Parts, CountsOutsideTheirWindowsHaveNoBlock) {
  Bytes sorted(1 << 17, 'a');
  std::fill(sorted.begin() + (1 << 16), sorted.end(), 'b');
  EXPECT_EQ(vli::EncodeOrder0Parts(sorted, 16, 1), std::nullopt);
  const Bytes many = Memoryless(65 * 8, std::vector<double>{1, 1}, 3);
  EXPECT_EQ(vli::EncodeOrder0Parts(many, 3, 1), std::nullopt);
  EXPECT_TRUE(vli::EncodeOrder0Parts(Bytes(many.begin(), many.begin() + 64 * 8), 3, 1));
}

Bytes Edited(Bytes payload, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) payload[at++] = b;
  return payload;
}

// The example's layout: the table at 0..8 (U - 1, a b, two counts), the
// exponent at 9, B at 10..12, the split rank from 13, then the parts' ranks.
TEST(Order0Parts, PayloadsTheWriterNeverMakesAreRefused) {
  const Bytes example = FromHex(kExampleHex);
  const std::size_t split_bytes = example[10];
  const std::size_t ranks = 13 + split_bytes;
  Bytes longer = example;
  longer.push_back(0);
  Bytes longer_split(example.begin(), example.begin() + 13);
  longer_split[10] = static_cast<std::uint8_t>(split_bytes + 1);
  longer_split.insert(longer_split.end(), example.begin() + 13, example.begin() + ranks);
  longer_split.push_back(0);
  longer_split.insert(longer_split.end(), example.begin() + ranks, example.end());
  struct Case {
    const char* name;
    Bytes payload;
    std::uint32_t raw_size;
    std::string why;
  };
  const Case cases[] = {
      {"the tree's table checks", Edited(example, 0, {0}), 20,
       "its table lists one value (the writer holds such bytes as a run)"},
      {"no exponent", Bytes(example.begin(), example.begin() + 9), 20,
       "its part exponent and split are cut short"},
      {"exponent below the least", Edited(example, 9, {2}), 20,
       "its part exponent 2 is not 3 to 22"},
      {"exponent above the most", Edited(example, 9, {23}), 20,
       "its part exponent 23 is not 3 to 22"},
      {"more than 64 parts", FromHex("01 61 62 2C 01 00 2C 01 00 03 00 00 00"), 600,
       "its parts of 8 bytes number 75, more than 64"},
      {"split longer than its digits", Edited(example, 10, {7}), 20,
       "its split rank of 7 bytes is longer than its 2 digits or its payload allow"},
      {"split rank at the product of its windows", Edited(example, 13, {0xFF}), 20,
       "its split rank is not below the product of its windows"},
      {"split rank with a zero byte above it", longer_split, 20,
       "its split rank takes " + std::to_string(split_bytes + 1) + " bytes, not the " +
           std::to_string(split_bytes) + " of its windows"},
      {"a byte more", longer, 20,
       "its 3 parts' ranks take 3 bytes, not the 4 that follow its split"},
      {"first part's rank at its bits' top", Edited(example, ranks, {0x7F}), 20,
       "part 1 of 3: node 1 of 1: its rank is not below C(8, 4)"},
      {"a one after the first part's last rank", Edited(example, ranks, {0xA9}), 20,
       "part 1 of 3: the bits after its last rank are not zero"},
      {"a one after the last part's last rank", Edited(example, ranks + 2, {0x05}), 20,
       "part 3 of 3: the bits after its last rank are not zero"},
      {"no raw bytes", example, 0,
       "declares 0 bytes; an order-0 parts block holds 1 to " +
           std::to_string(vli::kMaxTransformedBlockBytes)},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 2u, 3u}) {
      Bytes out = {1, 2};
      const auto why = vli::DecodeOrder0Parts(c.payload, c.raw_size, threads, out);
      EXPECT_EQ(why.value_or("accepted"), c.why) << c.name << " at " << threads;
      if (why) {
        EXPECT_TRUE(out.empty()) << c.name;
      }
    }
  }
}

}  // namespace
