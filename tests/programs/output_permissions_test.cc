// The permission bits of the files the programs write: the .vli gets those
// of the input, the .decom those of the .vli, whatever the umask and whether
// the output is new or replaces a file, as with gzip and xz. A private file
// never has a copy that others can read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "test_support.h"

namespace {

using vli_test::Bytes;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::ProgramRun;
using vli_test::ReadFileBytes;
using vli_test::RunProgram;
using vli_test::TempDir;
using vli_test::WriteFileBytes;

const std::string kCompressor = VLI_COMPRESSOR_PATH;
const std::string kDecompressor = VLI_DECOMPRESSOR_PATH;

// "aab" and its .vli.
const Bytes kPlain = FromText("aab");
const Bytes kCompressed = FromHex("82 01 61 62 02");

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The umask of this process, and so of the programs it starts, for a scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// One program on one source file: the program, its source (name, bytes),
// the output it writes (name, bytes), and how its line on standard error
// starts when the output cannot be created.
struct Program {
  const char* name;
  std::string path;
  const char* source;
  Bytes source_bytes;
  const char* output;
  Bytes output_bytes;
  const char* creation_error;
};

const Program kPrograms[] = {
    {"compressor", kCompressor, "aab", kPlain, "aab.vli", kCompressed,
     "Error creating compressed file aab.vli: "},
    {"decompressor", kDecompressor, "aab.vli", kCompressed, "aab.decom", kPlain,
     "Failed creating output file.\n"},
};

struct PermissionCase {
  const char* name;
  mode_t umask;
  mode_t source_mode;
  std::optional<mode_t> existing_output_mode;  // a file the run replaces
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

const PermissionCase kCases[] = {
    {"Private", 022, 0600, std::nullopt},
    // Nothing the umask would take away: the mode is the source's alone.
    {"GroupReadableUnderUmaskZero", 0, 0640, std::nullopt},
    // As gzip and xz: the source's bits, not the umask's.
    {"WorldReadableUnderUmask077", 077, 0644, std::nullopt},
    {"ReplacesAWorldReadableOutput", 022, 0600, 0666},
    {"ReplacesAPrivateOutput", 022, 0644, 0600},
};

class OutputPermissionsTest : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(OutputPermissionsTest, OutputTakesTheSourcesBits) {
  const PermissionCase& c = GetParam();
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    TempDir dir;
    WriteFileBytes(dir / program.source, program.source_bytes);
    ASSERT_EQ(::chmod((dir / program.source).c_str(), c.source_mode), 0);
    if (c.existing_output_mode) {
      WriteFileBytes(dir / program.output, Bytes(100, 0x55));
      ASSERT_EQ(::chmod((dir / program.output).c_str(), *c.existing_output_mode), 0);
    }
    ProgramRun run;
    {
      ScopedUmask mask(c.umask);
      run = RunProgram(program.path, {program.name, program.source}, dir.path());
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(dir / program.output), program.output_bytes);
    EXPECT_EQ(ModeOf(dir / program.output), c.source_mode) << std::oct << c.source_mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputPermissionsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Someone else's output file, writable by the user who runs the program: its
// bits cannot be changed. When they would let others read the copy of a
// private file, the run fails as one that cannot create its output and
// leaves the file as it was; when they would not, it is written.
struct ForeignCase {
  const char* name;
  mode_t existing_output_mode;
  bool written;
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

const ForeignCase kForeignCases[] = {
    {"WorldReadableIsRefused", 0666, false},
    {"OnlyOwnerReadableIsWritten", 0602, true},
};

class ForeignOutputTest : public ::testing::TestWithParam<ForeignCase> {};

constexpr char kSetpriv[] = "/usr/bin/setpriv";
constexpr uid_t kNobody = 65534;

TEST_P(ForeignOutputTest, PrivateSourceIsNeverCopiedWhereOthersRead) {
  if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv, to run the program as another user";
  }
  const ForeignCase& c = GetParam();
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    // The source belongs to the user who runs the program; the output to root.
    WriteFileBytes(dir / program.source, program.source_bytes);
    ASSERT_EQ(::chown((dir / program.source).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod((dir / program.source).c_str(), 0600), 0);
    const Bytes before(100, 0x55);
    WriteFileBytes(dir / program.output, before);
    ASSERT_EQ(::chmod((dir / program.output).c_str(), c.existing_output_mode), 0);

    const ProgramRun run = RunProgram(kSetpriv,
                                      {"setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups", program.path, program.source},
                                      dir.path());
    if (run.status == 126 || run.status == 127) GTEST_SKIP() << "the program is out of reach";
    EXPECT_EQ(ModeOf(dir / program.output), c.existing_output_mode);
    if (c.written) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(ReadFileBytes(dir / program.output), program.output_bytes);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(run.err.starts_with(program.creation_error)) << run.err;
      EXPECT_EQ(ReadFileBytes(dir / program.output), before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, ForeignOutputTest, ::testing::ValuesIn(kForeignCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
