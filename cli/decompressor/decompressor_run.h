// One run of the decompressor, from the command line to the exit status.
#pragma once

#include <span>

#include "console.h"
#include "cli/file_io.h"
#include "vli/trace.h"

// The decoder a run uses: vli::Decoder, or the same pipeline on another
// arithmetic (the benchmarks' reference program).
using MakeDecoderFunction = vli::Decoder (*)(vli::DecompressObserver*, const vli::Options&);

inline vli::Decoder MakeDecoder(vli::DecompressObserver* trace, const vli::Options& options) {
  return vli::Decoder(trace, options);
}

// Feeds `file` to `decoder` in pieces until the file ends or the decoder has
// refused it. False, after the line that says in which section, on a read
// error.
bool FeedFile(ByteSource& file, vli::Decoder& decoder, Console& console);

// `args` is the whole command line, program name first; `options` go to the
// decoding. Returns the exit status.
int RunDecompressor(std::span<const char* const> args, Console& console,
                    const vli::Options& options = {},
                    MakeDecoderFunction make_decoder = MakeDecoder);
