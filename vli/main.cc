// vli: compresses and decompresses files in the .vlz format with the
// conventions of xz and zstd. The frame's coding is the library's
// (vli/frame.h); this driver reads, writes, names files and reports.
//
// Input files are kept unless --rm is given (as zstd does), and one is only
// removed once its output has been written, synced and closed without error.
// Without -f, an input that is a symbolic link or has several hard links is
// not compressed or decompressed to a file (as xz and gzip refuse them).
// Exit status: 0 when every file went well, 1 otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"
#include "options.h"
#include "output_guard.h"
#include "progress.h"
#include "vli/frame.h"
#include "vli/version.h"

namespace vli_program {
namespace {

constexpr const char* kSuffix = ".vlz";
constexpr std::size_t kReadBytes = 1 << 20;
// The most content one decoding step hands out: with the decoder's own batch
// (vli/frame.h, Fact 3), what bounds the memory of -d and -t.
constexpr std::size_t kContentBytes = 1 << 20;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A descriptor closed on every path (standard ones are left open).
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ > STDERR_FILENO) ::close(fd_);
    fd_ = fd;
  }
  // Closes it and reports the error of close(2), 0 when none.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd <= STDERR_FILENO) return 0;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

// Which standard descriptors were closed when the program started (they are
// then given /dev/null, so that no file opened later takes their number).
struct StandardStreams {
  bool in_closed = false, out_closed = false;
  bool in_terminal = false, out_terminal = false, err_terminal = false;
};

StandardStreams InspectStandardStreams() {
  StandardStreams s;
  s.in_closed = ::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF;
  s.out_closed = ::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
  EnsureStandardDescriptors();
  s.in_terminal = !s.in_closed && ::isatty(STDIN_FILENO) == 1;
  s.out_terminal = !s.out_closed && ::isatty(STDOUT_FILENO) == 1;
  s.err_terminal = ::isatty(STDERR_FILENO) == 1;
  return s;
}

class Runner {
 public:
  Runner(const Options& options, const StandardStreams& streams)
      : options_(options), streams_(streams), progress_(options.verbosity, streams.err_terminal) {}

  // Every file of the command line (standard input when there is none).
  int Run() {
    std::vector<std::string> files = options_.files;
    if (files.empty()) files.emplace_back("-");
    if (options_.mode == Mode::kList) PrintListHeader();
    for (const std::string& file : files) {
      if (!Process(file)) status_ = 1;
    }
    if (options_.mode == Mode::kList && listed_files_ > 1) PrintListTotals();
    return status_;
  }

 private:
  // "vli: NAME: reason" on standard error; always false, for `return Fail(...)`.
  bool Fail(const std::string& name, const std::string& reason) {
    progress_.Clear();
    WriteAll(STDERR_FILENO, "vli: " + name + ": " + reason + "\n");
    return false;
  }

  bool Process(const std::string& arg) {
    const bool from_stdin = arg == "-";
    const std::string in_name = from_stdin ? "(stdin)" : arg;
    const bool decoding = options_.mode != Mode::kCompress;
    const bool writes = options_.mode == Mode::kCompress || options_.mode == Mode::kDecompress;
    const bool to_stdout = writes && (options_.to_stdout || from_stdin);

    // The names, before anything is opened.
    std::string out_name = "(stdout)";
    if (writes && !to_stdout) {
      if (options_.mode == Mode::kCompress) {
        if (EndsWith(arg, kSuffix)) return Fail(in_name, "already has the .vlz suffix, skipping");
        out_name = arg + kSuffix;
      } else {
        if (!EndsWith(arg, kSuffix) || arg.size() == 4 ||
            EndsWith(arg, std::string("/") + kSuffix)) {
          return Fail(in_name, "unknown suffix (.vlz expected), skipping");
        }
        out_name = arg.substr(0, arg.size() - 4);
      }
    }
    if (to_stdout && streams_.out_closed) return Fail("(stdout)", ErrorText(EBADF));
    if (to_stdout && !decoding && streams_.out_terminal && !options_.force) {
      return Fail("(stdout)", "compressed data cannot be written to a terminal (-f forces it)");
    }

    // The input.
    Descriptor input;
    struct stat in_stat {};
    if (from_stdin) {
      if (streams_.in_closed) return Fail(in_name, ErrorText(EBADF));
      if (decoding && streams_.in_terminal && !options_.force) {
        return Fail(in_name, "compressed data cannot be read from a terminal (-f forces it)");
      }
      input.Reset(STDIN_FILENO);
    } else {
      // Without -f, a symbolic link or a file of several hard links is not
      // turned into a new file, as xz and gzip refuse them: the output would
      // hold a target's data under the link's name, or the data would stay
      // under the other names (and --rm would remove the one name only).
      const bool refuse_links = writes && !to_stdout && !options_.force;
      struct stat link_stat {};
      if (refuse_links && ::lstat(arg.c_str(), &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
        return Fail(in_name, "Is a symbolic link, skipping");
      }
      // O_NONBLOCK: opening a FIFO does not wait for a writer (cleared below).
      // O_NOFOLLOW: a link put in the name's place since lstat is not opened.
      input.Reset(::open(arg.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC |
                                          (refuse_links ? O_NOFOLLOW : 0)));
      if (input.get() < 0) return Fail(in_name, ErrorText(errno));
      if (::fstat(input.get(), &in_stat) != 0) return Fail(in_name, ErrorText(errno));
      if (S_ISDIR(in_stat.st_mode)) return Fail(in_name, ErrorText(EISDIR) + ", skipping");
      if (!S_ISREG(in_stat.st_mode) && writes && !to_stdout) {
        return Fail(in_name, "not a regular file, skipping");
      }
      // The count of the file opened, not of whatever the name held before.
      if (refuse_links && in_stat.st_nlink > 1) {
        return Fail(in_name, "Input file has more than one hard link, skipping");
      }
      const int flags = ::fcntl(input.get(), F_GETFL);
      if (flags >= 0) ::fcntl(input.get(), F_SETFL, flags & ~O_NONBLOCK);
    }

    // The output.
    OutputGuard guard;
    Descriptor output;
    if (to_stdout) {
      output.Reset(STDOUT_FILENO);
    } else if (writes) {
      struct stat existing {};
      if (::lstat(out_name.c_str(), &existing) == 0) {
        if (!options_.force) return Fail(out_name, "already exists; -f overwrites it");
        if (::unlink(out_name.c_str()) != 0) return Fail(out_name, ErrorText(errno));
      }
      const int fd = guard.Create(out_name, in_stat.st_mode & 0777);
      if (fd < 0) return Fail(out_name, ErrorText(errno));
      output.Reset(fd);
    }

    if (!Transfer(input.get(), in_name, output.get(), out_name)) return false;

    if (writes && !to_stdout) {
      // The input's times; then, before an input may go, the data on disk.
      const timespec times[2] = {in_stat.st_atim, in_stat.st_mtim};
      if (::futimens(output.get(), times) != 0) return Fail(out_name, ErrorText(errno));
      if (options_.remove_input && ::fsync(output.get()) != 0) {
        return Fail(out_name, ErrorText(errno));
      }
      if (const int error = output.Close(); error != 0) return Fail(out_name, ErrorText(error));
      guard.Keep();
      if (options_.remove_input && ::unlink(arg.c_str()) != 0) {
        return Fail(in_name, ErrorText(errno));
      }
    }
    return true;
  }

  // Reads all of `in`, codes it and writes the result to `out` (-1: nowhere).
  bool Transfer(int in, const std::string& in_name, int out, const std::string& out_name) {
    std::vector<std::uint8_t> buffer(kReadBytes);
    vli::Bytes coded;
    std::uint64_t in_bytes = 0, out_bytes = 0;
    std::optional<vli::FrameEncoder> encoder;
    std::optional<vli::FrameDecoder> decoder;
    const bool listing = options_.mode == Mode::kList;
    if (options_.mode == Mode::kCompress) {
      encoder.emplace(options_.frame);
    } else {
      decoder.emplace(options_.frame, listing);
      if (listing && options_.verbosity >= 2) {
        decoder->OnBlock([this](const vli::BlockInfo& block) { PrintBlock(block); });
      }
    }
    progress_.Start(in_name);

    const auto flush = [&]() {
      if (out >= 0 && !coded.empty()) {
        const std::string_view bytes(reinterpret_cast<const char*>(coded.data()), coded.size());
        if (const int error = WriteAll(out, bytes); error != 0) {
          Fail(out_name, ErrorText(error));
          return false;
        }
      }
      out_bytes += coded.size();
      coded.clear();
      return true;
    };

    for (;;) {
      const ssize_t got = ::read(in, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return Fail(in_name, ErrorText(errno));
      }
      if (got == 0) break;
      in_bytes += static_cast<std::uint64_t>(got);
      const std::span<const std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(got));
      if (encoder) {
        encoder->Write(piece, coded);
        if (!flush()) return false;
      } else {
        // The content before a fault is written before the fault is
        // reported, as xz recovers what precedes damage.
        std::span<const std::uint8_t> left = piece;
        while (!left.empty() || decoder->output_pending()) {
          const vli::FrameDecoder::Step step = decoder->Decode(left, coded, kContentBytes);
          left = left.subspan(step.taken);
          if (!flush()) return false;
          if (step.error) return Fail(in_name, step.error->message);
        }
      }
      progress_.Update(in_bytes, out_bytes);
    }
    if (encoder) {
      encoder->Finish(coded);
      if (!flush()) return false;
    } else {
      do {
        const std::optional<vli::Error> error = decoder->Finish(coded, kContentBytes);
        if (!flush()) return false;
        if (error) return Fail(in_name, error->message);
      } while (decoder->output_pending());
    }

    if (listing) {
      progress_.Clear();
      PrintListRow(decoder->summary(), in_name);
    } else {
      progress_.Done(in_bytes, out_bytes);
    }
    return true;
  }

  // --- The listing ------------------------------------------------------------

  void Print(const std::string& text) {
    if (const int error = WriteAll(STDOUT_FILENO, text); error != 0 && !stdout_failed_) {
      stdout_failed_ = true;
      Fail("(stdout)", ErrorText(error));
      status_ = 1;
    }
  }

  static std::string Ratio(std::uint64_t compressed, std::uint64_t raw) {
    if (raw == 0) return "---";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(compressed) / raw);
    return text;
  }

  static std::string Row(const std::string& streams, const std::string& blocks,
                         const std::string& compressed, const std::string& raw,
                         const std::string& ratio, const std::string& check,
                         const std::string& name) {
    char text[256];
    std::snprintf(text, sizeof text, "%7s %7s %13s %13s %6s  %-5s  ", streams.c_str(),
                  blocks.c_str(), compressed.c_str(), raw.c_str(), ratio.c_str(), check.c_str());
    return text + name + "\n";
  }

  void PrintListHeader() {
    Print(Row("Streams", "Blocks", "Compressed", "Uncompressed", "Ratio", "Check", "Filename"));
  }

  void PrintListRow(const vli::FrameSummary& s, const std::string& name) {
    Print(Row(std::to_string(s.streams), std::to_string(s.blocks),
              std::to_string(s.compressed_bytes), std::to_string(s.raw_bytes),
              Ratio(s.compressed_bytes, s.raw_bytes), s.checksums ? "XXH64" : "None", name));
    if (options_.verbosity >= 2) {
      std::string types = "  blocks by type:";
      for (int t = 1; t <= 4; ++t) {
        types += std::string(" ") + vli::BlockTypeName(static_cast<vli::BlockType>(t)) + " " +
                 std::to_string(s.blocks_by_type[t]);
      }
      Print(types + "\n");
    }
    ++listed_files_;
    totals_.streams += s.streams;
    totals_.blocks += s.blocks;
    totals_.compressed_bytes += s.compressed_bytes;
    totals_.raw_bytes += s.raw_bytes;
    totals_.checksums = totals_.checksums && s.checksums;
  }

  void PrintListTotals() {
    Print(Row(std::to_string(totals_.streams), std::to_string(totals_.blocks),
              std::to_string(totals_.compressed_bytes), std::to_string(totals_.raw_bytes),
              Ratio(totals_.compressed_bytes, totals_.raw_bytes),
              totals_.checksums ? "XXH64" : "None", std::to_string(listed_files_) + " files"));
  }

  void PrintBlock(const vli::BlockInfo& b) {
    Print("  stream " + std::to_string(b.stream + 1) + " block " + std::to_string(b.number) +
          " at byte " + std::to_string(b.offset) + ": " + vli::BlockTypeName(b.type) + ", " +
          std::to_string(b.raw_size) + " -> " + std::to_string(b.payload_size) + " bytes\n");
  }

  const Options& options_;
  StandardStreams streams_;
  Progress progress_;
  int status_ = 0;
  bool stdout_failed_ = false;
  std::size_t listed_files_ = 0;
  vli::FrameSummary totals_;
};

}  // namespace
}  // namespace vli_program

int main(int argc, char** argv) {
  using namespace vli_program;
  const StandardStreams streams = InspectStandardStreams();
  InstallSignalCleanup();

  const ParsedOptions parsed = ParseOptions(argc, argv);
  if (!parsed.options) {
    WriteAll(STDERR_FILENO, parsed.error + "\n");
    return 1;
  }
  const Options& options = *parsed.options;
  if (options.help || options.version) {
    const std::string text =
        options.help ? UsageText() : std::string("vli ") + vli::Version() + "\n";
    if (const int error = WriteAll(STDOUT_FILENO, text); error != 0) {
      WriteAll(STDERR_FILENO, "vli: (stdout): " + ErrorText(error) + "\n");
      return 1;
    }
    return 0;
  }
  return Runner(options, streams).Run();
}
