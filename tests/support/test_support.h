// Shared helpers of the test suite: temporary directories, running the real
// programs with their streams captured, files as bytes, seeded contents and
// their .vlz streams, and the whole compress/decompress path in memory.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arithmetic/enumerative_arithmetic.h"
#include "arithmetic/fast_arithmetic.h"
#include "arithmetic/mpz.h"
#include "vli/frame.h"
#include "vli/trace.h"

namespace vli_test {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// What a standard descriptor of a program run is.
enum class Stream {
  kPipe,          // read by the test (for standard input: /dev/null)
  kSameAsOutput,  // standard error into standard output's pipe
  kClosed,        // not open at all
  kFull,          // /dev/full: every write fails with ENOSPC
  kNull,          // /dev/null: every write succeeds and is dropped
  kBrokenPipe,    // a pipe nobody reads: the first write raises SIGPIPE
};
struct Streams {
  Stream in = Stream::kPipe, out = Stream::kPipe, err = Stream::kPipe;
};

// Environment variables set (or, with no value, removed) for one program run;
// the rest of the environment is the test's.
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;
};

// One run of a program: both streams as bytes (what was piped), the exit
// status as a shell sees it (0..255) or -1 when a signal killed it, that
// signal, and the largest resident set it reached (from wait4).
struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
  int signal = 0;
  long peak_kib = 0;
};

// Runs `program` with the command line `argv` (argv[0] is passed as given, so
// a test chooses the invocation name) in the working directory `cwd`, its
// standard descriptors as `streams` gives them: by default standard input
// from /dev/null and both outputs piped.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& argv,
                      const std::filesystem::path& cwd, Streams streams = {},
                      const std::vector<EnvironmentChange>& environment = {});

// The same with standard output and standard error sent into one pipe, to see
// how the two interleave; `err` stays empty.
ProgramRun RunProgramMerged(const std::string& program, const std::vector<std::string>& argv,
                            const std::filesystem::path& cwd);

// Files as bytes. ReadFileBytes fails the current test when the file cannot
// be read.
Bytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);
void WriteFileText(const std::filesystem::path& path, std::string_view text);

// The files of tests/files (its README) whose names start with `prefix` and
// end with `suffix`, sorted, and the path of one of them.
std::vector<std::string> TestFileNames(std::string_view prefix, std::string_view suffix);
std::filesystem::path TestFile(std::string_view name);

// Contents drawn from a seed, the same bytes on every run and every machine.
// TextLike: a skewed alphabet of 20 letters, so that blocks are coded.
// RandomBytes: every byte value equally likely, so that blocks are stored.
Bytes TextLike(std::size_t size, unsigned seed);
Bytes RandomBytes(std::size_t size, unsigned seed);
// Sentences: words drawn from a small vocabulary, context that the block
// transform finds and order-0 coding does not.
Bytes Sentences(std::size_t size, unsigned seed);
// Memoryless: each byte drawn independently, value v with weight
// weights[v] (the order-0 tree block's families).
Bytes Memoryless(std::size_t size, std::span<const double> weights, unsigned seed);

// The .vlz stream of `content` (the current test fails if it is refused).
Bytes FrameOf(std::span<const uint8_t> content, std::uint32_t block_size = vli::kMaxBlockBytes,
              unsigned threads = 1);

// The blocks of a .vlz stream, as its decoder reports them reading the
// structure alone (the current test fails if the stream is refused).
std::vector<vli::BlockInfo> BlocksOf(std::span<const uint8_t> frame);

// .vlz fields written by hand: `value`'s low `bytes` bytes, little-endian;
// a stream header; a block with the given fields (its checksum, when `raw`
// is given, the XXH64 of `raw`); an end mark (its checksum when given).
void Le(Bytes& out, std::uint64_t value, int bytes);
Bytes StreamHeader(bool checksums);
void AppendBlock(Bytes& stream, std::uint8_t type, std::uint32_t raw_size,
                 std::span<const std::uint8_t> payload,
                 std::optional<std::span<const std::uint8_t>> raw = std::nullopt);
void AppendEnd(Bytes& stream, std::uint64_t total, std::optional<std::uint64_t> checksum);

// A checked .vlz stream of `blocks` run blocks of kMaxBlockBytes bytes of
// `value`, written by hand: 26 bytes a block that restore 64000.
Bytes RunBlockStream(std::uint64_t blocks, std::uint8_t value);

// "43 65 01" -> {0x43, 0x65, 0x01}.
Bytes FromHex(std::string_view hex);
Bytes FromText(std::string_view text);
std::string AsText(std::span<const uint8_t> bytes);
// Readable form of bytes for failure messages.
std::string ToHex(std::span<const uint8_t> bytes);

// The packed form of a sorted table whose entry 255 is used and whose entry 0
// is not (the first section of a .vli).
Bytes PackedTableOf(const vli::FrequencyTable& sorted);

// The sorted frequency table of `input`.
vli::FrequencyTable SortedTableOf(std::span<const uint8_t> input);

// The library's compression on a chosen arithmetic: the compressor's trace
// (from the frequency report on), the encoded integer and the .vli bytes.
struct Compressed {
  std::string trace;
  vli::Mpz encoded;
  Bytes file;
};
// `threads` as the library takes it (1: the caller's thread only).
void CompressInMemory(std::span<const uint8_t> input, vli::EnumerativeArithmetic& arithmetic,
                      Compressed& result, unsigned threads = 1);

// The library's decompression on a chosen arithmetic, seen as the
// decompressor would show it after opening the file: its trace on `out`, a
// refusal's line on `err` (or on `out` where the program prints it there),
// the status it would end with, and the restored bytes.
struct Decompressed {
  int status = -1;
  std::string out;
  std::string err;
  Bytes restored;
  std::optional<vli::ErrorCode> error;
};
Decompressed DecompressInMemory(std::span<const uint8_t> file,
                                vli::EnumerativeArithmetic& arithmetic, unsigned threads = 1);

// Unranks (sum, count) with the reference and with a FastArithmetic of
// `options`, expecting the same steps (the trace's fields only with
// estimates), the same end, `first_estimate` for the first step when it is
// not 0, and every occurrence found by the exact search or by an accepted
// run. Returns what the fast arithmetic did.
vli::FastArithmetic::Counters ExpectSameUnranking(mpz_srcptr sum, uint64_t count,
                                                  const vli::FastArithmetic::Options& options = {},
                                                  bool with_estimates = true,
                                                  uint64_t first_estimate = 0);

}  // namespace vli_test
