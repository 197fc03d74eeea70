// Whole runs of the real programs: every byte of standard output, standard
// error, the exit status and the file each one writes, against the golden
// files of tests/files/golden.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <set>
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

// The golden runs, in tests/files/golden (its README): for a name N, the
// input N and the N.vli the compressor writes of it, and what each program
// prints (N.compressor.stdout, .stderr and .status; the same for the
// decompressor where it has a golden run).
const std::filesystem::path kGolden = std::filesystem::path(VLI_TEST_FILES_DIR) / "golden";

std::string GoldenText(const std::string& name) {
  return vli_test::AsText(ReadFileBytes(kGolden / name));
}

Bytes LimitInput() {
  Bytes input(63999, 'A');
  input.push_back('B');
  return input;
}

// What the golden files held when they were written: each input and the
// compressed file the compressor makes of it.
struct GoldenBytes {
  const char* name;
  Bytes input;
  const char* compressed_hex;
  bool decompressor;  // N.vli has a golden decompressor run too
};

std::vector<GoldenBytes> Goldens() {
  return {
      {"abracadabra", FromText("abracadabra"), "43 65 01 61 72 62 64 63 B1 43", true},
      // The only coded symbol on the first free position: integer 0, one byte.
      {"baa", FromText("baa"), "82 01 61 62 00", true},
      // On the last free position: the largest digit, C(3, 1) - 1.
      {"aab", FromText("aab"), "82 01 61 62 02", true},
      // Tied counts: the higher byte value, b, is the fill symbol.
      {"ab", FromText("ab"), "C1 00 62 61 00", false},
      {"abab", FromText("abab"), "82 02 62 61 01", false},
      // Exactly at the size limit, with the widest count field there is.
      {"limit", LimitInput(), "D0 7F 7E 00 00 41 42 F9 FF", true},
      // Bytes of 128 and more: diagnostics with the raw byte, raw bytes in the
      // report and the symbol headings; "Current symbol:" shows the byte read
      // as signed, the listing does not.
      {"high", FromHex("FF E9 61 61 61"), "C2 05 61 FF E9 01", true},
  };
}

// A golden file that drifts from the bytes above, or one that no run reads,
// is caught here rather than trusted.
TEST(GoldenFiles, AreTheBytesTheyWereWrittenFrom) {
  std::set<std::string> expected;
  for (const GoldenBytes& golden : Goldens()) {
    SCOPED_TRACE(golden.name);
    const std::string name = golden.name;
    EXPECT_EQ(ReadFileBytes(kGolden / name), golden.input);
    EXPECT_EQ(ToHex(ReadFileBytes(kGolden / (name + ".vli"))), golden.compressed_hex);
    expected.insert({name, name + ".vli"});
    for (const char* program : {"compressor", "decompressor"}) {
      if (std::string(program) == "decompressor" && !golden.decompressor) continue;
      for (const char* stream : {".stdout", ".stderr", ".status"}) {
        expected.insert(name + "." + program + stream);
      }
    }
  }
  std::set<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(kGolden)) {
    present.insert(entry.path().filename().string());
  }
  EXPECT_EQ(present, expected);
}

// A golden run's name; failure messages and test names show it bare.
struct GoldenName {
  std::string name;
};
void PrintTo(const GoldenName& golden, std::ostream* os) { *os << golden.name; }

std::vector<GoldenName> GoldenNames(bool decompressor) {
  std::vector<GoldenName> names;
  for (const GoldenBytes& golden : Goldens()) {
    if (!decompressor || golden.decompressor) names.push_back({golden.name});
  }
  return names;
}

class CompressorGoldenTest : public ::testing::TestWithParam<GoldenName> {};

TEST_P(CompressorGoldenTest, PrintsTheTraceAndWritesTheCompressedFile) {
  const std::string& name = GetParam().name;
  TempDir dir;
  std::filesystem::copy_file(kGolden / name, dir / name);
  const ProgramRun run = RunProgram(kCompressor, {"compressor", name}, dir.path());
  EXPECT_EQ(run.out, GoldenText(name + ".compressor.stdout"));
  EXPECT_EQ(run.err, GoldenText(name + ".compressor.stderr"));
  EXPECT_EQ(std::to_string(run.status) + "\n", GoldenText(name + ".compressor.status"));
  EXPECT_EQ(ReadFileBytes(dir / (name + ".vli")), ReadFileBytes(kGolden / (name + ".vli")));
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompressorGoldenTest, ::testing::ValuesIn(GoldenNames(false)),
                         [](const auto& info) { return info.param.name; });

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

class DecompressorGoldenTest : public ::testing::TestWithParam<GoldenName> {};

TEST_P(DecompressorGoldenTest, PrintsTheTraceAndRestoresTheFile) {
  const std::string& name = GetParam().name;
  TempDir dir;
  const std::string compressed = name + ".vli";
  std::filesystem::copy_file(kGolden / compressed, dir / compressed);
  const ProgramRun run = RunProgram(kDecompressor, {"decompressor", compressed}, dir.path());
  EXPECT_EQ(run.out, GoldenText(name + ".decompressor.stdout"));
  EXPECT_EQ(run.err, GoldenText(name + ".decompressor.stderr"));
  EXPECT_EQ(std::to_string(run.status) + "\n", GoldenText(name + ".decompressor.status"));
  EXPECT_EQ(ReadFileBytes(dir / (name + ".decom")), ReadFileBytes(kGolden / name));
  EXPECT_FALSE(std::filesystem::exists(dir / (name + ".freq")));
}

INSTANTIATE_TEST_SUITE_P(Files, DecompressorGoldenTest, ::testing::ValuesIn(GoldenNames(true)),
                         [](const auto& info) { return info.param.name; });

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
