// vli: compresses and decompresses files in the .vlz format with the
// conventions of xz and zstd. The frame's coding is the library's
// (vli/frame.h); this file reads the command line and hands its files to the
// run (runner.h). Files are opened, created, given their attributes and
// removed by the file layer (vlz_file_io.h), messages and the progress line
// are message.h's, the listing list.h's, the cleanup on signals signals.h's.
//
// Exit status: 0 when every file went well, 1 otherwise; a signal that ends
// vli (SIGPIPE on a closed pipe among them) ends it by that signal.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cli/file_io.h"
#include "message.h"
#include "options.h"
#include "runner.h"
#include "signals.h"
#include "thread_setting.h"
#include "vli/version.h"
#include "vlz_file_io.h"

namespace vli_program {
namespace {

// A transformed block's arrays (4 MiB and more) are allocated and freed
// once a block. glibc raises its mmap threshold to the largest piece freed,
// after which such pieces stay in the heap and the peak creeps up with the
// size of the file; a fixed threshold of 2 MiB gives each of them back when
// it is freed. It stays above the batches' buffers (at most 1 MiB, reused
// from step to step), which mmap and munmap would only slow down. Fixing
// the mmap threshold also fixes the trim threshold at its default of
// 128 KiB, so the heap's top was given back and faulted in again batch
// after batch (unpacking 16 MiB of order-0 blocks: 98000 page faults
// against 2700, 20 % slower than an earlier vli that still called itself
// 1.0.0); 8 MiB keeps the batches' pages for 3 MiB more at the peak.
void TuneAllocator() {
  mallopt(M_MMAP_THRESHOLD, 2 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

// --help or --version on standard output: the exit status.
int PrintHelpOrVersion(const Options& options) {
  const std::string text = options.help ? UsageText() : std::string("vli ") + vli::Version() + "\n";
  if (const int error = WriteAll(STDOUT_FILENO, text); error != 0) {
    WriteAll(STDERR_FILENO, "vli: (stdout): " + ErrorText(error) + "\n");
    return 1;
  }
  return 0;
}

// What -o cannot go with, if anything.
const char* OutputRefusal(const Options& options) {
  if (!options.output) return nullptr;
  if (options.mode == Mode::kTest || options.mode == Mode::kList) {
    return "vli: -o is for compressing and decompressing";
  }
  if (options.to_stdout) return "vli: -o and -c cannot be used together";
  if (options.files.size() > 1) return "vli: -o takes one input file";
  return nullptr;
}

// VLI_THREADS, as the pair reads it, where neither VLI_OPT nor the command
// line says -T; its warning is not printed with -q (nothing but errors).
void TakeThreadSetting(Options& options) {
  if (options.threads_given) return;
  const ThreadSetting setting = ThreadSettingFrom(std::getenv("VLI_THREADS"));
  if (setting.warning && options.verbosity >= 1) {
    WriteAll(STDERR_FILENO, "vli: " + std::string(*setting.warning) + "\n");
  }
  options.frame.threads = setting.threads;
}

mode_t CurrentUmask() {
  const mode_t umask = ::umask(0);
  ::umask(umask);
  return umask;
}

}  // namespace
}  // namespace vli_program

int main(int argc, char** argv) {
  using namespace vli_program;
  TuneAllocator();
  const StandardStreams streams = InspectStandardStreams();
  InstallSignalHandlers();
  // VLI_OPT, then the command line (options.h).
  ParsedOptions parsed = ParseEnvironmentAndCommandLine(std::getenv("VLI_OPT"), argc, argv);
  if (!parsed.options) {
    WriteAll(STDERR_FILENO, parsed.error + "\n");
    return 1;
  }
  Options& options = *parsed.options;
  if (options.help || options.version) return PrintHelpOrVersion(options);
  if (const char* refusal = OutputRefusal(options)) {
    WriteAll(STDERR_FILENO, std::string(refusal) + "\n");
    return 1;
  }
  TakeThreadSetting(options);
  return RunFiles(options, streams, CurrentUmask());
}
