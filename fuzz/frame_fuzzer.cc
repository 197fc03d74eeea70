// The .vlz decoder on arbitrary bytes: any input ends in content or an error
// with a message, without a sanitizer report; fed in pieces it gives the same
// outcome as in one call; and whatever decodes also lists (the structure-only
// pass accepts every stream the full decoder accepts, with the same sizes).
//
// Coded payloads are decoded for real; their tables are checked against the
// block's raw size (at most 64000 bytes) before any decoding, so no input
// decodes for long.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vli/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  vli::FrameOptions options;
  options.threads = 1;
  const vli::Result<vli::Bytes> whole = vli::DecompressFrame(input, options);
  if (!whole && whole.error().message.empty()) std::abort();

  // The same input in pieces of 1, 2, 3, ... bytes.
  vli::FrameDecoder decoder(options);
  vli::Bytes pieces;
  std::optional<vli::Error> error;
  std::size_t at = 0;
  for (std::size_t n = 1; at < size && !error; ++n) {
    const std::size_t take = std::min(n, size - at);
    error = decoder.Write(input.subspan(at, take), pieces);
    at += take;
  }
  if (!error) error = decoder.Finish(pieces);
  if (whole.has_value() != !error) std::abort();
  if (whole && *whole != pieces) std::abort();
  if (!whole && whole.error().code != error->code) std::abort();

  if (whole) {
    vli::FrameDecoder lister(options, /*structure_only=*/true);
    vli::Bytes none;
    if (lister.Write(input, none) || lister.Finish(none)) std::abort();
    if (!none.empty() || lister.summary().raw_bytes != whole->size()) std::abort();
  }
  return 0;
}
