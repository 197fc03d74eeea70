// The compressor's refusals and the failures of its output file, run through
// the real program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::ProgramRun;
using vli_test::RunProgram;
using vli_test::RunProgramMerged;
using vli_test::TempDir;
using vli_test::WriteFileBytes;

// The tests run the built compressor as a child process in a fresh temporary directory and compare
// its output streams, its exit status and the directory's contents with what is expected. The
// table of refusals covers inputs turned away before any output file appears, and its messages are
// all expected on standard output. The two output-file tests start from a two-byte input that does
// compress, then make creating or writing the result fail. Those failures belong on standard
// error, after the normal lines.
const std::string kCompressor = VLI_COMPRESSOR_PATH;

const std::string kLimitMessage =
    "The filesize is greater than 64kb, this compressor implementation is not highly "
    "optimized, so compression times may be long once outside of L1 cache, you can comment "
    "out this if statement if you wish to proceed.\n";
// Standard output is compared whole, so every character counts, including the two spaces after the
// first full stop.
const std::string kNoNullMessage =
    "Unhandled: This implementation requires at least one symbol in the input to be unused "
    "('null' symbol).  This input has all byte values used (0-255).\n";

// Holds names only: a created, removed or renamed entry shows up in a comparison, but a changed
// content does not. Being a set, it does not depend on the order in which the directory is read.
std::set<std::string> Listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Every byte value once, in ascending order: the report lists them all, and
// the bytes of 128 and more each get a diagnostic line first.
std::string AllByteValuesReport() {
  std::string text = "File size: 256 bytes\n";
  // The input ascends from 0, so a byte's index equals its value and one loop variable serves for
  // both.
  for (int value = 128; value < 256; ++value) {
    text += "index: " + std::to_string(value) + " value:" + static_cast<char>(value) + "\n";
  }
  text += "Sorted Frequencies:\nidx : chr : int : count\n";
  // All counts are 1, so the expected order of the rows is by byte value, and idx equals int in
  // each. The chr column is the raw byte, appended as a char, so value 0 puts a real NUL into the
  // text instead of ending it.
  for (int value = 0; value < 256; ++value) {
    text += std::to_string(value) + " : '" + static_cast<char>(value) +
            "' : " + std::to_string(value) + " : 1\n";
  }
  text +=
      "==============================\nTotal symbols: 256\nUnique symbols: 256\n"
      "------------------------------\n";
  return text + kNoNullMessage;
}

// With all 256 values present no byte is left over for the null symbol, which is the one condition
// this input has to meet.
Bytes AllByteValues() {
  Bytes bytes(256);
  for (int value = 0; value < 256; ++value) bytes[value] = static_cast<uint8_t>(value);
  return bytes;
}

struct Refusal {
  // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // Runs in the empty directory before the first listing is taken, so what it creates is not
  // counted as output.
  std::function<void(const TempDir&)> setup;
  // Starts with argv[0], which the usage line echoes; the program actually run is kCompressor,
  // whatever stands here.
  std::vector<std::string> argv;
  std::string stdout_text;
  int status;
};

// Failure messages name the case.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

std::vector<Refusal> Refusals() {
  // The returned closure runs long after this call has ended, so it owns a copy of the bytes. It
  // copies just the pointer of the name, which is why names must be string literals.
  auto file = [](const char* name, Bytes bytes) {
    return [name, bytes](const TempDir& dir) { WriteFileBytes(dir / name, bytes); };
  };
  auto nothing = [](const TempDir&) {};
  return {
      {"NoArgument",
       nothing,
       {"compressor"},
       "Specify a single file, example: compressor <file>\n",
       1},
      // The invocation name is echoed as given.
      {"TwoArguments",
       file("in", FromText("aab")),
       {"./bin/compress", "in", "in"},
       "Specify a single file, example: ./bin/compress <file>\n",
       1},
      {"MissingFile",
       nothing,
       {"compressor", "absent"},
       "File read error, most likely it does not exist.\n",
       1},
      {"Directory",
       [](const TempDir& dir) { std::filesystem::create_directory(dir / "folder"); },
       {"compressor", "folder"},
       "File read error, most likely it does not exist.\n",
       1},
      // Refused without waiting for a writer.
      {"Fifo",
       [](const TempDir& dir) { ::mkfifo((dir / "pipe").c_str(), 0600); },
       {"compressor", "pipe"},
       "File read error, most likely it does not exist.\n",
       1},
      {"EmptyFile",
       file("empty", {}),
       {"compressor", "empty"},
       R"(File size: 0 bytes
Sorted Frequencies:
idx : chr : int : count
==============================
Total symbols: 0
Unique symbols: 0
------------------------------
Less than 2 unique symbols, nothing to encode, aborting.
)",
       1},
      {"OneRepeatedByte",
       file("zzz", FromText("zzz")),
       {"compressor", "zzz"},
       R"(File size: 3 bytes
Sorted Frequencies:
idx : chr : int : count
255 : 'z' : 122 : 3
==============================
Total symbols: 3
Unique symbols: 1
------------------------------
Less than 2 unique symbols, nothing to encode, aborting.
)",
       1},
      // The diagnostics come before the report, one per byte, in input order.
      {"OneRepeatedHighByte",
       file("high", FromHex("E9 E9 E9")),
       {"compressor", "high"},
       "File size: 3 bytes\n"
       "index: 0 value:\xE9\n"
       "index: 1 value:\xE9\n"
       "index: 2 value:\xE9\n"
       "Sorted Frequencies:\n"
       "idx : chr : int : count\n"
       "255 : '\xE9' : 233 : 3\n"
       "==============================\n"
       "Total symbols: 3\n"
       "Unique symbols: 1\n"
       "------------------------------\n"
       "Less than 2 unique symbols, nothing to encode, aborting.\n",
       1},
      {"OneByteOverTheLimit",
       file("big", Bytes(64001, 'x')),
       {"compressor", "big"},
       "File size: 64001 bytes\n" + kLimitMessage,
       1},
      // Sized, never read: a sparse file far beyond 32 bits.
      {"HugeSparseFile",
       [](const TempDir& dir) {
         // resize_file needs an existing file, so an empty one is made first. The size is past
         // 4294967296: cut to 32 bits it would be reported as 705032705.
         WriteFileBytes(dir / "huge", {});
         std::filesystem::resize_file(dir / "huge", 5'000'000'001ULL);
       },
       {"compressor", "huge"},
       "File size: 5000000001 bytes\n" + kLimitMessage,
       1},
      // The entry point's -1 as a shell sees it.
      {"AllByteValues",
       file("all", AllByteValues()),
       {"compressor", "all"},
       AllByteValuesReport(),
       255},
  };
}

class CompressorRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(CompressorRefusalTest, PrintsItsLinesAndWritesNothing) {
  const Refusal& refusal = GetParam();
  TempDir dir;
  refusal.setup(dir);
  const std::set<std::string> before = Listing(dir.path());
  const ProgramRun run = RunProgram(kCompressor, refusal.argv, dir.path());
  EXPECT_EQ(run.out, refusal.stdout_text);
  // Refusals are ordinary output of this program, so standard error has to stay empty even though
  // the status is not 0.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, refusal.status);
  // Catches an output file left behind as well as an input that was removed or renamed.
  EXPECT_EQ(Listing(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompressorRefusalTest, ::testing::ValuesIn(Refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

// The compressor's normal lines for the input "ab", up to the two size lines.
constexpr char kAbTail[] =
    "Writing compressed data to: ab.vli\n"
    "Frequency table size (bytes): 4\n"
    "Encoded data (bytes): 1\n";

// The length test must come first: with a text shorter than the ending the subtraction would wrap
// around and compare would throw.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The output is created only after both size lines are printed, so a name that cannot be created
// still leaves the complete normal output.
TEST(CompressorOutputFile, NameTakenByADirectoryIsReportedOnStandardError) {
  TempDir dir;
  WriteFileBytes(dir / "ab", FromText("ab"));
  std::filesystem::create_directory(dir / "ab.vli");
  const ProgramRun run = RunProgram(kCompressor, {"compressor", "ab"}, dir.path());
  EXPECT_TRUE(EndsWith(run.out, kAbTail)) << run.out;
  EXPECT_TRUE(run.err.starts_with("Error creating compressed file ab.vli")) << run.err;
  // One newline in all, together with the check that the text ends in one, means exactly one line.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n"));
  EXPECT_EQ(run.status, 1);
  // The obstacle must survive: the compressor may not replace or remove what holds its output
  // name.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "ab.vli"));

  // With both streams in one pipe the error line follows every normal line.
  const ProgramRun merged = RunProgramMerged(kCompressor, {"compressor", "ab"}, dir.path());
  // The first run changed nothing in the directory, so a second one can be compared with it. The
  // concatenation matches only if standard output is flushed before the error is written.
  EXPECT_EQ(merged.out, run.out + run.err);
  EXPECT_EQ(merged.status, 1);
}

TEST(CompressorOutputFile, WriteFailureIsReportedOnStandardError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  WriteFileBytes(dir / "ab", FromText("ab"));
  // Opening /dev/full succeeds and each write to it fails for lack of space, so the run gets past
  // creation and reaches the other message.
  std::filesystem::create_symlink("/dev/full", dir / "ab.vli");
  const ProgramRun run = RunProgram(kCompressor, {"compressor", "ab"}, dir.path());
  EXPECT_TRUE(EndsWith(run.out, kAbTail)) << run.out;
  EXPECT_TRUE(run.err.starts_with("Error writing compressed file ab.vli")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.status, 1);
}

}  // namespace
