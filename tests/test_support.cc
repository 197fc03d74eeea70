/*
 * Gives the tests scratch directories, child processes with captured output, byte and hex
 * conversions, and in-memory runs of the compressor and decompressor. The process runners share
 * one fork-and-poll routine and differ only in whether standard error gets a pipe of its own. The
 * in-memory runs drive the library with a trace attached, so a test can compare the trace text as
 * well as the bytes. The unranking check steps the fast arithmetic and the reference in lockstep
 * and reports differences as test failures. Broken test setup, such as a failed fork or file
 * write, throws instead.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "compress_trace.h"
#include "console.h"
#include "decompress_trace.h"
#include "frequency_table.h"
#include "pipeline.h"
#include "reference_arithmetic.h"

namespace vli_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vli-test-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so pattern must be writable and holds the real
  // directory name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads report failure without throwing a filesystem_error, which must not
  // leave a destructor.
  std::error_code ignored;
  // A test may have taken permissions away; give them back so removal works.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Does a single read, so the caller must have seen the descriptor ready or it may block. End of
// file, or an error other than EINTR, clears open; an interrupted read leaves it set and the next
// poll round tries again.
void ReadAvailable(int fd, std::string& into, bool& open) {
  char chunk[65536];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got > 0) {
    into.append(chunk, static_cast<size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    open = false;
  }
}

// Both pipes are drained together while the child runs: reading one to its end first could leave
// the child blocked on the other once that is full. When merged, err_pipe stays at -1 and is never
// polled or closed.
ProgramRun Run(const std::string& program, const std::vector<std::string>& argv,
               const std::filesystem::path& cwd, bool merged) {
  int out_pipe[2];
  int err_pipe[2] = {-1, -1};
  if (::pipe(out_pipe) != 0 || (!merged && ::pipe(err_pipe) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  // The pointers borrow from argv, and execv needs the closing null. This and the directory string
  // are prepared before the fork, so the child allocates nothing.
  std::vector<char*> raw_argv;
  for (const std::string& arg : argv) raw_argv.push_back(const_cast<char*>(arg.c_str()));
  raw_argv.push_back(nullptr);
  const std::string directory = cwd.string();

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Standard input is /dev/null, so a program that reads it gets end of file instead of waiting.
    // Status 126 means this setup failed and 127 that execv did; _exit keeps the child from
    // flushing output buffers copied from the parent.
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in < 0 || ::dup2(null_in, STDIN_FILENO) < 0) ::_exit(126);
    if (::dup2(out_pipe[1], STDOUT_FILENO) < 0) ::_exit(126);
    if (::dup2(merged ? out_pipe[1] : err_pipe[1], STDERR_FILENO) < 0) ::_exit(126);
    // The directory changes before execv, so a relative program path is looked up from cwd.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), raw_argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  // The parent has to give up its write ends, or the reads would never see end of file and the
  // loop below would not finish.
  if (!merged) ::close(err_pipe[1]);

  ProgramRun run;
  bool out_open = true;
  bool err_open = !merged;
  while (out_open || err_open) {
    // Rebuilt each round from the pipes still open, so standard error may sit in slot 0 once
    // standard output has ended; the descriptor, not the slot, tells them apart below.
    pollfd fds[2];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[count++] = {err_pipe[0], POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (nfds_t i = 0; i < count; ++i) {
      // A hang-up may come without POLLIN; the read must still happen, as its result of 0 is what
      // clears the open flag.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      if (fds[i].fd == out_pipe[0]) {
        ReadAvailable(out_pipe[0], run.out, out_open);
      } else {
        ReadAvailable(err_pipe[0], run.err, err_open);
      }
    }
  }
  ::close(out_pipe[0]);
  if (!merged) ::close(err_pipe[0]);

  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // An exit code is passed on as it is, so exit(3) gives 3; a child ended by a signal gives -1.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& argv,
                      const std::filesystem::path& cwd) {
  return Run(program, argv, cwd, false);
}

// run.err stays empty here; out holds both streams in the order the child wrote them.
ProgramRun RunProgramMerged(const std::string& program, const std::vector<std::string>& argv,
                            const std::filesystem::path& cwd) {
  return Run(program, argv, cwd, true);
}

// An unreadable file fails the test but does not stop it: the caller goes on with empty bytes.
Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since writing to a failed stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFileText(const std::filesystem::path& path, std::string_view text) {
  WriteFileBytes(path, FromText(text));
}

// Bytes must be separated by white space: "0A FF" gives 10 and 255, while "0AFF" is one token cut
// to its low byte, 255. A token that does not start as a hex number makes stoul throw.
Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  std::istringstream in{std::string(hex)};
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string AsText(std::span<const uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string ToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : bytes) {
    // The separator goes before every byte but the first, so 0x3C, 0x0A becomes "3C 0A", which
    // FromHex reads back.
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

vli::FrequencyTable SortedTableOf(std::span<const uint8_t> input) {
  vli::FrequencyTable table{};
  vli::CountFrequencies(input, table, nullptr);
  vli::SortFrequencies(table);
  return table;
}

namespace {

// The compressor's trace, keeping the encoded integer it reports.
class CapturingCompressTrace final : public vli::CompressObserver {
 public:
  // The integer is borrowed: the caller must have initialised it and keep it alive as long as this
  // observer.
  CapturingCompressTrace(Writer& out, mpz_ptr encoded) : trace_(out), encoded_(encoded) {}
  void OnHighByte(uint64_t position, uint8_t byte) override { trace_.OnHighByte(position, byte); }
  void OnFrequencies(const vli::FrequencyTable& sorted, uint64_t total) override {
    trace_.OnFrequencies(sorted, total);
  }
  void OnSymbol(uint8_t symbol, uint64_t count) override { trace_.OnSymbol(symbol, count); }
  void OnTerm(uint64_t free_index, uint64_t occurrence) override {
    trace_.OnTerm(free_index, occurrence);
  }
  void OnSymbolCoded(mpz_srcptr sum, mpz_srcptr combiner) override {
    trace_.OnSymbolCoded(sum, combiner);
  }
  void OnEncoded(mpz_srcptr encoded) override {
    // Copies the value into the caller's integer, so it does not depend on the compressor's own
    // one afterwards.
    mpz_set(encoded_, encoded);
    trace_.OnEncoded(encoded);
  }
  void OnStatistics(const vli::CompressionStatistics& statistics) override {
    trace_.OnStatistics(statistics);
  }
  void OnLayout(uint64_t table_bytes, uint64_t encoded_bytes) override {
    trace_.OnLayout(table_bytes, encoded_bytes);
  }

 private:
  CompressTrace trace_;
  mpz_ptr encoded_;
};

}  // namespace

// On refusal the file is emptied, but result.encoded is written only by OnEncoded and may still
// hold an earlier run's value.
void CompressInMemory(std::span<const uint8_t> input, vli::EnumerativeArithmetic& arithmetic,
                      Compressed& result) {
  result.trace.clear();
  Writer out(result.trace);
  CapturingCompressTrace trace(out, result.encoded);
  vli::Result<vli::Bytes> compressed = vli::CompressWith(input, &trace, arithmetic);
  if (!compressed) {
    ADD_FAILURE() << "compression refused: " << compressed.error().message;
    result.file.clear();
    return;
  }
  result.file = std::move(*compressed);
}

Decompressed DecompressInMemory(std::span<const uint8_t> file,
                                vli::EnumerativeArithmetic& arithmetic) {
  Decompressed result;
  {
    // The inner block destroys the trace, console and writers before result is returned.
    Writer out(result.out);
    Writer err(result.err);
    Console console{out, err};
    DecompressTrace trace(out);
    vli::Result<vli::Bytes> restored = vli::DecompressWith(file, &trace, arithmetic);
    if (restored) {
      result.status = 0;
      result.restored = std::move(*restored);
    } else {
      result.status = 1;
      result.error = restored.error().code;
      // An input without symbols has its message written as a plain line to out; other errors go
      // through the console. The status is 1 either way.
      if (restored.error().code == vli::ErrorCode::kNoSymbols) {
        out.Text(restored.error().message).EndLine();
      } else {
        console.Error(restored.error().message);
      }
    }
  }
  return result;
}

vli::FastArithmetic::Counters ExpectSameUnranking(mpz_srcptr sum, uint64_t count,
                                                  const vli::FastArithmetic::Options& options,
                                                  bool with_estimates, uint64_t first_estimate) {
  vli::FastArithmetic fast(options);
  vli::ReferenceArithmetic reference;
  fast.StartUnrank(sum, count, with_estimates);
  reference.StartUnrank(sum, count, with_estimates);
  vli::SearchStep ours, theirs;
  uint64_t occurrence = 0;
  // Only a failure that is new since this point stops the loop. If the test had already failed, a
  // new one cannot be told apart and the walk runs until the reference ends.
  const bool failed_before = ::testing::Test::HasFailure();
  auto failed = [&] { return !failed_before && ::testing::Test::HasFailure(); };
  while (true) {
    // The reference decides when the walk ends, and fast is asked on that last step too, so it
    // must also report that nothing is left.
    const bool more = reference.NextOccurrence(theirs);
    EXPECT_EQ(fast.NextOccurrence(ours), more) << "occurrence " << occurrence;
    if (!more || failed()) break;
    // A first_estimate of 0 means the caller expects no particular value.
    if (occurrence == 0 && first_estimate != 0) {
      EXPECT_EQ(theirs.estimated, first_estimate);
    }
    if (with_estimates) {
      EXPECT_EQ(ours.estimated, theirs.estimated) << "occurrence " << occurrence;
      EXPECT_EQ(ours.adjusted_down, theirs.adjusted_down) << "occurrence " << occurrence;
      EXPECT_EQ(ours.adjusted_up, theirs.adjusted_up) << "occurrence " << occurrence;
    }
    EXPECT_EQ(ours.free_index, theirs.free_index) << "occurrence " << occurrence;
    EXPECT_EQ(fast.RemainingCount(), reference.RemainingCount());
    if (failed()) break;
    ++occurrence;
  }
  EXPECT_EQ(fast.RemainingCount(), reference.RemainingCount());
  EXPECT_EQ(fast.RemainingSum(), reference.RemainingSum());
  // Each occurrence came from the exact search or from an accepted run.
  EXPECT_EQ(fast.counters().exact_searches + fast.counters().speculated, occurrence);
  return fast.counters();
}

}  // namespace vli_test
