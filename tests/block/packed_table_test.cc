// The bit-packed frequency table: exact bytes of known tables, exact read-back
// of random ones, and the reader's behaviour on short and damaged input.
#include "block/packed_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::SortedTableOf;
using vli_test::ToHex;

Bytes Packed(const FrequencyTable& table, uint64_t& returned) {
  Bytes out = {0x5A};  // appended to what is there
  returned = WritePackedTable(table, out);
  EXPECT_EQ(out[0], 0x5A);
  return Bytes(out.begin() + 1, out.end());
}

// Reads a table from `bytes`; `next` receives the byte after it (or EOF).
struct ReadBack {
  FrequencyTable table{};
  uint64_t returned = 0;
  bool failed = false;
  int next = 0;
};

ReadBack Read(std::span<const uint8_t> bytes) {
  ReadBack result;
  const std::optional<uint64_t> read = ReadPackedTable(bytes, result.table);
  result.failed = !read;
  if (read) {
    result.returned = *read;
    result.next = *read < bytes.size() ? bytes[*read] : std::char_traits<char>::eof();
  }
  return result;
}

Bytes Repeated(std::initializer_list<std::pair<char, int>> runs) {
  Bytes bytes;
  for (const auto& [byte, times] : runs) bytes.insert(bytes.end(), times, byte);
  return bytes;
}

// Three A, two B and every other value from 1 to 255 once: 255 used symbols,
// and the count section fills exactly 33 bytes before the zero count.
Bytes WidestInput() {
  Bytes input = Repeated({{'A', 3}, {'B', 2}});
  for (int value = 1; value < 256; ++value) {
    if (value != 'A' && value != 'B') input.push_back(static_cast<uint8_t>(value));
  }
  return input;
}

std::string WidestPackedHex() {
  Bytes packed = {0xC2, 0xF6};
  packed.insert(packed.end(), 31, 0xFF);
  packed.push_back(0x00);  // the zero count alone, then 7 padding bits
  packed.push_back('A');
  packed.push_back('B');
  for (int value = 255; value >= 1; --value) {
    if (value != 'A' && value != 'B') packed.push_back(static_cast<uint8_t>(value));
  }
  return ToHex(packed);
}

struct KnownTable {
  const char* name;
  Bytes input;
  std::string packed_hex;
};

// Failure messages name the case.
void PrintTo(const KnownTable& c, std::ostream* os) { *os << c.name; }

std::vector<KnownTable> KnownTables() {
  Bytes limit(63999, 'A');
  limit.push_back('B');
  return {
      {"abracadabra", FromText("abracadabra"), "43 65 01 61 72 62 64 63"},
      {"aab", FromText("aab"), "82 01 61 62"},
      {"ab", FromText("ab"), "C1 00 62 61"},
      {"ba", FromText("ba"), "C1 00 62 61"},
      // Exactly 16 bits of counts: no padding before the symbols.
      {"EightXTwoY", Repeated({{'x', 8}, {'y', 2}}), "04 0A 78 79"},
      {"SizeLimit", limit, "D0 7F 7E 00 00 41 42"},
      {"TwoHundredFiftyFiveSymbols", WidestInput(), WidestPackedHex()},
  };
}

class KnownTableTest : public ::testing::TestWithParam<KnownTable> {};

TEST_P(KnownTableTest, WritesTheExactBytesAndReadsThemBack) {
  const KnownTable& known = GetParam();
  const FrequencyTable table = SortedTableOf(known.input);
  uint64_t written = 0;
  const Bytes packed = Packed(table, written);
  EXPECT_EQ(ToHex(packed), known.packed_hex);
  EXPECT_EQ(written, packed.size());

  Bytes file = packed;
  file.push_back(0xA5);  // the first byte of whatever follows
  const ReadBack back = Read(file);
  ASSERT_FALSE(back.failed);
  EXPECT_EQ(back.returned, packed.size());
  EXPECT_EQ(back.table, table);
  EXPECT_EQ(back.next, 0xA5);
}

INSTANTIATE_TEST_SUITE_P(Tables, KnownTableTest, ::testing::ValuesIn(KnownTables()),
                         [](const auto& info) { return std::string(info.param.name); });

// A sorted table with `used` random symbols and random counts whose bit
// lengths spread from 1 to `max_bits`.
FrequencyTable RandomTable(std::mt19937_64& random, unsigned used, unsigned max_bits) {
  std::vector<uint8_t> symbols(256);
  for (unsigned i = 0; i < 256; ++i) symbols[i] = static_cast<uint8_t>(i);
  std::shuffle(symbols.begin(), symbols.end(), random);
  FrequencyTable table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = i;
  for (unsigned i = 0; i < used; ++i) {
    const unsigned bits = 1 + static_cast<unsigned>(random() % max_bits);
    const uint64_t count =
        (uint64_t{1} << (bits - 1)) | (random() & ((uint64_t{1} << (bits - 1)) - 1));
    table[symbols[i]] = (count << 8) | symbols[i];
  }
  std::sort(table.begin(), table.end());
  return table;
}

uint64_t CountSectionBits(const FrequencyTable& table) {
  uint64_t bits = 6;
  uint64_t width = std::bit_width(table[255] >> 8);
  for (int entry = 255; entry >= 0; --entry) {
    const uint64_t count = table[entry] >> 8;
    bits += width;
    if (count == 0) break;
    width = std::bit_width(count);
  }
  return bits;
}

TEST(PackedTable, RandomTablesReadBackIdenticallyAndLeaveTheStreamAfterThem) {
  std::mt19937_64 random(20240611);
  int partial_endings = 0;
  int boundary_endings = 0;
  for (int round = 0; round < 600; ++round) {
    const unsigned used = 2 + static_cast<unsigned>(random() % 254);
    const unsigned max_bits = round % 3 == 0 ? 40 : 1 + static_cast<unsigned>(random() % 16);
    const FrequencyTable table = RandomTable(random, used, max_bits);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", used " << used);
    uint64_t written = 0;
    const Bytes packed = Packed(table, written);
    ASSERT_EQ(written, packed.size());
    const uint64_t bits = CountSectionBits(table);
    EXPECT_EQ(packed.size(), (bits + 7) / 8 + used);
    (bits % 8 == 0 ? boundary_endings : partial_endings)++;

    Bytes file = packed;
    file.push_back(0x3C);
    file.push_back(0x00);
    const ReadBack back = Read(file);
    ASSERT_FALSE(back.failed);
    EXPECT_EQ(back.returned, packed.size());
    EXPECT_EQ(back.table, table);
    EXPECT_EQ(back.next, 0x3C);
  }
  // The rounds must have met both kinds of ending of the count section.
  EXPECT_GT(partial_endings, 0);
  EXPECT_GT(boundary_endings, 0);
}

TEST(PackedTable, EveryTruncationFailsTheStream) {
  std::mt19937_64 random(77);
  std::vector<Bytes> packed_tables = {FromHex("43 65 01 61 72 62 64 63"), FromHex("04 0A 78 79")};
  for (int round = 0; round < 40; ++round) {
    uint64_t written = 0;
    packed_tables.push_back(
        Packed(RandomTable(random, 2 + static_cast<unsigned>(random() % 254), 16), written));
  }
  for (const Bytes& packed : packed_tables) {
    SCOPED_TRACE(ToHex(packed));
    for (size_t length = 0; length < packed.size(); ++length) {
      EXPECT_TRUE(Read(std::span(packed).first(length)).failed) << "length " << length;
    }
    const ReadBack whole = Read(packed);
    EXPECT_FALSE(whole.failed);
    EXPECT_EQ(whole.next, std::char_traits<char>::eof());
  }
}

TEST(PackedTable, CountTooLargeForAnEntryFailsTheStream) {
  // Width 57 and a count of 57 one bits: 2^57 - 1 does not fit beside a symbol.
  EXPECT_TRUE(Read(FromHex("F9 FF FF FF FF FF FF FF FF 61")).failed);
}

// Damaged tables that still read: the driver judges them, the reader only
// has to stay within the table.
TEST(PackedTable, DamagedTablesThatStillRead) {
  {
    // Header width 0: no count at all, one byte read.
    const ReadBack back = Read(FromHex("00 61"));
    ASSERT_FALSE(back.failed);
    EXPECT_EQ(back.returned, 1u);
    EXPECT_EQ(back.next, 0x61);
    for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(back.table[i], i);
  }
  {
    // A first count of 0 ends the list at once.
    const ReadBack back = Read(FromHex("01 61"));
    ASSERT_FALSE(back.failed);
    EXPECT_EQ(back.returned, 1u);
    EXPECT_EQ(back.next, 0x61);
  }
  {
    // The symbol a listed twice.
    const ReadBack back = Read(FromHex("82 01 61 61 02"));
    ASSERT_FALSE(back.failed);
    EXPECT_EQ(back.returned, 4u);
    EXPECT_EQ(back.table[255], (2u << 8) | 'a');
    EXPECT_EQ(back.table[254], (1u << 8) | 'a');
    EXPECT_EQ(back.next, 0x02);
  }
}

}  // namespace
