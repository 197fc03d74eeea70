// The library's errors: the refusals of Compress, and the particulars of each
// refusal of a compressed file with the Error that describes them.
#pragma once

#include <cstdint>

#include "vli/trace.h"

namespace vli {

Error InputTooLarge();
Error TooFewSymbols();
Error NoUnusedByteValue();

// The Error of a refused compressed file, in the library's words.
Error Describe(const Refusal& refusal);

inline Refusal TableTruncated() { return {.code = ErrorCode::kTableTruncated}; }
inline Refusal SymbolListedTwice(std::uint8_t symbol) {
  return {.code = ErrorCode::kSymbolListedTwice, .symbol = symbol};
}
inline Refusal TooManySymbols(std::uint64_t claimed) {
  return {.code = ErrorCode::kTooManySymbols, .claimed_symbols = claimed};
}
inline Refusal NoSymbols() { return {.code = ErrorCode::kNoSymbols}; }
inline Refusal IntegerTooLarge() { return {.code = ErrorCode::kIntegerTooLarge}; }
inline Refusal PositionOutsideOutput(std::uint64_t position, std::uint64_t length) {
  return {.code = ErrorCode::kPositionOutsideOutput, .position = position, .output_bytes = length};
}

}  // namespace vli
