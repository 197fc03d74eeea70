#include "frame/frame_format.h"

#include "forms/block_coding.h"
#include "frame/long_range_stage.h"
#include "frame/long_range_window.h"

namespace vli {

namespace {

// The stretch of each level, 0 to kMaxLevel (0 keeps no stretch): 4 MiB,
// which readers of 1.1.0 read, and 16 MiB at -8 and -9, whose model
// gains from it (a 16 MiB file as one stretch) and whose memory is stated
// (vli(1)). A table so that the levels can be tuned one by one.
constexpr std::uint32_t kLevelStretch[kMaxLevel + 1] = {
    kDefaultTransformBlockBytes, kDefaultTransformBlockBytes, kDefaultTransformBlockBytes,
    kDefaultTransformBlockBytes, kDefaultTransformBlockBytes, kDefaultTransformBlockBytes,
    kDefaultTransformBlockBytes, kDefaultTransformBlockBytes, kMaxTransformBlockBytes,
    kMaxTransformBlockBytes};

}  // namespace

bool ApplyLevel(unsigned level, FrameOptions& options) {
  if (level > kMaxLevel) return false;
  const FrameOptions defaults;
  options.transform_block_size = kLevelStretch[level];
  options.method = level == 0 ? Method::kOrder0 : Method::kAuto;
  options.model = level >= 2;
  options.prediction = level >= 6;
  options.model_grid_cells = level >= 7 ? 8192 : defaults.model_grid_cells;
  options.model_longest_segment = level >= 8 ? 8192 : defaults.model_longest_segment;
  if (level == 2) options.model_longest_segment = 2048;
  // The long-range window by level (doc/format.md, "Long-range groups").
  static constexpr unsigned kWindowLogs[kMaxLevel + 1] = {0, 23, 23, 24, 24, 25, 26, 27, 28, 28};
  options.long_window_log = kWindowLogs[level];
  return true;
}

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
  for (const std::uint32_t v : {options.model_grid_cells, options.model_longest_segment}) {
    if (v == 0 || v > (std::uint32_t{1} << 20)) {
      return FrameError(ErrorCode::kFrameOptions, "model grid setting " + std::to_string(v) +
                                                      " is out of range (1 to 1048576)");
    }
  }
  if (options.long_window_log != 0 && (options.long_window_log < kMinLongWindowLog ||
                                       options.long_window_log > kMaxLongWindowLog)) {
    return FrameError(ErrorCode::kFrameOptions,
                      "long-range window log " + std::to_string(options.long_window_log) +
                          " is out of range (0, or " + std::to_string(kMinLongWindowLog) + " to " +
                          std::to_string(kMaxLongWindowLog) + ")");
  }
  if (options.long_min_match < kMinLongMatch || options.long_min_match > kMaxLongMatch) {
    return FrameError(ErrorCode::kFrameOptions,
                      "long-range least match " + std::to_string(options.long_min_match) +
                          " is out of range (" + std::to_string(kMinLongMatch) + " to " +
                          std::to_string(kMaxLongMatch) + ")");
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

const char* BlockTypeName(BlockType type) {
  return type == BlockType::kLongRange ? "long-range" : BlockFormName(ToForm(type));
}

std::uint64_t LongWindowPackingMemory(unsigned log) {
  return log == 0 ? 0 : LongRangePackingMemory(std::uint64_t{1} << log);
}

std::uint64_t LongWindowUnpackingMemory(unsigned log) {
  return log == 0 ? 0 : LongRangeUnpackingMemory(std::uint64_t{1} << log);
}

std::optional<std::string> CheckFrameBlockSizes(BlockType type, std::uint64_t raw,
                                                std::uint64_t payload) {
  if (type == BlockType::kLongRange) return std::nullopt;  // CheckGroupSizes, with the window
  if (type == BlockType::kOrder0Tree || type == BlockType::kOrder0Parts) {
    const bool parts = type == BlockType::kOrder0Parts;
    const char* name = parts ? "an order-0 parts block" : "an order-0 tree block";
    const std::uint64_t least = parts ? kMinOrder0PartsPayload : kMinOrder0TreePayload;
    if (raw == 0 || raw > FormInfo(ToForm(type)).max_raw) {  // the table of forms
      return "declares " + std::to_string(raw) + " bytes; " + name + " holds 1 to " +
             std::to_string(kMaxTransformBlockBytes);
    }
    if (payload < least || payload >= raw) {
      return std::string(name) + " of " + std::to_string(raw) + " bytes declares a payload of " +
             std::to_string(payload) + " bytes; it must be " + std::to_string(least) +
             " to its raw size - 1";
    }
    return std::nullopt;
  }
  if (!IsTransformed(type)) return CheckBlockSizes(ToForm(type), raw, payload);
  const std::uint64_t least =
      type == BlockType::kModelled ? kMinModelledPayload : kMinTransformedPayload;
  if (raw == 0 || raw > FormInfo(ToForm(type)).max_raw) {  // the table of forms
    return "declares " + std::to_string(raw) + " bytes; a transformed block holds 1 to " +
           std::to_string(kMaxTransformBlockBytes);
  }
  if (payload < least || payload >= raw) {
    return std::string(type == BlockType::kModelled ? "a modelled" : "a transformed") +
           " block of " + std::to_string(raw) + " bytes declares a payload of " +
           std::to_string(payload) + " bytes; it must be " + std::to_string(least) +
           " to its raw size - 1";
  }
  return std::nullopt;
}

}  // namespace vli
