/*
 * Turns error codes and refusals into the texts a caller sees: a short fixed name for a code, or
 * an Error that pairs the code with a sentence. The refusals of Compress need no particulars, so
 * their builders take no argument, while a refused file goes through Describe, which works the
 * Refusal's numbers into the sentence.
 */
#include "block/errors.h"

#include <string>

namespace vli {

// The views point at string literals, so they stay valid for the whole run and nothing is
// allocated.
std::string_view ErrorName(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::kInputTooLarge:
      return "input-too-large";
    case ErrorCode::kTooFewSymbols:
      return "too-few-symbols";
    case ErrorCode::kNoUnusedByteValue:
      return "no-unused-byte-value";
    case ErrorCode::kTableTruncated:
      return "table-truncated";
    case ErrorCode::kSymbolListedTwice:
      return "symbol-listed-twice";
    case ErrorCode::kTooManySymbols:
      return "too-many-symbols";
    case ErrorCode::kNoSymbols:
      return "no-symbols";
    case ErrorCode::kIntegerTooLarge:
      return "integer-too-large";
    case ErrorCode::kPositionOutsideOutput:
      return "position-outside-output";
    case ErrorCode::kFrameOptions:
      return "frame-options";
    case ErrorCode::kNotFrame:
      return "not-frame";
    case ErrorCode::kFrameVersion:
      return "frame-version";
    case ErrorCode::kFrameTruncated:
      return "frame-truncated";
    case ErrorCode::kUnknownBlockType:
      return "unknown-block-type";
    case ErrorCode::kBlockLimit:
      return "block-limit";
    case ErrorCode::kFrameDamaged:
      return "frame-damaged";
    case ErrorCode::kChecksumMismatch:
      return "checksum-mismatch";
    case ErrorCode::kTrailingGarbage:
      return "trailing-garbage";
    case ErrorCode::kMemoryLimit:
      return "memory-limit";
  }
  // Reached by a value that no case lists; without a default label the compiler can warn when a
  // new enumerator lacks its case.
  return "unknown";
}

Error InputTooLarge() {
  return {ErrorCode::kInputTooLarge,
          "input too large: more than " + std::to_string(kMaxInputBytes) + " bytes"};
}

Error TooFewSymbols() {
  return {ErrorCode::kTooFewSymbols, "input uses fewer than two distinct byte values"};
}

// The packed table ends its counts with a zero count, so one entry must have it.
Error NoUnusedByteValue() {
  return {ErrorCode::kNoUnusedByteValue,
          "input uses all 256 byte values; at least one must be unused"};
}

Error Describe(const Refusal& r) {
  switch (r.code) {
    // One code for both causes, since ReadPackedTable returns nothing for either.
    case ErrorCode::kTableTruncated:
      return {r.code, "frequency table cut short or holding a count out of range"};
    case ErrorCode::kSymbolListedTwice:
      return {r.code,
              "frequency table lists byte value " + std::to_string(r.symbol) + " more than once"};
    case ErrorCode::kTooManySymbols:
      return {r.code, "frequency table claims " + std::to_string(r.claimed_symbols) +
                          " symbols, more than " + std::to_string(kMaxDecodedSymbols)};
    case ErrorCode::kNoSymbols:
      return {r.code, "frequency table lists no symbol"};
    case ErrorCode::kIntegerTooLarge:
      return {r.code, "encoded integer too large for its frequency table"};
    // Positions count from 0, so position 10 is already outside an output of 10 bytes.
    case ErrorCode::kPositionOutsideOutput:
      return {r.code, "symbol placed at position " + std::to_string(r.position) +
                          ", outside the output of " + std::to_string(r.output_bytes) + " bytes"};
    // Any other code has its name as message: kFrameDamaged gives "frame-damaged".
    default:
      return {r.code, std::string(ErrorName(r.code))};
  }
}

}  // namespace vli
