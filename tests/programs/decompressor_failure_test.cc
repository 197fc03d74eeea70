// The decompressor on bad command lines, missing, short and damaged files,
// and output files it cannot write; also damaged files it still decodes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "decompressor_run.h"
#include "arithmetic/fast_arithmetic.h"
#include "block/packed_table.h"
#include "test_support.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::Decompressed;
using vli_test::DecompressInMemory;
using vli_test::FromHex;
using vli_test::FromText;
using vli_test::ProgramRun;
using vli_test::ReadFileBytes;
using vli_test::RunProgram;
using vli_test::RunProgramMerged;
using vli_test::TempDir;
using vli_test::WriteFileBytes;

// Most tests run the built decompressor on a small file in a temporary directory and check both
// streams, the exit status and the files left behind; the truncation and size-limit tests call
// DecompressInMemory instead and can also check the error code. Cases come from two tables, one of
// inputs that must fail and one of unusual inputs that must still decode. Their files are copied
// from the test data directory, and a separate test compares those files with the hex given here.
// Wrong arguments are reported on standard output, file errors on standard error.
const std::string kDecompressor = VLI_DECOMPRESSOR_PATH;

// Eight table bytes, then the integer B1 43 = 45379, high byte first. Taking its digits from the
// low end gives 45379 mod 11 = 4 for c, 4125 mod 10 = 5 for d, 412 mod 36 = 16 for b and 11 for r.
// Each digit picks places among those still free: c goes to position 4, and d to free place 5,
// which is position 6. The a's fill what remains.
constexpr char kAbracadabraVli[] = "43 65 01 61 72 62 64 63 B1 43";
constexpr char kAbracadabraTable[] = "43 65 01 61 72 62 64 63";
constexpr char kInvalidName[] = "Invalid filename, must end with '.vli'\n";
constexpr char kTooLarge[] =
    "Error decoding: the encoded integer is too large for its frequency table; the "
    "compressed file is damaged.\n";

// These lines are derived from the argument alone and printed before the file is opened, so even a
// missing file has them. Naming the .freq file does not mean that it is created.
std::string NameLines(const std::string& base) {
  return "Compressed file: " + base + ".vli\nFrequencies file: " + base +
         ".freq\nOutput file: " + base + ".decom\n";
}

std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so two listings can be compared only once sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// The files of these cases are in tests/files (its README), each with the
// bytes it was written from here.
const std::filesystem::path kFiles = VLI_TEST_FILES_DIR;

struct Failure {
  // Also the test's name suffix: letters and digits only, and unique within the table.
  const char* name;
  const char* compressed_hex;  // what `file` holds
  // A path below kFiles. Cases that fail on their arguments still name a valid file, so the
  // argument is the only thing wrong.
  const char* file;            // copied to "in.vli" (and "in.VLI", "in.vli.bak")
  std::vector<std::string> argv;
  // Left empty, it means that standard output is not compared, not that it must be empty.
  std::string stdout_text;
  std::string stderr_text;
  // When true, stderr_text is only the start of the line, and the test then also requires exactly
  // one complete line.
  bool stderr_is_prefix;
};

// Failure messages name the case.
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

// The cases follow the order in which a run can fail: the argument count, the extension, opening
// the file, reading the table, too few symbols, and finally an integer too large for the table.
// Too few symbols is reported on standard output after the normal lines, with nothing on standard
// error. The too-large cases leave standard output unchecked, since part of the trace has been
// printed by then.
std::vector<Failure> Failures() {
  return {
      {"NoArgument",
       kAbracadabraVli,
       "golden/abracadabra.vli",
       {"decompressor"},
       "Specify a compressed file ending in .vli, example: decompressor <file>\n",
       "",
       false},
      {"TwoArguments",
       kAbracadabraVli,
       "golden/abracadabra.vli",
       {"./bin/decompress", "in.vli", "in.vli"},
       "Specify a compressed file ending in .vli, example: ./bin/decompress <file>\n",
       "",
       false},
      {"UpperCaseExtension",
       kAbracadabraVli,
       "golden/abracadabra.vli",
       {"decompressor", "in.VLI"},
       kInvalidName,
       "",
       false},
      {"MoreAfterTheExtension",
       kAbracadabraVli,
       "golden/abracadabra.vli",
       {"decompressor", "in.vli.bak"},
       kInvalidName,
       "",
       false},
      {"ThreeCharacters",
       kAbracadabraVli,
       "golden/abracadabra.vli",
       {"decompressor", "vli"},
       kInvalidName,
       "",
       false},
      {"EmptyArgument",
       kAbracadabraVli,
       "golden/abracadabra.vli",
       {"decompressor", ""},
       kInvalidName,
       "",
       false},
      {"ShortExtension",
       kAbracadabraVli,
       "golden/abracadabra.vli",
       {"decompressor", "in.vl"},
       kInvalidName,
       "",
       false},
      {"MissingFile",
       kAbracadabraVli,
       "golden/abracadabra.vli",
       {"decompressor", "absent.vli"},
       NameLines("absent"),
       "Error opening file, most likely file does not exist.\n",
       false},
      {"EmptyFile",
       "",
       "bad-empty.vli",
       {"decompressor", "in.vli"},
       NameLines("in"),
       "Error reading frequency table.\n",
       false},
      {"TableCutInItsCounts",
       "43 65",
       "bad-table-cut-in-counts.vli",
       {"decompressor", "in.vli"},
       NameLines("in"),
       "Error reading frequency table.\n",
       false},
      {"TableCutBeforeItsLastSymbol",
       "43 65 01 61 72 62 64",
       "bad-table-cut-before-last-symbol.vli",
       {"decompressor", "in.vli"},
       NameLines("in"),
       "Error reading frequency table.\n",
       false},
      {"SymbolListedTwice",
       "82 01 61 61 02",
       "bad-table-symbol-listed-twice.vli",
       {"decompressor", "in.vli"},
       NameLines("in"),
       "Error reading frequency table: ",
       true},
      // A table whose header width is 0 lists no symbol at all.
      {"NoUsedSymbol",
       "00 07",
       "bad-table-no-symbol.vli",
       {"decompressor", "in.vli"},
       NameLines("in") +
           "Frequency table size (bytes):1\nFrequencies:\nint : char : count\n"
           "Encoding size (bytes): 1\nImported Integer: 7\n"
           "Not enough unique symbols, 2 required in current implementation, aborting.\n",
       "",
       false},
      // Far more bits than any arrangement of eleven bytes needs.
      {"IntegerFarTooLong",
       "43 65 01 61 72 62 64 63 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
       "bad-integer-far-too-long.vli",
       {"decompressor", "in.vli"},
       "",
       kTooLarge,
       false},
      // 83160 = 11! / (5! 2! 2!), one past the largest integer of this table:
      // its last digit is C(7, 2) = 21, one too many for r.
      {"LastDigitEqualToItsRadix",
       "43 65 01 61 72 62 64 63 01 44 D8",
       "bad-integer-abracadabra-digit-is-radix.vli",
       {"decompressor", "in.vli"},
       "",
       kTooLarge,
       false},
  };
}

class DecompressorFailureTest : public ::testing::TestWithParam<Failure> {};

TEST_P(DecompressorFailureTest, ReportsAndWritesNothing) {
  const Failure& failure = GetParam();
  TempDir dir;
  // The same bytes stand under each of these names, so a name such as in.VLI is refused for its
  // spelling and not because the file is absent.
  for (const char* name : {"in.vli", "in.VLI", "in.vli.bak", "vli"}) {
    std::filesystem::copy_file(kFiles / failure.file, dir / name);
  }
  // Taken after the copies, so that only what the program itself adds or removes makes a
  // difference.
  const std::vector<std::string> before = Listing(dir.path());
  const ProgramRun run = RunProgram(kDecompressor, failure.argv, dir.path());
  if (!failure.stdout_text.empty()) {
    EXPECT_EQ(run.out, failure.stdout_text);
  }
  if (failure.stderr_is_prefix) {
    EXPECT_TRUE(run.err.starts_with(failure.stderr_text)) << run.err;
    // Only the beginning of the text is fixed, so counting newlines is what rules out a second
    // message.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n"));
  } else {
    EXPECT_EQ(run.err, failure.stderr_text);
  }
  EXPECT_EQ(run.status, 1);
  // A failure found late, after the table and the integer have been read, must not leave a partial
  // .decom file either.
  EXPECT_EQ(Listing(dir.path()), before);

  // Whatever went to standard output comes before the error line.
  const ProgramRun merged = RunProgramMerged(kDecompressor, failure.argv, dir.path());
  // Both runs see the same files, so their texts are equal unless the error line overtakes output
  // that is still buffered.
  EXPECT_EQ(merged.out, run.out + run.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecompressorFailureTest, ::testing::ValuesIn(Failures()),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that ends anywhere inside its packed table is refused, whichever
// byte is the last one present.
TEST(DecompressInMemory, RefusesEveryTruncationOfTheTable) {
  FastArithmetic arithmetic;
  const Bytes table = FromHex(kAbracadabraTable);
  // Stops one short of the full length: the table without any integer bytes is a valid file, as
  // the NoEncodedBytes case shows.
  for (size_t length = 0; length < table.size(); ++length) {
    SCOPED_TRACE(length);
    const Decompressed run = DecompressInMemory(std::span(table).first(length), arithmetic);
    EXPECT_EQ(run.status, 1);
    // No part of the table is reported until all of it has been read. The name lines are missing
    // because there is no file name in memory.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error reading frequency table.\n");
    // Callers can tell a cut table from a damaged one by this code, without parsing the message.
    EXPECT_EQ(run.error, ErrorCode::kTableTruncated);
  }
}

// Files that no compressor run writes but that decode all the same.
struct Decodable {
  const char* name;
  const char* compressed_hex;  // what `file` holds
  const char* file;
  // Empty means that the trace is not compared and only the restored bytes, the status and the
  // empty standard error count.
  std::string stdout_text;  // after the three name lines of "in.vli"
  Bytes restored;
};

// Failure messages name the case.
void PrintTo(const Decodable& c, std::ostream* os) { *os << c.name; }

// The two abracadabra traces mark the ends of the integer's range, 0 and 83159 = 11 * 10 * 36 * 21
// - 1. At the upper end each digit is one below its radix: 10, 9, 35 and 20. The digit of a symbol
// that occurs twice is split into two binomials, the larger place first. For b, 35 = C(8, 2) +
// C(7, 1) gives places 8 and 7, and for r, 20 = C(6, 2) + C(5, 1) gives 6 and 5.
std::vector<Decodable> Decodables() {
  return {
      // No encoded bytes at all: the integer 0, every symbol on the first free
      // positions.
      {"NoEncodedBytes", kAbracadabraTable, "good-abracadabra-no-integer.vli",
       R"(Frequency table size (bytes):8
Frequencies:
int : char : count
99 : c : 1
100 : d : 1
98 : b : 2
114 : r : 2
97 : a : 5
Encoding size (bytes): 0
Imported Integer: 0
------------------------------------
Current symbol: c (99)
Locations remaining: 11
Uncombiner: 11 
Extracted Binomial Sum: 0 
symbol_count <= remaining sum of binomials1
Symbol placed at: 0
------------------------------------
Current symbol: d (100)
Locations remaining: 10
Uncombiner: 10 
Extracted Binomial Sum: 0 
symbol_count <= remaining sum of binomials1
Symbol placed at: 1
------------------------------------
Current symbol: b (98)
Locations remaining: 9
Uncombiner: 36 
Extracted Binomial Sum: 0 
symbol_count <= remaining sum of binomials2
Symbol placed at: 2
Symbol placed at: 3
------------------------------------
Current symbol: r (114)
Locations remaining: 7
Uncombiner: 36 
Extracted Binomial Sum: 0 
symbol_count <= remaining sum of binomials2
Symbol placed at: 4
Symbol placed at: 5
----------------------------------
cdbbrraaaaa
Writing decompressed data to: in.decom
)",
       FromText("cdbbrraaaaa")},
      // 83159, the largest integer of the table: every symbol on its last free
      // positions, with steps down for b and r and held positions above them.
      {"LargestInteger", "43 65 01 61 72 62 64 63 01 44 D7", "good-abracadabra-largest-integer.vli",
       R"(Frequency table size (bytes):8
Frequencies:
int : char : count
99 : c : 1
100 : d : 1
98 : b : 2
114 : r : 2
97 : a : 5
Encoding size (bytes): 3
Imported Integer: 83159
------------------------------------
Current symbol: c (99)
Locations remaining: 11
Uncombiner: 11 
Extracted Binomial Sum: 10 
Estimated: 10 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 10
------------------------------------
Current symbol: d (100)
Locations remaining: 10
Uncombiner: 10 
Extracted Binomial Sum: 9 
Estimated: 9 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 9
------------------------------------
Current symbol: b (98)
Locations remaining: 9
Uncombiner: 36 
Extracted Binomial Sum: 35 
Estimated: 9 choose 2
Adjusted down
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 8
Estimated: 7 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 7
------------------------------------
Current symbol: r (114)
Locations remaining: 7
Uncombiner: 36 
Extracted Binomial Sum: 20 
Estimated: 7 choose 2
Adjusted down
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 6
Estimated: 5 choose 1
---Adjustment loop---
Adjusted up: 0x
Location offset: 0
Symbol placed at: 5
----------------------------------
aaaaarrbbdc
Writing decompressed data to: in.decom
)",
       FromText("aaaaarrbbdc")},
      // Leading zero bytes are counted in the size and change nothing else.
      {"LeadingZeroBytes", "43 65 01 61 72 62 64 63 00 00 00 B1 43",
       "good-abracadabra-leading-zeros.vli", "", FromText("abracadabra")},
      // One used symbol: nothing is decoded, whatever the integer says.
      {"OneUsedSymbol", "C2 00 7A 05", "good-one-symbol.vli", R"(Frequency table size (bytes):3
Frequencies:
int : char : count
122 : z : 3
Encoding size (bytes): 1
Imported Integer: 5
----------------------------------
zzz
Writing decompressed data to: in.decom
)",
       FromText("zzz")},
  };
}

class DecompressorDecodableTest : public ::testing::TestWithParam<Decodable> {};

TEST_P(DecompressorDecodableTest, DecodesAndWritesTheOutput) {
  const Decodable& decodable = GetParam();
  TempDir dir;
  std::filesystem::copy_file(kFiles / decodable.file, dir / "in.vli");
  const ProgramRun run = RunProgram(kDecompressor, {"decompressor", "in.vli"}, dir.path());
  // The expected text leaves out the name lines because they depend on the name given to the copy,
  // which is in.vli for each case.
  if (!decodable.stdout_text.empty()) {
    EXPECT_EQ(run.out, NameLines("in") + decodable.stdout_text);
  }
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // Compared byte for byte, so this also proves that the output was written out completely before
  // the program ended.
  EXPECT_EQ(ReadFileBytes(dir / "in.decom"), decodable.restored);
}

INSTANTIATE_TEST_SUITE_P(Files, DecompressorDecodableTest, ::testing::ValuesIn(Decodables()),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that drifts from the bytes it was written from is caught here
// rather than trusted.
TEST(DecompressorFiles, AreTheBytesTheyWereWrittenFrom) {
  // A case's hex and its file have to be changed together. Several cases share one file, which is
  // then simply compared again.
  for (const Failure& c : Failures()) {
    EXPECT_EQ(ReadFileBytes(kFiles / c.file), FromHex(c.compressed_hex)) << c.file;
  }
  for (const Decodable& c : Decodables()) {
    EXPECT_EQ(ReadFileBytes(kFiles / c.file), FromHex(c.compressed_hex)) << c.file;
  }
}

TEST(DecompressorRun, LeadingZeroBytesShowInTheEncodingSizeOnly) {
  TempDir dir;
  WriteFileBytes(dir / "in.vli", FromHex("43 65 01 61 72 62 64 63 00 00 00 B1 43"));
  const ProgramRun run = RunProgram(kDecompressor, {"decompressor", "in.vli"}, dir.path());
  // The size 5 is three zero bytes plus the two of B1 43, while the integer stays 45379. The table
  // case for the same bytes leaves its trace unchecked, so these two lines are pinned here.
  EXPECT_NE(run.out.find("\nEncoding size (bytes): 5\nImported Integer: 45379\n"),
            std::string::npos)
      << run.out;
}

// Four characters are the shortest argument accepted: the extension is removed and nothing
// remains, so the other names are bare extensions. The integer 2 puts the single b on the last of
// three places, which gives aab.
TEST(DecompressorRun, ExtensionAloneGivesAnEmptyBaseName) {
  TempDir dir;
  WriteFileBytes(dir / ".vli", FromHex("82 01 61 62 02"));
  const ProgramRun run = RunProgram(kDecompressor, {"decompressor", ".vli"}, dir.path());
  EXPECT_TRUE(
      run.out.starts_with("Compressed file: .vli\nFrequencies file: .freq\nOutput file: .decom\n"))
      << run.out;
  EXPECT_TRUE(run.out.ends_with("\naab\nWriting decompressed data to: .decom\n")) << run.out;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(dir / ".decom"), FromText("aab"));
  // The frequencies file is only announced in the name lines; decompressing must not create it.
  EXPECT_FALSE(std::filesystem::exists(dir / ".freq"));
}

TEST(DecompressorRun, KeepsTheDirectoryPartOfTheArgument) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  // A name that exists only below sub, so the run succeeds only if the directory part is kept when
  // opening the input.
  WriteFileBytes(dir / "sub" / "x.vli", FromHex("82 01 61 62 02"));
  const ProgramRun run = RunProgram(kDecompressor, {"decompressor", "sub/x.vli"}, dir.path());
  EXPECT_TRUE(run.out.starts_with(
      "Compressed file: sub/x.vli\nFrequencies file: sub/x.freq\nOutput file: sub/x.decom\n"))
      << run.out;
  EXPECT_EQ(run.status, 0);
  // The result belongs beside the input, not in the directory the program was started from.
  EXPECT_EQ(ReadFileBytes(dir / "sub" / "x.decom"), FromText("aab"));
}

// Only a regular file is read: a directory, a FIFO without a writer and an
// endless device are all files that cannot be opened.
TEST(DecompressorRun, NonRegularFilesAreNotOpened) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.vli");
  // Asserted because a missing pipe would produce the very same message and the case would pass
  // without testing anything.
  ASSERT_EQ(::mkfifo((dir / "pipe.vli").c_str(), 0600), 0);
  // The link is followed, so what counts is the type of its target. Reading this device would
  // never reach an end.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.vli");
  for (const char* base : {"folder", "pipe", "zero"}) {
    SCOPED_TRACE(base);
    const ProgramRun run =
        RunProgram(kDecompressor, {"decompressor", std::string(base) + ".vli"}, dir.path());
    // The name lines come out as usual, since the type of the file is looked at only after they
    // are printed.
    EXPECT_EQ(run.out, NameLines(base));
    EXPECT_EQ(run.err, "Error opening file, most likely file does not exist.\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(base) + ".decom")));
  }
}

constexpr char kAbracadabraTraceEnd[] =
    "----------------------------------\n"
    "abracadabra\n"
    "Writing decompressed data to: abracadabra.decom\n";

// The output file is opened only after decoding, so an unusable name costs the user the file but
// not the trace, which already shows the decoded text.
TEST(DecompressorOutputFile, NameTakenByADirectoryFailsAfterTheWholeTrace) {
  TempDir dir;
  WriteFileBytes(dir / "abracadabra.vli", FromHex(kAbracadabraVli));
  std::filesystem::create_directory(dir / "abracadabra.decom");
  const ProgramRun run = RunProgram(kDecompressor, {"decompressor", "abracadabra.vli"}, dir.path());
  EXPECT_TRUE(run.out.starts_with(NameLines("abracadabra"))) << run.out;
  EXPECT_TRUE(run.out.ends_with(kAbracadabraTraceEnd)) << run.out;
  EXPECT_EQ(run.err, "Failed creating output file.\n");
  EXPECT_EQ(run.status, 1);
  // The directory that holds the name must be left in place and not be replaced by a file.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "abracadabra.decom"));

  const ProgramRun merged =
      RunProgramMerged(kDecompressor, {"decompressor", "abracadabra.vli"}, dir.path());
  // In a shared pipe the error has to follow the complete trace, which requires flushing standard
  // output first.
  EXPECT_EQ(merged.out, run.out + "Failed creating output file.\n");
  EXPECT_EQ(merged.status, 1);
}

TEST(DecompressorOutputFile, WriteFailureIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  WriteFileBytes(dir / "abracadabra.vli", FromHex(kAbracadabraVli));
  // The device opens normally and refuses the data, so this reaches the write error and not the
  // creation error of the test before.
  std::filesystem::create_symlink("/dev/full", dir / "abracadabra.decom");
  const ProgramRun run = RunProgram(kDecompressor, {"decompressor", "abracadabra.vli"}, dir.path());
  EXPECT_TRUE(run.out.ends_with(kAbracadabraTraceEnd)) << run.out;
  // Only the part up to the colon is fixed; the reason that follows it may be any text that stays
  // on one line.
  EXPECT_TRUE(run.err.starts_with("Error writing output file abracadabra.decom: ")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.status, 1);
}

// A table may claim at most kMaxDecodedSymbols symbols in all; one more is
// refused before anything of that size is made.
TEST(DecompressInMemory, SymbolTotalLimit) {
  FastArithmetic arithmetic;
  // Builds a file with one b and fill_count a's, so its total is fill_count + 1. An entry keeps
  // the count above the low eight bits and the symbol in them, so sorting the plain numbers orders
  // by count first and by symbol among equal counts.
  auto file_with_counts = [](uint64_t fill_count) {
    FrequencyTable table{};
    for (unsigned i = 0; i < 256; ++i) table[i] = i;
    // Entries can be addressed by their byte value only until the sort moves them.
    table['b'] = (uint64_t{1} << 8) | 'b';
    table['a'] = (fill_count << 8) | 'a';
    std::sort(table.begin(), table.end());
    Bytes file = vli_test::PackedTableOf(table);
    // One encoded byte holding the integer 0, which is valid for any table and puts b on the first
    // position.
    file.push_back(0);
    return file;
  };

  const uint64_t limit = kMaxDecodedSymbols;
  // limit - 1 a's and the single b add up to exactly the limit, the largest total that is
  // accepted.
  const Decompressed accepted = DecompressInMemory(file_with_counts(limit - 1), arithmetic);
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  // Asserted, not just expected, because the next check reads the first element.
  ASSERT_EQ(accepted.restored.size(), limit);
  EXPECT_EQ(accepted.restored[0], 'b');
  EXPECT_EQ(std::count(accepted.restored.begin(), accepted.restored.end(), 'a'), limit - 1);

  // One a more brings the total to limit + 1, so the two calls together pin the boundary from both
  // sides.
  const Decompressed refused = DecompressInMemory(file_with_counts(limit), arithmetic);
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("Error reading frequency table: ")) << refused.err;
  // The total is checked before the table is reported, so no line of the trace has come out.
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.error, ErrorCode::kTooManySymbols);
}

}  // namespace
