/*
 * Picks the message and exit status by error code. The lines are string literals, so the returned
 * view stays valid after the call.
 */
#include "compressor_refusals.h"

CompressorRefusal CompressorRefusalOf(vli::ErrorCode code) {
  switch (code) {
    case vli::ErrorCode::kInputTooLarge:
      return {
          "The filesize is greater than 64kb, this compressor implementation is not highly "
          "optimized, so compression times may be long once outside of L1 cache, you can "
          "comment out this if statement if you wish to proceed.",
          // A refusal, so a failure: `compressor f && rm f` must keep f.
          1};
    case vli::ErrorCode::kNoUnusedByteValue:
      return {
          "Unhandled: This implementation requires at least one symbol in the input to be "
          "unused ('null' symbol).  This input has all byte values used (0-255).",
          -1};
    // Shares its answer with default, so a code added to the library later would be reported as
    // too few symbols until it gets its own case.
    case vli::ErrorCode::kTooFewSymbols:
    default:
      return {"Less than 2 unique symbols, nothing to encode, aborting.", 1};
  }
}
