// The .vli format's calls: the compressor's and the decompressor's pipelines
// (the public Compress and Decompress, and the inner calls they share with
// the block forms: EncodeWithTable, ReadTable, DecodeData), and the Decoder
// that takes a compressed file in pieces.
#include <array>
#include <cmath>

#include "arithmetic/arrangements.h"
#include "arithmetic/fast_arithmetic.h"
#include "arithmetic/mpz.h"
#include "block/encoded_data.h"
#include "block/errors.h"
#include "block/frequency_table.h"
#include "block/packed_table.h"
#include "block/pipeline.h"
#include "block/statistics.h"
#include "block/symbol_decoder.h"
#include "block/symbol_encoder.h"
#include "vli/trace.h"
#include "vli/vli.h"

namespace vli {

const char* Version() noexcept { return VLI_VERSION_STRING; }

void EncodeWithTable(std::span<const std::uint8_t> input, const FrequencyTable& table,
                     CompressObserver* trace, EnumerativeArithmetic& arithmetic, unsigned threads,
                     Bytes& out) {
  // The encoder marks taken positions in its own copy of the input.
  Bytes scratch(input.begin(), input.end());
  Mpz encoded, combiner;
  EnumerativeEncode(scratch, table, arithmetic, threads, trace, encoded, combiner);
  if (trace != nullptr) {
    trace->OnStatistics(ComputeStatistics(encoded, combiner, table, input.size()));
  }
  const std::uint64_t table_bytes = WritePackedTable(table, out);
  const std::uint64_t encoded_bytes = ExportEncodedData(encoded, out);
  if (trace != nullptr) trace->OnLayout(table_bytes, encoded_bytes);
}

Result<Bytes> CompressWith(std::span<const std::uint8_t> input, CompressObserver* trace,
                           EnumerativeArithmetic& arithmetic, unsigned threads) {
  if (input.size() > kMaxInputBytes) return InputTooLarge();
  FrequencyTable table{};
  CountFrequencies(input, table, trace);
  SortFrequencies(table);
  if (trace != nullptr) trace->OnFrequencies(table, input.size());
  if (UniqueSymbols(table) < 2) return TooFewSymbols();
  if (CountOf(table[0]) != 0) return NoUnusedByteValue();
  Bytes compressed;
  EncodeWithTable(input, table, trace, arithmetic, threads, compressed);
  return compressed;
}

Result<Bytes> Compress(std::span<const std::uint8_t> input, CompressObserver* trace,
                       const Options& options) {
  FastArithmetic arithmetic;
  return CompressWith(input, trace, arithmetic, options.threads);
}

Result<Bytes> Compress(std::span<const std::uint8_t> input, CompressObserver* trace) {
  return Compress(input, trace, Options{});
}

Result<Bytes> Compress(std::span<const std::uint8_t> input, const Options& options) {
  return Compress(input, nullptr, options);
}

Result<Bytes> Compress(std::span<const std::uint8_t> input) { return Compress(input, nullptr); }

namespace {

// The bit length no integer of this table can exceed: log2 of its number of
// arrangements, n! / (c1! c2! ...), with room for rounding. Tables of fewer
// than two symbols have one arrangement but are decoded whatever their
// integer; they get the bound of the largest table accepted.
//
// Fact (the encoded data's bound). For a table of n <= 2^18 symbols with at
// least two distinct ones, every integer V the decoder accepts has at most
// MaxEncodedBits bits. Assumes: the floating-point facts' Assumption A, and
// LogGamma within 10^6 ulp for x >= 3 (Assumption B asks for 16). Proof: the
// radixes C(L_i, c_i) of the coded symbols multiply to M = n! / (c1! c2!
// ...), and the decoder refuses a last digit at or above its radix, so V < M
// and V has at most ceil(b) bits, b = log2 M >= 1. The computed b~ (by
// Log2Arrangements, whose steps arrangements.h, Fact 1 lists) is within half a bit of
// b: ln n! < n ln n < 2^22, so each of the at most 257 LogGamma values is
// within 10^6 ulp < 2^21 u 2^22 nats (floating_point.h, Fact 1), and the 256
// differences, the division by ln 2 and the product round values below 2^23
// by at most u 2^23 each; with u <= 2^-53 (long double is at least double),
// 257 * 2^43 u / ln 2 + 260 * 2^23 u < 1/2.
// So ceil(b~ (1 + 1e-9)) + 8 >= b~ + 8 > ceil(b): the 8 is the room for
// rounding, with 7 bits to spare, and the factor 1 + 1e-9 adds less than 0.003
// bits (b <= 8n <= 2^21) that no proof needs. Limits: the bound exceeds
// ceil(b) by at most 9 bits, so a reader that keeps MaxEncodedBytes() + 1
// bytes keeps at most three bytes more than the largest genuine integer.
std::uint64_t MaxEncodedBits(const FrequencyTable& table, std::uint64_t total_symbols,
                             unsigned unique_symbols) {
  // At most 8 bits per symbol: n! / (c1! ... c256!) <= 256^n.
  if (unique_symbols < 2) return 8 * kMaxDecodedSymbols + 8;
  // The fact above: log2 M in long double, with the 8 bits of room.
  const long double bits = Log2Arrangements<long double>(
      total_symbols, table, [](FrequencyEntry entry) { return CountOf(entry); });
  return static_cast<std::uint64_t>(std::ceil(bits * (1 + 1e-9L))) + 8;
}

}  // namespace

TableRead ReadTable(std::span<const std::uint8_t> compressed) {
  TableRead read;
  Header& header = read.table.header;
  const std::optional<std::uint64_t> table_bytes = ReadPackedTable(compressed, header.table);
  if (!table_bytes) return read;
  read.complete = true;
  header.table_bytes = *table_bytes;

  std::array<bool, 256> listed{};
  for (FrequencyEntry entry : header.table) {
    if (CountOf(entry) == 0) continue;
    const std::uint8_t symbol = SymbolOf(entry);
    if (listed[symbol]) {
      read.refusal = SymbolListedTwice(symbol);
      return read;
    }
    listed[symbol] = true;
    ++header.unique_symbols;
    header.total_symbols += CountOf(entry);  // 256 counts below 2^56 cannot overflow
  }
  if (header.total_symbols > kMaxDecodedSymbols) {
    read.refusal = TooManySymbols(header.total_symbols);
    return read;
  }
  read.table.max_encoded_bits =
      MaxEncodedBits(header.table, header.total_symbols, header.unique_symbols);
  return read;
}

std::optional<Refusal> DecodeData(const CheckedTable& table, const EncodedData& data,
                                  DecompressObserver* trace, EnumerativeArithmetic& arithmetic,
                                  Bytes& restored, unsigned threads) {
  const Header& header = table.header;
  if (trace != nullptr) trace->OnEncodedData(data.size);
  // Only far larger integers are refused here, before anything is copied;
  // the exact test comes with the last coded symbol. A reader that kept only
  // MaxEncodedBytes() + 1 significant bytes of a longer integer still gives a
  // bit length past the bound.
  if (BitLength(data.significant) > table.max_encoded_bits) return IntegerTooLarge();
  Mpz integer;
  ImportEncodedData(data.significant, integer);
  if (trace != nullptr) trace->OnImported(integer);
  if (header.unique_symbols == 0) return NoSymbols();

  restored.assign(header.total_symbols, SymbolOf(header.table[255]));
  return DecodeSymbols(header.table, integer, restored, arithmetic, threads, trace);
}

// --- Decoder ---------------------------------------------------------------

struct Decoder::State {
  DecompressObserver* trace = nullptr;
  unsigned threads = 1;  // Options::threads
  std::unique_ptr<EnumerativeArithmetic> owned;
  EnumerativeArithmetic* arithmetic = nullptr;  // `owned`, a caller's, or made when needed
  Bytes head;  // the file's first bytes, until the table is complete
  std::optional<CheckedTable> table;
  std::optional<Refusal> refusal;
  std::uint64_t size = 0;  // bytes of encoded data seen
  Bytes significant;       // their significant part, up to MaxEncodedBytes() + 1

  void Refuse(const Refusal& r) {
    refusal = r;
    if (trace != nullptr) trace->OnRefused(r);
  }

  // Counts `bytes` into the encoded data and keeps their significant part.
  void Take(std::span<const std::uint8_t> bytes) {
    size += bytes.size();
    if (significant.empty()) bytes = SkipLeadingZeros(bytes).significant;
    const std::uint64_t keep = table->MaxEncodedBytes() + 1;
    const std::size_t room = static_cast<std::size_t>(keep - significant.size());
    const std::size_t taken = std::min(room, bytes.size());
    significant.insert(significant.end(), bytes.begin(), bytes.begin() + taken);
  }

  // Tries the head as a whole table; `ended`: no more bytes will come.
  void TryTable(bool ended) {
    TableRead read = ReadTable(head);
    if (!read.complete) {
      // Fact 1 (packed_table.h): no table is longer than the head can be.
      if (ended || head.size() >= kMaxPackedTableBytes) Refuse(TableTruncated());
      return;
    }
    if (read.refusal) {
      Refuse(*read.refusal);
      return;
    }
    table = read.table;
    if (trace != nullptr) trace->OnTable(table->header);
    Bytes head_bytes;
    head_bytes.swap(head);
    Take(std::span(head_bytes).subspan(table->header.table_bytes));
  }
};

Decoder::Decoder(DecompressObserver* trace, const Options& options)
    : state_(std::make_unique<State>()) {
  state_->trace = trace;
  state_->threads = options.threads;
}

Decoder::Decoder(DecompressObserver* trace) : Decoder(trace, Options{}) {}

Decoder::~Decoder() = default;
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;

bool Decoder::Feed(std::span<const std::uint8_t> piece) {
  State& s = *state_;
  if (s.refusal) return false;
  if (s.table) {
    s.Take(piece);
    return true;
  }
  // The head grows to the longest table at most; the rest of the piece is
  // encoded data once the table is known.
  const std::size_t room = static_cast<std::size_t>(kMaxPackedTableBytes - s.head.size());
  const std::size_t to_head = std::min(room, piece.size());
  s.head.insert(s.head.end(), piece.begin(), piece.begin() + to_head);
  s.TryTable(/*ended=*/false);
  if (s.table) s.Take(piece.subspan(to_head));
  return !s.refusal;
}

bool Decoder::has_table() const noexcept { return state_->table.has_value(); }

Result<Bytes> Decoder::Finish() {
  State& s = *state_;
  if (!s.table && !s.refusal) s.TryTable(/*ended=*/true);
  if (s.refusal) return Describe(*s.refusal);
  if (s.arithmetic == nullptr) {
    s.owned = std::make_unique<FastArithmetic>();
    s.arithmetic = s.owned.get();
  }
  Bytes restored;
  const EncodedData data{s.size, s.significant};
  if (std::optional<Refusal> refusal =
          DecodeData(*s.table, data, s.trace, *s.arithmetic, restored, s.threads)) {
    s.Refuse(*refusal);
    return Describe(*refusal);
  }
  return restored;
}

Decoder DecoderAccess::With(DecompressObserver* trace,
                            std::unique_ptr<EnumerativeArithmetic> arithmetic, unsigned threads) {
  Decoder decoder(trace, Options{threads});
  decoder.state_->owned = std::move(arithmetic);
  decoder.state_->arithmetic = decoder.state_->owned.get();
  return decoder;
}

Decoder DecoderAccess::With(DecompressObserver* trace, EnumerativeArithmetic& arithmetic,
                            unsigned threads) {
  Decoder decoder(trace, Options{threads});
  decoder.state_->arithmetic = &arithmetic;
  return decoder;
}

std::uint64_t DecoderAccess::KeptBytes(const Decoder& decoder) {
  return decoder.state_->significant.size();
}

Result<Bytes> DecompressWith(std::span<const std::uint8_t> compressed, DecompressObserver* trace,
                             EnumerativeArithmetic& arithmetic, unsigned threads) {
  Decoder decoder = DecoderAccess::With(trace, arithmetic, threads);
  decoder.Feed(compressed);
  return decoder.Finish();
}

Result<Bytes> Decompress(std::span<const std::uint8_t> compressed, DecompressObserver* trace,
                         const Options& options) {
  Decoder decoder(trace, options);
  decoder.Feed(compressed);
  return decoder.Finish();
}

Result<Bytes> Decompress(std::span<const std::uint8_t> compressed, DecompressObserver* trace) {
  return Decompress(compressed, trace, Options{});
}

Result<Bytes> Decompress(std::span<const std::uint8_t> compressed, const Options& options) {
  return Decompress(compressed, nullptr, options);
}

Result<Bytes> Decompress(std::span<const std::uint8_t> compressed) {
  return Decompress(compressed, nullptr);
}

}  // namespace vli
