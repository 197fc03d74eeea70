// Placement of one symbol from its binomial sum: every branch of the search
// and of the small-remainder phase, with the exact trace, under both
// arithmetics.
#include "block/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "block/byte_scan.h"
#include "console.h"
#include "block/symbol_decoder.h"
#include "decompress_trace.h"
#include "decompressor_refusals.h"
#include "arithmetic/fast_arithmetic.h"
#include "arithmetic/mpz.h"
#include "arithmetic/reference_arithmetic.h"
#include "test_support.h"
#include "arithmetic/unrank_search.h"

namespace {

using namespace vli;  // the units under test

using vli_test::AsText;
using vli_test::Bytes;
using vli_test::FromText;

std::vector<std::unique_ptr<EnumerativeArithmetic>> BothArithmetics() {
  std::vector<std::unique_ptr<EnumerativeArithmetic>> both;
  both.push_back(std::make_unique<ReferenceArithmetic>());
  both.push_back(std::make_unique<FastArithmetic>());
  return both;
}

const char* ArithmeticName(size_t index) { return index == 0 ? "reference" : "fast"; }

struct PlacementCase {
  const char* name;
  const char* buffer;  // before; the fill byte marks the free positions
  char fill;
  uint64_t locations_remaining;
  uint64_t count;
  char symbol;
  const char* binomial_sum;
  std::string trace;
  const char* buffer_after;
  bool placed = true;
  uint64_t failed_position = 0;
};

// Failure messages name the case.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

std::vector<PlacementCase> PlacementCases() {
  return {
      // Free indices 2 and 3: the estimate C(4, 2) = 6 is one too high.
      {"StepDown", "aaaaa", 'a', 5, 2, 'b', "5",
       R"(Estimated: 4 choose 2
Adjusted down
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 3
Estimated: 2 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 2
)",
       "aabba"},
      // a a b b a b: a at free indices 0, 1 and 4; the estimate 3 is one low.
      {"StepUp", "bbbbbb", 'b', 6, 3, 'a', "4",
       R"(Estimated: 3 choose 3
---Adjustment loop---
Adjusted up: 1x
Location offset: 0
Symbol placed at: 4
symbol_count <= remaining sum of binomials2
Symbol placed at: 0
Symbol placed at: 1
)",
       "aabbab"},
      // Free indices 0..11 and 14: the estimate 6 + 6 = 12 is raised to 13.
      {"EstimateRaisedToTheCount", "aaaaaaaaaaaaaaa", 'a', 15, 13, 'b', "14",
       R"(Estimated: 13 choose 13
---Adjustment loop---
Adjusted up: 1x
Location offset: 0
Symbol placed at: 14
symbol_count <= remaining sum of binomials12
Symbol placed at: 0
Symbol placed at: 1
Symbol placed at: 2
Symbol placed at: 3
Symbol placed at: 4
Symbol placed at: 5
Symbol placed at: 6
Symbol placed at: 7
Symbol placed at: 8
Symbol placed at: 9
Symbol placed at: 10
Symbol placed at: 11
)",
       "bbbbbbbbbbbbaab"},
      // Earlier symbols (x) hold positions 1, 3 and 6. Free indices 2, 3, 5;
      // the offset falls as the backward pass passes position 6.
      {"HeldPositionsInterleaved", "axaxaaxaa", 'a', 6, 3, 's', "15",
       R"(Estimated: 5 choose 3
---Adjustment loop---
Adjusted up: 0x
Location offset: 3
Symbol placed at: 8
Estimated: 4 choose 2
Adjusted down
---Adjustment loop---
Adjusted up: 0x
Location offset: 2
Symbol placed at: 5
Estimated: 2 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 2
Symbol placed at: 4
)",
       "axaxssxas"},
      // The highest free index lands on the highest free position, below the
      // held tail of the buffer.
      {"HighestFreeIndexBelowAHeldTail", "aaaxx", 'a', 3, 1, 's', "2",
       R"(Estimated: 2 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 2
)",
       "aasxx"},
      {"HeldBelowAndAbove", "xaxaax", 'a', 3, 1, 's', "2",
       R"(Estimated: 2 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 2
Symbol placed at: 4
)",
       "xaxasx"},
      // Small remainder, N = 0: the first k free positions.
      {"RemainderZero", "xaxaaa", 'a', 4, 3, 's', "0",
       R"(symbol_count <= remaining sum of binomials3
Symbol placed at: 1
Symbol placed at: 3
Symbol placed at: 4
)",
       "xsxssa"},
      // N = k: free indices 1..k, the first free position stays free.
      {"RemainderEqualToTheCount", "xaxaaa", 'a', 4, 3, 's', "3",
       R"(symbol_count <= remaining sum of binomials3
Symbol placed at: 3
Symbol placed at: 4
Symbol placed at: 5
)",
       "xaxsss"},
      // 0 < N < k: free indices 0, 1 and 3 for k = 3, N = 1.
      {"RemainderBelowTheCount", "xaxaaa", 'a', 4, 3, 's', "1",
       R"(symbol_count <= remaining sum of binomials3
Symbol placed at: 1
Symbol placed at: 3
Symbol placed at: 5
)",
       "xsxsas"},
      {"RemainderTwoBelowThree", "xaxaaa", 'a', 4, 3, 's', "2",
       R"(symbol_count <= remaining sum of binomials3
Symbol placed at: 1
Symbol placed at: 4
Symbol placed at: 5
)",
       "xsxass"},
      {"SingleOccurrenceOnFreeIndexOne", "xaaa", 'a', 3, 1, 's', "1",
       R"(symbol_count <= remaining sum of binomials1
Symbol placed at: 2
)",
       "xasa"},
      // A sum past every free position (only a damaged file has one): the
      // trace of the occurrence is printed, nothing is written.
      {"SearchPhasePastTheEnd", "aaa", 'a', 3, 1, 's', "3",
       R"(Estimated: 3 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 3
)",
       "aaa", false, 3},
      // The forward scan runs off the end; the failed position is not printed.
      {"SmallRemainderPastTheEnd", "aa", 'a', 2, 2, 's', "2",
       R"(symbol_count <= remaining sum of binomials2
Symbol placed at: 1
)",
       "as", false, 2},
  };
}

// DecodeSymbols with the decompressor's trace on `out_text` and its error
// line, if any, on `err_text`; true when it decoded.
bool Decode(const FrequencyTable& table, mpz_ptr integer, Bytes& buffer,
            EnumerativeArithmetic& arithmetic, std::string& out_text, std::string& err_text) {
  Writer out(out_text);
  DecompressTrace trace(out);
  const std::optional<Refusal> refusal =
      DecodeSymbols(table, integer, buffer, arithmetic, 1, &trace);
  if (refusal) err_text += DecompressorRefusalOf(*refusal).line + "\n";
  return !refusal;
}

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, PlacesTheSymbolWithItsTrace) {
  const PlacementCase& c = GetParam();
  const auto arithmetics = BothArithmetics();
  for (size_t i = 0; i < arithmetics.size(); ++i) {
    SCOPED_TRACE(ArithmeticName(i));
    Bytes buffer = FromText(c.buffer);
    Mpz sum;
    mpz_set_str(sum, c.binomial_sum, 10);
    std::string trace;
    PlacementResult result;
    {
      Writer out(trace);
      DecompressTrace observer(out);
      result = UnrankAndPlace(sum, c.count, static_cast<uint8_t>(c.symbol), buffer,
                              static_cast<uint8_t>(c.fill), c.locations_remaining, *arithmetics[i],
                              &observer);
    }
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(AsText(buffer), c.buffer_after);
    EXPECT_EQ(result.placed, c.placed);
    if (!c.placed) {
      EXPECT_EQ(result.failed_position, c.failed_position);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Branches, PlacementTest, ::testing::ValuesIn(PlacementCases()),
                         [](const auto& info) { return std::string(info.param.name); });

FrequencyTable TableWithTop(std::initializer_list<std::pair<char, uint64_t>> top) {
  FrequencyTable table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = i;
  for (const auto& [symbol, count] : top) {
    table[static_cast<uint8_t>(symbol)] = (count << 8) | static_cast<uint8_t>(symbol);
  }
  std::sort(table.begin(), table.end());
  return table;
}

// The block counts of the backward pass against a count one byte at a time,
// on buffers around the block lengths, mostly free and mostly held.
TEST(ByteScan, BlockCountsAgreeWithOneByteAtATime) {
  std::mt19937_64 random(42);
  for (const size_t length : {1, 63, 64, 65, 128, 254, 255, 256, 511, 700}) {
    for (const unsigned held_percent : {0, 10, 50, 90, 100}) {
      SCOPED_TRACE(::testing::Message() << "length " << length << ", held " << held_percent << "%");
      Bytes buffer(length, 'a');
      for (auto& byte : buffer) {
        if (random() % 100 < held_percent) byte = 'x';
      }
      std::vector<size_t> free;  // the positions holding 'a', in order
      for (size_t p = 0; p < length; ++p) {
        if (buffer[p] == 'a') free.push_back(p);
      }
      const size_t begin = random() % length;
      EXPECT_EQ(CountByte(buffer, begin, length, 'a'),
                static_cast<uint64_t>(std::count(buffer.begin() + begin, buffer.end(), 'a')));
      const size_t top = length - 1;
      for (uint64_t skip = 0; skip <= free.size(); ++skip) {
        const size_t expected = skip < free.size() ? free[free.size() - 1 - skip] : length;
        ASSERT_EQ(PositionFromTop(buffer, top, skip, 'a'), expected) << "skip " << skip;
      }
    }
  }
}

// A symbol placed into a long buffer that earlier symbols mostly hold lands on
// the free positions of its free indices, counted one by one: the backward
// pass over many blocks, every held density, both arithmetics.
TEST(UnrankAndPlace, LongBuffersAgainstCountingFreePositions) {
  std::mt19937_64 random(7);
  for (const unsigned held_percent : {0, 30, 80, 97}) {
    for (const uint64_t count : {1, 5, 40}) {
      SCOPED_TRACE(::testing::Message() << "held " << held_percent << "%, count " << count);
      Bytes buffer(3000, 'a');
      for (auto& byte : buffer) {
        if (random() % 100 < held_percent) byte = 'x';
      }
      std::vector<size_t> free;
      for (size_t p = 0; p < buffer.size(); ++p) {
        if (buffer[p] == 'a') free.push_back(p);
      }
      if (free.size() < count + 1) continue;
      // count distinct free indices, and their binomial sum.
      std::vector<uint64_t> indices(free.size());
      for (size_t i = 0; i < indices.size(); ++i) indices[i] = i;
      std::shuffle(indices.begin(), indices.end(), random);
      indices.resize(count);
      std::sort(indices.begin(), indices.end());
      Mpz sum, term;
      for (uint64_t j = 1; j <= count; ++j) {
        mpz_bin_uiui(term, indices[j - 1], j);
        mpz_add(sum, sum, term);
      }
      Bytes expected = buffer;
      for (const uint64_t index : indices) expected[free[index]] = 's';
      auto arithmetics = BothArithmetics();
      for (size_t a = 0; a < arithmetics.size(); ++a) {
        SCOPED_TRACE(ArithmeticName(a));
        Bytes placed = buffer;
        const PlacementResult result =
            UnrankAndPlace(sum, count, 's', placed, 'a', free.size(), *arithmetics[a], nullptr);
        EXPECT_TRUE(result.placed);
        EXPECT_EQ(placed, expected);
      }
    }
  }
}

// A buffer with fewer free positions than its table needs stands for a file
// whose table and integer disagree: the run stops with the position named.
TEST(DecodeSymbols, ReportsAPositionOutsideTheBuffer) {
  const auto arithmetics = BothArithmetics();
  for (size_t i = 0; i < arithmetics.size(); ++i) {
    SCOPED_TRACE(ArithmeticName(i));
    const FrequencyTable table = TableWithTop({{'b', 2}, {'a', 3}});
    Bytes buffer = FromText("axxxx");
    Mpz integer(0);
    std::string out_text, err_text;
    const bool decoded = Decode(table, integer, buffer, *arithmetics[i], out_text, err_text);
    EXPECT_FALSE(decoded);
    EXPECT_EQ(err_text,
              "Error decoding: symbol placed at position 5, outside the output buffer of 5 "
              "bytes; the compressed file is damaged.\n");
    EXPECT_TRUE(
        out_text.ends_with("symbol_count <= remaining sum of binomials2\n"
                           "Symbol placed at: 0\n"))
        << out_text;
  }
}

// The last coded symbol takes the whole rest of the integer; a rest of C(L, c)
// or more cannot come from the compressor.
TEST(DecodeSymbols, RefusesALastDigitOutsideItsRadix) {
  const auto arithmetics = BothArithmetics();
  for (size_t i = 0; i < arithmetics.size(); ++i) {
    SCOPED_TRACE(ArithmeticName(i));
    for (unsigned value : {2u, 3u}) {
      SCOPED_TRACE(value);
      const FrequencyTable table = TableWithTop({{'b', 1}, {'a', 2}});
      Bytes buffer = FromText("aaa");
      Mpz integer(value);
      std::string out_text, err_text;
      const bool decoded = Decode(table, integer, buffer, *arithmetics[i], out_text, err_text);
      if (value == 2) {
        EXPECT_TRUE(decoded);
        EXPECT_EQ(err_text, "");
        EXPECT_EQ(AsText(buffer), "aab");
      } else {
        EXPECT_FALSE(decoded);
        EXPECT_EQ(err_text,
                  "Error decoding: the encoded integer is too large for its frequency table; "
                  "the compressed file is damaged.\n");
        EXPECT_EQ(AsText(buffer), "aaa");
      }
    }
  }
}

// Exactly two used symbols: the only coded one takes the whole integer under
// the uncombiner 1; one used symbol decodes nothing at all.
TEST(DecodeSymbols, TwoAndOneUsedSymbols) {
  FastArithmetic arithmetic;
  {
    const FrequencyTable table = TableWithTop({{'a', 2}, {'b', 2}});
    Bytes buffer = FromText("bbbb");
    Mpz integer(5);
    std::string out_text, err_text;
    EXPECT_TRUE(Decode(table, integer, buffer, arithmetic, out_text, err_text));
    EXPECT_TRUE(
        out_text.starts_with("------------------------------------\n"
                             "Current symbol: a (97)\n"
                             "Locations remaining: 4\n"
                             "Uncombiner: 1 \n"
                             "Extracted Binomial Sum: 5 \n"))
        << out_text;
    EXPECT_EQ(AsText(buffer), "bbaa");
  }
  {
    const FrequencyTable table = TableWithTop({{'z', 4}});
    Bytes buffer = FromText("zzzz");
    Mpz integer(99);
    std::string out_text, err_text;
    EXPECT_TRUE(Decode(table, integer, buffer, arithmetic, out_text, err_text));
    EXPECT_EQ(out_text, "");
    EXPECT_EQ(AsText(buffer), "zzzz");
  }
}

// All symbols from the last back (Lemma P) against one symbol at a time in
// coding order, on random tables and sums: sums at both ends of their range
// (the first and the last free positions), small remainders, symbols of one
// occurrence and dense ones; then a first free index past the locations,
// which names the position the one-symbol placement names.
TEST(PlaceAllFromTheBack, AgreesWithOneSymbolAtATime) {
  std::mt19937_64 random(31);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 31);
  FastArithmetic arithmetic;
  Mpz sum, radix;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const uint64_t length = 1 + random() % 300;
    const uint8_t fill = 'z';
    std::vector<uint64_t> counts, locations;
    std::vector<uint8_t> symbols;
    std::vector<UnrankedSymbol> unranked;
    uint64_t left = length;
    while (left > 1 && symbols.size() < 20 && random() % 5 != 0) {
      const uint64_t count = 1 + random() % (left - 1);
      mpz_bin_uiui(radix, left, count);
      switch (random() % 4) {
        case 0:
          mpz_set_ui(sum, 0);
          break;
        case 1:
          mpz_sub_ui(sum, radix, 1);
          break;
        default:
          mpz_urandomm(sum, state, radix);
          break;
      }
      unranked.emplace_back();
      UnrankSymbol(sum, count, false, arithmetic, unranked.back());
      symbols.push_back(static_cast<uint8_t>('a' + symbols.size()));
      locations.push_back(left);
      left -= count;
    }
    Bytes expected(length, fill), ours(length, 'x');
    for (size_t i = 0; i < symbols.size(); ++i) {
      ASSERT_TRUE(
          PlaceSymbol(unranked[i], symbols[i], expected, fill, locations[i], nullptr).placed);
    }
    ASSERT_TRUE(PlaceAllFromTheBack(unranked, symbols, locations, ours, fill).placed);
    EXPECT_EQ(AsText(ours), AsText(expected));
  }
  gmp_randclear(state);

  // C(6, 2) = 15 is one past the largest sum of 2 among 6 locations.
  std::vector<UnrankedSymbol> unranked(2);
  Mpz too_large(15), fits(3);
  UnrankSymbol(fits, 1, false, arithmetic, unranked[0]);
  UnrankSymbol(too_large, 2, false, arithmetic, unranked[1]);
  const std::vector<uint8_t> symbols{'a', 'b'};
  const std::vector<uint64_t> locations{7, 6};
  Bytes expected(8, 'z'), ours(8, 'x');
  ASSERT_TRUE(PlaceSymbol(unranked[0], 'a', expected, 'z', 7, nullptr).placed);
  const PlacementResult one = PlaceSymbol(unranked[1], 'b', expected, 'z', 6, nullptr);
  const PlacementResult all = PlaceAllFromTheBack(unranked, symbols, locations, ours, 'z');
  ASSERT_FALSE(one.placed);
  EXPECT_FALSE(all.placed);
  EXPECT_EQ(all.failed_position, one.failed_position);
  EXPECT_EQ(AsText(ours), "xxxxxxxx");

  // Indices out of order, which no unranking gives, are refused unwritten.
  std::vector<UnrankedSymbol> disordered(1);
  disordered[0].steps = {MakeStep(1, 1), MakeStep(3, 3)};
  const std::vector<uint8_t> one_symbol{'a'};
  const std::vector<uint64_t> five{5};
  Bytes five_bytes(8, 'x');
  const PlacementResult refused =
      PlaceAllFromTheBack(disordered, one_symbol, five, five_bytes, 'z');
  EXPECT_FALSE(refused.placed);
  EXPECT_EQ(refused.failed_position, 1u + 3u);
  EXPECT_EQ(AsText(five_bytes), "xxxxxxxx");
}

}  // namespace
