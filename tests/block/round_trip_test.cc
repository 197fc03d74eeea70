// Properties of the coding as a whole: over all arrangements of a multiset
// the encoded integers are exactly 0 .. M-1, and decoding gives back every
// input; random inputs of every shape come back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "arithmetic/fast_arithmetic.h"
#include "block/pipeline.h"
#include "test_support.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::Compressed;
using vli_test::CompressInMemory;
using vli_test::Decompressed;
using vli_test::DecompressInMemory;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::ReadFileBytes;
using vli_test::TempDir;
using vli_test::ToHex;

// n! / (c1! c2! ...), the number of arrangements.
uint64_t Arrangements(const Bytes& multiset) {
  std::map<uint8_t, uint64_t> counts;
  for (uint8_t byte : multiset) ++counts[byte];
  uint64_t result = 1;
  uint64_t placed = 0;
  for (const auto& [byte, count] : counts) {
    for (uint64_t i = 1; i <= count; ++i) {
      ++placed;
      result = result * placed / i;  // stays exact: a running binomial product
    }
  }
  return result;
}

struct Multiset {
  const char* name;
  Bytes bytes;
};

// Failure messages name the case.
void PrintTo(const Multiset& c, std::ostream* os) { *os << c.name; }

class ArrangementTest : public ::testing::TestWithParam<Multiset> {};

TEST_P(ArrangementTest, IntegersAreADenseRangeAndEveryArrangementComesBack) {
  Bytes arrangement = GetParam().bytes;
  std::sort(arrangement.begin(), arrangement.end());
  const uint64_t expected_combiner = Arrangements(arrangement);
  std::vector<int> seen(expected_combiner, 0);
  uint64_t arrangements = 0;
  do {
    SCOPED_TRACE(ToHex(arrangement));
    const vli::Result<Bytes> compressed = vli::Compress(arrangement);
    ASSERT_TRUE(compressed) << compressed.error().message;
    // The integer is what follows the table, big-endian.
    const vli::TableRead read = vli::ReadTable(*compressed);
    ASSERT_TRUE(read.complete && !read.refusal);
    uint64_t encoded = 0;
    for (size_t i = read.table.header.table_bytes; i < compressed->size(); ++i) {
      encoded = encoded * 256 + (*compressed)[i];
    }
    ASSERT_LT(encoded, expected_combiner);
    ++seen[encoded];

    const vli::Result<Bytes> restored = vli::Decompress(*compressed);
    ASSERT_TRUE(restored) << restored.error().message;
    ASSERT_EQ(*restored, arrangement);
    ++arrangements;
  } while (std::next_permutation(arrangement.begin(), arrangement.end()));
  EXPECT_EQ(arrangements, expected_combiner);
  for (uint64_t value = 0; value < expected_combiner; ++value) {
    EXPECT_EQ(seen[value], 1) << "encoded integer " << value;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Multisets, ArrangementTest,
    ::testing::Values(Multiset{"aabbc", FromText("aabbc")}, Multiset{"abcd", FromText("abcd")},
                      Multiset{"xxxyyzz", FromText("xxxyyzz")},
                      // Byte 0 is used, so the null symbol is 2; high bytes and a
                      // line feed among the coded symbols.
                      Multiset{"ZeroHighAndLineFeed", FromHex("00 00 01 E9 FF 0A")},
                      Multiset{"OneRareAmongMany", FromText("qqqqqqqqr")}),
    [](const auto& info) { return std::string(info.param.name); });

// Random inputs: sizes up to a few kilobytes, 2 to 255 distinct values drawn
// from all 256 (so byte 0, bytes of 128 and more and CR/LF all occur), with
// uniform and strongly skewed frequencies.
Bytes RandomInput(std::mt19937_64& random, int round) {
  const size_t size = 2 + random() % (round % 4 == 0 ? 4000 : 600);
  const size_t alphabet_size = std::min<size_t>(size, 2 + random() % (round % 3 == 0 ? 254 : 12));
  std::vector<uint8_t> values(256);
  for (int i = 0; i < 256; ++i) values[i] = static_cast<uint8_t>(i);
  std::shuffle(values.begin(), values.end(), random);
  values.resize(alphabet_size);
  if (round % 5 == 0) {
    values[0] = '\r';
    if (alphabet_size > 2) values[1] = '\n';
  }

  Bytes input;
  // Each value at least once, so exactly alphabet_size values are used.
  for (uint8_t value : values) input.push_back(value);
  const bool skewed = round % 2 == 1;
  std::geometric_distribution<size_t> geometric(0.3);
  while (input.size() < size) {
    size_t pick = skewed ? geometric(random) : random() % alphabet_size;
    input.push_back(values[std::min(pick, alphabet_size - 1)]);
  }
  std::shuffle(input.begin(), input.end(), random);
  return input;
}

TEST(RoundTrip, RandomInputsComeBackUnchanged) {
  std::mt19937_64 random(9001);
  for (int round = 0; round < 60; ++round) {
    const Bytes input = RandomInput(random, round);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << input.size() << " bytes");
    // No observer: the trace-free path, which skips the estimates.
    const vli::Result<Bytes> compressed = vli::Compress(input);
    ASSERT_TRUE(compressed) << compressed.error().message;
    const vli::Result<Bytes> restored = vli::Decompress(*compressed);
    ASSERT_TRUE(restored) << restored.error().message;
    ASSERT_EQ(*restored, input);
  }
}

}  // namespace
