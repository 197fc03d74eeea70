/*
 * Pairs an ErrorCode with finished message text for each way compressing or decompressing can be
 * refused. The functions keep no state and test nothing: the caller finds the condition and
 * returns the value, as DecodeSymbols does with the last two. Numbers are formatted into the text
 * here, so callers pass them raw.
 */
#include "errors.h"

#include <string>

namespace vli {

Error InputTooLarge() {
  return {ErrorCode::kInputTooLarge,
          "The filesize is greater than 64kb, this compressor implementation is not highly "
          "optimized, so compression times may be long once outside of L1 cache, you can "
          "comment out this if statement if you wish to proceed."};
}

Error TooFewSymbols() {
  return {ErrorCode::kTooFewSymbols, "Less than 2 unique symbols, nothing to encode, aborting."};
}

Error NoUnusedByteValue() {
  return {ErrorCode::kNoUnusedByteValue,
          "Unhandled: This implementation requires at least one symbol in the input to be "
          "unused ('null' symbol).  This input has all byte values used (0-255)."};
}

Error TableTruncated() { return {ErrorCode::kTableTruncated, "Error reading frequency table."}; }

// std::to_string takes the byte as an integer, so symbol 65 is reported as "65", not as the letter
// A.
Error SymbolListedTwice(std::uint8_t symbol) {
  return {ErrorCode::kSymbolListedTwice, "Error reading frequency table: symbol " +
                                             std::to_string(symbol) + " is listed more than once."};
}

// The limit in the text is read from kMaxDecodedSymbols, so the message follows a change to it.
Error TooManySymbols(std::uint64_t claimed) {
  return {ErrorCode::kTooManySymbols, "Error reading frequency table: it claims " +
                                          std::to_string(claimed) + " symbols, more than the " +
                                          std::to_string(kMaxDecodedSymbols) +
                                          " this decompressor accepts."};
}

Error NoSymbols() {
  return {ErrorCode::kNoSymbols,
          "Not enough unique symbols, 2 required in current implementation, aborting."};
}

// DecodeSymbols returns this when the last symbol's sum reaches C(L, c): with L = 5 and c = 2, 9
// passes and 10 is refused.
Error IntegerTooLarge() {
  return {ErrorCode::kIntegerTooLarge,
          "Error decoding: the encoded integer is too large for its frequency table; the "
          "compressed file is damaged."};
}

Error PositionOutsideOutput(std::uint64_t position, std::uint64_t length) {
  return {ErrorCode::kPositionOutsideOutput,
          "Error decoding: symbol placed at position " + std::to_string(position) +
              ", outside the output buffer of " + std::to_string(length) +
              " bytes; the compressed file is damaged."};
}

}  // namespace vli
