// The programs under unusual standard streams: a closed descriptor must never
// let the trace into a file the program writes, and a trace that cannot be
// written is reported at the end, after the whole job was done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/file_io.h"
#include "block/pipeline.h"
#include "test_support.h"

namespace {

using vli_test::Bytes;
using vli_test::ProgramRun;
using vli_test::ReadFileBytes;
using vli_test::RunProgram;
using vli_test::Stream;
using vli_test::TempDir;
using vli_test::WriteFileBytes;

const std::string kCompressor = VLI_COMPRESSOR_PATH;
const std::string kDecompressor = VLI_DECOMPRESSOR_PATH;

// Enough text that the trace passes the console's buffer many times over.
Bytes TestInput() {
  std::mt19937_64 random(17);
  Bytes input(20000);
  for (uint8_t& byte : input) byte = static_cast<uint8_t>('a' + random() % 20);
  return input;
}

struct StreamCase {
  const char* name;
  bool decompress;  // which program
  Stream in, out, err;
  int status;
  int signal;
  // Expected standard error when it is a pipe; the output file must be whole
  // unless the run died of a signal.
  const char* err_text;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StandardStreamsTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StandardStreamsTest, TheFileIsWholeAndTheStatusSaysWhatHappened) {
  const StreamCase& c = GetParam();
  TempDir dir;
  const Bytes input = TestInput();
  const vli::Result<Bytes> compressed = vli::Compress(input);
  ASSERT_TRUE(compressed);
  WriteFileBytes(dir / "t", input);
  WriteFileBytes(dir / "t.vli", *compressed);
  if (!c.decompress) std::filesystem::remove(dir / "t.vli");

  const std::string program = c.decompress ? kDecompressor : kCompressor;
  const ProgramRun run = RunProgram(program, {program, c.decompress ? "t.vli" : "t"}, dir.path(),
                                    {c.in, c.out, c.err});
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.signal, c.signal);
  if (c.err == Stream::kPipe) {
    EXPECT_EQ(run.err, c.err_text);
  }
  if (c.out == Stream::kPipe) {
    EXPECT_TRUE(run.out.ends_with(
        c.decompress ? "Writing decompressed data to: t.decom\n"
                     : "Encoded data (bytes): " +
                           std::to_string(compressed->size() -
                                          vli::ReadTable(*compressed).table.header.table_bytes) +
                           "\n"))
        << run.out.substr(run.out.size() > 200 ? run.out.size() - 200 : 0);
  }
  if (c.signal != 0) return;
  if (c.decompress) {
    EXPECT_EQ(ReadFileBytes(dir / "t.decom"), input);
  } else {
    EXPECT_EQ(ReadFileBytes(dir / "t.vli"), *compressed);
  }
}

constexpr char kFull[] = "Error writing standard output: No space left on device\n";

INSTANTIATE_TEST_SUITE_P(
    Streams, StandardStreamsTest,
    ::testing::Values(StreamCase{"CompressorOutputClosed", false, Stream::kPipe, Stream::kClosed,
                                 Stream::kPipe, 0, 0, ""},
                      StreamCase{"DecompressorOutputClosed", true, Stream::kPipe, Stream::kClosed,
                                 Stream::kPipe, 0, 0, ""},
                      StreamCase{"CompressorInputAndErrorClosed", false, Stream::kClosed,
                                 Stream::kPipe, Stream::kClosed, 0, 0, ""},
                      StreamCase{"DecompressorInputAndErrorClosed", true, Stream::kClosed,
                                 Stream::kPipe, Stream::kClosed, 0, 0, ""},
                      StreamCase{"AllThreeClosed", false, Stream::kClosed, Stream::kClosed,
                                 Stream::kClosed, 0, 0, ""},
                      StreamCase{"CompressorOutputFull", false, Stream::kPipe, Stream::kFull,
                                 Stream::kPipe, 1, 0, kFull},
                      StreamCase{"DecompressorOutputFull", true, Stream::kPipe, Stream::kFull,
                                 Stream::kPipe, 1, 0, kFull},
                      StreamCase{"OutputAndErrorFull", true, Stream::kPipe, Stream::kFull,
                                 Stream::kFull, 1, 0, ""},
                      StreamCase{"CompressorOutputBrokenPipe", false, Stream::kPipe,
                                 Stream::kBrokenPipe, Stream::kPipe, -1, SIGPIPE, ""},
                      StreamCase{"DecompressorOutputBrokenPipe", true, Stream::kPipe,
                                 Stream::kBrokenPipe, Stream::kPipe, -1, SIGPIPE, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal keeps its own status when the trace cannot be written either: the
// null-symbol refusal stays 255, not 1.
TEST(StandardStreams, ARefusalKeepsItsStatus) {
  TempDir dir;
  Bytes every_value(256);
  for (int i = 0; i < 256; ++i) every_value[i] = static_cast<uint8_t>(i);
  WriteFileBytes(dir / "all", every_value);
  const ProgramRun run = RunProgram(kCompressor, {kCompressor, "all"}, dir.path(),
                                    {Stream::kPipe, Stream::kFull, Stream::kPipe});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, kFull);
}

// Even when a standard descriptor cannot be given /dev/null, no file the
// programs open takes its number: the file layer moves it above 2.
TEST(FileLayer, OpenedFilesNeverTakeAStandardDescriptor) {
  TempDir dir;
  WriteFileBytes(dir / "in", Bytes{1, 2, 3});
  const std::string in = (dir / "in").string(), out = (dir / "out").string();
  const pid_t child = ::fork();
  if (child == 0) {
    for (int fd = 0; fd < 3; ++fd) ::close(fd);
    auto all_closed = [] {
      for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) return false;
      }
      return true;
    };
    std::vector<uint8_t> bytes;
    const bool loaded = LoadWholeFile(in, bytes, 100).has_value() && bytes.size() == 3;
    const bool wrote = !WriteWholeFile(out, bytes, 0600).has_value();
    InputFile file;
    const bool opened = file.Open(in).has_value();
    ::_exit(loaded && wrote && opened && all_closed() ? 0 : 1);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  EXPECT_EQ(ReadFileBytes(dir / "out"), (Bytes{1, 2, 3}));
}

}  // namespace
