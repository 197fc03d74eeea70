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
#include <unistd.h>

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
#include "transfer.h"
#include "usable_cpus.h"
#include "vli/frame.h"

namespace vli_program {
namespace {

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
        usable_cpus_(vli_cli::UsableCpus()),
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

  // The threads for one file within the memory limit (the library's plan,
  // vli/frame.h), and when compressing its stretch, or false after the
  // refusal of the file. `input` is the file read; `size` its size when known.
  bool PlanThreads(const Input& input, const std::string& in_name,
                   std::optional<std::uint64_t> size) {
    const bool compressing = options_.mode == Mode::kCompress;
    const std::uint64_t limit =
        compressing ? options_.memlimit_compress : options_.memlimit_decompress;
    const std::uint64_t automatic_bound = physical_memory_ / 4;
    frame_ = options_.frame;
    vli::MemoryPlan plan;
    if (options_.mode == Mode::kList) {
      plan.threads = 1;
    } else if (compressing) {
      vli::FrameOptions asked = options_.frame;
      asked.threads = requested_threads_;
      plan = vli::PlanCompressMemory(asked, size, limit, usable_cpus_, automatic_bound);
      frame_.transform_block_size = plan.stretch;
    } else {
      const auto plan_with = [&](const vli::StreamForms& forms) {
        return vli::PlanDecompressMemory(forms, requested_threads_, limit, usable_cpus_,
                                         automatic_bound);
      };
      plan = plan_with(vli::StreamForms::Any());
      // A file whose stretch blocks are smaller may fit: a regular file's
      // block headers are read first to know.
      if (!plan.fits && input.regular()) {
        plan = plan_with(StreamFormsOf(input.file.get()));
        if (const int error = Rewind(input.file.get()); error != 0) {
          return Fail(in_name, ErrorText(error));
        }
      }
    }
    // The long-range window beside the plan. Packing: lowered until it fits
    // the limit, as xz lowers its dictionary. Unpacking: a regular file's
    // own, read from its header; from a pipe the decoder refuses a window
    // that does not fit, before any output.
    if (plan.fits && limit != 0 && options_.mode != Mode::kList) {
      const auto fits = [&](std::uint64_t window) { return plan.needed + window <= limit; };
      if (compressing) {
        while (frame_.long_window_log != 0 &&
               !fits(vli::LongWindowPackingMemory(frame_.long_window_log))) {
          --frame_.long_window_log;
          if (frame_.long_window_log < vli::kMinLongWindowLog) frame_.long_window_log = 0;
        }
      } else {
        frame_.window_memory_limit = limit > plan.needed ? limit - plan.needed : 1;
        if (input.regular()) {
          const std::uint64_t window =
              vli::LongWindowUnpackingMemory(StreamWindowLog(input.file.get()));
          if (const int error = Rewind(input.file.get()); error != 0) {
            return Fail(in_name, ErrorText(error));
          }
          if (!fits(window)) {
            return Fail(in_name, vli::MemoryLimitText(plan.needed + window, limit));
          }
        }
      }
    }
    if (!plan.fits) return Fail(in_name, vli::MemoryLimitText(plan.needed, limit));
    // As xz: a lowered count with -v, the count itself with -vv.
    if (options_.verbosity >= 2 && options_.mode != Mode::kList &&
        plan.threads != reported_threads_) {
      progress_.Clear();
      if (plan.threads < plan.requested) {
        WriteAll(STDERR_FILENO,
                 "vli: Reduced the number of threads from " + std::to_string(plan.requested) +
                     " to " + std::to_string(plan.threads) +
                     " to not exceed the memory usage limit of " +
                     RoundedMiB(limit != 0 ? limit : automatic_bound) + " MiB\n");
      }
      if (options_.verbosity >= 3) {
        WriteAll(STDERR_FILENO, "vli: Using up to " + std::to_string(plan.threads) +
                                    (plan.threads == 1 ? " thread.\n" : " threads.\n"));
      }
      reported_threads_ = plan.threads;
    }
    if (compressing && options_.verbosity >= 2 && plan.stretch < options_.frame.transform_block_size) {
      progress_.Clear();
      WriteAll(STDERR_FILENO, "vli: Adjusted the stretch size from " +
                                  RoundedMiB(options_.frame.transform_block_size) + " MiB to " +
                                  std::to_string(plan.stretch >> 10) +
                                  " KiB to not exceed the memory usage limit of " +
                                  RoundedMiB(limit) + " MiB\n");
    }
    frame_.threads = plan.threads;
    return true;
  }

  // The long-range window's log2 of the .vlz file `fd`'s first stream, from
  // its header (0: none, or not a header).
  static unsigned StreamWindowLog(int fd) {
    std::vector<std::uint8_t> header(7);
    std::size_t got = 0;
    if (ReadSome(fd, header, got) != 0 || got < 7 || (header[5] & 2) == 0) return 0;
    return header[6] >= vli::kMinLongWindowLog && header[6] <= vli::kMaxLongWindowLog ? header[6]
                                                                                        : 0;
  }

  static std::string RoundedMiB(std::uint64_t bytes) {
    return std::to_string((bytes + kMiB - 1) / kMiB);
  }

  // The largest raw size of each block type of the .vlz file `fd`, from
  // its block headers alone. A fault in its structure ends the count where
  // the decoding will stop too (and report it); a failed read gives every
  // form at its limit.
  vli::StreamForms StreamFormsOf(int fd) {
    vli::FrameDecoder decoder(vli::FrameOptions{.threads = 1}, /*structure_only=*/true);
    vli::StreamForms forms;
    decoder.OnBlock([&](const vli::BlockInfo& b) {
      std::uint32_t& largest = forms.largest[static_cast<unsigned>(b.type)];
      largest = std::max(largest, b.raw_size);
    });
    std::vector<std::uint8_t> buffer(kReadBytes);
    vli::Bytes none;
    for (;;) {
      std::size_t got = 0;
      if (ReadSome(fd, buffer, got) != 0) return vli::StreamForms::Any();
      if (got == 0) break;
      if (decoder.Write(std::span<const std::uint8_t>(buffer.data(), got), none)) break;
    }
    return forms;
  }

  // Where one file's bytes come from and go.
  struct Route {
    const std::string& arg;  // the command line's word; "-" is standard input
    bool from_stdin;
    std::string in_name;  // in messages
    bool decoding;        // -d, -t, -l
    bool to_stdout;
    bool to_file;
  };

  Route RouteOf(const std::string& arg) const {
    const bool from_stdin = arg == "-";
    const bool writes = options_.mode == Mode::kCompress || options_.mode == Mode::kDecompress;
    const bool to_stdout = writes && !options_.output && (options_.to_stdout || from_stdin);
    return Route{.arg = arg,
                 .from_stdin = from_stdin,
                 .in_name = from_stdin ? "(stdin)" : arg,
                 .decoding = options_.mode != Mode::kCompress,
                 .to_stdout = to_stdout,
                 .to_file = writes && !to_stdout};
  }

  // One file: its input, its output's name, its threads, its output, the
  // coding, then the output's attributes and the input's removal.
  bool Process(const std::string& arg) {
    if (arg.empty()) {
      // xz's words, without a name to show.
      progress_.Clear();
      if (progress_.errors_shown()) WriteAll(STDERR_FILENO, "vli: Empty filename, skipping\n");
      return false;
    }
    const Route route = RouteOf(arg);
    Input input;
    if (!OpenInputOf(route, input)) return false;
    std::string out_name = "(stdout)";
    if (route.to_file && !OutputNameOf(route, input, out_name)) return false;
    const std::optional<std::uint64_t> size =
        input.regular() ? std::optional<std::uint64_t>(input.status.st_size) : std::nullopt;
    // Refused before any output exists.
    if (!PlanThreads(input, route.in_name, size)) return false;

    OutputFile output;
    int out_fd = route.to_stdout ? STDOUT_FILENO : -1;
    if (route.to_file) {
      if (const auto reason = output.Create(out_name, options_.force)) {
        return Fail(out_name, *reason);
      }
      out_fd = output.fd();
    }
    progress_.Start(route.in_name, size, options_.mode == Mode::kCompress,
                    !(route.to_stdout && streams_.out_terminal));
    if (options_.mode == Mode::kList) return List(input, route.in_name);
    // Runs of zeros become holes in a file vli created or in a standard
    // output that is a regular file at its end (vlz_file_io.h, Fact 3).
    const bool sparse = options_.sparse && options_.mode == Mode::kDecompress &&
                        (route.to_file || SparseCapableOutput(STDOUT_FILENO));
    if (!Transfer(input.file.get(), route.in_name, out_fd, out_name, nullptr, nullptr, sparse)) {
      return false;
    }
    return !route.to_file || FinishOutput(route, input, output, out_name);
  }

  // The input, opened before its name is judged, as xz does: a directory
  // is "Is a directory" whatever its name; first the standard streams'
  // refusals.
  bool OpenInputOf(const Route& route, Input& input) {
    if (route.to_stdout && streams_.out_closed) return Fail("(stdout)", ErrorText(EBADF));
    if (route.to_stdout && !route.decoding && streams_.out_terminal && !options_.force) {
      return Fail("(stdout)", "compressed data cannot be written to a terminal (-f forces it)");
    }
    if (route.from_stdin) {
      if (streams_.in_closed) return Fail(route.in_name, ErrorText(EBADF));
      if (route.decoding && streams_.in_terminal && !options_.force) {
        return Fail(route.in_name, "compressed data cannot be read from a terminal (-f forces it)");
      }
      input = StandardInput();
      return true;
    }
    if (const auto reason = OpenInput(route.arg, /*refuse_links=*/route.to_file && !options_.force,
                                      route.to_file, input)) {
      return Fail(route.in_name, *reason);
    }
    return true;
  }

  // The output file's name: -o's, or the input's with the suffix added or
  // taken off.
  bool OutputNameOf(const Route& route, const Input& input, std::string& out_name) {
    const std::string& arg = route.arg;
    const std::string& suffix = options_.suffix;
    if (options_.output) {
      out_name = *options_.output;
      struct stat existing {};
      if (!route.from_stdin && ::stat(out_name.c_str(), &existing) == 0 &&
          existing.st_dev == input.status.st_dev && existing.st_ino == input.status.st_ino) {
        return Fail(out_name, "is the input file, skipping");
      }
    } else if (options_.mode == Mode::kCompress) {
      if (EndsWith(arg, suffix)) {
        return Fail(route.in_name, "already has the " + suffix + " suffix, skipping");
      }
      out_name = arg + suffix;
    } else {
      if (!EndsWith(arg, suffix) || arg.size() == suffix.size() || EndsWith(arg, "/" + suffix)) {
        return Fail(route.in_name, "unknown suffix (" + suffix + " expected), skipping");
      }
      out_name = arg.substr(0, arg.size() - suffix.size());
    }
    return true;
  }

  // The output file gets its attributes and its name (vlz_file_io.h); then,
  // with --rm, the input goes.
  bool FinishOutput(const Route& route, const Input& input, OutputFile& output,
                    const std::string& out_name) {
    // Standard input has no attributes to give: a new file's, as the umask
    // makes them, with the time of writing.
    struct stat fresh {};
    fresh.st_mode = 0666 & ~umask_;
    fresh.st_uid = ::geteuid();
    fresh.st_gid = ::getegid();
    fresh.st_atim.tv_nsec = UTIME_NOW;
    fresh.st_mtim.tv_nsec = UTIME_NOW;
    if (const auto reason =
            output.Finish(route.from_stdin ? fresh : input.status, options_.remove_input)) {
      return Fail(out_name, *reason);
    }
    if (options_.remove_input) {
      if (const auto reason = RemoveInput(route.arg, input)) return Fail(route.in_name, *reason);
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

  // The coding loop with the file's settings (transfer.h).
  bool Transfer(int in, const std::string& in_name, int out, const std::string& out_name,
                const BlockCallback* on_block, vli::FrameSummary* summary = nullptr,
                bool sparse = false) {
    const TransferSettings settings{
        .mode = options_.mode,
        .frame = frame_,
        .sparse = sparse,
        // -dcf, as xz's (transfer.h, Fact 3).
        .pass_through = options_.mode == Mode::kDecompress && options_.force && options_.to_stdout,
        .on_block = on_block,
        .summary = summary};
    return vli_program::Transfer(settings, progress_, Endpoint{in, in_name},
                                 Endpoint{out, out_name});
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
