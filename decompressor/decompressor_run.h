// One run of the decompressor, from the command line to the exit status.
#pragma once

#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <vector>

#include "console.h"
#include "enumerative_arithmetic.h"

// The most symbols a compressed file may claim. The compressor writes at most
// 64000; a damaged or hostile table claiming more is refused before anything
// of its size is allocated, so a small file cannot ask for gigabytes. The cap
// also bounds time: decoding a symbol of count c costs up to c passes over its
// binomial sum, whose size is bounded by both the table (about n bits for n
// symbols) and the file, so at 2^18 symbols no file of 64 KB keeps the
// decompressor busy for more than about a second, while at 2^24 one could
// keep it busy for minutes.
inline constexpr uint64_t kMaxDecodedSymbols = uint64_t{1} << 18;

// `args` is the whole command line, program name first. Returns the exit status.
int RunDecompressor(std::span<const char* const> args, Console& console,
                    EnumerativeArithmetic& arithmetic);

// The run after the compressed file has been opened: reads the packed table and
// the encoded data from `in`, decodes, echoes the restored bytes and writes them
// to `output_path`. `restored_copy`, when given, receives the restored bytes of
// a successful run.
int DecompressStream(std::istream& in, const std::string& output_path, Console& console,
                     EnumerativeArithmetic& arithmetic,
                     std::vector<uint8_t>* restored_copy = nullptr);
