// One run of the compressor, from the command line to the exit status.
#pragma once

#include <span>

#include "console.h"
#include "enumerative_arithmetic.h"

// Inputs larger than this are refused (with exit status 0).
inline constexpr uint64_t kMaxInputBytes = 64000;

// `args` is the whole command line, program name first. Returns the exit
// status: 0, 1, or -1 for an input that uses all 256 byte values.
int RunCompressor(std::span<const char* const> args, Console& console,
                  EnumerativeArithmetic& arithmetic);
