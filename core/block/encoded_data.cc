/*
 * Moves GMP integers to and from big-endian bytes, and strips and measures leading zeros.
 */
#include "block/encoded_data.h"

#include <bit>

namespace vli {

std::uint64_t ExportEncodedData(mpz_srcptr value, Bytes& out) {
  // Exact for base 256, a power of two, so the export fills the new bytes with no gap.
  const std::size_t size = mpz_sizeinbase(value, 256);
  const std::size_t start = out.size();
  out.resize(start + size, 0);
  // mpz_export writes nothing for 0; the buffer already holds its one 00 byte.
  if (mpz_sgn(value) != 0) mpz_export(out.data() + start, nullptr, 1, 1, -1, 0, value);
  return size;
}

void ImportEncodedData(std::span<const std::uint8_t> bytes, mpz_ptr value) {
  if (bytes.empty()) {
    mpz_set_ui(value, 0);
    return;
  }
  mpz_import(value, bytes.size(), 1, 1, -1, 0, bytes.data());
}

std::uint64_t BitLength(std::span<const std::uint8_t> significant) {
  if (significant.empty()) return 0;
  // Bytes 01 00 give 8 * 1 + 1 = 9.
  return 8 * (significant.size() - 1) +
         static_cast<std::uint64_t>(std::bit_width(static_cast<unsigned>(significant[0])));
}

EncodedData SkipLeadingZeros(std::span<const std::uint8_t> data) {
  std::size_t first = 0;
  while (first < data.size() && data[first] == 0) ++first;
  // The size still counts the skipped zeros; the span is a view into the caller's bytes, empty
  // when all are zero.
  return {data.size(), data.subspan(first)};
}

}  // namespace vli
