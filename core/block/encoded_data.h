// The encoded data: the integer as unsigned big-endian bytes.
//
// Written with no sign byte and no leading zero byte; the integer 0 is the
// single byte 00. Read back from any number of bytes, leading zeros and none
// at all (which is 0) included.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <span>

#include "vli/trace.h"

namespace vli {

// Appends the big-endian bytes of `value` (>= 0) to `out`:
// mpz_sizeinbase(value, 256) of them, a single 00 for 0. Returns their number.
std::uint64_t ExportEncodedData(mpz_srcptr value, Bytes& out);

// value := the unsigned big-endian number in `bytes`; 0 for no bytes.
void ImportEncodedData(std::span<const std::uint8_t> bytes, mpz_ptr value);

// The encoded data that follows the packed table. `significant` starts at its
// first non-zero byte (leading zero bytes change nothing) and may stop after
// MaxEncodedBytes() + 1 bytes (pipeline.h); `size` counts every byte of the
// section.
struct EncodedData {
  std::uint64_t size = 0;
  std::span<const std::uint8_t> significant;
};

// `data` with its leading zero bytes skipped.
EncodedData SkipLeadingZeros(std::span<const std::uint8_t> data);

// Bit length of the big-endian number whose first byte is non-zero (0 for none).
std::uint64_t BitLength(std::span<const std::uint8_t> significant);

}  // namespace vli
