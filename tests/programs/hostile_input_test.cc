// Inputs built to hurt: compressed files whose tables lie about their size or
// their symbols, integers that do not fit their tables, and inputs that are
// not regular files at all. Every one must end promptly with one clear error
// and exit status 1, and must leave no output file behind.
#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "arithmetic/fast_arithmetic.h"
#include "test_support.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::Decompressed;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::ProgramRun;
using vli_test::RunProgram;
using vli_test::TempDir;
using vli_test::WriteFileBytes;

const std::string kCompressor = VLI_COMPRESSOR_PATH;
const std::string kDecompressor = VLI_DECOMPRESSOR_PATH;

// A packed table built bit by bit, damaged at will (the library's writer
// takes only sound tables): a 6-bit header holding
// `header_width`, then each count in the width the one before it needs (the
// first in the header's width), stopping after a zero count or at the end of
// `counts`; zero padding; then `symbols` as given, however many they are.
Bytes HandPackedTable(const std::vector<uint64_t>& counts, std::string_view symbols,
                      unsigned header_width) {
  Bytes bytes;
  unsigned filled = 8;
  auto put = [&](uint64_t value, unsigned width) {
    for (unsigned bit = 0; bit < width; ++bit) {
      if (filled == 8) {
        bytes.push_back(0);
        filled = 0;
      }
      bytes.back() |= static_cast<uint8_t>(((value >> bit) & 1) << filled++);
    }
  };
  put(header_width, 6);
  unsigned width = header_width;
  for (uint64_t count : counts) {
    put(count, width);
    if (count == 0) break;
    width = static_cast<unsigned>(std::bit_width(count));
  }
  bytes.insert(bytes.end(), symbols.begin(), symbols.end());
  return bytes;
}

// The canonical table for counts listed from the fill symbol down.
Bytes HandPackedTable(const std::vector<uint64_t>& counts, std::string_view symbols) {
  return HandPackedTable(counts, symbols, static_cast<unsigned>(std::bit_width(counts.front())));
}

Bytes operator+(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The encoded data of `value`: big-endian, no leading zero byte.
Bytes Encoded(uint64_t value) {
  Bytes bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<uint8_t>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  return bytes;
}

// 256 counts of 2^56 - 1, the largest an entry holds, one per byte value: a
// total of 2^64 - 256, the most any table can claim.
Bytes LargestPossibleTable() {
  std::vector<uint64_t> counts(256, (uint64_t{1} << 56) - 1);
  std::string symbols;
  for (int value = 255; value >= 0; --value) symbols.push_back(static_cast<char>(value));
  return HandPackedTable(counts, symbols);
}

// The longest table the reader can meet: the same counts, the first in a
// field of 63 bits, the widest its 6-bit header allows. 6 + 63 + 255 * 56
// bits of counts take 1794 bytes, and the symbols 256 more: 2050.
Bytes LongestTable() {
  std::vector<uint64_t> counts(256, (uint64_t{1} << 56) - 1);
  std::string symbols;
  for (int value = 255; value >= 0; --value) symbols.push_back(static_cast<char>(value));
  return HandPackedTable(counts, symbols, 63);
}

// The hostile files are in tests/files (its README), each with the bytes it
// was written from here.
const std::filesystem::path kFiles = VLI_TEST_FILES_DIR;

struct HostileFile {
  std::string name;
  std::string file;  // in tests/files
  Bytes built;
  // The status and the start of the error line; an empty error means the file
  // decodes and `restored` is what it restores.
  int status;
  std::string error_start;
  std::string restored = {};
};

std::ostream& operator<<(std::ostream& out, const HostileFile& c) { return out << c.name; }

std::vector<HostileFile> HostileFiles() {
  const Bytes abracadabra_table = FromHex("43 65 01 61 72 62 64 63");
  // a:6 b:5, so b is the only coded symbol; its radix is C(11, 5) = 462.
  const Bytes two_symbols = HandPackedTable({6, 5, 0}, "ab");
  // a:5 b:3 c:2: c's radix is C(10, 2) = 45, b's C(8, 3) = 56, so the largest
  // integer the table allows is 45 * 56 - 1 = 2519.
  const Bytes three_symbols = HandPackedTable({5, 3, 2, 0}, "abc");
  return {
      {"ClaimsBillionsOfSymbols", "bad-table-claims-billions.vli",
       HandPackedTable({uint64_t{1} << 32, uint64_t{1} << 32, 0}, "ba") + FromHex("12 34 56 78"), 1,
       "Error reading frequency table: it claims 8589934592 symbols"},
      {"CountTooLargeForAnEntry", "bad-table-count-too-large.vli",
       HandPackedTable({uint64_t{1} << 62, 1, 0}, "ab", 63) + Bytes{0}, 1,
       "Error reading frequency table."},
      {"CountsSummingToTheLargestTotal", "bad-table-largest-total.vli",
       LargestPossibleTable() + Bytes{0}, 1,
       "Error reading frequency table: it claims 18446744073709551360 symbols"},
      {"LongestTable", "bad-table-longest.vli", LongestTable() + Bytes{0}, 1,
       "Error reading frequency table: it claims 18446744073709551360 symbols"},
      {"CodedSymbolListedTwice", "bad-table-coded-symbol-twice.vli",
       HandPackedTable({3, 2, 1, 0}, "abb") + Bytes{0}, 1,
       "Error reading frequency table: symbol 98 is listed more than once."},
      {"CodedSymbolEqualToTheFillSymbol", "bad-table-coded-symbol-is-fill.vli",
       HandPackedTable({2, 1, 0}, "aa") + Bytes{0}, 1,
       "Error reading frequency table: symbol 97 is listed more than once."},
      {"IntegerFarTooLargeForItsTable", "bad-integer-far-too-large.vli",
       abracadabra_table + Bytes(64, 0xFF), 1,
       "Error decoding: the encoded integer is too large for its frequency table"},
      {"LastDigitEqualToItsRadix", "bad-integer-two-symbols-digit-is-radix.vli",
       two_symbols + Encoded(462), 1,
       "Error decoding: the encoded integer is too large for its frequency table"},
      {"LastDigitOneBelowItsRadix", "good-integer-two-symbols-digit-below-radix.vli",
       two_symbols + Encoded(461), 0, "", "aaaaaabbbbb"},
      {"LastDigitOfThreeEqualToItsRadix", "bad-integer-three-symbols-digit-is-radix.vli",
       three_symbols + Encoded(2520), 1,
       "Error decoding: the encoded integer is too large for its frequency table"},
      {"LastDigitOfThreeOneBelowItsRadix", "good-integer-three-symbols-digit-below-radix.vli",
       three_symbols + Encoded(2519), 0, "", "aaaaabbbcc"},
      // One used symbol: whatever integer follows decodes to that symbol
      // repeated, but no integer may be longer than the largest table this
      // decompressor accepts allows (8 bits for each of kMaxDecodedSymbols).
      {"OneSymbolAndALongInteger", "good-one-symbol-long-integer.vli",
       HandPackedTable({5, 0}, "z") + Bytes(1000, 0xFF), 0, "", "zzzzz"},
      {"OneSymbolAndAnIntegerPastEveryTable", "bad-one-symbol-integer-past-every-table.vli",
       HandPackedTable({5, 0}, "z") + Bytes(kMaxDecodedSymbols + 2, 0xFF), 1,
       "Error decoding: the encoded integer is too large for its frequency table"},
      // Two symbols of 2^23 and an integer of 1.6 million bits: every check on
      // the integer's size passes (it is far below C(2^24, 2^23)), yet
      // unranking walks millions of occurrences on numbers that long, which
      // took hours before files of this size were refused.
      {"SymbolCapWithALongInteger", "bad-symbol-cap-long-integer.vli",
       HandPackedTable({uint64_t{1} << 23, uint64_t{1} << 23, 0}, "ba") + Bytes(200000, 0xFF), 1,
       "Error "},
  };
}

class HostileFileTest : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileFileTest, EndsWithOneClearErrorOrDecodes) {
  const HostileFile& c = GetParam();
  FastArithmetic arithmetic;
  const Decompressed run =
      vli_test::DecompressInMemory(vli_test::ReadFileBytes(kFiles / c.file), arithmetic);
  EXPECT_EQ(run.status, c.status) << run.err;
  if (c.error_start.empty()) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(vli_test::AsText(run.restored), c.restored);
    return;
  }
  EXPECT_TRUE(run.err.starts_with(c.error_start)) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n"));
  EXPECT_TRUE(run.restored.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, ::testing::ValuesIn(HostileFiles()),
                         [](const auto& info) { return info.param.name; });

// A file that drifts from the bytes it was written from is caught here
// rather than trusted.
TEST(HostileFiles, AreTheBytesTheyWereBuiltFrom) {
  for (const HostileFile& c : HostileFiles()) {
    EXPECT_EQ(vli_test::ReadFileBytes(kFiles / c.file), c.built) << c.file;
  }
}

std::string NameLines(const std::string& base) {
  return "Compressed file: " + base + ".vli\nFrequencies file: " + base +
         ".freq\nOutput file: " + base + ".decom\n";
}

// The whole program on a 20-byte file that claims 2^33 symbols: nothing of
// that size may be made before the table is refused.
TEST(HostileFileProgram, TwentyBytesClaimingBillionsOfSymbols) {
  TempDir dir;
  const Bytes file = vli_test::ReadFileBytes(kFiles / "bad-table-claims-billions.vli");
  ASSERT_EQ(file.size(), 20u);
  WriteFileBytes(dir / "claim.vli", file);
  const ProgramRun run = RunProgram(kDecompressor, {"decompressor", "claim.vli"}, dir.path());
  EXPECT_EQ(run.out, NameLines("claim"));
  EXPECT_TRUE(run.err.starts_with("Error reading frequency table: it claims 8589934592 symbols"))
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "claim.decom"));
}

// The longest table a reader can meet, 2050 bytes, with nothing after it and
// with more data than a head holds after it: the library and the program
// refuse it alike, for the symbols it claims, never as a table cut short.
TEST(HostileFileProgram, TheLongestTableIsRefusedAlikeByTheLibraryAndTheProgram) {
  const Bytes table = LongestTable();
  ASSERT_EQ(table.size(), 2050u);
  const std::string line =
      "Error reading frequency table: it claims 18446744073709551360 symbols, more than the "
      "262144 this decompressor accepts.\n";
  for (const Bytes& file : {table, table + Bytes(100000, 0x5A)}) {
    SCOPED_TRACE(file.size());
    const vli::Result<Bytes> library = vli::Decompress(file);
    ASSERT_FALSE(library);
    EXPECT_EQ(library.error().code, ErrorCode::kTooManySymbols);

    TempDir dir;
    WriteFileBytes(dir / "longest.vli", file);
    const ProgramRun run = RunProgram(kDecompressor, {"decompressor", "longest.vli"}, dir.path());
    EXPECT_EQ(run.out, NameLines("longest"));
    EXPECT_EQ(run.err, line);
    EXPECT_EQ(run.status, 1);
  }
}

// Inputs that are not regular files. A FIFO without a writer, /dev/zero and a
// terminal-like /dev/stdin have no end to read to; neither program may wait
// on them or read them forever.
struct NonRegularInput {
  std::string name;
  bool compressor;
  std::string argument;
  std::function<void(const TempDir&)> setup;
};

std::ostream& operator<<(std::ostream& out, const NonRegularInput& c) { return out << c.name; }

std::vector<NonRegularInput> NonRegularInputs() {
  auto fifo = [](const char* name) {
    return [name](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0); };
  };
  auto folder = [](const char* name) {
    return [name](const TempDir& dir) { std::filesystem::create_directory(dir / name); };
  };
  auto link_to = [](const char* target, const char* name) {
    return
        [target, name](const TempDir& dir) { std::filesystem::create_symlink(target, dir / name); };
  };
  auto nothing = [](const TempDir&) {};
  return {
      {"CompressorFifo", true, "pipe", fifo("pipe")},
      {"CompressorDirectory", true, "folder", folder("folder")},
      {"CompressorStandardInput", true, "/dev/stdin", nothing},
      {"CompressorEndlessDevice", true, "/dev/zero", nothing},
      {"DecompressorFifo", false, "pipe.vli", fifo("pipe.vli")},
      {"DecompressorDirectory", false, "folder.vli", folder("folder.vli")},
      {"DecompressorStandardInput", false, "stdin.vli", link_to("/dev/stdin", "stdin.vli")},
      {"DecompressorEndlessDevice", false, "zero.vli", link_to("/dev/zero", "zero.vli")},
  };
}

class NonRegularInputTest : public ::testing::TestWithParam<NonRegularInput> {};

TEST_P(NonRegularInputTest, IsRefusedWithoutWaiting) {
  const NonRegularInput& c = GetParam();
  TempDir dir;
  c.setup(dir);
  if (c.compressor) {
    const ProgramRun run = RunProgram(kCompressor, {"compressor", c.argument}, dir.path());
    EXPECT_EQ(run.out, "File read error, most likely it does not exist.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  } else {
    const ProgramRun run = RunProgram(kDecompressor, {"decompressor", c.argument}, dir.path());
    const std::string base = c.argument.substr(0, c.argument.size() - 4);
    EXPECT_EQ(run.out, NameLines(base));
    EXPECT_EQ(run.err, "Error opening file, most likely file does not exist.\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / (base + ".decom")));
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, NonRegularInputTest, ::testing::ValuesIn(NonRegularInputs()),
                         [](const auto& info) { return info.param.name; });

// A 5 GiB file that is all hole: it is sized and refused, never read.
TEST(HugeInput, IsSizedAndRefusedWithoutBeingRead) {
  TempDir dir;
  { std::ofstream create(dir / "huge"); }
  std::error_code error;
  std::filesystem::resize_file(dir / "huge", uint64_t{5} << 30, error);
  if (error) GTEST_SKIP() << "cannot make a sparse 5 GiB file here: " << error.message();
  const ProgramRun run = RunProgram(kCompressor, {"compressor", "huge"}, dir.path());
  EXPECT_EQ(run.out,
            "File size: 5368709120 bytes\n"
            "The filesize is greater than 64kb, this compressor implementation is not highly "
            "optimized, so compression times may be long once outside of L1 cache, you can "
            "comment out this if statement if you wish to proceed.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "huge.vli"));
}

}  // namespace
