// Whole runs of the real programs: every byte of standard output, standard
// error, the exit status and the file each one writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "decompressor_run.h"
#include "test_support.h"
#include "vli/vli.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::ProgramRun;
using vli_test::ReadFileBytes;
using vli_test::RunProgram;
using vli_test::TempDir;
using vli_test::ToHex;
using vli_test::WriteFileBytes;

const std::string kCompressor = VLI_COMPRESSOR_PATH;
const std::string kDecompressor = VLI_DECOMPRESSOR_PATH;

struct CompressorGolden {
  const char* name;  // also the input file's name
  Bytes input;
  std::string stdout_text;
  const char* compressed_hex;
};

// Failure messages name the case.
void PrintTo(const CompressorGolden& c, std::ostream* os) { *os << c.name; }

Bytes LimitInput() {
  Bytes input(63999, 'A');
  input.push_back('B');
  return input;
}

std::vector<CompressorGolden> CompressorGoldens() {
  return {
      {"abracadabra", FromText("abracadabra"), R"(File size: 11 bytes
Sorted Frequencies:
idx : chr : int : count
251 : 'c' : 99 : 1
252 : 'd' : 100 : 1
253 : 'b' : 98 : 2
254 : 'r' : 114 : 2
255 : 'a' : 97 : 5
==============================
Total symbols: 11
Unique symbols: 5
------------------------------
--- c:1 (99) ---
 + 4 choose 1
Sum of Binomials: 4 
Multiply combiner: 1 
--- d:1 (100) ---
 + 5 choose 1
Sum of Binomials: 5 
Multiply combiner: 11 
--- b:2 (98) ---
 + 1 choose 1
 + 6 choose 2
Sum of Binomials: 16 
Multiply combiner: 110 
--- r:2 (114) ---
 + 1 choose 1
 + 5 choose 2
Sum of Binomials: 11 
Multiply combiner: 3960 
----------Final Data----------
45379 
------------------------------
Current byte length: 2
Current bit length: 16
Max bit length: 17
Static frequency Shannon limit: 23
Bits saved: 6
Relative Size: 73.913%
Writing compressed data to: abracadabra.vli
Frequency table size (bytes): 8
Encoded data (bytes): 2
)",
       "43 65 01 61 72 62 64 63 B1 43"},
      // The only coded symbol on the first free position: integer 0, one byte.
      {"baa", FromText("baa"), R"(File size: 3 bytes
Sorted Frequencies:
idx : chr : int : count
254 : 'b' : 98 : 1
255 : 'a' : 97 : 2
==============================
Total symbols: 3
Unique symbols: 2
------------------------------
--- b:1 (98) ---
 + 0 choose 1
Sum of Binomials: 0 
Multiply combiner: 1 
----------Final Data----------
0 
------------------------------
Current byte length: 1
Current bit length: 1
Max bit length: 2
Static frequency Shannon limit: 3
Bits saved: 1
Relative Size: 66.6667%
Writing compressed data to: baa.vli
Frequency table size (bytes): 4
Encoded data (bytes): 1
)",
       "82 01 61 62 00"},
      // On the last free position: the largest digit, C(3, 1) - 1.
      {"aab", FromText("aab"), R"(File size: 3 bytes
Sorted Frequencies:
idx : chr : int : count
254 : 'b' : 98 : 1
255 : 'a' : 97 : 2
==============================
Total symbols: 3
Unique symbols: 2
------------------------------
--- b:1 (98) ---
 + 2 choose 1
Sum of Binomials: 2 
Multiply combiner: 1 
----------Final Data----------
2 
------------------------------
Current byte length: 1
Current bit length: 2
Max bit length: 2
Static frequency Shannon limit: 3
Bits saved: 1
Relative Size: 66.6667%
Writing compressed data to: aab.vli
Frequency table size (bytes): 4
Encoded data (bytes): 1
)",
       "82 01 61 62 02"},
      // Tied counts: the higher byte value, b, is the fill symbol.
      {"ab", FromText("ab"), R"(File size: 2 bytes
Sorted Frequencies:
idx : chr : int : count
254 : 'a' : 97 : 1
255 : 'b' : 98 : 1
==============================
Total symbols: 2
Unique symbols: 2
------------------------------
--- a:1 (97) ---
 + 0 choose 1
Sum of Binomials: 0 
Multiply combiner: 1 
----------Final Data----------
0 
------------------------------
Current byte length: 1
Current bit length: 1
Max bit length: 2
Static frequency Shannon limit: 2
Bits saved: 0
Relative Size: 100%
Writing compressed data to: ab.vli
Frequency table size (bytes): 4
Encoded data (bytes): 1
)",
       "C1 00 62 61 00"},
      {"abab", FromText("abab"), R"(File size: 4 bytes
Sorted Frequencies:
idx : chr : int : count
254 : 'a' : 97 : 2
255 : 'b' : 98 : 2
==============================
Total symbols: 4
Unique symbols: 2
------------------------------
--- a:2 (97) ---
 + 0 choose 1
 + 2 choose 2
Sum of Binomials: 1 
Multiply combiner: 1 
----------Final Data----------
1 
------------------------------
Current byte length: 1
Current bit length: 1
Max bit length: 3
Static frequency Shannon limit: 4
Bits saved: 1
Relative Size: 75%
Writing compressed data to: abab.vli
Frequency table size (bytes): 4
Encoded data (bytes): 1
)",
       "82 02 62 61 01"},
      // Exactly at the size limit, with the widest count field there is.
      {"limit", LimitInput(), R"(File size: 64000 bytes
Sorted Frequencies:
idx : chr : int : count
254 : 'B' : 66 : 1
255 : 'A' : 65 : 63999
==============================
Total symbols: 64000
Unique symbols: 2
------------------------------
--- B:1 (66) ---
 + 63999 choose 1
Sum of Binomials: 63999 
Multiply combiner: 1 
----------Final Data----------
63999 
------------------------------
Current byte length: 2
Current bit length: 16
Max bit length: 16
Static frequency Shannon limit: 18
Bits saved: 2
Relative Size: 88.8889%
Writing compressed data to: limit.vli
Frequency table size (bytes): 7
Encoded data (bytes): 2
)",
       "D0 7F 7E 00 00 41 42 F9 FF"},
      // Bytes of 128 and more: diagnostics with the raw byte, raw bytes in the
      // report and the symbol headings.
      {"high", FromHex("FF E9 61 61 61"),
       "File size: 5 bytes\n"
       "index: 0 value:\xFF\n"
       "index: 1 value:\xE9\n"
       "Sorted Frequencies:\n"
       "idx : chr : int : count\n"
       "253 : '\xE9' : 233 : 1\n"
       "254 : '\xFF' : 255 : 1\n"
       "255 : 'a' : 97 : 3\n"
       "==============================\n"
       "Total symbols: 5\n"
       "Unique symbols: 3\n"
       "------------------------------\n"
       "--- \xE9:1 (233) ---\n"
       " + 1 choose 1\n"
       "Sum of Binomials: 1 \n"
       "Multiply combiner: 1 \n"
       "--- \xFF:1 (255) ---\n"
       " + 0 choose 1\n"
       "Sum of Binomials: 0 \n"
       "Multiply combiner: 5 \n"
       "----------Final Data----------\n"
       "1 \n"
       "------------------------------\n"
       "Current byte length: 1\n"
       "Current bit length: 1\n"
       "Max bit length: 5\n"
       "Static frequency Shannon limit: 7\n"
       "Bits saved: 2\n"
       "Relative Size: 71.4286%\n"
       "Writing compressed data to: high.vli\n"
       "Frequency table size (bytes): 5\n"
       "Encoded data (bytes): 1\n",
       "C2 05 61 FF E9 01"},
  };
}

class CompressorGoldenTest : public ::testing::TestWithParam<CompressorGolden> {};

TEST_P(CompressorGoldenTest, PrintsTheTraceAndWritesTheCompressedFile) {
  const CompressorGolden& golden = GetParam();
  TempDir dir;
  WriteFileBytes(dir / golden.name, golden.input);
  const ProgramRun run = RunProgram(kCompressor, {"compressor", golden.name}, dir.path());
  EXPECT_EQ(run.out, golden.stdout_text);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ToHex(ReadFileBytes(dir / (std::string(golden.name) + ".vli"))), golden.compressed_hex);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompressorGoldenTest, ::testing::ValuesIn(CompressorGoldens()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompressorRun, ReplacesAnExistingCompressedFile) {
  TempDir dir;
  WriteFileBytes(dir / "aab", FromText("aab"));
  WriteFileBytes(dir / "aab.vli", Bytes(100, 0x55));
  const ProgramRun run = RunProgram(kCompressor, {"compressor", "aab"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ToHex(ReadFileBytes(dir / "aab.vli")), "82 01 61 62 02");
}

TEST(CompressorRun, NamesTheCompressedFileAfterTheArgumentIncludingItsDirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFileBytes(dir / "sub" / "in.vli", FromText("aab"));
  const ProgramRun run = RunProgram(kCompressor, {"compressor", "sub/in.vli"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Writing compressed data to: sub/in.vli.vli\n"), std::string::npos);
  EXPECT_EQ(ToHex(ReadFileBytes(dir / "sub" / "in.vli.vli")), "82 01 61 62 02");
}

struct DecompressorGolden {
  const char* name;  // the compressed file is name + ".vli"
  const char* compressed_hex;
  std::string stdout_text;
  Bytes restored;
};

// Failure messages name the case.
void PrintTo(const DecompressorGolden& c, std::ostream* os) { *os << c.name; }

std::vector<DecompressorGolden> DecompressorGoldens() {
  return {
      {"abracadabra", "43 65 01 61 72 62 64 63 B1 43", R"(Compressed file: abracadabra.vli
Frequencies file: abracadabra.freq
Output file: abracadabra.decom
Frequency table size (bytes):8
Frequencies:
int : char : count
99 : c : 1
100 : d : 1
98 : b : 2
114 : r : 2
97 : a : 5
Encoding size (bytes): 2
Imported Integer: 45379
------------------------------------
Current symbol: c (99)
Locations remaining: 11
Uncombiner: 11 
Extracted Binomial Sum: 4 
Estimated: 4 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 4
------------------------------------
Current symbol: d (100)
Locations remaining: 10
Uncombiner: 10 
Extracted Binomial Sum: 5 
Estimated: 5 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 1
Symbol placed at: 6
------------------------------------
Current symbol: b (98)
Locations remaining: 9
Uncombiner: 36 
Extracted Binomial Sum: 16 
Estimated: 6 choose 2
---Adjustment loop---
Adjusted up: 0x
Location offset: 2
Symbol placed at: 8
symbol_count <= remaining sum of binomials1
Symbol placed at: 1
------------------------------------
Current symbol: r (114)
Locations remaining: 7
Uncombiner: 36 
Extracted Binomial Sum: 11 
Estimated: 5 choose 2
---Adjustment loop---
Adjusted up: 0x
Location offset: 4
Symbol placed at: 9
symbol_count <= remaining sum of binomials1
Symbol placed at: 2
----------------------------------
abracadabra
Writing decompressed data to: abracadabra.decom
)",
       FromText("abracadabra")},
      {"baa", "82 01 61 62 00", R"(Compressed file: baa.vli
Frequencies file: baa.freq
Output file: baa.decom
Frequency table size (bytes):4
Frequencies:
int : char : count
98 : b : 1
97 : a : 2
Encoding size (bytes): 1
Imported Integer: 0
------------------------------------
Current symbol: b (98)
Locations remaining: 3
Uncombiner: 1 
Extracted Binomial Sum: 0 
symbol_count <= remaining sum of binomials1
Symbol placed at: 0
----------------------------------
baa
Writing decompressed data to: baa.decom
)",
       FromText("baa")},
      {"aab", "82 01 61 62 02", R"(Compressed file: aab.vli
Frequencies file: aab.freq
Output file: aab.decom
Frequency table size (bytes):4
Frequencies:
int : char : count
98 : b : 1
97 : a : 2
Encoding size (bytes): 1
Imported Integer: 2
------------------------------------
Current symbol: b (98)
Locations remaining: 3
Uncombiner: 1 
Extracted Binomial Sum: 2 
Estimated: 2 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 2
----------------------------------
aab
Writing decompressed data to: aab.decom
)",
       FromText("aab")},
      // "Current symbol:" shows the byte read as signed; the listing does not.
      {"high", "C2 05 61 FF E9 01",
       "Compressed file: high.vli\n"
       "Frequencies file: high.freq\n"
       "Output file: high.decom\n"
       "Frequency table size (bytes):5\n"
       "Frequencies:\n"
       "int : char : count\n"
       "233 : \xE9 : 1\n"
       "255 : \xFF : 1\n"
       "97 : a : 3\n"
       "Encoding size (bytes): 1\n"
       "Imported Integer: 1\n"
       "------------------------------------\n"
       "Current symbol: \xE9 (-23)\n"
       "Locations remaining: 5\n"
       "Uncombiner: 5 \n"
       "Extracted Binomial Sum: 1 \n"
       "symbol_count <= remaining sum of binomials1\n"
       "Symbol placed at: 1\n"
       "------------------------------------\n"
       "Current symbol: \xFF (-1)\n"
       "Locations remaining: 4\n"
       "Uncombiner: 5 \n"
       "Extracted Binomial Sum: 0 \n"
       "symbol_count <= remaining sum of binomials1\n"
       "Symbol placed at: 0\n"
       "----------------------------------\n"
       "\xFF\xE9"
       "aaa\n"
       "Writing decompressed data to: high.decom\n",
       FromHex("FF E9 61 61 61")},
      {"limit", "D0 7F 7E 00 00 41 42 F9 FF",
       R"(Compressed file: limit.vli
Frequencies file: limit.freq
Output file: limit.decom
Frequency table size (bytes):7
Frequencies:
int : char : count
66 : B : 1
65 : A : 63999
Encoding size (bytes): 2
Imported Integer: 63999
------------------------------------
Current symbol: B (66)
Locations remaining: 64000
Uncombiner: 1 
Extracted Binomial Sum: 63999 
Estimated: 63999 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 63999
----------------------------------
)" + std::string(63999, 'A') +
           "B\nWriting decompressed data to: limit.decom\n",
       LimitInput()},
  };
}

class DecompressorGoldenTest : public ::testing::TestWithParam<DecompressorGolden> {};

TEST_P(DecompressorGoldenTest, PrintsTheTraceAndRestoresTheFile) {
  const DecompressorGolden& golden = GetParam();
  TempDir dir;
  const std::string compressed = std::string(golden.name) + ".vli";
  WriteFileBytes(dir / compressed, FromHex(golden.compressed_hex));
  const ProgramRun run = RunProgram(kDecompressor, {"decompressor", compressed}, dir.path());
  EXPECT_EQ(run.out, golden.stdout_text);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(dir / (std::string(golden.name) + ".decom")), golden.restored);
  EXPECT_FALSE(std::filesystem::exists(dir / (std::string(golden.name) + ".freq")));
}

INSTANTIATE_TEST_SUITE_P(Files, DecompressorGoldenTest, ::testing::ValuesIn(DecompressorGoldens()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecompressorRun, ReplacesAnExistingOutputFile) {
  TempDir dir;
  WriteFileBytes(dir / "aab.vli", FromHex("82 01 61 62 02"));
  WriteFileBytes(dir / "aab.decom", Bytes(100, 0x55));
  const ProgramRun run = RunProgram(kDecompressor, {"decompressor", "aab.vli"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "aab.decom"), FromText("aab"));
}

// The decompressor hands long integers to a printer thread once they add up
// to enough digits; the bytes it prints must not change. A file whose
// imported integer alone starts the thread (64000 bytes over 200 values,
// about 7600 limbs) is decompressed by the program and by the same run in
// process on one thread, each Writer capturing a string.
TEST(DecompressorRun, PrinterThreadPrintsWhatOneThreadPrints) {
  TempDir dir;
  std::mt19937_64 random(200);
  Bytes input(64000);
  for (uint8_t& byte : input) byte = static_cast<uint8_t>(random() % 200);
  const Result<vli::Bytes> compressed = vli::Compress(input);
  ASSERT_TRUE(compressed.has_value());
  ASSERT_GT(compressed->size(), 60000u);  // the thread's start needs the long integer
  const std::string path = (dir / "many.vli").string();
  WriteFileBytes(path, *compressed);

  const ProgramRun program = RunProgram(kDecompressor, {"decompressor", path}, dir.path());
  ASSERT_EQ(program.status, 0) << program.err;
  EXPECT_EQ(ReadFileBytes(dir / "many.decom"), input);

  std::string out_text, err_text;
  Writer out(out_text), err(err_text);
  Console console{out, err};
  const std::vector<const char*> args{"decompressor", path.c_str()};
  EXPECT_EQ(console.Finish(RunDecompressor(args, console)), 0);
  EXPECT_EQ(program.err, err_text);
  EXPECT_TRUE(program.out == out_text)
      << "the two traces differ (" << program.out.size() << " and " << out_text.size() << " bytes)";
}

// The two programs in a row on text with line ends and a few control bytes:
// nothing is translated on the way.
TEST(ProgramPair, RestoresTheBundledSampleAndBinaryBytes) {
  TempDir dir;
  const Bytes sample = ReadFileBytes(std::filesystem::path(VLI_SAMPLES_DIR) / "sample.txt");
  ASSERT_FALSE(sample.empty());
  const Bytes binary = FromHex("0D 0A 00 1A 0A 0D 0D 0A FF 80 00 0A 7F 0D");
  for (const auto& [name, input] : {std::pair{"sample", sample}, std::pair{"binary", binary}}) {
    SCOPED_TRACE(name);
    WriteFileBytes(dir / name, input);
    const ProgramRun compress = RunProgram(kCompressor, {"compressor", name}, dir.path());
    ASSERT_EQ(compress.status, 0) << compress.out;
    const std::string compressed = std::string(name) + ".vli";
    const ProgramRun restore = RunProgram(kDecompressor, {"decompressor", compressed}, dir.path());
    ASSERT_EQ(restore.status, 0) << restore.err;
    EXPECT_EQ(restore.err, "");
    EXPECT_EQ(ReadFileBytes(dir / (std::string(name) + ".decom")), input);
  }
}

// 255 byte values in use (all but 0x37, byte 0 included): the traces run to
// megabytes, every byte of 128 or more gets its diagnostic line, and the file
// is the table plus the encoded data that were reported.
TEST(ProgramPair, ManySymbolsComeBack) {
  TempDir dir;
  std::mt19937_64 random(64000);
  Bytes input(20000);
  size_t high_bytes = 0;
  for (uint8_t& byte : input) {
    do {
      byte = static_cast<uint8_t>(random());
    } while (byte == 0x37);
    high_bytes += byte >= 128;
  }
  WriteFileBytes(dir / "noise", input);

  const ProgramRun compress = RunProgram(kCompressor, {"compressor", "noise"}, dir.path());
  ASSERT_EQ(compress.status, 0);
  EXPECT_EQ(compress.err, "");
  size_t diagnostics = 0;
  for (size_t at = 0; (at = compress.out.find("\nindex: ", at)) != std::string::npos; ++at) {
    ++diagnostics;
  }
  EXPECT_EQ(diagnostics, high_bytes);
  const size_t table_at = compress.out.find("\nFrequency table size (bytes): ");
  const size_t data_at = compress.out.find("\nEncoded data (bytes): ");
  ASSERT_NE(table_at, std::string::npos);
  ASSERT_NE(data_at, std::string::npos);
  const uint64_t table_size = std::stoull(compress.out.substr(table_at + 31));
  const uint64_t data_size = std::stoull(compress.out.substr(data_at + 23));
  EXPECT_TRUE(
      compress.out.ends_with("\nEncoded data (bytes): " + std::to_string(data_size) + "\n"));
  const Bytes compressed = ReadFileBytes(dir / "noise.vli");
  EXPECT_EQ(compressed.size(), table_size + data_size);

  const ProgramRun restore = RunProgram(kDecompressor, {"decompressor", "noise.vli"}, dir.path());
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(restore.err, "");
  EXPECT_EQ(ReadFileBytes(dir / "noise.decom"), input);
  const std::string echo = "----------------------------------\n" +
                           std::string(input.begin(), input.end()) +
                           "\nWriting decompressed data to: noise.decom\n";
  EXPECT_TRUE(restore.out.ends_with(echo));
}

}  // namespace
