// vli: enumerative coding of small files, a whole file as one big integer.
//
// What a caller must know
//
//  1. A .vli holds two sections and nothing else: the packed frequency table
//     (how often each byte value occurs, bit-packed, then the used byte
//     values from the most frequent down) and the encoded integer as
//     unsigned big-endian bytes (0 is the single byte 00). The integer ranks
//     the arrangement of the bytes among all files with the same counts, so
//     it is below n! / (c1! c2! ...): its size is the static-frequency
//     Shannon limit. There is no signature, length or checksum: damage inside
//     the integer decodes to other bytes without any error.
//
//  2. Limits. Compress takes at most kMaxInputBytes (64000) bytes that use at
//     least two byte values and leave at least one byte value unused.
//     Decompress accepts tables of at most kMaxDecodedSymbols symbols, which
//     bounds both its memory and its time on hostile files; the compressor
//     never writes more than kMaxInputBytes.
//
//  3. Errors are values: every call returns a Result, which holds either the
//     bytes or an Error with a code and the one-line message that the
//     compressor and decompressor programs print for it. No expected failure
//     throws; std::bad_alloc may propagate.
//
//  4. Calls share no state. Independent calls may run on different threads at
//     once; an observer is used by the one call it is handed to.
//
//  5. The observers see the run as the programs' trace prints it: every value,
//     in order. Values that only a trace needs (the statistics, the estimates
//     of the unranking search) are computed only when an observer is given.
//     The big integers handed to an observer are GMP values, valid during the
//     callback only.
//
// The library prints nothing and touches no file.
#pragma once

#include <gmp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vli/version.h"

namespace vli {

// Inputs larger than this are refused by Compress.
inline constexpr std::uint64_t kMaxInputBytes = 64000;

// The most symbols (the restored file's length) a compressed file may claim.
// The compressor writes at most kMaxInputBytes; a damaged or hostile table
// claiming more is refused before anything of its size is allocated.
inline constexpr std::uint64_t kMaxDecodedSymbols = std::uint64_t{1} << 18;

// The longest packed table the reader can take in: 256 count fields of up to
// 56 bits after the 6-bit width header, and 256 symbol bytes. A reader of a
// stream that holds this many bytes (or the whole file, if shorter) has the
// whole table.
inline constexpr std::uint64_t kMaxPackedTableBytes = (6 + 256 * 56 + 7) / 8 + 256;

// --- The frequency table -------------------------------------------------

// An entry packs a count and its symbol, (count << 8) | symbol, so that one
// ascending sort orders the symbols by count, ties broken by byte value. In a
// sorted table entry 255 is the fill symbol (never coded: it takes the
// positions left over), entry 0 the null symbol when its count is 0, and the
// entries 0..254 with a non-zero count are the coded symbols, in coding order.
using FrequencyEntry = std::uint64_t;
using FrequencyTable = std::array<FrequencyEntry, 256>;

constexpr std::uint64_t CountOf(FrequencyEntry entry) { return entry >> 8; }
constexpr std::uint8_t SymbolOf(FrequencyEntry entry) {
  return static_cast<std::uint8_t>(entry & 0xFF);
}

// --- Results -------------------------------------------------------------

enum class ErrorCode {
  // Compress
  kInputTooLarge = 1,  // more than kMaxInputBytes
  kTooFewSymbols,      // fewer than two distinct byte values
  kNoUnusedByteValue,  // all 256 byte values occur
  // Decompress
  kTableTruncated,         // the data end inside the packed table, or a count is out of range
  kSymbolListedTwice,      // the table lists one byte value twice
  kTooManySymbols,         // the table claims more than kMaxDecodedSymbols
  kNoSymbols,              // the table lists no symbol at all
  kIntegerTooLarge,        // the integer is not below the table's number of arrangements
  kPositionOutsideOutput,  // placement left the output (unreachable from a checked integer)
};

struct Error {
  ErrorCode code;
  std::string message;  // the line the programs print for it
};

// A value or an Error: `if (result)`, `*result`, `result->size()`,
// `result.error().code`, `result.error().message`.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  explicit operator bool() const { return state_.index() == 0; }
  bool has_value() const { return state_.index() == 0; }

  T& operator*() & { return std::get<0>(state_); }
  const T& operator*() const& { return std::get<0>(state_); }
  T&& operator*() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

using Bytes = std::vector<std::uint8_t>;

// --- Compression ---------------------------------------------------------

// The report after encoding: sizes against the static-frequency Shannon
// limit, in the programs' arithmetic (double precision throughout).
struct CompressionStatistics {
  double current_byte_length = 0;        // ceil(current_bit_length / 8)
  std::uint64_t current_bit_length = 0;  // bit length of the encoded integer (1 for 0)
  std::uint64_t max_bit_length = 0;      // bit length of the number of arrangements
  double shannon_limit = 0;              // ceil(n * H) bits
  double bits_saved = 0;                 // shannon_limit - max_bit_length
  double relative_size = 0;              // max_bit_length / shannon_limit * 100
};

// Callbacks of one Compress call, in this order:
//   OnHighByte for every byte of value 128 or more, in position order;
//   OnFrequencies once, with the sorted table (before any refusal of it);
//   for each coded symbol: OnSymbol, OnTerm for each occurrence, OnSymbolCoded;
//   OnEncoded; OnStatistics; OnLayout.
class CompressObserver {
 public:
  virtual ~CompressObserver() = default;
  virtual void OnHighByte(std::uint64_t /*position*/, std::uint8_t /*byte*/) {}
  virtual void OnFrequencies(const FrequencyTable& /*sorted*/, std::uint64_t /*total_symbols*/) {}
  virtual void OnSymbol(std::uint8_t /*symbol*/, std::uint64_t /*count*/) {}
  // One occurrence: its free index and its occurrence number j (from 1); the
  // term it adds to the symbol's binomial sum is C(free_index, j).
  virtual void OnTerm(std::uint64_t /*free_index*/, std::uint64_t /*occurrence*/) {}
  // The symbol's binomial sum and the combiner it is multiplied by.
  virtual void OnSymbolCoded(mpz_srcptr /*binomial_sum*/, mpz_srcptr /*combiner*/) {}
  virtual void OnEncoded(mpz_srcptr /*encoded*/) {}
  virtual void OnStatistics(const CompressionStatistics& /*statistics*/) {}
  // The sizes of the two sections of the .vli.
  virtual void OnLayout(std::uint64_t /*table_bytes*/, std::uint64_t /*encoded_bytes*/) {}
};

// The .vli bytes of `input`, or kInputTooLarge, kTooFewSymbols or
// kNoUnusedByteValue.
Result<Bytes> Compress(std::span<const std::uint8_t> input, CompressObserver* trace = nullptr);

// The refusal Compress gives for an input of `size` bytes on size alone, if
// any: lets a caller refuse a file it has only measured.
std::optional<Error> InputSizeError(std::uint64_t size);

// The packed form of a sorted table whose entry 255 is used and whose entry 0
// is not (the first section of a .vli).
Bytes PackTable(const FrequencyTable& sorted);

// --- Decompression -------------------------------------------------------

// What the packed table at the head of a .vli says, once checked.
struct Header {
  FrequencyTable table{};           // sorted, as the compressor had it
  std::uint64_t table_bytes = 0;    // the packed table's length
  std::uint64_t total_symbols = 0;  // the restored file's length
  unsigned unique_symbols = 0;
  // No integer this table accepts is longer than this many bits: log2 of
  // the table's number of arrangements with room for rounding (for a table
  // of fewer than two symbols, that of the largest table accepted).
  std::uint64_t max_encoded_bits = 0;

  // The same in bytes. A reader may drop every significant byte past
  // MaxEncodedBytes() + 1 of them: they cannot change the verdict.
  std::uint64_t MaxEncodedBytes() const { return (max_encoded_bits + 7) / 8; }
};

// Reads and checks the packed table at the start of `compressed` (which may
// hold more after it): kTableTruncated, kSymbolListedTwice or kTooManySymbols.
Result<Header> ReadHeader(std::span<const std::uint8_t> compressed);

// The encoded data that follows the packed table. `significant` starts at its
// first non-zero byte (leading zero bytes change nothing) and may stop after
// MaxEncodedBytes() + 1 bytes; `size` counts every byte of the section.
struct EncodedData {
  std::uint64_t size = 0;
  std::span<const std::uint8_t> significant;
};

// `data` with its leading zero bytes skipped.
EncodedData SkipLeadingZeros(std::span<const std::uint8_t> data);

// A placement of the unranking search: the occurrence of number `count`
// (counting down) goes to free index estimated - 1 (adjusted_down) or
// estimated + adjusted_up, which is buffer position `position` with
// `location_offset` positions of earlier symbols below it.
struct Placement {
  std::uint64_t estimated = 0;
  std::uint64_t count = 0;
  bool adjusted_down = false;
  std::uint64_t adjusted_up = 0;
  std::uint64_t location_offset = 0;
  std::uint64_t position = 0;
};

// Callbacks of one Decompress call, in this order:
//   OnTable once the table has been read and checked;
//   OnEncodedData; OnImported;
//   for each coded symbol: OnSymbol, then OnPlacement for each occurrence of
//   the search, then (when occurrences are left) OnSmallRemainder and OnPlaced
//   for each of them.
class DecompressObserver {
 public:
  virtual ~DecompressObserver() = default;
  virtual void OnTable(const Header& /*header*/) {}
  virtual void OnEncodedData(std::uint64_t /*size*/) {}
  virtual void OnImported(mpz_srcptr /*integer*/) {}
  // `uncombiner` is C(locations_remaining, count); for the last coded symbol,
  // which takes what is left undivided, it is the previous symbol's (1 when
  // it is the only one).
  virtual void OnSymbol(std::uint8_t /*symbol*/, std::uint64_t /*locations_remaining*/,
                        mpz_srcptr /*uncombiner*/, mpz_srcptr /*binomial_sum*/) {}
  virtual void OnPlacement(const Placement& /*placement*/) {}
  // The `count` occurrences left lie on the first free positions.
  virtual void OnSmallRemainder(std::uint64_t /*count*/) {}
  virtual void OnPlaced(std::uint64_t /*position*/) {}
};

// The restored bytes of a whole .vli, or the error that refuses it.
Result<Bytes> Decompress(std::span<const std::uint8_t> compressed,
                         DecompressObserver* trace = nullptr);

// The second half of Decompress, for a reader that took the header and then
// streamed the encoded data: kIntegerTooLarge, kNoSymbols or
// kPositionOutsideOutput. Calls every callback after OnTable.
Result<Bytes> DecodeData(const Header& header, const EncodedData& data,
                         DecompressObserver* trace = nullptr);

}  // namespace vli
