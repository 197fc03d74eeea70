// The .vlz decoder on arbitrary bytes: any input ends in content or an error
// with a message, without a sanitizer report; on 1 and on 3 threads, in one
// call and in pieces of 1, 2, 3, ... bytes with each step's content bounded,
// it gives the same outcome: the same content handed out (before the error,
// if any), the same code and the same message. Whatever decodes also lists
// (the structure-only pass accepts every stream the full decoder accepts,
// with the same sizes).
//
// Coded payloads are decoded for real; their tables are checked against the
// block's raw size (at most 64000 bytes) before any decoding, so no input
// decodes for long.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "vli/frame.h"

namespace {

struct Outcome {
  vli::Bytes content;
  std::optional<vli::Error> error;
};

// Decodes `input` on `threads`, in pieces of 1, 2, 3, ... bytes when
// `pieces`, each step handing out at most `max_output` bytes.
Outcome Decode(std::span<const std::uint8_t> input, unsigned threads, bool pieces,
               std::size_t max_output) {
  vli::FrameOptions options;
  options.threads = threads;
  vli::FrameDecoder decoder(options);
  Outcome o;
  std::size_t at = 0;
  for (std::size_t n = 1; at < input.size(); ++n) {
    const std::size_t take = pieces ? std::min(n, input.size() - at) : input.size();
    std::span<const std::uint8_t> piece = input.subspan(at, take);
    at += take;
    while (!piece.empty() || decoder.output_pending()) {
      const std::size_t before = o.content.size();
      const vli::FrameDecoder::Step step = decoder.Decode(piece, o.content, max_output);
      if (o.content.size() - before > max_output) std::abort();
      piece = piece.subspan(step.taken);
      if (step.error) {
        o.error = step.error;
        return o;
      }
    }
  }
  do {
    const std::size_t before = o.content.size();
    o.error = decoder.Finish(o.content, max_output);
    if (o.content.size() - before > max_output) std::abort();
  } while (!o.error && decoder.output_pending());
  return o;
}

bool Same(const Outcome& a, const Outcome& b) {
  if (a.content != b.content || a.error.has_value() != b.error.has_value()) return false;
  return !a.error || (a.error->code == b.error->code && a.error->message == b.error->message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  vli::FrameOptions options;
  options.threads = 1;
  const vli::Result<vli::Bytes> whole = vli::DecompressFrame(input, options);
  if (!whole && whole.error().message.empty()) std::abort();

  const Outcome reference = Decode(input, 1, false, vli::kNoOutputLimit);
  if (whole.has_value() == reference.error.has_value()) std::abort();
  if (whole && *whole != reference.content) std::abort();
  if (!whole && whole.error().message != reference.error->message) std::abort();
  if (!Same(reference, Decode(input, 3, false, 1000))) std::abort();
  if (!Same(reference, Decode(input, 1, true, 4096))) std::abort();
  if (!Same(reference, Decode(input, 3, true, 97))) std::abort();

  if (whole) {
    vli::FrameDecoder lister(options, /*structure_only=*/true);
    vli::Bytes none;
    if (lister.Write(input, none) || lister.Finish(none)) std::abort();
    if (!none.empty() || lister.summary().raw_bytes != whole->size()) std::abort();
  }
  return 0;
}
