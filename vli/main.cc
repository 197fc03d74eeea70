// vli: compresses and decompresses files in the .vlz format with the
// conventions of xz and zstd. The frame's coding is the library's
// (vli/frame.h); this file holds the command line's run and the coding loop.
// Files are opened, created, given their attributes and removed by the file
// layer (vlz_file_io.h), messages and the progress line are message.h's, the
// listing list.h's, the cleanup on signals signals.h's.
//
// Input files are kept unless --rm is given (as zstd does), and one is only
// removed once its output has been written, synced and closed without error,
// and its name still refers to the file read.
// Without -f, an input that is a symbolic link or has several hard links is
// not compressed or decompressed to a file (as xz does when it would delete
// the input, and gzip always does).
// Any failure of a file, an allocation failure included, is one message;
// its partial output is removed and the next file is processed.
// Exit status: 0 when every file went well, 1 otherwise; a signal that ends
// vli (SIGPIPE on a closed pipe among them) ends it by that signal.
#include <malloc.h>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/file_io.h"
#include "vlz_file_io.h"
#include "list.h"
#include "message.h"
#include "options.h"
#include "signals.h"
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

class Runner {
 public:
  Runner(const Options& options, const StandardStreams& streams)
      : options_(options),
        streams_(streams),
        progress_(options.verbosity, streams.err_terminal),
        listing_(options.verbosity >= 2, progress_) {}

  // Every file of the command line (standard input when there is none).
  int Run() {
    std::vector<std::string> files = options_.files;
    if (files.empty()) files.emplace_back("-");
    const bool listing = options_.mode == Mode::kList;
    if (listing) listing_.Header();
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

  bool Process(const std::string& arg) {
    const bool from_stdin = arg == "-";
    const std::string in_name = from_stdin ? "(stdin)" : arg;
    const bool decoding = options_.mode != Mode::kCompress;
    const bool writes = options_.mode == Mode::kCompress || options_.mode == Mode::kDecompress;
    const bool to_stdout = writes && (options_.to_stdout || from_stdin);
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

    // The output's name.
    std::string out_name = "(stdout)";
    if (to_file) {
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

    const std::optional<std::uint64_t> size =
        input.regular() ? std::optional<std::uint64_t>(input.status.st_size) : std::nullopt;
    progress_.Start(in_name, size, options_.mode == Mode::kCompress,
                    !(to_stdout && streams_.out_terminal));
    if (options_.mode == Mode::kList) return List(input, in_name);
    if (!Transfer(input.file.get(), in_name, out_fd, out_name, nullptr)) return false;

    if (to_file) {
      if (const auto reason = output.Finish(input.status, options_.remove_input)) {
        return Fail(out_name, *reason);
      }
      if (options_.remove_input) {
        if (const auto reason = RemoveInput(arg, input)) return Fail(in_name, *reason);
      }
    }
    return true;
  }

  // -l: the row, then with -v the block lines below it (list.h, Lemma 1).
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
                const BlockCallback* on_block, vli::FrameSummary* summary = nullptr) {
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
      if (on_block != nullptr) decoder->OnBlock(*on_block);
    }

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
  Progress progress_;
  Listing listing_;
  int status_ = 0;
};

}  // namespace
}  // namespace vli_program

int main(int argc, char** argv) {
  using namespace vli_program;
  // A transformed block's arrays (4 MiB and more) are allocated and freed
  // once a block. glibc raises its mmap threshold to the largest piece freed,
  // after which such pieces stay in the heap and the peak creeps up with the
  // size of the file; a fixed threshold of 2 MiB gives each of them back when
  // it is freed. It stays above the batches' buffers (at most 1 MiB, reused
  // from step to step), which mmap and munmap would only slow down. Fixing
  // the mmap threshold also fixes the trim threshold at its default of
  // 128 KiB, so the heap's top was given back and faulted in again batch
  // after batch (unpacking 16 MiB of order-0 blocks: 98000 page faults
  // against 2700, 20 % slower than 1.0.0); 8 MiB keeps the batches' pages
  // for 3 MiB more at the peak.
  mallopt(M_MMAP_THRESHOLD, 2 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  const StandardStreams streams = InspectStandardStreams();
  InstallSignalHandlers();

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
