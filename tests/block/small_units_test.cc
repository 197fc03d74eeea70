// The small units of the block coder and of the compressor's report: the
// frequency table, the encoded data's bytes, and the statistics lines.
#include <gtest/gtest.h>

#include <istream>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "compress_trace.h"
#include "console.h"
#include "block/encoded_data.h"
#include "arithmetic/fast_arithmetic.h"
#include "block/frequency_table.h"
#include "arithmetic/mpz.h"
#include "block/statistics.h"
#include "test_support.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::SortedTableOf;
using vli_test::TempDir;
using vli_test::ToHex;

// Packs an entry as the tests expect it: the count above the low eight bits, the byte value in
// them. Plain integer order therefore sorts by count first and by byte value second. Entry(5, 'a')
// is 5 * 256 + 97 = 1377.
FrequencyEntry Entry(uint64_t count, uint8_t symbol) { return (count << 8) | symbol; }

// ---- Frequency table ----

TEST(FrequencyTable, AbracadabraSortsRareFirstAndAbsentValuesInOrder) {
  // Counts are a 5, b 2, r 2, c 1 and d 1, so the five used values fill the last five entries, 251
  // to 255, and the 251 absent ones come before them.
  const FrequencyTable table = SortedTableOf(FromText("abracadabra"));
  EXPECT_EQ(table[251], Entry(1, 'c'));
  EXPECT_EQ(table[252], Entry(1, 'd'));
  EXPECT_EQ(table[253], Entry(2, 'b'));
  EXPECT_EQ(table[254], Entry(2, 'r'));
  EXPECT_EQ(table[255], Entry(5, 'a'));
  // An absent value has count 0, so its entry equals the byte value itself. The walk skips the
  // five used letters and expects the rest in ascending order from entry 0.
  unsigned entry = 0;
  for (unsigned value = 0; value < 256; ++value) {
    if (value == 'a' || value == 'b' || value == 'c' || value == 'd' || value == 'r') continue;
    EXPECT_EQ(table[entry], value) << "entry " << entry;
    ++entry;
  }
  EXPECT_EQ(entry, 251u);
  EXPECT_EQ(UniqueSymbols(table), 5u);
}

// Both counts are 1, so the low byte decides: 256 + 97 for a sorts below 256 + 98 for b, although
// b comes first in the input.
TEST(FrequencyTable, TiesGoToTheHigherByteValue) {
  const FrequencyTable table = SortedTableOf(FromText("ba"));
  EXPECT_EQ(table[254], Entry(1, 'a'));
  EXPECT_EQ(table[255], Entry(1, 'b'));
}

// Entry 0 of the sorted table is the null symbol. With bytes 0, 2 and 65 used, the lowest value of
// count 0 is 1; with only x and y used it is 0.
TEST(FrequencyTable, NullSymbolIsTheLowestAbsentValue) {
  EXPECT_EQ(SortedTableOf(FromHex("00 00 02 41"))[0], Entry(0, 1));
  EXPECT_EQ(SortedTableOf(FromText("xy"))[0], Entry(0, 0));
}

TEST(FrequencyTable, EmptyInputLeavesEveryValueAbsent) {
  const FrequencyTable table = SortedTableOf({});
  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(table[i], i);
  EXPECT_EQ(UniqueSymbols(table), 0u);
}

TEST(FrequencyTable, CountingOverwritesTheTableAndReportsHighBytes) {
  FrequencyTable table;
  // Every entry starts out nonzero, so counting that added to the old contents instead of
  // replacing them would fail the checks below.
  table.fill(0xFFFFFFFFFFFFULL);
  std::string diagnostics;
  {
    Writer out(diagnostics);
    CompressTrace trace(out);
    CountFrequencies(FromHex("00 41 7F E9 41 80 FF"), table, &trace);
  }
  // One line per byte of 128 or more, with its position and the raw byte;
  // none for 0 or 127.
  EXPECT_EQ(diagnostics, "index: 3 value:\xE9\nindex: 5 value:\x80\nindex: 6 value:\xFF\n");
  // The table is not sorted at this point: each entry still stands at the index of its own byte
  // value, and an unused value such as 0x42 has count 0.
  EXPECT_EQ(table[0x41], Entry(2, 0x41));
  EXPECT_EQ(table[0x00], Entry(1, 0x00));
  EXPECT_EQ(table[0x7F], Entry(1, 0x7F));
  EXPECT_EQ(table[0x42], Entry(0, 0x42));
  EXPECT_EQ(table[0xFF], Entry(1, 0xFF));
}

// ---- Encoded data ----

TEST(EncodedData, ExportIsBigEndianWithoutSignOrLeadingZeros) {
  struct Case {
    const char* decimal;
    const char* hex;
  };
  // One integer serves all cases, since mpz_set_str replaces its value, while the output bytes
  // start empty each time. Zero still gives one byte, 128 gets no sign byte in front, and 2 to the
  // 64th needs nine bytes.
  Mpz value;
  for (const Case& c : {Case{"0", "00"}, Case{"1", "01"}, Case{"128", "80"}, Case{"255", "FF"},
                        Case{"256", "01 00"}, Case{"45379", "B1 43"},
                        Case{"18446744073709551616", "01 00 00 00 00 00 00 00 00"}}) {
    mpz_set_str(value, c.decimal, 10);
    Bytes exported;
    const uint64_t size = ExportEncodedData(value, exported);
    EXPECT_EQ(size, exported.size());
    EXPECT_EQ(ToHex(exported), c.hex) << c.decimal;
  }
}

TEST(EncodedData, ImportAcceptsNoBytesAndLeadingZeros) {
  // Starts nonzero, so importing no bytes must really set the value to 0 rather than leave it
  // alone.
  Mpz value(77);
  ImportEncodedData({}, value);
  EXPECT_EQ(mpz_cmp_ui(value, 0), 0);
  ImportEncodedData(FromHex("00 00 B1 43"), value);
  EXPECT_EQ(mpz_cmp_ui(value, 45379), 0);
  ImportEncodedData(FromHex("80"), value);
  EXPECT_EQ(mpz_cmp_ui(value, 128), 0);

  std::mt19937_64 random(5);
  Mpz original, back;
  for (int round = 0; round < 50; ++round) {
    Bytes bytes(1 + random() % 40);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    // Makes the leading byte nonzero. Export drops leading zeros, so bytes starting with 00 would
    // come back shorter and the comparison would fail.
    bytes[0] |= 1;
    ImportEncodedData(bytes, original);
    Bytes exported;
    ExportEncodedData(original, exported);
    EXPECT_EQ(exported, bytes);
  }
}

// ---- Compression statistics ----

struct StatisticsCase {
  // Also the test's name in gtest, so it must be unique and made of letters, digits or
  // underscores. The test body compares it with "SizeLimit", so renaming that case means changing
  // both places.
  const char* name;
  const char* input;
  // The integer and the combiner are given directly, not computed from the input, which supplies
  // only the frequency table and the size.
  unsigned long encoded;
  unsigned long combiner;
  const char* lines;
};

// Failure messages name the case.
void PrintTo(const StatisticsCase& c, std::ostream* os) { *os << c.name; }

class StatisticsTest : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(StatisticsTest, PrintsTheSixLines) {
  const StatisticsCase& c = GetParam();
  Bytes input = FromText(c.input);
  if (std::string(c.name) == "SizeLimit") {
    // Builds the 64000 bytes here, as the case's own input text is empty. One B among 64000
    // positions has 64000 arrangements, which is the case's combiner.
    input.assign(63999, 'A');
    input.push_back('B');
  }
  const FrequencyTable table = SortedTableOf(input);
  Mpz encoded(c.encoded), combiner(c.combiner);
  std::string text;
  {
    Writer out(text);
    CompressTrace(out).OnStatistics(ComputeStatistics(encoded, combiner, table, input.size()));
  }
  EXPECT_EQ(text, c.lines);
}

// The expected figures follow from each other. For abracadabra the combiner 83160 has 17 bits, the
// Shannon limit is about 22.4 bits rounded up to 23, bits saved are 23 - 17 = 6, and the relative
// size is 17 / 23 = 73.913%. The maximum is the bit length of the combiner itself, not of the
// largest integer below it: for "ab" the combiner 2 gives 2 bits.
INSTANTIATE_TEST_SUITE_P(
    Inputs, StatisticsTest,
    ::testing::Values(
        StatisticsCase{
            "abracadabra", "abracadabra", 45379, 83160,
            "Current byte length: 2\nCurrent bit length: 16\nMax bit length: 17\n"
            "Static frequency Shannon limit: 23\nBits saved: 6\nRelative Size: 73.913%\n"},
        // A zero integer counts as one bit.
        StatisticsCase{"baa", "baa", 0, 3,
                       "Current byte length: 1\nCurrent bit length: 1\nMax bit length: 2\n"
                       "Static frequency Shannon limit: 3\nBits saved: 1\n"
                       "Relative Size: 66.6667%\n"},
        StatisticsCase{"aab", "aab", 2, 3,
                       "Current byte length: 1\nCurrent bit length: 2\nMax bit length: 2\n"
                       "Static frequency Shannon limit: 3\nBits saved: 1\n"
                       "Relative Size: 66.6667%\n"},
        StatisticsCase{"ab", "ab", 0, 2,
                       "Current byte length: 1\nCurrent bit length: 1\nMax bit length: 2\n"
                       "Static frequency Shannon limit: 2\nBits saved: 0\nRelative Size: 100%\n"},
        StatisticsCase{"abab", "abab", 1, 6,
                       "Current byte length: 1\nCurrent bit length: 1\nMax bit length: 3\n"
                       "Static frequency Shannon limit: 4\nBits saved: 1\nRelative Size: 75%\n"},
        // Nine bits of integer make two bytes.
        StatisticsCase{"NineBits", "abcdef", 300, 720,
                       "Current byte length: 2\nCurrent bit length: 9\nMax bit length: 10\n"
                       "Static frequency Shannon limit: 16\nBits saved: 6\n"
                       "Relative Size: 62.5%\n"},
        StatisticsCase{"SizeLimit", "", 63999, 64000,
                       "Current byte length: 2\nCurrent bit length: 16\nMax bit length: 16\n"
                       "Static frequency Shannon limit: 18\nBits saved: 2\n"
                       "Relative Size: 88.8889%\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
