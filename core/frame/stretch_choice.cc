#include "frame/stretch_choice.h"

#include <algorithm>
#include <array>

#include "forms/order0_tree.h"
#include "frame/frame_format.h"
#include "transform/context_probe.h"
#include "transform/transformed_block.h"
#include "transform/x86_filter.h"

namespace vli {

std::uint64_t Order0Bytes(std::span<const std::uint8_t> stretch, const StretchPolicy& policy,
                          const Log2Factorials& log2_factorials) {
  const std::size_t block_size = policy.block_size;
  std::uint64_t bytes = 0;
  for (std::size_t at = 0; at < stretch.size(); at += block_size) {
    SymbolCounts counts{};
    for (std::uint8_t byte : stretch.subspan(at, std::min(block_size, stretch.size() - at))) {
      ++counts[byte];
    }
    bytes += BlockOverheadBytes(policy.checksum) + PieceCost(counts, log2_factorials) -
             kPieceHeaderBytes;
  }
  return bytes;
}

namespace {

// Fact 3: the order-0 tree block of a memoryless stretch, where it is the
// smaller holding.
std::optional<TransformedStretch> ChooseOrder0Tree(std::span<const std::uint8_t> stretch,
                                                   const StretchPolicy& policy,
                                                   unsigned piece_threads,
                                                   const Log2Factorials& log2_factorials) {
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t b : stretch) ++counts[b];
  const std::optional<std::uint64_t> bytes = Order0TreeBytes(counts);
  if (!bytes || *bytes >= stretch.size()) return std::nullopt;
  if (BlockOverheadBytes(policy.checksum) + *bytes >=
      Order0Bytes(stretch, policy, log2_factorials)) {
    return std::nullopt;
  }
  return TransformedStretch{BlockType::kOrder0Tree, EncodeOrder0Tree(stretch, piece_threads)};
}

}  // namespace

std::optional<TransformedStretch> ChooseTransformed(std::span<const std::uint8_t> stretch,
                                                    const StretchPolicy& policy,
                                                    unsigned piece_threads,
                                                    const Log2Factorials& log2_factorials) {
  const Method method = policy.method;
  const X86Filter x86 = policy.x86;
  if (stretch.size() <= kMinTransformedPayload) return std::nullopt;
  if (method == Method::kAuto && !MayHaveContext(stretch)) {  // Facts 1 and 3
    return ChooseOrder0Tree(stretch, policy, piece_threads, log2_factorials);
  }
  TransformOptions options;
  options.threads = piece_threads;
  std::optional<TransformPlan> plan;
  BlockType type = BlockType::kTransformed;
  if (x86 != X86Filter::kOn) plan = PlanTransform(stretch, options);
  if (x86 != X86Filter::kOff) {  // Fact 2
    if (x86 == X86Filter::kOn || X86Conversions(stretch) * kX86GateBytes >= stretch.size()) {
      Bytes filtered(stretch.begin(), stretch.end());
      X86Encode(filtered);
      TransformPlan candidate = PlanTransform(filtered, options);
      if (!plan || candidate.PayloadBound() < plan->PayloadBound()) {
        plan = std::move(candidate);
        type = BlockType::kX86Transformed;
      }
    }
  }
  const std::uint64_t bound = plan->PayloadBound();
  if (bound >= stretch.size()) return std::nullopt;
  if (method == Method::kAuto && BlockOverheadBytes(policy.checksum) + bound >=
                                     Order0Bytes(stretch, policy, log2_factorials)) {
    return std::nullopt;
  }
  return TransformedStretch{type, EncodeTransformed(*plan, options)};
}

}  // namespace vli
