// The errors of the library, each with the line the programs print for it.
#pragma once

#include <cstdint>

#include "vli/vli.h"

namespace vli {

Error InputTooLarge();
Error TooFewSymbols();
Error NoUnusedByteValue();
Error TableTruncated();
Error SymbolListedTwice(std::uint8_t symbol);
Error TooManySymbols(std::uint64_t claimed);
Error NoSymbols();
Error IntegerTooLarge();
Error PositionOutsideOutput(std::uint64_t position, std::uint64_t length);

}  // namespace vli
