// vli's run over the files of its command line (runner.h): for each file
// its input, its output's name, its thread plan, then the coding loop.
// Input files are kept unless --rm is given (as zstd does), and one is only
// removed once its output has been written, synced and closed without error,
// and its name still refers to the file read.
// Without -f, an input that is a symbolic link or has several hard links is
// not compressed or decompressed to a file (as xz does when it would delete
// the input, and gzip always does).
// Any failure of a file, an allocation failure included, is one message;
// its partial output is removed and the next file is processed.
#include "runner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/file_io.h"
#include "list.h"
#include "memory_plan.h"
#include "message.h"
#include "platform/usable_cpus.h"
#include "vli/frame.h"

namespace vli_program {
namespace {

constexpr std::size_t kReadBytes = 1 << 20;
// The most content one decoding step hands out: with the decoder's own batch
// (vli/frame.h, Fact 3), what bounds the memory of -d and -t.
constexpr std::size_t kContentBytes = 1 << 20;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class Runner {
 public:
  Runner(const Options& options, const StandardStreams& streams, mode_t umask)
      : options_(options),
        streams_(streams),
        umask_(umask),
        progress_(options.verbosity, streams.err_terminal),
        listing_(options.verbosity >= 2, progress_),
        requested_threads_(options.frame.threads),
        usable_cpus_(vli::platform::UsableCpus()),
        physical_memory_(PhysicalMemory()) {}

  // Every file of the command line (standard input when there is none).
  int Run() {
    std::vector<std::string> files = options_.files;
    if (files.empty()) files.emplace_back("-");
    const bool listing = options_.mode == Mode::kList;
    for (const std::string& file : files) {
      bool ok = false;
      // An exception (std::bad_alloc, in practice) ends this file only: the
      // objects of Process are gone by now, its output file with them.
      try {
        ok = Process(file);
      } catch (...) {
        ok = Report(progress_, file == "-" ? "(stdin)" : file, ErrorText(ENOMEM));
      }
      if (!ok) status_ = 1;
    }
    if (listing) listing_.Totals();
    if (listing && !listing_.ok()) status_ = 1;
    return status_;
  }

 private:
  bool Fail(const std::string& name, const std::string& reason) {
    return Report(progress_, name, reason);
  }

  // The threads for one file within the memory limit (memory_plan.h), or
  // false after the refusal of the file. `input` is the file read; `size`
  // its size when known.
  bool PlanThreads(const Input& input, const std::string& in_name,
                   std::optional<std::uint64_t> size) {
    const bool compressing = options_.mode == Mode::kCompress;
    const std::uint64_t limit =
        compressing ? options_.memlimit_compress : options_.memlimit_decompress;
    ThreadPlan plan;
    const auto plan_with = [&](std::uint64_t largest) {
      const auto estimate = [&](unsigned t) {
        return compressing ? CompressMemory(largest, t) : DecompressMemory(largest, t);
      };
      return vli_program::PlanThreads(requested_threads_, limit, physical_memory_, usable_cpus_,
                                      estimate);
    };
    if (options_.mode == Mode::kList) {
      plan.threads = 1;
    } else if (compressing) {
      plan = plan_with(CompressStretch(options_.frame, size));
    } else {
      plan = plan_with(vli::kMaxTransformBlockBytes);
      // A file whose largest transformed block is smaller may fit: a regular
      // file's block headers are read first to know (memory_plan.h, Fact 1).
      if (!plan.fits && input.regular()) {
        plan = plan_with(LargestTransformed(input.file.get()));
        if (const int error = Rewind(input.file.get()); error != 0) {
          return Fail(in_name, ErrorText(error));
        }
      }
    }
    if (!plan.fits) {
      return Fail(in_name, "Memory usage limit reached: " + RoundedMiB(plan.needed) +
                               " MiB of memory is required, the limit is " + RoundedMiB(limit) +
                               " MiB");
    }
    // As xz: a lowered count with -v, the count itself with -vv.
    if (options_.verbosity >= 2 && options_.mode != Mode::kList &&
        plan.threads != reported_threads_) {
      progress_.Clear();
      if (plan.threads < plan.requested) {
        WriteAll(STDERR_FILENO,
                 "vli: Reduced the number of threads from " + std::to_string(plan.requested) +
                     " to " + std::to_string(plan.threads) +
                     " to not exceed the memory usage limit of " +
                     RoundedMiB(limit != 0 ? limit : physical_memory_ / 4) + " MiB\n");
      }
      if (options_.verbosity >= 3) {
        WriteAll(STDERR_FILENO, "vli: Using up to " + std::to_string(plan.threads) +
                                    (plan.threads == 1 ? " thread.\n" : " threads.\n"));
      }
      reported_threads_ = plan.threads;
    }
    frame_ = options_.frame;
    frame_.threads = plan.threads;
    return true;
  }

  static std::string RoundedMiB(std::uint64_t bytes) {
    return std::to_string((bytes + kMiB - 1) / kMiB);
  }

  // The raw size of the largest transformed block of the .vlz file `fd`,
  // from its block headers alone. A fault in its structure ends the count
  // where the decoding will stop too (and report it); a failed read gives
  // the largest the format allows.
  std::uint64_t LargestTransformed(int fd) {
    vli::FrameDecoder decoder(vli::FrameOptions{.threads = 1}, /*structure_only=*/true);
    std::uint64_t largest = 0;
    decoder.OnBlock([&](const vli::BlockInfo& b) {
      if (b.type == vli::BlockType::kTransformed || b.type == vli::BlockType::kX86Transformed) {
        largest = std::max<std::uint64_t>(largest, b.raw_size);
      }
    });
    std::vector<std::uint8_t> buffer(kReadBytes);
    vli::Bytes none;
    for (;;) {
      std::size_t got = 0;
      if (ReadSome(fd, buffer, got) != 0) return vli::kMaxTransformBlockBytes;
      if (got == 0) break;
      if (decoder.Write(std::span<const std::uint8_t>(buffer.data(), got), none)) break;
    }
    return largest;
  }

  bool Process(const std::string& arg) {
    const bool from_stdin = arg == "-";
    const std::string in_name = from_stdin ? "(stdin)" : arg;
    const bool decoding = options_.mode != Mode::kCompress;
    const bool writes = options_.mode == Mode::kCompress || options_.mode == Mode::kDecompress;
    const bool to_stdout = writes && !options_.output && (options_.to_stdout || from_stdin);
    const bool to_file = writes && !to_stdout;

    if (arg.empty()) {
      // xz's words, without a name to show.
      progress_.Clear();
      WriteAll(STDERR_FILENO, "vli: Empty filename, skipping\n");
      return false;
    }
    if (to_stdout && streams_.out_closed) return Fail("(stdout)", ErrorText(EBADF));
    if (to_stdout && !decoding && streams_.out_terminal && !options_.force) {
      return Fail("(stdout)", "compressed data cannot be written to a terminal (-f forces it)");
    }

    // The input, opened before its name is judged, as xz does: a directory
    // is "Is a directory" whatever its name.
    Input input;
    if (from_stdin) {
      if (streams_.in_closed) return Fail(in_name, ErrorText(EBADF));
      if (decoding && streams_.in_terminal && !options_.force) {
        return Fail(in_name, "compressed data cannot be read from a terminal (-f forces it)");
      }
      input = StandardInput();
    } else if (const auto reason =
                   OpenInput(arg, /*refuse_links=*/to_file && !options_.force, to_file, input)) {
      return Fail(in_name, *reason);
    }

    // The output's name: -o's, or the input's with the suffix added or
    // taken off.
    const std::string& suffix = options_.suffix;
    std::string out_name = "(stdout)";
    if (to_file && options_.output) {
      out_name = *options_.output;
      struct stat existing {};
      if (!from_stdin && ::stat(out_name.c_str(), &existing) == 0 &&
          existing.st_dev == input.status.st_dev && existing.st_ino == input.status.st_ino) {
        return Fail(out_name, "is the input file, skipping");
      }
    } else if (to_file) {
      if (options_.mode == Mode::kCompress) {
        if (EndsWith(arg, suffix)) {
          return Fail(in_name, "already has the " + suffix + " suffix, skipping");
        }
        out_name = arg + suffix;
      } else {
        if (!EndsWith(arg, suffix) || arg.size() == suffix.size() || EndsWith(arg, "/" + suffix)) {
          return Fail(in_name, "unknown suffix (" + suffix + " expected), skipping");
        }
        out_name = arg.substr(0, arg.size() - suffix.size());
      }
    }

    const std::optional<std::uint64_t> size =
        input.regular() ? std::optional<std::uint64_t>(input.status.st_size) : std::nullopt;
    // Refused before any output exists.
    if (!PlanThreads(input, in_name, size)) return false;

    OutputFile output;
    int out_fd = -1;
    if (to_stdout) {
      out_fd = STDOUT_FILENO;
    } else if (to_file) {
      if (const auto reason = output.Create(out_name, options_.force)) {
        return Fail(out_name, *reason);
      }
      out_fd = output.fd();
    }

    progress_.Start(in_name, size, options_.mode == Mode::kCompress,
                    !(to_stdout && streams_.out_terminal));
    if (options_.mode == Mode::kList) return List(input, in_name);
    // Runs of zeros become holes in a file vli created or in a standard
    // output that is a regular file at its end (vlz_file_io.h, Fact 3).
    const bool sparse = options_.sparse && options_.mode == Mode::kDecompress &&
                        (to_file || SparseCapableOutput(STDOUT_FILENO));
    if (!Transfer(input.file.get(), in_name, out_fd, out_name, nullptr, nullptr, sparse)) {
      return false;
    }

    if (to_file) {
      // Standard input has no attributes to give: a new file's, as the
      // umask makes them, with the time of writing.
      struct stat fresh {};
      fresh.st_mode = 0666 & ~umask_;
      fresh.st_uid = ::geteuid();
      fresh.st_gid = ::getegid();
      fresh.st_atim.tv_nsec = UTIME_NOW;
      fresh.st_mtim.tv_nsec = UTIME_NOW;
      if (const auto reason =
              output.Finish(from_stdin ? fresh : input.status, options_.remove_input)) {
        return Fail(out_name, *reason);
      }
      if (options_.remove_input) {
        if (const auto reason = RemoveInput(arg, input)) return Fail(in_name, *reason);
      }
    }
    return true;
  }

  // -l: the row, then with -v the block lines below it (list.h, Fact 1).
  bool List(const Input& input, const std::string& in_name) {
    const int fd = input.file.get();
    const bool blocks = options_.verbosity >= 2;
    std::vector<std::string> kept;  // the block lines of a file read once
    const bool twice = blocks && input.regular();
    vli::FrameSummary summary;
    BlockCallback keep = [&](const vli::BlockInfo& b) { kept.push_back(Listing::BlockLine(b)); };
    if (!Transfer(fd, in_name, -1, "", (blocks && !twice) ? &keep : nullptr, &summary)) {
      return false;
    }
    listing_.File(summary, in_name);
    if (twice) {
      if (const int error = Rewind(fd); error != 0) return Fail(in_name, ErrorText(error));
      BlockCallback print = [&](const vli::BlockInfo& b) { listing_.Print(Listing::BlockLine(b)); };
      if (!Transfer(fd, in_name, -1, "", &print, nullptr)) return false;
    }
    for (const std::string& line : kept) listing_.Print(line);
    return listing_.ok();
  }

  using BlockCallback = std::function<void(const vli::BlockInfo&)>;

  // Reads all of `in`, codes it and writes the result to `out` (-1: nowhere);
  // a listing's blocks go to `on_block` and its summary to `summary`.
  bool Transfer(int in, const std::string& in_name, int out, const std::string& out_name,
                const BlockCallback* on_block, vli::FrameSummary* summary = nullptr,
                bool sparse = false) {
    std::vector<std::uint8_t> buffer(kReadBytes);
    vli::Bytes coded;
    std::uint64_t in_bytes = 0, out_bytes = 0;
    std::optional<vli::FrameEncoder> encoder;
    std::optional<vli::FrameDecoder> decoder;
    const bool listing = options_.mode == Mode::kList;
    if (options_.mode == Mode::kCompress) {
      encoder.emplace(frame_);
    } else {
      decoder.emplace(frame_, listing);
      if (on_block != nullptr) decoder->OnBlock(*on_block);
    }

    SparseWriter writer(out, sparse);
    const auto flush = [&]() {
      if (out >= 0 && !coded.empty()) {
        const std::string_view bytes(reinterpret_cast<const char*>(coded.data()), coded.size());
        if (const int error = writer.Write(bytes); error != 0) {
          Fail(out_name, ErrorText(error));
          return false;
        }
      }
      out_bytes += coded.size();
      coded.clear();
      return true;
    };

    for (;;) {
      std::size_t got = 0;
      if (const int error = ReadSome(in, buffer, got); error != 0) {
        return Fail(in_name, ErrorText(error));
      }
      if (got == 0) break;
      in_bytes += got;
      const std::span<const std::uint8_t> piece(buffer.data(), got);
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
    if (out >= 0) {
      if (const int error = writer.Finish(); error != 0) return Fail(out_name, ErrorText(error));
    }

    if (listing) {
      progress_.Clear();
      if (summary != nullptr) *summary = decoder->summary();
    } else {
      progress_.Done(in_bytes, out_bytes);
    }
    return true;
  }

  const Options& options_;
  StandardStreams streams_;
  mode_t umask_;
  Progress progress_;
  Listing listing_;
  unsigned requested_threads_;
  unsigned usable_cpus_;
  std::uint64_t physical_memory_;
  vli::FrameOptions frame_;        // the file's: options_.frame with its thread count
  unsigned reported_threads_ = 0;  // the count -v last printed
  int status_ = 0;
};

}  // namespace

int RunFiles(const Options& options, const StandardStreams& streams, mode_t umask) {
  return Runner(options, streams, umask).Run();
}

}  // namespace vli_program
