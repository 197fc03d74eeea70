// One run of the compressor, from the command line to the exit status.
#pragma once

#include <span>

#include "console.h"
#include "vli/trace.h"

// The coding a run uses: vli::Compress, or the same pipeline on another
// arithmetic (the benchmarks' reference program).
using CompressFunction = vli::Result<vli::Bytes> (*)(std::span<const std::uint8_t>,
                                                     vli::CompressObserver*, const vli::Options&);

// `args` is the whole command line, program name first; `options` go to the
// coding. Returns the exit status: 0, 1, or -1 for an input that uses all
// 256 byte values.
int RunCompressor(std::span<const char* const> args, Console& console,
                  const vli::Options& options = {}, CompressFunction compress = vli::Compress);
