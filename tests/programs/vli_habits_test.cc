// What users bring from xz and zstd to vli: -o, -S, VLI_OPT before the
// command line, VLI_THREADS as the pair reads it, -l of a file that is not
// .vlz, each as the bytes of both streams, the status and the files left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using vli_test::Bytes;
using vli_test::ProgramRun;
using vli_test::ReadFileBytes;
using vli_test::TempDir;
namespace fs = std::filesystem;

// Runs a shell command in `dir` with $VLI naming the program and the
// environment of the case (VLI_OPT and VLI_THREADS unset unless it sets them).
ProgramRun Shell(const fs::path& dir, const std::string& command) {
  // The assignment is a command of its own, ended by the semicolon, so $VLI is already set when
  // the shell expands it in the case's command. The commands use $VLI without quotes, so the
  // program's path must hold no blanks, and no single quote either. Unsetting both variables keeps
  // the caller's environment out of the result; a case sets one by a prefix such as VLI_THREADS=2
  // $VLI, which reaches that one process and not the next vli in the pipe.
  return vli_test::RunProgram("/bin/sh", {"sh", "-c", "VLI='" VLI_PROGRAM_PATH "'; " + command},
                              dir, {}, {{"VLI_OPT", std::nullopt}, {"VLI_THREADS", std::nullopt}});
}

// One row of the table, filled by position: the order of the fields is the order of the values in
// every HabitCase below.
struct HabitCase {
  const char* name;
  // Shell text run in a directory that already holds a, plain.txt and a.vlz. Names are relative to
  // it.
  const char* command;
  // The shell's status, which for a pipe is that of the last command.
  // ListHeaderComesWithTheFirstRow expects 0 from head although vli reports an error, and a row
  // ending in cmp - a gets 0 only when the bytes match.
  int status;
  // What reaches the shell's standard error from all its commands, after redirections. With 2>&1
  // >/dev/null | head -1 the messages go into the pipe instead, so those rows expect them in out
  // and nothing here.
  const char* err;  // exactly
  const char* out;  // exactly; nullptr: not checked
  // Files that must hold a's content (decoded, for a .vlz name), and files
  // that must not exist.
  std::vector<const char*> holding_a;
  // Shows that a refused run left no output behind, such as x, or that the default name was not
  // used, such as a.vlz when -o names out.vlz.
  std::vector<const char*> absent;
};

// Holds no state: each case builds its own directory in the test body, so commands may remove and
// rename files freely.
class VliHabits : public ::testing::TestWithParam<HabitCase> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HabitCase. Failures then show the case's name rather than the raw bytes of the struct.
void PrintTo(const HabitCase& c, std::ostream* os) { *os << c.name; }

TEST_P(VliHabits, BehaveAsInXzAndZstd) {
  const HabitCase& c = GetParam();
  TempDir dir;
  // Kept in memory as the reference for every later comparison, since a command may move or
  // rewrite the file a.
  const Bytes a = vli_test::TextLike(70000, 1);
  vli_test::WriteFileBytes(dir / "a", a);
  vli_test::WriteFileText(dir / "plain.txt", "not a vlz file\n");
  // Present before the command runs, so rows that must show that a.vlz is not written, such as
  // SuffixNamesBothWays, remove it first.
  vli_test::WriteFileBytes(dir / "a.vlz", vli_test::FrameOf(a));
  const ProgramRun run = Shell(dir.path(), c.command);
  // These checks do not stop the test, so one run reports a wrong status together with wrong
  // messages and files.
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.err, c.err);
  // Comparing a string with a null pointer is undefined, so the pointer is tested first.
  if (c.out != nullptr) {
    EXPECT_EQ(run.out, c.out);
  }
  for (const char* file : c.holding_a) {
    // Stops the case here, before the read below is tried on a file that is not there.
    ASSERT_TRUE(fs::exists(dir / file)) << file;
    Bytes content = ReadFileBytes(dir / file);
    const std::string name = file;
    // The suffix decides whether a file is decoded: .xyz counts because SuffixNamesBothWays
    // compresses to a.xyz. A raw copy under such a name, as in SuffixAlreadyThere, must not be
    // listed in holding_a, for decoding it would fail the case.
    if (name.ends_with(".vlz") || name.ends_with(".xyz")) {
      const vli::Result<Bytes> decoded = vli::DecompressFrame(content);
      // The result may be dereferenced only when it holds a value, so a failed decoding ends the
      // case.
      ASSERT_TRUE(decoded) << file;
      content = *decoded;
    }
    // In SuffixNamesBothWays a.xyz is decoded to the 70000 bytes and a is compared as it stands;
    // the original was moved to a.orig, so that a can only come from the decompression.
    EXPECT_EQ(content, a) << file;
  }
  for (const char* file : c.absent) EXPECT_FALSE(fs::exists(dir / file)) << file;
}

// The last argument turns each row's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores. The thread rows fix an order of precedence: -T on
// the command line, then VLI_OPT, then VLI_THREADS. With VLI_THREADS=2 and VLI_OPT=-T3 the count
// is 3.
INSTANTIATE_TEST_SUITE_P(
    Table, VliHabits,
    ::testing::Values(
        // -l of something that is not .vlz: the error alone, as xz -l.
        HabitCase{"ListNotVlzPrintsOnlyTheError",
                  "$VLI -l plain.txt",
                  1,
                  "vli: plain.txt: not in the .vlz format\n",
                  "",
                  {},
                  {}},
        HabitCase{"ListHeaderComesWithTheFirstRow",
                  "$VLI -l plain.txt a.vlz | head -1",
                  0,
                  "vli: plain.txt: not in the .vlz format\n",
                  "Streams  Blocks    Compressed  Uncompressed  Ratio  Check  Filename\n",
                  {},
                  {}},
        // -o FILE, as zstd's.
        HabitCase{"OutputNamesTheCompressedFile",
                  "rm a.vlz && $VLI -o out.vlz a",
                  0,
                  "",
                  "",
                  {"out.vlz", "a"},
                  {"a.vlz"}},
        HabitCase{"OutputNamesTheDecompressedFile",
                  "mv a.vlz b.bin && $VLI -d -o c b.bin",
                  0,
                  "",
                  "",
                  {"c"},
                  {"b"}},
        HabitCase{"OutputFromStandardInput",
                  "$VLI -o from_stdin.vlz < a && $VLI -d -o back from_stdin.vlz",
                  0,
                  "",
                  "",
                  {"from_stdin.vlz", "back"},
                  {}},
        HabitCase{"OutputDashIsTheStandardOutput",
                  "$VLI -d -o - a.vlz > restored",
                  0,
                  "",
                  "",
                  {"restored", "a.vlz"},
                  {"-"}},
        HabitCase{"OutputRefusesAnExistingFile",
                  "$VLI -d -o a a.vlz",
                  1,
                  "vli: a: already exists; -f overwrites it\n",
                  "",
                  {"a"},
                  {}},
        HabitCase{"OutputIsNotTheInput",
                  "$VLI -f -o a a",
                  1,
                  "vli: a: is the input file, skipping\n",
                  "",
                  {"a"},
                  {}},
        HabitCase{"OutputTakesOneInput",
                  "$VLI -o x a a.vlz",
                  1,
                  "vli: -o takes one input file\n",
                  "",
                  {},
                  {"x"}},
        HabitCase{"OutputAndStdoutConflict",
                  "$VLI -c -o x a",
                  1,
                  "vli: -o and -c cannot be used together\n",
                  "",
                  {},
                  {"x"}},
        HabitCase{"OutputIsNotForTesting",
                  "$VLI -t -o x a.vlz",
                  1,
                  "vli: -o is for compressing and decompressing\n",
                  "",
                  {},
                  {"x"}},
        // -S, as xz's.
        HabitCase{"SuffixNamesBothWays",
                  "rm a.vlz && $VLI -S .xyz a && mv a a.orig && $VLI -d -S .xyz a.xyz",
                  0,
                  "",
                  "",
                  {"a.xyz", "a"},
                  {"a.vlz"}},
        HabitCase{"SuffixRefusedOnDecompressingAnotherName",
                  "$VLI -d -S .xyz a.vlz",
                  1,
                  "vli: a.vlz: unknown suffix (.xyz expected), skipping\n",
                  "",
                  {},
                  {}},
        HabitCase{"SuffixAlreadyThere",
                  "cp a a.xyz && $VLI -S .xyz a.xyz",
                  1,
                  "vli: a.xyz: already has the .xyz suffix, skipping\n",
                  "",
                  {},
                  {"a.xyz.xyz"}},
        HabitCase{"SuffixMustNotBeEmpty",
                  "$VLI -S '' a",
                  1,
                  "vli: invalid filename suffix ''\n",
                  "",
                  {},
                  {}},
        HabitCase{"SuffixMustNotHoldASlash",
                  "$VLI --suffix=a/b a",
                  1,
                  "vli: invalid filename suffix 'a/b'\n",
                  "",
                  {},
                  {}},
        // VLI_OPT before the command line, which wins.
        HabitCase{"VliOptIsRead",
                  "VLI_OPT='-k  -T1\t-vv' $VLI -c a >/dev/null 2>err; head -1 err",
                  0,
                  "",
                  "vli: Using up to 1 thread.\n",
                  {},
                  {}},
        HabitCase{"CommandLineWinsOverVliOpt",
                  "VLI_OPT='-T1 -vv' $VLI -T3 -c a 2>&1 >/dev/null | head -1",
                  0,
                  "",
                  "vli: Using up to 3 threads.\n",
                  {},
                  {}},
        HabitCase{"VliOptModeIsOverridden",
                  "VLI_OPT=-d $VLI -z -c a | $VLI -dc | cmp - a",
                  0,
                  "",
                  "",
                  {},
                  {}},
        HabitCase{"VliOptHoldsNoFileNames",
                  "VLI_OPT='-k a' $VLI -c a",
                  1,
                  "vli: VLI_OPT holds options only, not 'a'\n",
                  "",
                  {},
                  {}},
        HabitCase{"VliOptBadOption",
                  "VLI_OPT=--frobnicate $VLI -c a",
                  1,
                  "vli: unknown option '--frobnicate'; try 'vli --help'\n",
                  "",
                  {},
                  {}},
        // VLI_THREADS as the pair reads it, below -T.
        HabitCase{"VliThreadsIsTheDefault",
                  "VLI_THREADS=2 $VLI -vv -c a 2>&1 >/dev/null | head -1",
                  0,
                  "",
                  "vli: Using up to 2 threads.\n",
                  {},
                  {}},
        HabitCase{"VliThreadsBelowT",
                  "VLI_THREADS=2 $VLI -T1 -vv -c a 2>&1 >/dev/null | head -1",
                  0,
                  "",
                  "vli: Using up to 1 thread.\n",
                  {},
                  {}},
        HabitCase{"VliThreadsBelowVliOpt",
                  "VLI_THREADS=2 VLI_OPT=-T3 $VLI -vv -c a 2>&1 >/dev/null | head -1",
                  0,
                  "",
                  "vli: Using up to 3 threads.\n",
                  {},
                  {}},
        HabitCase{"VliThreadsNotTaken",
                  "VLI_THREADS=many $VLI -c a | $VLI -dc | cmp - a",
                  0,
                  "vli: Ignoring VLI_THREADS: not a whole number from 1 to 1024; using every "
                  "core.\n",
                  "",
                  {},
                  {}}),
    [](const ::testing::TestParamInfo<HabitCase>& info) { return info.param.name; });

}  // namespace
