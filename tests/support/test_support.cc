/*
 * Gives the tests four kinds of help: scratch directories and files, child processes run with
 * chosen descriptors, seeded byte contents with streams built from them, and whole coding paths
 * run in memory. The process runner prepares pipes, arguments and environment first, then forks,
 * drains the outputs and reaps the child, in that order. The stream builders append to one byte
 * vector, so their call order is the layout: header, blocks, end mark. The in-memory helpers drive
 * the library with a trace attached, and report a refusal as a test failure or as data in the
 * result. The last helper steps two arithmetics in lockstep and compares them.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "arithmetic/reference_arithmetic.h"
#include "block/frequency_table.h"
#include "block/packed_table.h"
#include "block/pipeline.h"
#include "compress_trace.h"
#include "console.h"
#include "decompress_trace.h"
#include "decompressor_refusals.h"

namespace vli_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vli-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs a writable buffer; afterwards pattern holds
  // the real name, and path_ is taken from it only then.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path_ = pattern;
}

// Both calls use the error_code overloads, so a failed removal cannot throw out of the destructor.
// Permissions are restored on the top directory alone.
TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken permissions away; give them back so removal works.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Makes one read, meant to follow a poll that reported the descriptor, so it should not block. End
// of file or a real error clears `open`; an interrupted read leaves it set, and the caller's next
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

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& argv,
                      const std::filesystem::path& cwd, Streams streams,
                      const std::vector<EnvironmentChange>& environment) {
  // Indexed by descriptor number: 0 input, 1 output, 2 error. In `pipes`, the second index is 0
  // for the reading end and 1 for the writing end, and -1 means there is none. Row 0 stays -1,
  // since input is never piped.
  const Stream kinds[3] = {streams.in, streams.out, streams.err};
  // Pipes for the outputs, close-on-exec: the child keeps only the copies it
  // puts on 1 and 2. A broken pipe loses its reading end at once.
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  for (int fd = 1; fd < 3; ++fd) {
    if (kinds[fd] != Stream::kPipe && kinds[fd] != Stream::kBrokenPipe) continue;
    if (::pipe2(pipes[fd], O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (kinds[fd] == Stream::kBrokenPipe) {
      ::close(pipes[fd][0]);
      // With -1 here the polling loop never waits on this pipe and the final cleanup does not
      // close the same number twice.
      pipes[fd][0] = -1;
    }
  }
  std::vector<char*> raw_argv;
  // execve takes pointers to non-const char. They point into the caller's strings, which outlive
  // the call, and the list must end with a null pointer.
  for (const std::string& arg : argv) raw_argv.push_back(const_cast<char*>(arg.c_str()));
  raw_argv.push_back(nullptr);
  const std::string directory = cwd.string();
  // The child's environment, built before the fork: ours with the changes.
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    // The "=" belongs to the match: a change to PATH drops "PATH=/bin" but keeps "PATHS=x".
    const bool changed = std::any_of(environment.begin(), environment.end(), [&](const auto& c) {
      return entry.starts_with(c.name + "=");
    });
    if (!changed) variables.emplace_back(entry);
  }
  // Every changed name was left out above, so a change without a value needs no more work to
  // remove it, and one with a value appears anew here.
  for (const EnvironmentChange& change : environment) {
    if (change.value) variables.push_back(change.name + "=" + *change.value);
  }
  std::vector<char*> raw_environment;
  // Pointers are taken only once `variables` is complete; a later push_back could move the strings
  // and leave them dangling.
  for (std::string& variable : variables) raw_environment.push_back(variable.data());
  raw_environment.push_back(nullptr);

  // The strings and pointer arrays are ready by now because another thread may hold the heap's
  // lock at the fork, and an allocation in the child could then wait forever.
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // An ignored signal stays ignored across exec. Without this reset, a test process that ignores
    // SIGPIPE would pass that on, and a write to a broken pipe would give EPIPE instead of killing
    // the program.
    std::signal(SIGPIPE, SIG_DFL);
    // Descriptors are set in order. The pipes lie above 2; a device opened
    // here may land on a number closed just before, and goes at exec with
    // its close-on-exec flag, while its dup2 copy stays.
    for (int fd = 0; fd < 3; ++fd) {
      int target = -1;
      switch (kinds[fd]) {
        case Stream::kPipe:
          target = fd == 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : pipes[fd][1];
          break;
        case Stream::kSameAsOutput:
          // Descriptor 1's pipe serves both streams, so their bytes arrive in the order written.
          // Output must itself be piped for this to have a target.
          target = pipes[1][1];
          break;
        case Stream::kBrokenPipe:
          target = pipes[fd][1];
          break;
        case Stream::kFull:
          target = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
          break;
        case Stream::kNull:
          target = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
          break;
        case Stream::kClosed:
          break;
      }
      // A target of -1 means the descriptor is to be closed. Failures leave through _exit, so the
      // child neither flushes its copies of the test's buffered output nor runs its exit handlers.
      // Status 126 means the setup failed, 127 that exec did.
      if (target >= 0 ? ::dup2(target, fd) < 0 : ::close(fd) != 0) ::_exit(126);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), raw_argv.data(), raw_environment.data());
    ::_exit(127);
  }
  // The parent must drop its own writing ends: while one is open, the reading end never reports
  // end of file and the loop below would not finish.
  for (int fd = 1; fd < 3; ++fd) {
    if (pipes[fd][1] >= 0) ::close(pipes[fd][1]);
  }

  ProgramRun run;
  bool out_open = pipes[1][0] >= 0;
  bool err_open = pipes[2][0] >= 0;
  // Both pipes are drained together and before the wait. A child that fills one pipe's buffer
  // blocks until somebody reads it, so reading them in turn, or waiting first, could deadlock. The
  // loop ends when every holder of the writing ends has closed them, including processes the child
  // started.
  while (out_open || err_open) {
    pollfd fds[2];
    nfds_t count = 0;
    if (out_open) fds[count++] = {pipes[1][0], POLLIN, 0};
    if (err_open) fds[count++] = {pipes[2][0], POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (nfds_t i = 0; i < count; ++i) {
      // A hang-up may come without POLLIN; the read then returns 0 and marks the stream closed.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      if (fds[i].fd == pipes[1][0]) {
        ReadAvailable(pipes[1][0], run.out, out_open);
      } else {
        ReadAvailable(pipes[2][0], run.err, err_open);
      }
    }
  }
  for (int fd = 1; fd < 3; ++fd) {
    if (pipes[fd][0] >= 0) ::close(pipes[fd][0]);
  }

  int wait_status = 0;
  rusage usage{};
  // Retried when a signal interrupts it. The usage returned is for this child, not for all
  // children of the test, so runs do not mix; Linux gives ru_maxrss in KiB.
  while (::wait4(child, &wait_status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  run.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  run.peak_kib = usage.ru_maxrss;
  return run;
}

ProgramRun RunProgramMerged(const std::string& program, const std::vector<std::string>& argv,
                            const std::filesystem::path& cwd) {
  return RunProgram(program, argv, cwd, {Stream::kPipe, Stream::kPipe, Stream::kSameAsOutput});
}

// An unreadable file is a non-fatal failure: the caller goes on with an empty vector.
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
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFileText(const std::filesystem::path& path, std::string_view text) {
  WriteFileBytes(path, FromText(text));
}

std::vector<std::string> TestFileNames(std::string_view prefix, std::string_view suffix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(VLI_TEST_FILES_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix)) names.push_back(name);
  }
  // Directory iteration has no specified order; sorting makes it the same everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::path TestFile(std::string_view name) {
  return std::filesystem::path(VLI_TEST_FILES_DIR) / name;
}

Bytes TextLike(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) {
    // Half of the draws fall on the first four letters. Over the 64 values of r, each of a to d
    // comes up 10 times (8 from r % 4, 2 from r % 20), e to l once each, m to t twice each: 40 + 8
    // + 16 = 64.
    const unsigned r = random() % 64;
    b = static_cast<uint8_t>('a' + (r < 32 ? r % 4 : r % 20));
  }
  return bytes;
}

Bytes Memoryless(std::size_t size, std::span<const double> weights, unsigned seed) {
  std::mt19937_64 random(seed);
  // Weights are relative and need not sum to 1. More than 256 of them would wrap in the cast to a
  // byte.
  std::discrete_distribution<unsigned> draw(weights.begin(), weights.end());
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(draw(random));
  return bytes;
}

Bytes Sentences(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"the ",    "block ", "sorting ", "transform ",
                                       "moves ",  "each ",  "symbol ",  "to ",
                                       "front, ", "and ",   "runs ",    "of zeros. "};
  std::mt19937_64 random(seed);
  Bytes bytes;
  while (bytes.size() < size) {
    const std::string_view word = kWords[random() % std::size(kWords)];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  // Whole words are appended until the size is reached, so the last one may be cut here.
  bytes.resize(size);
  return bytes;
}

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Le(out, 0x1234, 4) appends 34 12 00 00. `bytes` must be at most 8, as a shift by 64 bits is
// undefined.
void Le(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes StreamHeader(bool checksums) {
  return {0x89, 'V', 'L', 'Z', 1, static_cast<std::uint8_t>(checksums ? 1 : 0)};
}

// The fields are written as given: raw_size is not compared with `raw` or the payload, so a test
// can build inconsistent blocks. `raw` serves only for the checksum and should be present exactly
// when the header announces checksums.
void AppendBlock(Bytes& stream, std::uint8_t type, std::uint32_t raw_size,
                 std::span<const std::uint8_t> payload,
                 std::optional<std::span<const std::uint8_t>> raw) {
  stream.push_back(type);
  Le(stream, raw_size, 4);
  Le(stream, payload.size(), 4);
  stream.insert(stream.end(), payload.begin(), payload.end());
  if (raw) Le(stream, XXH64(raw->data(), raw->size(), 0), 8);
}

// The 0 stands where a block would have its type, which tells the two apart.
void AppendEnd(Bytes& stream, std::uint64_t total, std::optional<std::uint64_t> checksum) {
  stream.push_back(0);
  Le(stream, total, 8);
  if (checksum) Le(stream, *checksum, 8);
}

// Each block takes 1 + 4 + 4 + 1 + 8 = 18 bytes: type, two sizes, the single payload byte and the
// checksum. The content checksum is fed block by block, so the restored content never has to exist
// in memory as a whole.
Bytes RunBlockStream(std::uint64_t blocks, std::uint8_t value) {
  const Bytes raw(vli::kMaxBlockBytes, value);
  const Bytes payload = {value};
  Bytes stream = StreamHeader(true);
  XXH64_state_t* content = XXH64_createState();
  XXH64_reset(content, 0);
  for (std::uint64_t i = 0; i < blocks; ++i) {
    AppendBlock(stream, 2, vli::kMaxBlockBytes, payload, raw);
    XXH64_update(content, raw.data(), raw.size());
  }
  AppendEnd(stream, blocks * vli::kMaxBlockBytes, XXH64_digest(content));
  XXH64_freeState(content);
  return stream;
}

Bytes FrameOf(std::span<const uint8_t> content, std::uint32_t block_size, unsigned threads) {
  vli::FrameOptions options;
  options.threads = threads;
  options.block_size = block_size;
  vli::Result<Bytes> frame = vli::CompressFrame(content, options);
  if (!frame) {
    ADD_FAILURE() << "frame refused: " << frame.error().message;
    return {};
  }
  return *std::move(frame);
}

// Write and Finish return something that tests true on a refusal, hence EXPECT_FALSE. Reading the
// structure alone must restore nothing, so `out` has to stay empty.
std::vector<vli::BlockInfo> BlocksOf(std::span<const uint8_t> frame) {
  std::vector<vli::BlockInfo> blocks;
  vli::FrameDecoder decoder({}, /*structure_only=*/true);
  decoder.OnBlock([&](const vli::BlockInfo& b) { blocks.push_back(b); });
  Bytes out;
  EXPECT_FALSE(decoder.Write(frame, out));
  EXPECT_FALSE(decoder.Finish(out));
  EXPECT_TRUE(out.empty());
  return blocks;
}

// Pairs must be separated by white space: "4365" is read as one number and the cast keeps only
// 0x65. Text that is not hexadecimal makes stoul throw.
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
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

Bytes PackedTableOf(const vli::FrequencyTable& sorted) {
  Bytes packed;
  vli::WritePackedTable(sorted, packed);
  return packed;
}

vli::FrequencyTable SortedTableOf(std::span<const uint8_t> input) {
  vli::FrequencyTable table{};
  vli::CountFrequencies(input, table, nullptr);
  vli::SortFrequencies(table);
  return table;
}

namespace {

// The compressor's trace, keeping the encoded integer it reports.
class CapturingCompressTrace final : public CompressTrace {
 public:
  // `encoded` is borrowed and must outlive the trace. Its value is copied when reported, then the
  // call goes on to the base class so that the trace text stays complete.
  CapturingCompressTrace(Writer& out, mpz_ptr encoded) : CompressTrace(out), encoded_(encoded) {}
  void OnEncoded(mpz_srcptr encoded) override {
    mpz_set(encoded_, encoded);
    CompressTrace::OnEncoded(encoded);
  }

 private:
  mpz_ptr encoded_;
};

}  // namespace

// `result` can be reused: the trace is cleared first and the file replaced, or cleared on a
// refusal. The encoded integer changes only when the trace reports one, so after a refusal it may
// still be that of an earlier call.
void CompressInMemory(std::span<const uint8_t> input, vli::EnumerativeArithmetic& arithmetic,
                      Compressed& result, unsigned threads) {
  result.trace.clear();
  Writer out(result.trace);
  CapturingCompressTrace trace(out, result.encoded);
  vli::Result<vli::Bytes> compressed = vli::CompressWith(input, &trace, arithmetic, threads);
  if (!compressed) {
    ADD_FAILURE() << "compression refused: " << compressed.error().message;
    result.file.clear();
    return;
  }
  result.file = std::move(*compressed);
}

Decompressed DecompressInMemory(std::span<const uint8_t> file,
                                vli::EnumerativeArithmetic& arithmetic, unsigned threads) {
  Decompressed result;
  {
    // The writers and the trace refer to `result`; this scope ends them before it is returned.
    Writer out(result.out);
    Writer err(result.err);
    Console console{out, err};
    DecompressTrace trace(out);
    vli::Result<vli::Bytes> restored = vli::DecompressWith(file, &trace, arithmetic, threads);
    if (restored) {
      result.status = 0;
      result.restored = std::move(*restored);
    } else {
      result.error = restored.error().code;
      // The refusal reaches the caller twice, through the trace and as the returned error, and
      // both must carry the same code.
      EXPECT_EQ(trace.refusal().code, restored.error().code);
      result.status = ReportRefusal(trace.refusal(), console);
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
  // Only failures that begin in this call stop the loop at the first differing step. If the test
  // had already failed, the loop runs until the reference is exhausted.
  const bool failed_before = ::testing::Test::HasFailure();
  auto failed = [&] { return !failed_before && ::testing::Test::HasFailure(); };
  while (true) {
    // The reference decides when the loop ends; the fast side must stop at the same step.
    const bool more = reference.NextOccurrence(theirs);
    EXPECT_EQ(fast.NextOccurrence(ours), more) << "occurrence " << occurrence;
    if (!more || failed()) break;
    if (occurrence == 0 && first_estimate != 0) {
      // Checked on the reference; with estimates on, the comparison below extends it to the fast
      // side.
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
