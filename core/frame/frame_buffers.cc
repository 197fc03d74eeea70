// The whole-buffer calls: one encoder or decoder over all of the input.
#include "vli/frame.h"

namespace vli {

Result<Bytes> CompressFrame(std::span<const std::uint8_t> input, const FrameOptions& options) {
  if (auto error = FrameOptionsError(options)) return *error;
  FrameEncoder encoder(options);
  Bytes out;
  encoder.Write(input, out);
  encoder.Finish(out);
  return out;
}

Result<Bytes> DecompressFrame(std::span<const std::uint8_t> input, const FrameOptions& options) {
  FrameDecoder decoder(options);
  Bytes out;
  if (auto error = decoder.Write(input, out)) return *error;
  if (auto error = decoder.Finish(out)) return *error;
  return out;
}

}  // namespace vli
