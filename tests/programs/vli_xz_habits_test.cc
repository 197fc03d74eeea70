// Three habits of xz that vli keeps, each as the bytes of both streams and
// the status: -qq hides errors too (the status still says), -dcf copies input
// that is not .vlz (as xz, zstd and gzip do, only with -c and -f), and an
// abbreviated long option is taken when it names one option and refused in
// glibc getopt's words ("ambiguous; possibilities: ...") when it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using vli_test::Bytes;
using vli_test::ProgramRun;
using vli_test::TempDir;
namespace fs = std::filesystem;

struct XzHabitCase {
  const char* name;
  const char* command;  // in a folder holding a (text), a.vlz, plain.txt, big
  int status;
  const char* err;  // exactly
  const char* out;  // exactly
};

void PrintTo(const XzHabitCase& c, std::ostream* os) { *os << c.name; }

class VliXzHabits : public ::testing::TestWithParam<XzHabitCase> {};

// -dcf tells .vlz from other data by the magic of vli/frame.h: the writer's.
TEST(VliXzHabits, TheMagicIsTheWritersFirstBytes) {
  for (const Bytes& content : {Bytes{}, vli_test::TextLike(1000, 3)}) {
    const vli::Result<Bytes> frame = vli::CompressFrame(content);
    ASSERT_TRUE(frame);
    ASSERT_GE(frame->size(), vli::kFrameMagic.size());
    EXPECT_TRUE(std::equal(vli::kFrameMagic.begin(), vli::kFrameMagic.end(), frame->begin()));
  }
}

// --help fits a terminal of 80 columns, and each long option it names is one
// vli takes (given an argument where it needs one, refused only for that).
TEST(VliHelp, FitsEightyColumnsAndNamesOptionsVliTakes) {
  TempDir dir;
  const auto run_vli = [&](std::vector<std::string> args) {
    return vli_test::RunProgram(VLI_PROGRAM_PATH, std::move(args), dir.path(), {},
                                {{"VLI_OPT", std::nullopt}});
  };
  const ProgramRun help = run_vli({"vli", "--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  ASSERT_TRUE(help.out.starts_with("Usage: vli [OPTION]... [FILE]...\n")) << help.out;
  std::size_t names = 0;
  for (std::size_t at = 0, end; at < help.out.size(); at = end + 1) {
    end = help.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(end - at, 80u) << help.out.substr(at, end - at);
    for (std::size_t o = help.out.find("--", at); o < end; o = help.out.find("--", o + 2)) {
      const std::size_t stop = help.out.find_first_of(" =,)\n", o);
      const std::string option = help.out.substr(o, stop - o);
      if (option == "--") continue;
      ++names;
      const ProgramRun run = run_vli({"vli", option, "--version"});
      EXPECT_TRUE(run.err.find("unknown option") == std::string::npos &&
                  run.err.find("ambiguous") == std::string::npos)
          << option << ": " << run.err;
    }
  }
  EXPECT_GT(names, 20u);
}

TEST_P(VliXzHabits, MatchXz) {
  const XzHabitCase& c = GetParam();
  TempDir dir;
  const Bytes a = vli_test::TextLike(70000, 1);
  vli_test::WriteFileBytes(dir / "a", a);
  vli_test::WriteFileBytes(dir / "a.vlz", vli_test::FrameOf(a));
  vli_test::WriteFileText(dir / "plain.txt", "not a vlz file\n");
  // More than one read of the program (1 MiB), and not .vlz.
  vli_test::WriteFileBytes(dir / "big", vli_test::TextLike(3 << 20, 2));
  const ProgramRun run = vli_test::RunProgram(
      "/bin/sh", {"sh", "-c", "VLI='" VLI_PROGRAM_PATH "'; " + std::string(c.command)}, dir.path(),
      {}, {{"VLI_OPT", std::nullopt}, {"VLI_THREADS", std::nullopt}});
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VliXzHabits,
    ::testing::Values(
        // -q hides warnings, -qq errors too; the status is kept, and the
        // command line's refusals are printed whatever -q says (as xz's).
        XzHabitCase{"QuietOnceShowsErrors", "$VLI -q missing", 1,
                    "vli: missing: No such file or directory\n", ""},
        XzHabitCase{"QuietHidesTheThreadSettingsWarning",
                    "VLI_THREADS=many $VLI -q -c a | $VLI -dc | cmp - a && echo same", 0, "",
                    "same\n"},
        XzHabitCase{"QuietTwiceHidesErrors", "$VLI -qq missing a.vlz; echo $?", 0, "", "1\n"},
        XzHabitCase{"QuietTwiceHidesDamage", "$VLI -qq -t plain.txt", 1, "", ""},
        XzHabitCase{"QuietTwiceHidesTheListingsError", "$VLI -qq -l plain.txt", 1, "", ""},
        XzHabitCase{"QuietTwiceHidesAnEmptyName", "$VLI -qq ''", 1, "", ""},
        XzHabitCase{"QuietTwiceHidesAMemoryRefusal", "$VLI -qq -M1 -c a", 1, "", ""},
        XzHabitCase{"QuietTwiceStillDecodes", "$VLI -qq -dc a.vlz | cmp - a && echo same", 0, "",
                    "same\n"},
        XzHabitCase{"QuietTwiceKeepsTheOptionsRefusal", "$VLI -qq --bogus a", 1,
                    "vli: unknown option '--bogus'; try 'vli --help'\n", ""},
        XzHabitCase{"VerboseAfterQuietTwiceSpeaks", "$VLI -qq -v -t plain.txt", 1,
                    "vli: plain.txt: not in the .vlz format\n", ""},

        // -dcf: what does not begin with the .vlz magic is copied, from its
        // first byte to its last; what does is decoded and judged as ever.
        XzHabitCase{"PassThroughAFile", "$VLI -dcf plain.txt", 0, "", "not a vlz file\n"},
        XzHabitCase{"PassThroughStandardInput", "printf ab | $VLI -dcf", 0, "", "ab"},
        XzHabitCase{"PassThroughNothing", "$VLI -dcf < /dev/null | wc -c", 0, "", "0\n"},
        XzHabitCase{"PassThroughAPrefixOfTheMagic", "printf '\\211VL' | $VLI -dcf | od -An -tx1", 0,
                    "", " 89 56 4c\n"},
        XzHabitCase{"PassThroughAcrossReads", "$VLI -dcf big | cmp - big && echo same", 0, "",
                    "same\n"},
        XzHabitCase{"PassThroughAVlzAfterText",
                    "cat plain.txt a.vlz > both; $VLI -dcf both | cmp - both && echo same", 0, "",
                    "same\n"},
        XzHabitCase{"PassThroughEachFile",
                    "$VLI -dcf plain.txt a.vlz plain.txt > out; cat plain.txt a plain.txt | "
                    "cmp - out && echo same",
                    0, "", "same\n"},
        XzHabitCase{"ForcedVlzIsDecoded", "$VLI -dcf < a.vlz | cmp - a && echo same", 0, "",
                    "same\n"},
        XzHabitCase{"ForcedDamageIsRefused", "head -c 10 a.vlz | $VLI -dcf | wc -c", 0,
                    "vli: (stdin): unexpected end of input inside block 1 (at byte 6)\n", "0\n"},
        // (the offset is a.vlz's size, whatever the coder makes of a)
        XzHabitCase{"ForcedGarbageAfterAStreamIsRefused",
                    "cat a.vlz plain.txt | $VLI -dcf 2>err >out; echo $?; test \"$(cat err)\" = "
                    "\"vli: (stdin): trailing garbage after the end of the .vlz stream, at byte "
                    "$(wc -c < a.vlz)\" && echo named; cmp out a && echo same",
                    0, "", "1\nnamed\nsame\n"},
        XzHabitCase{"PassThroughNeedsForce", "$VLI -dc plain.txt", 1,
                    "vli: plain.txt: not in the .vlz format\n", ""},
        XzHabitCase{"PassThroughNeedsStdout", "cp plain.txt p.vlz; $VLI -df p.vlz; ls p", 2,
                    "vli: p.vlz: not in the .vlz format\nls: cannot access 'p': No such file or "
                    "directory\n",
                    ""},
        XzHabitCase{"PassThroughNeedsAnExplicitStdout", "$VLI -df < plain.txt", 1,
                    "vli: (stdin): not in the .vlz format\n", ""},
        XzHabitCase{"PassThroughIsNotForTesting", "$VLI -tf plain.txt", 1,
                    "vli: plain.txt: not in the .vlz format\n", ""},

        // Abbreviations, as getopt_long completes them.
        XzHabitCase{"AbbreviationTaken", "$VLI --decomp --stdo a.vlz | cmp - a && echo same", 0, "",
                    "same\n"},
        XzHabitCase{"AbbreviationWithItsArgument",
                    "$VLI --suf=.xyz a && $VLI --dec --suffix .xyz -c a.xyz | cmp - a && echo same",
                    0, "", "same\n"},
        XzHabitCase{"AbbreviationOfSynonyms",
                    "$VLI --memo=max -c a | $VLI -d | cmp - a && echo same", 0, "", "same\n"},
        XzHabitCase{"ExactNameBeforeLongerOnes", "$VLI --bwt -c a | $VLI -d | cmp - a && echo same",
                    0, "", "same\n"},
        XzHabitCase{"AmbiguousMemoryLimit", "$VLI --mem=5 -c a", 1,
                    "vli: option '--mem=5' is ambiguous; possibilities: '--memlimit' "
                    "'--memlimit-compress' '--memlimit-decompress'; try 'vli --help'\n",
                    ""},
        XzHabitCase{"AmbiguousNegation", "$VLI --no -c a", 1,
                    "vli: option '--no' is ambiguous; possibilities: '--no-check' '--no-bwt' "
                    "'--no-x86' '--no-sparse' '--no-model'; try 'vli --help'\n",
                    ""},
        XzHabitCase{"AmbiguousPair", "$VLI --bw -c a", 1,
                    "vli: option '--bw' is ambiguous; possibilities: '--bwt' '--bwt-block-size'; "
                    "try 'vli --help'\n",
                    ""},
        XzHabitCase{"UnknownIsNotAmbiguous", "$VLI --nope -c a", 1,
                    "vli: unknown option '--nope'; try 'vli --help'\n", ""}),
    [](const ::testing::TestParamInfo<XzHabitCase>& info) { return info.param.name; });

}  // namespace
