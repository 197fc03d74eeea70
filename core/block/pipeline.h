// The whole coding on a chosen arithmetic. The public calls run it on
// FastArithmetic; tests and benchmarks also run it on ReferenceArithmetic,
// which must give the same bytes and the same observed values. `threads` is
// the most threads the coding may use, the caller's included (0: every core;
// 1 starts none); the bytes and the observed values are the same for all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "arithmetic/enumerative_arithmetic.h"
#include "block/encoded_data.h"
#include "vli/trace.h"

namespace vli {

// A table read and checked, with the bound its integers obey.
struct CheckedTable {
  Header header;
  // No integer this table accepts is longer than this many bits: log2 of
  // the table's number of arrangements with room for rounding (for a table
  // of fewer than two symbols, that of the largest table accepted).
  std::uint64_t max_encoded_bits = 0;

  // The same in bytes. A reader may drop every significant byte past
  // MaxEncodedBytes() + 1 of them: they cannot change the verdict.
  std::uint64_t MaxEncodedBytes() const { return (max_encoded_bits + 7) / 8; }
};

// Reads and checks the packed table at the start of `compressed` (which may
// hold more after it). Nothing when `compressed` ends inside the table or a
// count is out of range (then `table` means nothing); otherwise the table, or
// its refusal (kSymbolListedTwice or kTooManySymbols).
struct TableRead {
  bool complete = false;
  std::optional<Refusal> refusal;
  CheckedTable table;
};
TableRead ReadTable(std::span<const std::uint8_t> compressed);

// The first half of compression, after the table: appends the .vli of
// `input` to `out`, given its table as CountFrequencies and SortFrequencies
// make it, with at least two symbols and a byte value of count 0 (what
// CompressWith checks). Calls every callback after OnFrequencies.
void EncodeWithTable(std::span<const std::uint8_t> input, const FrequencyTable& table,
                     CompressObserver* trace, EnumerativeArithmetic& arithmetic, unsigned threads,
                     Bytes& out);

Result<Bytes> CompressWith(std::span<const std::uint8_t> input, CompressObserver* trace,
                           EnumerativeArithmetic& arithmetic, unsigned threads = 1);

// The second half of decompression, after the table: kIntegerTooLarge,
// kNoSymbols or kPositionOutsideOutput. Calls every callback after OnTable
// but OnRefused.
std::optional<Refusal> DecodeData(const CheckedTable& table, const EncodedData& data,
                                  DecompressObserver* trace, EnumerativeArithmetic& arithmetic,
                                  Bytes& restored, unsigned threads = 1);

Result<Bytes> DecompressWith(std::span<const std::uint8_t> compressed, DecompressObserver* trace,
                             EnumerativeArithmetic& arithmetic, unsigned threads = 1);

// What the library's own variants and the tests see of a Decoder.
struct DecoderAccess {
  // A Decoder on `arithmetic`.
  static Decoder With(DecompressObserver* trace, std::unique_ptr<EnumerativeArithmetic> arithmetic,
                      unsigned threads = 1);
  // A Decoder on the caller's `arithmetic`, which must outlive it.
  static Decoder With(DecompressObserver* trace, EnumerativeArithmetic& arithmetic,
                      unsigned threads = 1);
  // How many bytes of the encoded data it holds.
  static std::uint64_t KeptBytes(const Decoder& decoder);
};

}  // namespace vli
