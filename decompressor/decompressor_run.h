// One run of the decompressor, from the command line to the exit status.
#pragma once

#include <span>

#include "console.h"
#include "vli/vli.h"

// The decoding a run uses: vli::DecodeData, or the same pipeline on another
// arithmetic (the benchmarks' reference program).
using DecodeFunction = vli::Result<vli::Bytes> (*)(const vli::Header&, const vli::EncodedData&,
                                                   vli::DecompressObserver*);

// `args` is the whole command line, program name first. Returns the exit status.
int RunDecompressor(std::span<const char* const> args, Console& console,
                    DecodeFunction decode = vli::DecodeData);
