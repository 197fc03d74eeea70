// The vli program as a user meets it: its conventions (names, streams, -k and
// --rm, -f, -t, -l, -c, the options), the round trip at every block size and
// thread count, and the faults: each one message, status 1, no partial output
// left behind and no input deleted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"
#include "vli/frame.h"

namespace {

using vli_test::Bytes;
using vli_test::FrameOf;
using vli_test::ProgramRun;
using vli_test::RandomBytes;
using vli_test::ReadFileBytes;
using vli_test::RunProgram;
using vli_test::Stream;
using vli_test::TempDir;
using vli_test::TextLike;
using vli_test::WriteFileBytes;
namespace fs = std::filesystem;

const std::string kVli = VLI_PROGRAM_PATH;
// The streams of the fault cases are in tests/files (its README).
const fs::path kFiles = VLI_TEST_FILES_DIR;

// Runs a shell command in `dir` with $VLI naming the program and $FILES the
// folder of test files.
ProgramRun Shell(const fs::path& dir, const std::string& command) {
  return RunProgram("/bin/sh",
                    {"sh", "-c", "VLI='" + kVli + "'; FILES='" + kFiles.string() + "'; " + command},
                    dir);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The small stream of the fault cases: a coded, a run and a stored block.
Bytes SmallContent() { return Concat({TextLike(200, 3), Bytes(200, 'x'), RandomBytes(200, 4)}); }

// The files every case starts with:
//   a      70000 text-like bytes (two blocks), a.ref its copy
//   z.vlz  the small stream of three 200-byte blocks (good-coded-run-stored.vlz),
//          z.ref its content
//   y.vlz  a one-block stream, y.ref its content
void MakeFixture(const TempDir& dir) {
  const Bytes a = TextLike(70000, 1);
  WriteFileBytes(dir / "a", a);
  WriteFileBytes(dir / "a.ref", a);
  const Bytes z = SmallContent();
  WriteFileBytes(dir / "z.ref", z);
  fs::copy_file(kFiles / "good-coded-run-stored.vlz", dir / "z.vlz");
  const Bytes y = TextLike(1000, 2);
  WriteFileBytes(dir / "y.ref", y);
  WriteFileBytes(dir / "y.vlz", FrameOf(y));
}

// The content of a file, decoded first when its name ends in .vlz.
Bytes ContentOf(const fs::path& path) {
  const Bytes bytes = ReadFileBytes(path);
  if (path.extension() != ".vlz") return bytes;
  const vli::Result<Bytes> decoded = vli::DecompressFrame(bytes);
  EXPECT_TRUE(decoded) << path << ": " << decoded.error().message;
  return decoded ? *decoded : Bytes{};
}

// Standard error as expected: exactly `expected`, or starting with it when
// it ends in '*'.
void ExpectText(const std::string& actual, const std::string& expected, const char* what) {
  if (!expected.empty() && expected.back() == '*') {
    EXPECT_TRUE(actual.starts_with(expected.substr(0, expected.size() - 1)))
        << what << ": " << actual;
  } else {
    EXPECT_EQ(actual, expected) << what;
  }
}

// --- Conventions ----------------------------------------------------------------

struct ConventionCase {
  const char* name;
  const char* command;
  int status;
  const char* err;
  const char* out;  // nullptr: not checked
  // (file, reference): the file's content (decoded, for .vlz) is the
  // reference file's, or the file is absent when the reference is nullptr.
  std::vector<std::pair<const char*, const char*>> files;
};

void PrintTo(const ConventionCase& c, std::ostream* os) { *os << c.name; }

class VliConventions : public ::testing::TestWithParam<ConventionCase> {};

TEST_P(VliConventions, DoesWhatXzAndZstdUsersExpect) {
  const ConventionCase& c = GetParam();
  TempDir dir;
  MakeFixture(dir);
  const ProgramRun run = Shell(dir.path(), c.command);
  EXPECT_EQ(run.status, c.status) << run.err;
  ExpectText(run.err, c.err, "standard error");
  if (c.out != nullptr) ExpectText(run.out, c.out, "standard output");
  for (const auto& [file, reference] : c.files) {
    if (reference == nullptr) {
      EXPECT_FALSE(fs::exists(dir / file)) << file << " should not exist";
    } else {
      ASSERT_TRUE(fs::exists(dir / file)) << file << " is missing";
      EXPECT_EQ(ContentOf(dir / file), ReadFileBytes(dir / reference)) << file;
    }
  }
}

const char kListZ[] =
    "Streams  Blocks    Compressed  Uncompressed  Ratio  Check  Filename\n"
    "      1       3         388 B         600 B  0.647  XXH64  z.vlz\n";

// -lv: each file's row, its blocks by type and its block lines below it; the
// separator before the totals.
const char kListVerbose[] =
    "Streams  Blocks    Compressed  Uncompressed  Ratio  Check  Filename\n"
    "      1       3         388 B         600 B  0.647  XXH64  z.vlz\n"
    "  blocks by type: stored 1 run 1 coded 1 escaped 0 transformed 0 x86-transformed 0\n"
    "  stream 1 block 1 at byte 6: coded, 200 -> 113 bytes\n"
    "  stream 1 block 2 at byte 136: run, 200 -> 1 bytes\n"
    "  stream 1 block 3 at byte 154: stored, 200 -> 200 bytes\n";

INSTANTIATE_TEST_SUITE_P(
    Table, VliConventions,
    ::testing::Values(
        ConventionCase{
            "FileToFileKeepsTheInput", "$VLI a", 0, "", "", {{"a.vlz", "a.ref"}, {"a", "a.ref"}}},
        ConventionCase{"RmRemovesTheInputOnceDone",
                       "$VLI --rm a",
                       0,
                       "",
                       "",
                       {{"a.vlz", "a.ref"}, {"a", nullptr}}},
        ConventionCase{"KeepAfterRmKeeps", "$VLI --rm -k a", 0, "", "", {{"a", "a.ref"}}},
        ConventionCase{
            "Decompress", "$VLI -d z.vlz", 0, "", "", {{"z", "z.ref"}, {"z.vlz", "z.ref"}}},
        ConventionCase{
            "DecompressRm", "$VLI -d --rm z.vlz", 0, "", "", {{"z", "z.ref"}, {"z.vlz", nullptr}}},
        ConventionCase{
            "UncompressLongName", "$VLI --uncompress z.vlz", 0, "", "", {{"z", "z.ref"}}},
        ConventionCase{
            "StdinToStdout", "$VLI < a > out.vlz", 0, "", nullptr, {{"out.vlz", "a.ref"}}},
        ConventionCase{"DashIsStdin",
                       "$VLI - < a > out.vlz",
                       0,
                       "",
                       nullptr,
                       {{"out.vlz", "a.ref"}, {"-.vlz", nullptr}}},
        ConventionCase{"StdoutKeepsInputAndWritesNoFile",
                       "$VLI -c --rm a > out.vlz",
                       0,
                       "",
                       nullptr,
                       {{"out.vlz", "a.ref"}, {"a", "a.ref"}, {"a.vlz", nullptr}}},
        ConventionCase{"DecompressToStdout",
                       "$VLI -dc z.vlz > out",
                       0,
                       "",
                       nullptr,
                       {{"out", "z.ref"}, {"z", nullptr}}},
        ConventionCase{
            "DecompressStdin", "$VLI -d < z.vlz > out", 0, "", nullptr, {{"out", "z.ref"}}},
        ConventionCase{"ConcatenatedStreamsDecodeAsConcatenation",
                       "cat z.vlz y.vlz > c.vlz && cat z.ref y.ref > c.ref && $VLI -d c.vlz",
                       0,
                       "",
                       "",
                       {{"c", "c.ref"}}},
        ConventionCase{"SeveralFilesToStdoutConcatenate",
                       "cat z.ref y.ref > c.ref && $VLI -dc z.vlz y.vlz > c",
                       0,
                       "",
                       nullptr,
                       {{"c", "c.ref"}}},
        ConventionCase{"ExistingOutputRefused",
                       "echo old > a.vlz; $VLI --rm a; cat a.vlz",
                       0,
                       "vli: a.vlz: already exists; -f overwrites it\n",
                       "old\n",
                       {{"a", "a.ref"}}},
        ConventionCase{"ExistingOutputRefusedStatus",
                       "echo old > a.vlz; $VLI a",
                       1,
                       "vli: a.vlz: already exists; -f overwrites it\n",
                       "",
                       {}},
        ConventionCase{
            "ForceOverwrites", "echo old > a.vlz; $VLI -f a", 0, "", "", {{"a.vlz", "a.ref"}}},
        // Links, as xz and gzip take them: refused without -f when a new
        // file would be written, the input and its target untouched; with
        // -f followed, --rm removing only the name given; with -c read.
        ConventionCase{"SymbolicLinkRefused",
                       "ln -s a l && $VLI --rm l; s=$?; stat -c %F l; exit $s",
                       1,
                       "vli: l: Is a symbolic link, skipping\n",
                       "symbolic link\n",
                       {{"l", "a.ref"}, {"a", "a.ref"}, {"l.vlz", nullptr}}},
        ConventionCase{"SymbolicLinkRefusedDecompressing",
                       "ln -s z.vlz l.vlz && $VLI -d --rm l.vlz; s=$?; stat -c %F l.vlz; exit $s",
                       1,
                       "vli: l.vlz: Is a symbolic link, skipping\n",
                       "symbolic link\n",
                       {{"l.vlz", "z.ref"}, {"z.vlz", "z.ref"}, {"l", nullptr}}},
        ConventionCase{"DanglingSymbolicLinkRefused",
                       "ln -s nowhere l && $VLI l",
                       1,
                       "vli: l: Is a symbolic link, skipping\n",
                       "",
                       {{"l.vlz", nullptr}}},
        ConventionCase{"SymbolicLinkForcedRemovesTheLinkOnly",
                       "ln -s a l && $VLI -f --rm l",
                       0,
                       "",
                       "",
                       {{"l.vlz", "a.ref"}, {"l", nullptr}, {"a", "a.ref"}}},
        ConventionCase{"SymbolicLinkToStdout",
                       "ln -s a l && $VLI -c --rm l > o.vlz",
                       0,
                       "",
                       nullptr,
                       {{"o.vlz", "a.ref"}, {"l", "a.ref"}, {"l.vlz", nullptr}}},
        ConventionCase{"SymbolicLinkTested", "ln -s z.vlz l.vlz && $VLI -t l.vlz", 0, "", "", {}},
        ConventionCase{"HardLinkRefused",
                       "ln a h && $VLI --rm h; s=$?; stat -c %h a; exit $s",
                       1,
                       "vli: h: Input file has more than one hard link, skipping\n",
                       "2\n",
                       {{"h", "a.ref"}, {"a", "a.ref"}, {"h.vlz", nullptr}}},
        ConventionCase{"HardLinkRefusedDecompressing",
                       "ln z.vlz h.vlz && $VLI -d h.vlz; s=$?; stat -c %h z.vlz; exit $s",
                       1,
                       "vli: h.vlz: Input file has more than one hard link, skipping\n",
                       "2\n",
                       {{"h.vlz", "z.ref"}, {"h", nullptr}}},
        ConventionCase{"HardLinkForcedRemovesTheNameOnly",
                       "ln a h && $VLI -f --rm h && stat -c %h a",
                       0,
                       "",
                       "1\n",
                       {{"h.vlz", "a.ref"}, {"h", nullptr}, {"a", "a.ref"}}},
        ConventionCase{"HardLinkToStdout",
                       "ln a h && $VLI -c --rm h > o.vlz",
                       0,
                       "",
                       nullptr,
                       {{"o.vlz", "a.ref"}, {"h", "a.ref"}, {"h.vlz", nullptr}}},
        ConventionCase{"TestWritesNothing",
                       "$VLI -t z.vlz y.vlz",
                       0,
                       "",
                       "",
                       {{"z", nullptr}, {"y", nullptr}, {"z.vlz", "z.ref"}}},
        ConventionCase{"List", "$VLI -l z.vlz", 0, "", kListZ, {{"z", nullptr}}},
        ConventionCase{"ListTotalsOfSeveralFiles",
                       "$VLI -l z.vlz y.vlz | tail -n 2",
                       0,
                       "",
                       "-------------------------------------------------------------------\n"
                       "      2       4         908 B       1.6 KiB  0.568  XXH64  2 files\n",
                       {}},
        ConventionCase{
            "VerboseListShowsBlocksBelowTheirRow", "$VLI -lv z.vlz", 0, "", kListVerbose, {}},
        ConventionCase{"VerboseListOfAPipeToo",
                       "$VLI -lv < z.vlz | sed 3q",
                       0,
                       "",
                       "Streams  Blocks    Compressed  Uncompressed  Ratio  Check  Filename\n"
                       "      1       3         388 B         600 B  0.647  XXH64  (stdin)\n"
                       "  blocks by type: *",
                       {}},
        ConventionCase{"ThreadsAndBlockSize",
                       "$VLI -T 3 -B 1000 --no-model a && $VLI -l a.vlz | sed -n 2p | cut -c1-15",
                       0,
                       "",
                       "      1      70\n",
                       {{"a.vlz", "a.ref"}}},
        ConventionCase{"LongOptions",
                       "$VLI --threads=2 --block-size=5000 --stdout a > o.vlz",
                       0,
                       "",
                       nullptr,
                       {{"o.vlz", "a.ref"}}},
        ConventionCase{"NoCheck",
                       "$VLI --no-check a && $VLI -l a.vlz | sed -n 2p | cut -c53-56",
                       0,
                       "",
                       "None\n",
                       {{"a.vlz", "a.ref"}}},
        ConventionCase{
            "VerboseSummary", "$VLI -v a", 0, "vli: a: 68.4 KiB -> *", "", {{"a.vlz", "a.ref"}}},
        ConventionCase{"QuietStillReportsErrors",
                       "$VLI -q -d a",
                       1,
                       "vli: a: unknown suffix (.vlz expected), skipping\n",
                       "",
                       {}},
        ConventionCase{"Help", "$VLI -h", 0, "", "Usage: vli [OPTION]... [FILE]...\n*", {}},
        ConventionCase{"Version", "$VLI --version", 0, "", "vli 1.2.0\n", {}},
        ConventionCase{
            "DoubleDashEndsOptions", "cp a ./-v && $VLI -- -v", 0, "", "", {{"-v.vlz", "a.ref"}}},
        ConventionCase{"UnknownOption",
                       "$VLI --bogus a",
                       1,
                       "vli: unknown option '--bogus'; try 'vli --help'\n",
                       "",
                       {{"a.vlz", nullptr}}},
        ConventionCase{"UnknownShortOption",
                       "$VLI -x a",
                       1,
                       "vli: unknown option '-x'; try 'vli --help'\n",
                       "",
                       {}},
        ConventionCase{"MissingArgument",
                       "$VLI a -T",
                       1,
                       "vli: option needs an argument '-T'; try 'vli --help'\n",
                       "",
                       {}},
        ConventionCase{"BlockSizeTooLarge",
                       "$VLI -B 64001 a",
                       1,
                       "vli: invalid block size '64001' (1 to 64000)\n",
                       "",
                       {}},
        ConventionCase{"BlockSizeZero",
                       "$VLI -B 0 a",
                       1,
                       "vli: invalid block size '0' (1 to 64000)\n",
                       "",
                       {}},
        ConventionCase{"BwtBlockSizeOverTheLimit",
                       "$VLI --bwt-block-size=17MiB a",
                       1,
                       "vli: invalid BWT block size '17MiB' (1 to 16777216 bytes, or KiB, MiB)\n",
                       "",
                       {{"a.vlz", nullptr}}},
        ConventionCase{"BwtBlockSizeUnknownSuffix",
                       "$VLI --bwt-block-size=4GB a",
                       1,
                       "vli: invalid BWT block size '4GB' (1 to 16777216 bytes, or KiB, MiB)\n",
                       "",
                       {{"a.vlz", nullptr}}},
        ConventionCase{"BwtBlockSizeBelowTheBlockSize",
                       "$VLI --bwt-block-size=1000 a",
                       1,
                       "vli: the BWT block size (1000) is smaller than the block size (64000)\n",
                       "",
                       {{"a.vlz", nullptr}}},
        ConventionCase{"BwtBlockSizeInKiB",
                       "$VLI -B 1000 --bwt-block-size=2KiB --bwt -c a > out.vlz",
                       0,
                       "",
                       "",
                       {{"out.vlz", "a.ref"}}},
        // The last method given counts; -lv names the transformed block.
        ConventionCase{
            "ForcedBwtListed",
            "printf 'the block sorting transform moves each symbol to front, and the "
            "block sorting transform moves each symbol to front again; ' > w && "
            "$VLI --no-bwt --bwt w && $VLI -lv w.vlz",
            0,
            "",
            "Streams  Blocks    Compressed  Uncompressed  Ratio  Check  Filename\n"
            "      1       1         140 B         122 B  1.148  XXH64  w.vlz\n"
            "  blocks by type: stored 0 run 0 coded 0 escaped 0 transformed 1 x86-transformed 0\n"
            "  stream 1 block 1 at byte 6: transformed, 122 -> 100 bytes\n",
            {}},
        // The last x86 setting counts: forced, the block is filtered (type 6);
        // automatic, text keeps the unfiltered stream byte for byte.
        ConventionCase{"ForcedX86Listed",
                       "printf 'the block sorting transform moves each symbol to front, and the "
                       "block sorting transform moves each symbol to front again; ' > w && "
                       "$VLI --no-x86 --x86 --bwt w && $VLI -lv w.vlz && $VLI -dc w.vlz | cmp - w",
                       0,
                       "",
                       "Streams  Blocks    Compressed  Uncompressed  Ratio  Check  Filename\n"
                       "      1       1         140 B         122 B  1.148  XXH64  w.vlz\n"
                       "  blocks by type: stored 0 run 0 coded 0 escaped 0 transformed 0 "
                       "x86-transformed 1\n"
                       "  stream 1 block 1 at byte 6: x86-transformed, 122 -> 100 bytes\n",
                       {}},
        ConventionCase{"AutoX86KeepsTheUnfilteredStream",
                       "printf 'the block sorting transform moves each symbol to front, and the "
                       "block sorting transform moves each symbol to front again; ' > w && "
                       "$VLI --x86 --auto-x86 --bwt -c w > auto.vlz && "
                       "$VLI --no-x86 --bwt -c w | cmp - auto.vlz",
                       0,
                       "",
                       "",
                       {}},
        ConventionCase{"AutoKeepsTheSmallerOrder0Block",
                       "printf 'the block sorting transform moves each symbol to front, and the "
                       "block sorting transform moves each symbol to front again; ' > w && "
                       "$VLI --bwt --auto-bwt -c w | $VLI -l",
                       0,
                       "",
                       "Streams  Blocks    Compressed  Uncompressed  Ratio  Check  Filename\n"
                       "      1       1         128 B         122 B  1.049  XXH64  (stdin)\n",
                       {}},
        ConventionCase{
            "BadThreadCount", "$VLI -T two a", 1, "vli: invalid thread count 'two'\n", "", {}},
        ConventionCase{"DecompressNeedsTheSuffix",
                       "$VLI -d a",
                       1,
                       "vli: a: unknown suffix (.vlz expected), skipping\n",
                       "",
                       {}},
        ConventionCase{"CompressRefusesTheSuffix",
                       "$VLI z.vlz",
                       1,
                       "vli: z.vlz: already has the .vlz suffix, skipping\n",
                       "",
                       {{"z.vlz.vlz", nullptr}}},
        ConventionCase{"OtherFilesGoOnAfterAnError",
                       "$VLI missing a",
                       1,
                       "vli: missing: No such file or directory\n",
                       "",
                       {{"a.vlz", "a.ref"}}},
        ConventionCase{"PermissionsAndTimeOfTheInput",
                       "chmod 604 a && touch -d @1000000000 a && $VLI a && stat -c '%a %Y' a.vlz "
                       "&& $VLI -d --rm a.vlz -f && stat -c '%a %Y' a",
                       0,
                       "",
                       "604 1000000000\n604 1000000000\n",
                       {{"a", "a.ref"}}},
        // getopt's words for an argument an option does not take (the
        // option's value was printed as a raw byte: "-^@" for --rm).
        ConventionCase{"RmTakesNoArgument",
                       "$VLI --rm=1 a",
                       1,
                       "vli: option '--rm' doesn't allow an argument; try 'vli --help'\n",
                       "",
                       {{"a", "a.ref"}, {"a.vlz", nullptr}}},
        ConventionCase{"NoCheckTakesNoArgument",
                       "$VLI --no-check=yes a",
                       1,
                       "vli: option '--no-check' doesn't allow an argument; try 'vli --help'\n",
                       "",
                       {{"a.vlz", nullptr}}},
        ConventionCase{"AbbreviatedKeepTakesNoArgument",
                       "$VLI --ke=x a",
                       1,
                       "vli: option '--keep' doesn't allow an argument; try 'vli --help'\n",
                       "",
                       {{"a.vlz", nullptr}}},
        // xz's messages: an empty name, a directory whatever its suffix.
        ConventionCase{"EmptyFilenameSkipped",
                       "$VLI '' a",
                       1,
                       "vli: Empty filename, skipping\n",
                       "",
                       {{"a.vlz", "a.ref"}}},
        ConventionCase{"DecompressingADirectory",
                       "mkdir d && $VLI -d d",
                       1,
                       "vli: d: Is a directory, skipping\n",
                       "",
                       {}},
        // Recovery as xz -dc has it: the content of the blocks before the
        // damage is written, then the error; a file output is removed.
        ConventionCase{"TruncatedStreamGivesWhatPrecedes",
                       "head -c 300 z.vlz > t.vlz; head -c 400 z.ref > p.ref; $VLI -dc t.vlz > p",
                       1,
                       "vli: t.vlz: unexpected end of input inside block 3 (at byte 154)\n",
                       "",
                       {{"p", "p.ref"}}},
        ConventionCase{
            "GarbageAfterAStreamGivesTheStream",
            "cat z.vlz > g.vlz; echo junk >> g.vlz; $VLI -dc g.vlz > p",
            1,
            "vli: g.vlz: trailing garbage after the end of the .vlz stream, at byte 388\n",
            "",
            {{"p", "z.ref"}}},
        ConventionCase{"TruncatedStreamToAFileLeavesNone",
                       "head -c 300 z.vlz > t.vlz; $VLI -d t.vlz",
                       1,
                       "vli: t.vlz: unexpected end of input inside block 3 (at byte 154)\n",
                       "",
                       {{"t", nullptr}}},
        // -t and -d with -v: the ratio as compressed/uncompressed, as xz
        // prints it (not 154.64%), whichever way the data go.
        ConventionCase{"VerboseTestRatio",
                       "$VLI -tv z.vlz",
                       0,
                       "vli: z.vlz: 388 B -> 600 B (ratio 0.647), *",
                       "",
                       {}},
        ConventionCase{"VerboseCompressRatio",
                       "$VLI -cv -B 200 z.ref > o.vlz",
                       0,
                       "vli: z.ref: 600 B -> 388 B (ratio 0.647), *",
                       nullptr,
                       {}},
        ConventionCase{"NoTerminalForCompressedData",
                       "script -qec \"$VLI -c a\" /dev/null | tr -d '\\r'",
                       0,
                       "",
                       "vli: (stdout): compressed data cannot be written to a terminal (-f "
                       "forces it)\n",
                       {{"a.vlz", nullptr}}},
        ConventionCase{"NoTerminalForCompressedInput",
                       "script -qec \"$VLI -d\" /dev/null | tr -d '\\r'",
                       0,
                       "",
                       "vli: (stdin): compressed data cannot be read from a terminal (-f "
                       "forces it)\n",
                       {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Round trip -----------------------------------------------------------------

// Contents whose blocks take every type: coded, escaped (all 256 values, one
// rare), stored (random), runs, and the sizes around the block limit.
TEST(VliRoundTrip, SameBytesAtEveryThreadCountAndTheContentBack) {
  std::mt19937_64 random(7);
  const auto rare256 = [&](std::size_t size) {
    Bytes b = TextLike(size, 11);
    for (std::size_t v = 0; v < 256 && v < size; ++v) b[(v * 997) % size] = static_cast<uint8_t>(v);
    return b;
  };
  struct Case {
    std::string name;
    Bytes content;
    std::uint32_t block_size;
  };
  std::vector<Case> cases = {
      {"empty", {}, 64000},
      {"one byte", {0x41}, 64000},
      {"63999", TextLike(63999, 1), 64000},
      {"64000", TextLike(64000, 2), 64000},
      {"64001", TextLike(64001, 3), 64000},
      {"several blocks of every type",
       Concat({TextLike(64000, 4), Bytes(64000, 0), RandomBytes(64000, 5), rare256(64000),
               TextLike(1234, 6)}),
       64000},
      {"block size 1", TextLike(3000, 7), 1},
      {"block size 1000, 64001 bytes", TextLike(64001, 8), 1000},
  };
  for (int i = 0; i < 3; ++i) {
    const std::size_t size = random() % 200000;
    const std::uint32_t block = 1 + static_cast<std::uint32_t>(random() % 64000);
    cases.push_back({"random size " + std::to_string(size) + " block " + std::to_string(block),
                     Concat({TextLike(size / 2, 20 + i), RandomBytes(size / 4, 30 + i),
                             Bytes(size - size / 2 - size / 4, 'q')}),
                     block});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir / "in", c.content);
    Bytes first;
    for (int threads = 1; threads <= 3; ++threads) {
      const std::string t = std::to_string(threads);
      const ProgramRun run =
          Shell(dir.path(), "$VLI -c -T " + t + " -B " + std::to_string(c.block_size) + " in > " +
                                t + ".vlz && $VLI -dc -T " + t + " " + t + ".vlz > back");
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(ReadFileBytes(dir / "back"), c.content) << "threads " << threads;
      const Bytes frame = ReadFileBytes(dir / (t + ".vlz"));
      if (threads == 1) {
        first = frame;
      } else {
        EXPECT_EQ(frame, first) << "threads " << threads;
      }
    }
  }
}

// --- Faults ---------------------------------------------------------------------

struct FaultCase {
  const char* name;
  // Makes the faulty input f.vlz (or whatever the command reads) in the
  // fixture's directory.
  const char* setup;
  const char* command;
  const char* err;  // the one line, or its start with '*'
  // The file that must not be left behind, and the input that must stay.
  const char* absent;
  const char* kept;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class VliFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(VliFaults, OneMessageStatusOneNothingLeftNothingDeleted) {
  const FaultCase& c = GetParam();
  TempDir dir;
  MakeFixture(dir);
  ASSERT_EQ(Shell(dir.path(), c.setup).status, 0);
  const ProgramRun run = Shell(dir.path(), c.command);
  EXPECT_EQ(run.status, 1) << run.err;
  ExpectText(run.err, c.err, "standard error");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  if (c.absent[0] != '\0') {
    EXPECT_FALSE(fs::exists(dir / c.absent)) << c.absent;
  }
  if (c.kept[0] != '\0') {
    EXPECT_TRUE(fs::exists(dir / c.kept)) << c.kept;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VliFaults,
    ::testing::Values(
        FaultCase{"Truncated", "cp \"$FILES/bad-truncated.vlz\" f.vlz", "$VLI -d --rm f.vlz",
                  "vli: f.vlz: unexpected end of input inside block 3 (at byte *", "f", "f.vlz"},
        FaultCase{"TrailingGarbage", "cp \"$FILES/bad-trailing-garbage.vlz\" f.vlz",
                  "$VLI -d --rm f.vlz",
                  "vli: f.vlz: trailing garbage after the end of the .vlz stream, at byte *", "f",
                  "f.vlz"},
        FaultCase{"TrailingMagicPrefix", "cp \"$FILES/bad-trailing-magic-prefix.vlz\" f.vlz",
                  "$VLI -d f.vlz",
                  "vli: f.vlz: trailing garbage after the end of the .vlz stream, at byte *", "f",
                  "f.vlz"},
        FaultCase{"BlockDeclaresMoreThanItsLimit",
                  "cp \"$FILES/bad-block-size-over-limit.vlz\" f.vlz", "$VLI -d --rm f.vlz",
                  "vli: f.vlz: block 1 (at byte 6): declares 64001 bytes; a block holds 1 "
                  "to 64000\n",
                  "f", "f.vlz"},
        FaultCase{"PayloadLongerThanTheBlock",
                  "cp \"$FILES/bad-payload-longer-than-block.vlz\" f.vlz", "$VLI -d f.vlz",
                  "vli: f.vlz: block 1 (at byte 6): a coded block of 200 bytes declares a "
                  "payload of 255 bytes; it must be smaller than its raw size\n",
                  "f", "f.vlz"},
        FaultCase{"ChecksumMismatch", "cp \"$FILES/bad-block-checksum.vlz\" f.vlz",
                  "$VLI -d --rm f.vlz",
                  "vli: f.vlz: block 3 (at byte 154): checksum mismatch: the block is damaged\n",
                  "f", "f.vlz"},
        FaultCase{"ContentChecksumMismatch", "cp \"$FILES/bad-content-checksum.vlz\" f.vlz",
                  "$VLI -d f.vlz",
                  "vli: f.vlz: end mark (at byte 371): checksum mismatch: the content is damaged\n",
                  "f", "f.vlz"},
        FaultCase{"UnknownVersion", "cp \"$FILES/unsupported-version.vlz\" f.vlz", "$VLI -d f.vlz",
                  "vli: f.vlz: unsupported .vlz format version 2 (this vli reads version 1)\n", "f",
                  "f.vlz"},
        FaultCase{"UnknownBlockType", "cp \"$FILES/unsupported-block-type.vlz\" f.vlz",
                  "$VLI -d f.vlz",
                  "vli: f.vlz: block 1 (at byte 6): unknown block type 99 (this vli knows types 1 "
                  "to 9 and 11; a newer vli may read it)\n",
                  "f", "f.vlz"},
        FaultCase{"EmptyInput", "cp \"$FILES/bad-empty.vlz\" f.vlz", "$VLI -d --rm f.vlz",
                  "vli: f.vlz: empty input, not in the .vlz format\n", "f", "f.vlz"},
        FaultCase{"NotVlz", "cp a f.vlz", "$VLI -d --rm f.vlz",
                  "vli: f.vlz: not in the .vlz format\n", "f", "f.vlz"},
        FaultCase{"NotVlzOnStdin", ":", "$VLI -d < a > out",
                  "vli: (stdin): not in the .vlz format\n", "", "a"},
        FaultCase{"MissingFile", ":", "$VLI -d f.vlz", "vli: f.vlz: No such file or directory\n",
                  "f", ""},
        FaultCase{"Directory", "mkdir f.vlz", "$VLI -d --rm f.vlz",
                  "vli: f.vlz: Is a directory, skipping\n", "f", "f.vlz"},
        FaultCase{"OutputIsADirectory", "mkdir z", "$VLI -d -f --rm z.vlz",
                  "vli: z: Is a directory\n", "", "z.vlz"},
        FaultCase{"FileSizeLimitMidway", ":", "ulimit -f 8; $VLI --rm -B 1000 -T 1 a",
                  "vli: a.vlz: File too large\n", "a.vlz", "a"},
        FaultCase{"FullDevice", ":", "$VLI -c a > /dev/full",
                  "vli: (stdout): No space left on device\n", "", "a"},
        FaultCase{"FullDeviceDecompressing", ":", "$VLI -dc --rm z.vlz > /dev/full",
                  "vli: (stdout): No space left on device\n", "", "z.vlz"},
        FaultCase{"ClosedStdout", ":", "$VLI -c a >&-", "vli: (stdout): Bad file descriptor\n", "",
                  "a"},
        FaultCase{"ClosedStdin", ":", "$VLI -d <&- > out", "vli: (stdin): Bad file descriptor\n",
                  "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The fault files as they were made from z.vlz, itself the small stream.
// A file that drifts from what its command makes is caught here rather than
// trusted.
TEST(VliFaults, TheFaultFilesAreWhatTheirCommandsMake) {
  EXPECT_EQ(ReadFileBytes(kFiles / "good-coded-run-stored.vlz"), FrameOf(SmallContent(), 200));
  struct Made {
    const char* file;
    const char* command;  // makes f.vlz in the fixture's directory
  };
  // Offsets in z.vlz: the header is 6 bytes; block 1 starts at byte 6 with
  // its type, raw size at 7..10, payload size at 11..14 and the payload at 15.
  const Made made[] = {
      {"bad-truncated.vlz", "head -c 300 z.vlz > f.vlz"},
      {"bad-trailing-garbage.vlz", "cat z.vlz > f.vlz && echo junk >> f.vlz"},
      {"bad-trailing-magic-prefix.vlz", "cat z.vlz > f.vlz && printf '\\211VL' >> f.vlz"},
      {"bad-block-size-over-limit.vlz",
       "cp z.vlz f.vlz && printf '\\001\\372' | dd of=f.vlz bs=1 seek=7 conv=notrunc "
       "2>/dev/null"},
      {"bad-payload-longer-than-block.vlz",
       "cp z.vlz f.vlz && printf '\\377\\000' | dd of=f.vlz bs=1 seek=11 conv=notrunc "
       "2>/dev/null"},
      {"bad-block-checksum.vlz",
       "cp z.vlz f.vlz && printf 'y' | dd of=f.vlz bs=1 seek=$(($(stat -c %s z.vlz) "
       "- 60)) conv=notrunc 2>/dev/null"},
      {"bad-content-checksum.vlz",
       "cp z.vlz f.vlz && printf 'y' | dd of=f.vlz bs=1 seek=$(($(stat -c %s z.vlz) "
       "- 1)) conv=notrunc 2>/dev/null"},
      {"unsupported-version.vlz",
       "cp z.vlz f.vlz && printf '\\002' | dd of=f.vlz bs=1 seek=4 conv=notrunc "
       "2>/dev/null"},
      {"unsupported-block-type.vlz",
       "cp z.vlz f.vlz && printf '\\143' | dd of=f.vlz bs=1 seek=6 conv=notrunc "
       "2>/dev/null"},
      {"bad-empty.vlz", ": > f.vlz"},
  };
  for (const Made& m : made) {
    TempDir dir;
    MakeFixture(dir);
    ASSERT_EQ(Shell(dir.path(), m.command).status, 0) << m.file;
    EXPECT_EQ(ReadFileBytes(dir / "f.vlz"), ReadFileBytes(kFiles / m.file)) << m.file;
  }
}

// An output name the file system refuses (one byte past NAME_MAX with the
// suffix): the input stays, even with --rm.
TEST(VliFaults, UnwritableOutputName) {
  TempDir dir;
  MakeFixture(dir);
  const std::string name(253, 'n');
  fs::copy_file(dir / "a", dir / name);
  const ProgramRun run = RunProgram(kVli, {"vli", "--rm", name}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vli: " + name + ".vlz: File name too long\n");
  EXPECT_TRUE(fs::exists(dir / name));
}

// A closed pipe ends vli by SIGPIPE, silently, as it ends xz, zstd and gzip
// (a shell sees 141); with a file output (standard error is then the pipe)
// that output is still removed.
TEST(VliFaults, BrokenPipeEndsVliBySignal) {
  TempDir dir;
  MakeFixture(dir);
  for (const char* mode : {"-c", "-dc", "-qdc"}) {
    const ProgramRun run =
        RunProgram(kVli, {"vli", mode, mode[1] == 'c' ? "a" : "z.vlz"}, dir.path(),
                   {Stream::kPipe, Stream::kBrokenPipe, Stream::kPipe});
    EXPECT_EQ(run.signal, SIGPIPE) << mode;
    EXPECT_EQ(run.err, "") << mode;
  }
  ASSERT_EQ(Shell(dir.path(), "head -c 300 z.vlz > t.vlz").status, 0);
  const ProgramRun run = RunProgram(kVli, {"vli", "-d", "t.vlz"}, dir.path(),
                                    {Stream::kPipe, Stream::kPipe, Stream::kBrokenPipe});
  EXPECT_EQ(run.signal, SIGPIPE);
  EXPECT_FALSE(fs::exists(dir / "t"));
}

// An allocation that fails is one message naming the file, its partial
// output removed, and the next file is still processed, as xz goes on. 256
// decoding threads of 64 MiB of zeros in run blocks hold about 130 MiB of content, more
// than the 100 MB of address space allowed; one thread needs a few.
TEST(VliFaults, AllocationFailureIsOneMessageAndLeavesNoFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
#endif
#if defined(_LIBCPP_VERSION)
  // libc++abi allocates a thread's exception state at its first throw; when
  // the failed allocation was a worker's first, that allocation fails too and
  // the runtime aborts ("cannot allocate __cxa_eh_globals") before the error
  // reaches vli. libstdc++ keeps that state in thread-local storage.
  GTEST_SKIP() << "libc++abi cannot throw bad_alloc from a thread out of memory";
#endif
  TempDir dir;
  const ProgramRun run = Shell(dir.path(),
                               "head -c 64M /dev/zero | $VLI -c -T1 --no-bwt --long=0 > z.vlz && "
                               "(ulimit -v 100000; $VLI -d -T256 z.vlz missing.vlz)");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "vli: z.vlz: Cannot allocate memory\n"
            "vli: missing.vlz: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir / "z"));
  EXPECT_TRUE(fs::exists(dir / "z.vlz"));
  // The same limit with one thread is enough: the failure above is the
  // memory, not the limit's setting.
  EXPECT_EQ(Shell(dir.path(), "ulimit -v 100000; $VLI -t -T1 z.vlz").status, 0);
}

// The small stream with each of its bytes changed: never restored, never a
// crash, one line, nothing left behind, the input kept. (Every cut of it is
// refused in frame_test.cc, through the library.)
TEST(VliFaults, EveryChangedByteIsRefused) {
  TempDir dir;
  const Bytes frame = ReadFileBytes(kFiles / "good-coded-run-stored.vlz");
  ASSERT_LT(frame.size(), 700u);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    Bytes changed = frame;
    changed[i] ^= 0xFF;
    WriteFileBytes(dir / "f.vlz", changed);
    const ProgramRun run = RunProgram(kVli, {"vli", "-d", "--rm", "f.vlz"}, dir.path());
    ASSERT_EQ(run.status, 1) << "byte " << i << ": " << run.err;
    ASSERT_EQ(run.signal, 0) << "byte " << i;
    ASSERT_TRUE(run.err.starts_with("vli: f.vlz: ")) << run.err;
    ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    ASSERT_FALSE(fs::exists(dir / "f")) << "byte " << i;
    ASSERT_TRUE(fs::exists(dir / "f.vlz")) << "byte " << i;
  }
}

// A signal in the middle of the work removes the partial output and ends the
// program by that signal; the input stays. SIGABRT is how GMP ends a run
// whose allocation fails.
TEST(VliFaults, SignalRemovesThePartialOutput) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) {
    TempDir dir;
    // Uniform bytes of 200 values: every block is coded, slowly enough.
    std::mt19937_64 random(5);
    Bytes big(40 * 64000);
    for (uint8_t& b : big) b = static_cast<uint8_t>(random() % 200);
    WriteFileBytes(dir / "big", big);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
      ::execl(kVli.c_str(), "vli", "-T", "1", "--rm", "big", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits for the output to appear (it is created before any coding).
    for (int i = 0; i < 2000 && !fs::exists(dir / "big.vlz"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(dir / "big.vlz"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(fs::exists(dir / "big.vlz")) << "signal " << signal;
    EXPECT_TRUE(fs::exists(dir / "big")) << "signal " << signal;
  }
}

// --- Removal and attributes ------------------------------------------------------

// A file moved into the input's place while vli codes is not removed: vli is
// stopped once its output exists and before that output is complete (so
// before its removal check), the rename made, and vli resumed.
TEST(VliRemoval, InputReplacedWhileCodingIsKept) {
  TempDir dir;
  std::mt19937_64 random(5);
  Bytes big(40 * 64000);
  for (uint8_t& b : big) b = static_cast<uint8_t>(random() % 200);
  WriteFileBytes(dir / "big", big);
  WriteFileBytes(dir / "other", vli_test::FromText("other\n"));
  const std::uintmax_t whole = FrameOf(big).size();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0 || !std::freopen("err", "w", stderr)) ::_exit(127);
    ::execl(kVli.c_str(), "vli", "-T", "1", "--rm", "big", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  while (!fs::exists(dir / "big.vlz")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  // Only this outcome proves the check: vli had not finished writing.
  ASSERT_LT(fs::file_size(dir / "big.vlz"), whole);
  fs::rename(dir / "other", dir / "big");
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(vli_test::AsText(ReadFileBytes(dir / "err")),
            "vli: big: File seems to have been moved, not removing\n");
  EXPECT_EQ(vli_test::AsText(ReadFileBytes(dir / "big")), "other\n");
  EXPECT_EQ(ContentOf(dir / "big.vlz"), big);
}

// Runs vli as the user and group nobody (65534), with no other group.
ProgramRun AsNobody(const fs::path& dir, const std::string& arguments) {
  return Shell(dir, "setpriv --reuid=65534 --regid=65534 --clear-groups $VLI " + arguments);
}

// Fact 1 of cli/vli/vlz_file_io.h: in a setgid directory of group 23456 the output
// of an input of group 12345 keeps 12345 where the user may give it (root);
// where it cannot be kept, the group's and others' bits go. A failed
// removal says so, as xz does.
TEST(VliRemoval, GroupKeptOrItsBitsDroppedAndFailedRemovalNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "choosing groups needs root";
  TempDir dir;
  MakeFixture(dir);
  fs::permissions(dir.path(), fs::perms(0755));
  const ProgramRun setup = Shell(dir.path(),
                                 "mkdir sg && chown 0:23456 sg && chmod 2777 sg && "
                                 "cp a sg/f && chown 0:12345 sg/f && chmod 640 sg/f && "
                                 "cp a sg/g && chown 65534:12345 sg/g && chmod 640 sg/g && "
                                 "mkdir st && chmod 1777 st && cp a st/h && chmod 644 st/h");
  ASSERT_EQ(setup.status, 0) << setup.err;

  ProgramRun run = Shell(dir.path(), "$VLI sg/f && stat -c '%g %a' sg/f.vlz");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "12345 640\n");

  run = AsNobody(dir.path(), "sg/g && stat -c '%g %a' sg/g.vlz");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "23456 600\n");
  EXPECT_EQ(ContentOf(dir / "sg/g.vlz"), ReadFileBytes(dir / "a"));

  // A sticky directory: nobody may create st/h.vlz but not remove root's h.
  run = AsNobody(dir.path(), "--rm st/h");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vli: st/h: Cannot remove: Operation not permitted\n");
  EXPECT_EQ(ContentOf(dir / "st/h.vlz"), ReadFileBytes(dir / "a"));
  EXPECT_TRUE(fs::exists(dir / "st/h"));
}

}  // namespace
