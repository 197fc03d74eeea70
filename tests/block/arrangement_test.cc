// ArrangementOf and FromArrangement, through the public header: over every
// arrangement of small multisets they are inverse bijections between the
// arrangements and the integers 0 .. M-1; the integer is the one the .vli
// holds; refusals name the library's codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "vli/vli.h"

namespace {

using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::ToHex;
using Counts = std::array<std::uint64_t, 256>;

Counts CountsOf(const Bytes& bytes) {
  Counts counts{};
  for (std::uint8_t byte : bytes) ++counts[byte];
  return counts;
}

Bytes BigEndian(std::uint64_t value) {
  Bytes out;
  for (; value != 0; value >>= 8) out.insert(out.begin(), static_cast<std::uint8_t>(value));
  return out;
}

std::uint64_t FromBigEndian(const Bytes& bytes) {
  std::uint64_t value = 0;
  for (std::uint8_t byte : bytes) value = value * 256 + byte;
  return value;
}

// Every arrangement of each multiset has its own integer below M, that
// integer in shortest form, and comes back from it; every integer below M
// gives an arrangement with those counts, and M itself is refused.
TEST(Arrangement, EveryArrangementOfSmallMultisetsAndBack) {
  for (const Bytes& multiset : {FromText("aabbc"), FromText("abcd"), FromText("xxxyyzz"),
                                FromHex("00 00 01 E9 FF 0A"), FromText("qqqqqqqqr")}) {
    Bytes arrangement = multiset;
    std::sort(arrangement.begin(), arrangement.end());
    std::set<std::uint64_t> integers;
    do {
      SCOPED_TRACE(ToHex(arrangement));
      const auto split = vli::ArrangementOf(arrangement);
      ASSERT_TRUE(split) << split.error().message;
      EXPECT_EQ(split->counts, CountsOf(arrangement));
      EXPECT_TRUE(split->integer.empty() || split->integer.front() != 0);
      integers.insert(FromBigEndian(split->integer));
      const auto joined = vli::FromArrangement(split->counts, split->integer);
      ASSERT_TRUE(joined) << joined.error().message;
      EXPECT_EQ(*joined, arrangement);
    } while (std::next_permutation(arrangement.begin(), arrangement.end()));
    const std::uint64_t m = integers.size();
    EXPECT_EQ(*integers.rbegin(), m - 1) << ToHex(multiset);  // dense: 0 .. M-1

    const Counts counts = CountsOf(multiset);
    std::set<std::string> restored;
    for (std::uint64_t n = 0; n < m; ++n) {
      const auto joined = vli::FromArrangement(counts, BigEndian(n));
      ASSERT_TRUE(joined) << joined.error().message;
      EXPECT_EQ(CountsOf(*joined), counts);
      restored.emplace(joined->begin(), joined->end());
    }
    EXPECT_EQ(restored.size(), m);
    const auto beyond = vli::FromArrangement(counts, BigEndian(m));
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().code, vli::ErrorCode::kIntegerTooLarge);
  }
}

// The integer of a known input, and the .vli's own bytes after its table.
TEST(Arrangement, IntegerIsTheOneTheVliHolds) {
  const auto abracadabra = vli::ArrangementOf(FromText("abracadabra"));
  ASSERT_TRUE(abracadabra);
  EXPECT_EQ(FromBigEndian(abracadabra->integer), 45379u);
  EXPECT_EQ(abracadabra->counts['a'], 5u);
  EXPECT_EQ(abracadabra->counts['b'], 2u);

  const Bytes sample = vli_test::TextLike(64000, 7);
  const auto split = vli::ArrangementOf(sample, vli::Options{.threads = 2});
  const auto compressed = vli::Compress(sample);
  ASSERT_TRUE(split && compressed);
  ASSERT_LT(split->integer.size(), compressed->size());
  EXPECT_TRUE(std::equal(split->integer.begin(), split->integer.end(),
                         compressed->end() - static_cast<std::ptrdiff_t>(split->integer.size())));
  const auto joined =
      vli::FromArrangement(split->counts, split->integer, vli::Options{.threads = 2});
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, sample);
}

// Leading zero bytes, and no bytes at all, are the same integer.
TEST(Arrangement, LeadingZerosAndEmptyIntegerAreAccepted) {
  const Counts counts = CountsOf(FromText("aabbc"));
  const auto zero = vli::FromArrangement(counts, Bytes{});
  ASSERT_TRUE(zero);
  for (const Bytes& same : {FromHex("00"), FromHex("00 00 00")}) {
    EXPECT_EQ(vli::FromArrangement(counts, same).value(), *zero);
  }
  EXPECT_EQ(vli::FromArrangement(counts, FromHex("00 00 1D")).value(),
            vli::FromArrangement(counts, FromHex("1D")).value());
}

TEST(Arrangement, Refusals) {
  auto counts_with = [](std::vector<std::pair<int, std::uint64_t>> entries) {
    Counts counts{};
    for (auto [value, count] : entries) counts[value] = count;
    return counts;
  };
  Counts all{};
  all.fill(1);
  struct Case {
    const char* name;
    Counts counts;
    vli::ErrorCode code;
  };
  const Case cases[] = {
      {"no value", Counts{}, vli::ErrorCode::kTooFewSymbols},
      {"one value", counts_with({{'a', 9}}), vli::ErrorCode::kTooFewSymbols},
      {"every value", all, vli::ErrorCode::kNoUnusedByteValue},
      {"one over the limit", counts_with({{'a', vli::kMaxDecodedSymbols}, {'b', 1}}),
       vli::ErrorCode::kTooManySymbols},
      {"a count of 2^63", counts_with({{'a', std::uint64_t{1} << 63}, {'b', 1}}),
       vli::ErrorCode::kTooManySymbols},
      {"counts that wrap around in 64 bits", counts_with({{'a', ~std::uint64_t{0}}, {'b', 1}}),
       vli::ErrorCode::kTooManySymbols},
      // A total that wraps around to 1 symbol: nothing else would refuse it.
      {"counts that wrap around to a small total",
       counts_with({{'a', std::uint64_t{1} << 63}, {'b', std::uint64_t{1} << 63}, {'c', 1}}),
       vli::ErrorCode::kTooManySymbols},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto joined = vli::FromArrangement(c.counts, Bytes{});
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().code, c.code);
  }
  // At the limit it is accepted.
  const auto largest =
      vli::FromArrangement(counts_with({{'a', vli::kMaxDecodedSymbols - 1}, {'b', 1}}), Bytes{});
  ASSERT_TRUE(largest) << largest.error().message;
  EXPECT_EQ(largest->size(), vli::kMaxDecodedSymbols);

  for (const auto& [input, code] : std::vector<std::pair<Bytes, vli::ErrorCode>>{
           {Bytes(vli::kMaxInputBytes + 1, 'a'), vli::ErrorCode::kInputTooLarge},
           {FromText("aaaa"), vli::ErrorCode::kTooFewSymbols},
           {Bytes{}, vli::ErrorCode::kTooFewSymbols}}) {
    const auto split = vli::ArrangementOf(input);
    ASSERT_FALSE(split);
    EXPECT_EQ(split.error().code, code);
  }
}

}  // namespace
