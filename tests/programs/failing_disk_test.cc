// Output that cannot be written: a directory that refuses new files, a name
// the file system refuses, and a write that fails partway through because the
// file may grow no further. Both programs must print their normal lines, then
// exactly one line on standard error, exit with status 1 and leave no
// output file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "block/packed_table.h"
#include "test_support.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::ProgramRun;
using vli_test::TempDir;
using vli_test::WriteFileBytes;

const std::string kCompressor = VLI_COMPRESSOR_PATH;
const std::string kDecompressor = VLI_DECOMPRESSOR_PATH;
constexpr char kAbracadabraVli[] = "43 65 01 61 72 62 64 63 B1 43";

// Caps the size of any file this process and its children write, and makes
// the write that crosses the cap fail with EFBIG instead of raising SIGXFSZ.
// Only the soft limit changes, so the destructor can restore it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = SIG_DFL;
};

// Takes write permission away from `dir`; false when that binds nobody here
// (a process with CAP_DAC_OVERRIDE, such as root, creates files regardless).
bool MakeReadOnly(const std::filesystem::path& dir) {
  std::filesystem::permissions(
      dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::filesystem::path probe = dir / "probe";
  if (!std::ofstream(probe)) return true;
  std::filesystem::remove(probe);
  return false;
}

struct FailingOutput {
  std::string name;
  bool compressor;
  // Creates the input in `dir` and returns the program's argument; an empty
  // result skips the case (the reason is in `skip_reason`).
  std::function<std::string(const TempDir&)> setup;
  std::string error_start;
  rlim_t file_size_limit = RLIM_INFINITY;
  std::string skip_reason = {};
};

std::ostream& operator<<(std::ostream& out, const FailingOutput& c) { return out << c.name; }

std::string CompressorInput(const TempDir& dir, const std::string& name) {
  WriteFileBytes(dir / name, FromText("abracadabra"));
  return name;
}

std::string DecompressorInput(const TempDir& dir, const std::string& name) {
  WriteFileBytes(dir / name, FromHex(kAbracadabraVli));
  return name;
}

std::string InReadOnlyDirectory(const TempDir& dir, bool compressor) {
  std::filesystem::create_directory(dir / "locked");
  const std::string argument = compressor ? CompressorInput(dir, "locked/abracadabra")
                                          : DecompressorInput(dir, "locked/abracadabra.vli");
  return MakeReadOnly(dir / "locked") ? argument : "";
}

// Names of 256 and 257 bytes for the output, one more than a file name may
// have, while the input's own name still fits.
const std::string kLongBase(251, 'n');

std::vector<FailingOutput> FailingOutputs() {
  const std::string root_reason = "write permission does not bind this user (running as root)";
  return {
      {"CompressorDirectoryWithoutWritePermission", true,
       [](const TempDir& dir) { return InReadOnlyDirectory(dir, true); },
       "Error creating compressed file locked/abracadabra.vli: Permission denied", RLIM_INFINITY,
       root_reason},
      {"CompressorOutputNameTooLong", true,
       [](const TempDir& dir) { return CompressorInput(dir, kLongBase + "x"); },
       "Error creating compressed file " + kLongBase + "x.vli: File name too long"},
      {"CompressorWriteFailsPartway", true,
       [](const TempDir& dir) { return CompressorInput(dir, "abracadabra"); },
       "Error writing compressed file abracadabra.vli: File too large", 4},
      {"DecompressorDirectoryWithoutWritePermission", false,
       [](const TempDir& dir) { return InReadOnlyDirectory(dir, false); },
       "Failed creating output file.", RLIM_INFINITY, root_reason},
      {"DecompressorOutputNameTooLong", false,
       [](const TempDir& dir) { return DecompressorInput(dir, kLongBase + ".vli"); },
       "Failed creating output file."},
      {"DecompressorWriteFailsPartway", false,
       [](const TempDir& dir) { return DecompressorInput(dir, "abracadabra.vli"); },
       "Error writing output file abracadabra.decom: File too large", 4},
  };
}

// The lines a successful run ends its standard output with.
std::string NormalTail(bool compressor, const std::string& argument) {
  if (compressor) {
    return "Writing compressed data to: " + argument +
           ".vli\nFrequency table size (bytes): 8\nEncoded data (bytes): 2\n";
  }
  return "----------------------------------\nabracadabra\nWriting decompressed data to: " +
         argument.substr(0, argument.size() - 4) + ".decom\n";
}

class FailingOutputTest : public ::testing::TestWithParam<FailingOutput> {};

TEST_P(FailingOutputTest, NormalLinesThenOneErrorLine) {
  const FailingOutput& c = GetParam();
  TempDir dir;
  const std::string argument = c.setup(dir);
  if (argument.empty()) GTEST_SKIP() << c.skip_reason;
  const std::string& program = c.compressor ? kCompressor : kDecompressor;
  const std::vector<std::string> argv = {c.compressor ? "compressor" : "decompressor", argument};

  ProgramRun run, merged;
  {
    FileSizeLimit limit(c.file_size_limit);
    run = vli_test::RunProgram(program, argv, dir.path());
    merged = vli_test::RunProgramMerged(program, argv, dir.path());
  }
  EXPECT_TRUE(run.out.ends_with(NormalTail(c.compressor, argument))) << run.out;
  EXPECT_TRUE(run.err.starts_with(c.error_start)) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n"));
  EXPECT_EQ(run.status, 1);
  // No output is left, not even the part written before the failure.
  const std::string output =
      c.compressor ? argument + ".vli" : argument.substr(0, argument.size() - 4) + ".decom";
  std::error_code error;  // a name too long is not there either
  EXPECT_FALSE(std::filesystem::exists(dir / output, error)) << output;
  // Sharing one pipe, the error line comes after every normal line.
  EXPECT_EQ(merged.out, run.out + run.err);
  EXPECT_EQ(merged.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Outputs, FailingOutputTest, ::testing::ValuesIn(FailingOutputs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
