// The programs' threads: VLI_THREADS sets how many code, every core by
// default; whatever it says, the trace, the files, the messages and the exit
// status are the same, and a value that is not taken adds one warning line
// on standard error and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "thread_setting.h"

namespace {

using vli_test::Bytes;
using vli_test::EnvironmentChange;
using vli_test::ProgramRun;
using vli_test::ReadFileBytes;
using vli_test::RunProgram;
using vli_test::TempDir;
using vli_test::WriteFileBytes;

const std::string kCompressor = VLI_COMPRESSOR_PATH;
const std::string kDecompressor = VLI_DECOMPRESSOR_PATH;
const std::string kWarning =
    "Ignoring VLI_THREADS: not a whole number from 1 to 1024; using every core.\n";

TEST(ThreadSetting, TakesWholeNumbersFromOneTo1024) {
  struct Case {
    const char* value;
    unsigned threads;
    bool warns;
  };
  const Case cases[] = {
      {nullptr, 0, false}, {"", 0, false},          {"1", 1, false},
      {"3", 3, false},     {"1024", 1024, false},   {"0", 0, true},
      {"1025", 0, true},   {"-2", 0, true},         {"+2", 0, true},
      {" 2", 0, true},     {"2 ", 0, true},         {"2x", 0, true},
      {"abc", 0, true},    {"4294967297", 0, true}, {"99999999999999999999", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    const ThreadSetting setting = ThreadSettingFrom(c.value);
    EXPECT_EQ(setting.threads, c.threads);
    EXPECT_EQ(setting.warning.has_value(), c.warns);
  }
}

// Both programs on one file under one VLI_THREADS value (none when unset).
struct PairRun {
  ProgramRun compress, decompress;
  Bytes compressed, restored;
};

PairRun RunPair(const TempDir& dir, const std::string& name, std::optional<std::string> threads) {
  const std::vector<EnvironmentChange> environment{{"VLI_THREADS", threads}};
  PairRun run;
  run.compress = RunProgram(kCompressor, {"compressor", name}, dir.path(), {}, environment);
  run.compressed = ReadFileBytes(dir / (name + ".vli"));
  run.decompress =
      RunProgram(kDecompressor, {"decompressor", name + ".vli"}, dir.path(), {}, environment);
  run.restored = ReadFileBytes(dir / (name + ".decom"));
  return run;
}

void ExpectSameRun(const ProgramRun& run, const ProgramRun& expected, const std::string& err) {
  EXPECT_EQ(run.status, expected.status);
  EXPECT_EQ(run.err, err);
  EXPECT_TRUE(run.out == expected.out)
      << "the traces differ (" << run.out.size() << " and " << expected.out.size() << " bytes)";
}

Bytes Drawn(size_t size, unsigned values, uint64_t seed) {
  std::mt19937_64 random(seed);
  Bytes input(size);
  for (uint8_t& byte : input) byte = static_cast<uint8_t>('a' + random() % values);
  return input;
}

// Files with one coded symbol (ranked in slices), a few and many symbols,
// and text: every thread count prints, writes and ends as one thread does.
TEST(ProgramThreads, EveryThreadCountRunsAsOneThreadDoes) {
  TempDir dir;
  WriteFileBytes(dir / "binary", Drawn(6000, 2, 1));
  WriteFileBytes(dir / "four", Drawn(5000, 4, 2));
  WriteFileBytes(dir / "many", Drawn(8000, 60, 3));
  std::filesystem::copy_file(std::filesystem::path(VLI_SAMPLES_DIR) / "sample.txt", dir / "sample");
  for (const std::string name : {"binary", "four", "many", "sample"}) {
    SCOPED_TRACE(name);
    const PairRun one = RunPair(dir, name, "1");
    ASSERT_EQ(one.compress.status, 0) << one.compress.out;
    ASSERT_EQ(one.decompress.status, 0) << one.decompress.err;
    EXPECT_EQ(one.restored, ReadFileBytes(dir / name));
    for (const std::optional<std::string>& threads :
         {std::optional<std::string>(), std::optional<std::string>("2"),
          std::optional<std::string>("3")}) {
      SCOPED_TRACE(threads.value_or("(unset)"));
      const PairRun run = RunPair(dir, name, threads);
      ExpectSameRun(run.compress, one.compress, "");
      ExpectSameRun(run.decompress, one.decompress, "");
      EXPECT_EQ(run.compressed, one.compressed);
      EXPECT_EQ(run.restored, one.restored);
    }
  }
}

// A value not taken: one warning line first on standard error, and the run
// otherwise as with every core, a failing one included.
TEST(ProgramThreads, AValueNotTakenWarnsOnceAndChangesNothingElse) {
  TempDir dir;
  WriteFileBytes(dir / "four", Drawn(3000, 4, 4));
  const PairRun expected = RunPair(dir, "four", std::nullopt);
  ASSERT_EQ(expected.compress.status, 0);
  for (const std::string value : {"0", "abc", "-1", "2x", "1025"}) {
    SCOPED_TRACE(value);
    const PairRun run = RunPair(dir, "four", value);
    ExpectSameRun(run.compress, expected.compress, kWarning);
    ExpectSameRun(run.decompress, expected.decompress, kWarning);
    EXPECT_EQ(run.compressed, expected.compressed);
    EXPECT_EQ(run.restored, expected.restored);
  }
  const std::vector<EnvironmentChange> environment{{"VLI_THREADS", "many"}};
  const ProgramRun missing =
      RunProgram(kDecompressor, {"decompressor", "absent.vli"}, dir.path(), {}, environment);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, kWarning + "Error opening file, most likely file does not exist.\n");
  const ProgramRun usage = RunProgram(kCompressor, {"compressor"}, dir.path(), {}, environment);
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.err, kWarning);
  EXPECT_EQ(usage.out, "Specify a single file, example: compressor <file>\n");
}

}  // namespace
