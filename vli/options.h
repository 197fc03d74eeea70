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
  bool to_stdout = false;                    // -c
  bool remove_input = false;                 // --rm (default: keep, as zstd does)
  bool force = false;                        // -f
  int verbosity = 1;                         // -q: 0, default 1, -v: 2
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
ParsedOptions ParseOptions(int argc, char** argv);

// The text of --help.
std::string UsageText();

}  // namespace vli_program
