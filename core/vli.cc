// The public calls: the compressor's and the decompressor's pipelines.
#include "vli/vli.h"

#include <cmath>
#include <numbers>

#include "decoder.h"
#include "encoded_data.h"
#include "encoder.h"
#include "errors.h"
#include "fast_arithmetic.h"
#include "frequency_table.h"
#include "mpz.h"
#include "packed_table.h"
#include "pipeline.h"
#include "statistics.h"

namespace vli {

std::optional<Error> InputSizeError(std::uint64_t size) {
  if (size > kMaxInputBytes) return InputTooLarge();
  return std::nullopt;
}

Bytes PackTable(const FrequencyTable& sorted) {
  Bytes packed;
  WritePackedTable(sorted, packed);
  return packed;
}

Result<Bytes> CompressWith(std::span<const std::uint8_t> input, CompressObserver* trace,
                           EnumerativeArithmetic& arithmetic) {
  if (auto refusal = InputSizeError(input.size())) return *refusal;
  FrequencyTable table{};
  CountFrequencies(input, table, trace);
  SortFrequencies(table);
  if (trace != nullptr) trace->OnFrequencies(table, input.size());
  if (UniqueSymbols(table) < 2) return TooFewSymbols();
  if (CountOf(table[0]) != 0) return NoUnusedByteValue();

  // The encoder marks taken positions in its own copy of the input.
  Bytes scratch(input.begin(), input.end());
  Mpz encoded, combiner;
  EnumerativeEncode(scratch, table, arithmetic, trace, encoded, combiner);
  if (trace != nullptr) {
    trace->OnStatistics(ComputeStatistics(encoded, combiner, table, input.size()));
  }

  Bytes compressed;
  const std::uint64_t table_bytes = WritePackedTable(table, compressed);
  const std::uint64_t encoded_bytes = ExportEncodedData(encoded, compressed);
  if (trace != nullptr) trace->OnLayout(table_bytes, encoded_bytes);
  return compressed;
}

Result<Bytes> Compress(std::span<const std::uint8_t> input, CompressObserver* trace) {
  FastArithmetic arithmetic;
  return CompressWith(input, trace, arithmetic);
}

namespace {

// The bit length no integer of this table can exceed: log2 of its number of
// arrangements, n! / (c1! c2! ...), with room for rounding. Tables of fewer
// than two symbols have one arrangement but are decoded whatever their
// integer; they get the bound of the largest table accepted.
std::uint64_t MaxEncodedBits(const FrequencyTable& table, std::uint64_t total_symbols,
                             unsigned unique_symbols) {
  // At most 8 bits per symbol: n! / (c1! ... c256!) <= 256^n.
  if (unique_symbols < 2) return 8 * kMaxDecodedSymbols + 8;
  long double log_arrangements = std::lgamma(static_cast<long double>(total_symbols) + 1);
  for (FrequencyEntry entry : table) {
    // 0! = 1! = 1: absent and single symbols take nothing off.
    if (CountOf(entry) < 2) continue;
    log_arrangements -= std::lgamma(static_cast<long double>(CountOf(entry)) + 1);
  }
  const long double bits = log_arrangements / std::numbers::ln2_v<long double>;
  return static_cast<std::uint64_t>(std::ceil(bits * (1 + 1e-9L))) + 8;
}

}  // namespace

Result<Header> ReadHeader(std::span<const std::uint8_t> compressed) {
  Header header;
  const std::optional<std::uint64_t> table_bytes = ReadPackedTable(compressed, header.table);
  if (!table_bytes) return TableTruncated();
  header.table_bytes = *table_bytes;

  std::array<bool, 256> listed{};
  for (FrequencyEntry entry : header.table) {
    if (CountOf(entry) == 0) continue;
    const std::uint8_t symbol = SymbolOf(entry);
    if (listed[symbol]) return SymbolListedTwice(symbol);
    listed[symbol] = true;
    ++header.unique_symbols;
    header.total_symbols += CountOf(entry);  // 256 counts below 2^56 cannot overflow
  }
  if (header.total_symbols > kMaxDecodedSymbols) return TooManySymbols(header.total_symbols);
  header.max_encoded_bits =
      MaxEncodedBits(header.table, header.total_symbols, header.unique_symbols);
  return header;
}

Result<Bytes> DecodeDataWith(const Header& header, const EncodedData& data,
                             DecompressObserver* trace, EnumerativeArithmetic& arithmetic) {
  if (trace != nullptr) trace->OnEncodedData(data.size);
  // Only far larger integers are refused here, before anything is copied;
  // the exact test comes with the last coded symbol. A reader that kept only
  // MaxEncodedBytes() + 1 significant bytes of a longer integer still gives a
  // bit length past the bound.
  if (BitLength(data.significant) > header.max_encoded_bits) return IntegerTooLarge();
  Mpz integer;
  ImportEncodedData(data.significant, integer);
  if (trace != nullptr) trace->OnImported(integer);
  if (header.unique_symbols == 0) return NoSymbols();

  Bytes restored(header.total_symbols, SymbolOf(header.table[255]));
  if (auto error = DecodeSymbols(header.table, integer, restored, arithmetic, trace)) {
    return *std::move(error);
  }
  return restored;
}

Result<Bytes> DecompressWith(std::span<const std::uint8_t> compressed, DecompressObserver* trace,
                             EnumerativeArithmetic& arithmetic) {
  Result<Header> header = ReadHeader(compressed);
  if (!header) return header.error();
  if (trace != nullptr) trace->OnTable(*header);
  return DecodeDataWith(*header, SkipLeadingZeros(compressed.subspan(header->table_bytes)), trace,
                        arithmetic);
}

Result<Bytes> DecodeData(const Header& header, const EncodedData& data, DecompressObserver* trace) {
  FastArithmetic arithmetic;
  return DecodeDataWith(header, data, trace, arithmetic);
}

Result<Bytes> Decompress(std::span<const std::uint8_t> compressed, DecompressObserver* trace) {
  FastArithmetic arithmetic;
  return DecompressWith(compressed, trace, arithmetic);
}

}  // namespace vli
