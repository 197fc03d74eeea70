// One run of the decompressor, from the command line to the exit status.
#pragma once

#include <cstdint>
#include <span>

#include "console.h"
#include "enumerative_arithmetic.h"

// The most symbols a compressed file may claim. The compressor writes at most
// 64000; a damaged or hostile table claiming more is refused before anything
// of its size is allocated, so a small file cannot ask for gigabytes.
inline constexpr uint64_t kMaxDecodedSymbols = uint64_t{1} << 24;

// `args` is the whole command line, program name first. Returns the exit status.
int RunDecompressor(std::span<const char* const> args, Console& console,
                    EnumerativeArithmetic& arithmetic);
