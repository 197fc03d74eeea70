// The compressed file: names, layout and the encoded data.
//
// A ".vli" file is the packed frequency table followed by the encoded integer
// as unsigned big-endian bytes, with no sign byte and no leading zero byte;
// the integer 0 is the single byte 00. Nothing else: no signature, length or
// checksum. Reading accepts any number of encoded bytes, leading zeros and
// none at all (which is 0) included.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "frequency_table.h"

// compressor: "dir/report.txt" -> "dir/report.txt.vli"
std::string CompressedFileName(std::string_view input_path);

struct DecompressorNames {
  std::string frequencies;  // base + ".freq", reported only
  std::string output;       // base + ".decom"
};

// decompressor: the argument must end in exactly ".vli" (case-sensitive); the
// base name is the argument without it and may be empty.
std::optional<DecompressorNames> DeriveDecompressorNames(std::string_view argument);

// The big-endian bytes of `value` (>= 0): mpz_sizeinbase(value, 256) of them,
// a single 00 for 0.
std::vector<uint8_t> ExportEncodedData(mpz_srcptr value);

// value := the unsigned big-endian number in `bytes`; 0 for no bytes.
void ImportEncodedData(std::span<const uint8_t> bytes, mpz_ptr value);

// Prints "Writing compressed data to: ", "Frequency table size (bytes): " and
// "Encoded data (bytes): " and writes the packed table and the encoded data to
// `path`. Returns false, after one line on standard error naming the file,
// when the file cannot be created or fully written.
bool WriteCompressedFile(const std::string& path, const FrequencyTable& table, mpz_srcptr encoded,
                         Console& console);

// The encoded data that follows the packed table: every byte up to the end of
// the stream. Leading zero bytes are counted but not kept, since they change
// nothing, so a file padded with zeros costs no memory for them.
struct EncodedData {
  uint64_t size = 0;                 // all bytes, leading zeros included
  std::vector<uint8_t> significant;  // from the first non-zero byte on
};

// False when the stream fails for a reason other than reaching its end.
bool ReadEncodedData(std::istream& in, EncodedData& data);
