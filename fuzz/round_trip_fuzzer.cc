// Every input vli::Compress accepts (two or more distinct byte values, at
// least one value absent, at most kMaxInputBytes bytes) must come back
// exactly from vli::Decompress; every input it refuses is refused with one of
// its three reasons.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vli/vli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const vli::Result<vli::Bytes> compressed = vli::Compress(input);
  if (!compressed) {
    const vli::ErrorCode code = compressed.error().code;
    if (code != vli::ErrorCode::kInputTooLarge && code != vli::ErrorCode::kTooFewSymbols &&
        code != vli::ErrorCode::kNoUnusedByteValue) {
      std::abort();
    }
    return 0;
  }
  const vli::Result<vli::Bytes> restored = vli::Decompress(*compressed);
  if (!restored || !std::equal(restored->begin(), restored->end(), input.begin(), input.end())) {
    std::abort();
  }
  return 0;
}
