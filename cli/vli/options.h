// The command line of vli, as xz and zstd users know it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vli/frame.h"

namespace vli_program {

enum class Mode { kCompress, kDecompress, kTest, kList };

struct Options {
  Mode mode = Mode::kCompress;
  bool to_stdout = false;      // -c
  bool remove_input = false;   // --rm (default: keep, as zstd does)
  bool force = false;          // -f
  bool threads_given = false;  // -T seen (else VLI_THREADS is the default)
  // The memory limits (-M, --memlimit-compress, --memlimit-decompress), in
  // bytes; 0: none given (memory_plan.h).
  std::uint64_t memlimit_compress = 0, memlimit_decompress = 0;
  bool sparse = true;                        // --no-sparse: false
  std::optional<std::string> output;         // -o FILE
  std::string suffix = ".vlz";               // -S
  int verbosity = 1;                         // -qq: -1, -q: 0, default 1, -v: 2, -vv: 3
  vli::FrameOptions frame = {.threads = 0};  // -T (0, every core, by default), -B, --bwt...
  bool help = false;
  bool version = false;
  std::vector<std::string> files;  // "-" is standard input
};

// The options, or the message ("vli: ..." without the newline) that refuses
// the command line.
struct ParsedOptions {
  std::optional<Options> options;
  std::string error;
};
// The arguments argv[1 ..] read over `start`. With `options_only` (the words
// of VLI_OPT) a file name is refused.
ParsedOptions ParseOptions(int argc, char** argv, Options start = {}, bool options_only = false);

// The words of VLI_OPT, split at blanks as XZ_OPT is, then the command line
// (which wins): the options of the run.
ParsedOptions ParseEnvironmentAndCommandLine(const char* vli_opt, int argc, char** argv);

// The text of --help.
std::string UsageText();

}  // namespace vli_program
