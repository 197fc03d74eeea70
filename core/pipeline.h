// The whole coding on a chosen arithmetic. The public calls run it on
// FastArithmetic; tests and benchmarks also run it on ReferenceArithmetic,
// which must give the same bytes and the same observed values.
#pragma once

#include <span>

#include "enumerative_arithmetic.h"
#include "vli/vli.h"

namespace vli {

Result<Bytes> CompressWith(std::span<const std::uint8_t> input, CompressObserver* trace,
                           EnumerativeArithmetic& arithmetic);

Result<Bytes> DecodeDataWith(const Header& header, const EncodedData& data,
                             DecompressObserver* trace, EnumerativeArithmetic& arithmetic);

Result<Bytes> DecompressWith(std::span<const std::uint8_t> compressed, DecompressObserver* trace,
                             EnumerativeArithmetic& arithmetic);

// The bit length no integer of this table can exceed: log2 of its number of
// arrangements, n! / (c1! c2! ...), with room for rounding. Tables of fewer
// than two symbols have one arrangement but are decoded whatever their
// integer; they get the bound of the largest table accepted.
std::uint64_t MaxEncodedBits(const FrequencyTable& table, std::uint64_t total_symbols,
                             unsigned unique_symbols);

}  // namespace vli
