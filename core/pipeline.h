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

}  // namespace vli
