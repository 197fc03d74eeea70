// vli's trace: the contract between the library and the compressor and
// decompressor programs, which print a run value by value.
//
// An observer handed to Compress or Decompress sees every value of the run
// that the programs' trace prints, in the order they print it. Values that
// only a trace needs (the statistics, the estimates of the unranking search)
// are computed only when an observer is given. The big integers handed to an
// observer are GMP values, valid during the callback only; an observer is
// used by the one call it is handed to, on that call's thread.
//
// The decompressor program reads a file of any length in memory bounded by
// its table: Decoder takes the file in pieces and keeps only the bytes that
// can change the outcome.
//
// Everything in <vli/vli.h> holds here too. This header uses GMP's <gmp.h>.
#pragma once

#include <gmp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "vli/vli.h"

namespace vli {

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
// An input larger than kMaxInputBytes is refused before any callback.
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

// Compress (vli.h), reporting to `trace` when it is not null.
[[nodiscard]] Result<Bytes> Compress(std::span<const std::uint8_t> input, CompressObserver* trace);
[[nodiscard]] Result<Bytes> Compress(std::span<const std::uint8_t> input, CompressObserver* trace,
                                     const Options& options);

// --- Decompression -------------------------------------------------------

// What the packed table at the head of a .vli says, once checked.
struct Header {
  FrequencyTable table{};           // sorted, as the compressor had it
  std::uint64_t table_bytes = 0;    // the packed table's length
  std::uint64_t total_symbols = 0;  // the restored file's length
  unsigned unique_symbols = 0;
};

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

// The particulars of a refusal of a compressed file, for a caller that words
// it itself (the decompressor program names them in its lines).
struct Refusal {
  ErrorCode code = ErrorCode::kTableTruncated;
  std::uint8_t symbol = 0;            // kSymbolListedTwice: the byte value listed twice
  std::uint64_t claimed_symbols = 0;  // kTooManySymbols: the table's total
  std::uint64_t position = 0;         // kPositionOutsideOutput: where a placement went
  std::uint64_t output_bytes = 0;     // kPositionOutsideOutput: the output's length
};

// Callbacks of one Decompress call, in this order:
//   OnTable once the table has been read and checked;
//   OnEncodedData; OnImported;
//   for each coded symbol: OnSymbol, then OnPlacement for each occurrence of
//   the search, then (when occurrences are left) OnSmallRemainder and OnPlaced
//   for each of them;
//   OnRefused, last, when the file is refused (at any point of the above).
class DecompressObserver {
 public:
  virtual ~DecompressObserver() = default;
  virtual void OnTable(const Header& /*header*/) {}
  // The length of the encoded data: every byte after the table.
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
  virtual void OnRefused(const Refusal& /*refusal*/) {}
};

// Decompress (vli.h), reporting to `trace` when it is not null.
[[nodiscard]] Result<Bytes> Decompress(std::span<const std::uint8_t> compressed,
                                       DecompressObserver* trace);
[[nodiscard]] Result<Bytes> Decompress(std::span<const std::uint8_t> compressed,
                                       DecompressObserver* trace, const Options& options);

// Decompress for a file that arrives in pieces (a stream, a file read in
// chunks), in memory bounded by the file's table whatever its length: of the
// encoded data only the bytes that can change the outcome are kept (leading
// zero bytes are dropped, and of the others no more than the table's largest
// integer can take, plus one to tell that it is too large); every byte is
// counted. Feed the pieces in order, then Finish: the same bytes, refusals
// and callbacks as Decompress on the whole file.
class Decoder {
 public:
  explicit Decoder(DecompressObserver* trace = nullptr);
  Decoder(DecompressObserver* trace, const Options& options);
  ~Decoder();
  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;

  // The next piece of the file. The table is read and checked as soon as
  // its last byte has come (OnTable, or OnRefused). Returns false once the
  // file has been refused: nothing after that changes the outcome, and later
  // pieces are ignored.
  bool Feed(std::span<const std::uint8_t> piece);
  // Whether the whole table has come and been accepted.
  bool has_table() const noexcept;
  // The file has ended: its restored bytes or its refusal. Once only.
  [[nodiscard]] Result<Bytes> Finish();

 private:
  friend struct DecoderAccess;  // the library's own variants
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vli
