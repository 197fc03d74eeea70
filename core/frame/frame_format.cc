#include "frame/frame_format.h"

#include <algorithm>

#include "forms/block_coding.h"
#include "frame/long_range_stage.h"
#include "frame/long_range_window.h"

namespace vli {

namespace {

// The levels' one table: each level trades time for size through the
// long-range window, the stretch and the model's effort, each knob
// non-decreasing from -1 to -9 (a test holds it). The stretch is 4 MiB,
// which readers of 1.1.0 read, to -6; 8 MiB at -7 and 16 MiB at -8 and
// -9, whose model gains from it and whose memory is stated (vli(1)).
// -6 codes as before the table. The long-range window grows to 2^30 bytes
// at -9; its least repeat stays the stage's own (FrameOptions): measured,
// 128 bytes was 1.5 % larger than 64 on 16 MiB of /usr/share/doc's text but
// 2.8 % smaller on 16 MiB of /usr/include, so no level order holds for it.
struct Level {
  std::uint32_t stretch;    // FrameOptions::transform_block_size
  bool model;               // the modelled block is tried
  bool prediction;          // and its Lempel-Ziv prediction
  std::uint32_t grid_cells;
  std::uint32_t longest_segment;
  unsigned window_log;      // 0 at -0: no long-range stage
};

constexpr std::uint32_t kMiB = 1 << 20;
constexpr Level kLevels[kMaxLevel + 1] = {
    {4 * kMiB, false, false, 1024, 2048, 0},    // -0: order-0 blocks only
    {4 * kMiB, false, false, 1024, 2048, 23},   // -1: no modelled block
    {4 * kMiB, true, false, 1024, 2048, 23},    // -2
    {4 * kMiB, true, false, 2048, 2048, 24},    // -3
    {4 * kMiB, true, false, 2048, 3072, 24},    // -4
    {4 * kMiB, true, false, 2048, 4096, 25},    // -5
    {4 * kMiB, true, true, 2048, 4096, 26},     // -6, the default
    {8 * kMiB, true, true, 8192, 4096, 27},     // -7
    {16 * kMiB, true, true, 8192, 8192, 28},    // -8
    {16 * kMiB, true, true, 8192, 16384, 30},   // -9
};
static_assert(kLevels[kMaxLevel].stretch == kMaxTransformBlockBytes);

}  // namespace

bool ApplyLevel(unsigned level, FrameOptions& options, bool extreme) {
  if (level > kMaxLevel) return false;
  const Level& l = kLevels[level];
  options.transform_block_size = l.stretch;
  options.method = level == 0 ? Method::kOrder0 : Method::kAuto;
  options.model = l.model;
  options.prediction = l.prediction;
  options.model_grid_cells = l.grid_cells;
  options.model_longest_segment = l.longest_segment;
  options.long_window_log = l.window_log;
  if (extreme) ApplyExtreme(options);
  return true;
}

// More effort at the level's stretch and window: the model's segments up to
// twice as long (measured on 16 MiB of text: -9e 0.05 % smaller than -9; a
// grid of twice the cells and a shorter least long-range repeat each gave
// none).
void ApplyExtreme(FrameOptions& options) {
  options.model_longest_segment = std::min<std::uint32_t>(2 * options.model_longest_segment, 1 << 20);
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
