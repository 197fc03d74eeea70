/*
 * Words a refusal and reports it. DecompressorRefusalOf picks the line from the code and fills in
 * the numbers the refusal carries; ReportRefusal sends that line to the stream chosen with it and
 * returns the status, which is 1 for each case here.
 */
#include "decompressor_refusals.h"

DecompressorRefusal DecompressorRefusalOf(const vli::Refusal& r) {
  switch (r.code) {
    case vli::ErrorCode::kSymbolListedTwice:
      return {"Error reading frequency table: symbol " + std::to_string(r.symbol) +
              " is listed more than once."};
    case vli::ErrorCode::kTooManySymbols:
      return {"Error reading frequency table: it claims " + std::to_string(r.claimed_symbols) +
              " symbols, more than the " + std::to_string(vli::kMaxDecodedSymbols) +
              " this decompressor accepts."};
    case vli::ErrorCode::kNoSymbols:
      // Part of the trace, on standard output.
      return {"Not enough unique symbols, 2 required in current implementation, aborting.",
              /*standard_error=*/false};
    case vli::ErrorCode::kIntegerTooLarge:
      return {
          "Error decoding: the encoded integer is too large for its frequency table; the "
          "compressed file is damaged."};
    case vli::ErrorCode::kPositionOutsideOutput:
      return {"Error decoding: symbol placed at position " + std::to_string(r.position) +
              ", outside the output buffer of " + std::to_string(r.output_bytes) +
              " bytes; the compressed file is damaged."};
    case vli::ErrorCode::kTableTruncated:
    // A code without a case of its own shares the truncated table's line, so the run still prints
    // something and fails.
    default:
      return {"Error reading frequency table."};
  }
}

int ReportRefusal(const vli::Refusal& refusal, Console& console) {
  const DecompressorRefusal words = DecompressorRefusalOf(refusal);
  if (words.standard_error) {
    // Error flushes standard output first, so the trace up to the refusal comes before this line.
    console.Error(words.line);
  } else {
    console.out.Text(words.line).EndLine();
  }
  return words.status;
}
