#include "frame/frame_format.h"

#include "forms/block_coding.h"

namespace vli {

std::optional<Error> FrameOptionsError(const FrameOptions& options) {
  if (options.block_size == 0 || options.block_size > kMaxBlockBytes) {
    return FrameError(ErrorCode::kFrameOptions, "block size " + std::to_string(options.block_size) +
                                                    " is out of range (1 to " +
                                                    std::to_string(kMaxBlockBytes) + ")");
  }
  if (options.method != Method::kAuto && options.method != Method::kOrder0 &&
      options.method != Method::kTransform) {
    return FrameError(ErrorCode::kFrameOptions,
                      "method " + std::to_string(static_cast<unsigned>(options.method)) +
                          " is none of auto, order-0 and transform");
  }
  if (options.x86 != X86Filter::kAuto && options.x86 != X86Filter::kOff &&
      options.x86 != X86Filter::kOn) {
    return FrameError(ErrorCode::kFrameOptions,
                      "x86 filter setting " + std::to_string(static_cast<unsigned>(options.x86)) +
                          " is none of auto, off and on");
  }
  if (options.transform_block_size < options.block_size ||
      options.transform_block_size > kMaxTransformBlockBytes) {
    return FrameError(ErrorCode::kFrameOptions, "transform block size " +
                                                    std::to_string(options.transform_block_size) +
                                                    " is out of range (the block size, " +
                                                    std::to_string(options.block_size) + ", to " +
                                                    std::to_string(kMaxTransformBlockBytes) + ")");
  }
  return std::nullopt;
}

const char* BlockTypeName(BlockType type) { return BlockFormName(ToForm(type)); }

std::optional<std::string> CheckFrameBlockSizes(BlockType type, std::uint64_t raw,
                                                std::uint64_t payload) {
  if (type == BlockType::kOrder0Tree) {
    if (raw == 0 || raw > kMaxTransformBlockBytes) {
      return "declares " + std::to_string(raw) + " bytes; an order-0 tree block holds 1 to " +
             std::to_string(kMaxTransformBlockBytes);
    }
    if (payload < kMinOrder0TreePayload || payload >= raw) {
      return "an order-0 tree block of " + std::to_string(raw) + " bytes declares a payload of " +
             std::to_string(payload) + " bytes; it must be " +
             std::to_string(kMinOrder0TreePayload) + " to its raw size - 1";
    }
    return std::nullopt;
  }
  if (!IsTransformed(type)) return CheckBlockSizes(ToForm(type), raw, payload);
  if (raw == 0 || raw > kMaxTransformBlockBytes) {
    return "declares " + std::to_string(raw) + " bytes; a transformed block holds 1 to " +
           std::to_string(kMaxTransformBlockBytes);
  }
  if (payload < kMinTransformedPayload || payload >= raw) {
    return "a transformed block of " + std::to_string(raw) + " bytes declares a payload of " +
           std::to_string(payload) + " bytes; it must be " +
           std::to_string(kMinTransformedPayload) + " to its raw size - 1";
  }
  return std::nullopt;
}

}  // namespace vli
