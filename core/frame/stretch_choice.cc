#include "frame/stretch_choice.h"

#include <algorithm>
#include <array>

#include "forms/modelled_block.h"
#include "forms/order0_parts.h"
#include "forms/order0_tree.h"
#include "forms/transformed_block.h"
#include "frame/frame_format.h"
#include "transform/bwt.h"
#include "transform/context_probe.h"
#include "tasks/task_group.h"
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
  // Type 9 where type 7 is chosen, unless a part's count falls outside its
  // window or the parts' bytes lose the comparison (order0_parts.h, Fact 2).
  if (std::optional<Bytes> parts = EncodeOrder0Parts(stretch, kPartExponent, piece_threads);
      parts && parts->size() < stretch.size() &&
      BlockOverheadBytes(policy.checksum) + parts->size() <
          Order0Bytes(stretch, policy, log2_factorials)) {
    return TransformedStretch{BlockType::kOrder0Parts, std::move(*parts)};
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
  // Fact 4: with the model, the candidates are compared by the bounds the
  // modelled block reads (modelled_block.h, Fact 2); the full plan is made
  // only when the model does not beat its candidate's bound.
  const bool modelling = method == Method::kAuto && policy.model;
  const TransformOptions plan_options = modelling ? BoundPlanOptions(piece_threads) : options;
  std::optional<TransformPlan> plan;
  BlockType type = BlockType::kTransformed;
  // The transform of the candidate taken, for the modelled block (Fact 4).
  Bwt bwt;
  ModelledOptions model_options;
  model_options.threads = piece_threads;
  model_options.try_lzp = policy.prediction;
  model_options.model.grid_cells = policy.model_grid_cells;
  model_options.model.longest_segment = policy.model_longest_segment;
  // The independent transforms side by side (Fact 5): the plain one and the
  // filtered one when the gate passes, else the plain one and, for the
  // model, the prediction's.
  const bool filter = x86 == X86Filter::kOn ||
                      (x86 != X86Filter::kOff &&
                       X86Conversions(stretch) * kX86GateBytes >= stretch.size());
  std::optional<TransformPlan> filtered_plan;
  Bwt filtered_bwt, predicted_bwt;
  const bool predict_early = modelling && !filter;
  RunTasks(std::min(piece_threads, 2u), 2, [&](std::size_t task) {
    if (task == 0 && x86 != X86Filter::kOn) {
      bwt = ForwardBwt(stretch, kWalkSegmentBytes);
      plan = PlanTransform(bwt, plan_options);
    } else if (task == 1 && filter) {  // Fact 2
      Bytes filtered(stretch.begin(), stretch.end());
      X86Encode(filtered);
      filtered_bwt = ForwardBwt(filtered, kWalkSegmentBytes);
      filtered_plan = PlanTransform(filtered_bwt, plan_options);
    } else if (task == 1 && predict_early) {
      predicted_bwt = PredictedTransform(stretch, model_options);
    }
    return true;
  });
  if (filtered_plan && (!plan || filtered_plan->PayloadBound() < plan->PayloadBound())) {
    plan = std::move(filtered_plan);
    bwt = std::move(filtered_bwt);
    type = BlockType::kX86Transformed;
  }
  filtered_bwt = Bwt{};
  std::uint64_t bound = plan->PayloadBound();
  std::optional<Bytes> modelled;
  if (modelling) {  // Fact 4
    Bytes payload = EncodeModelled(stretch, type == BlockType::kX86Transformed, model_options, bwt,
                                   bound, predict_early ? &predicted_bwt : nullptr);
    if (payload.size() < bound) {
      bound = payload.size();
      modelled = std::move(payload);
    } else {
      plan = PlanTransform(bwt, options);
      bound = plan->PayloadBound();
      if (payload.size() < bound) {
        bound = payload.size();
        modelled = std::move(payload);
      }
    }
  }
  // Fact 3: the order-0 tree, exact from the counts, where the probe judges.
  if (method == Method::kAuto && stretch.size() >= kMinProbeBytes) {
    std::array<std::uint64_t, 256> counts{};
    for (std::uint8_t b : stretch) ++counts[b];
    const std::optional<std::uint64_t> tree = Order0TreeBytes(counts);
    if (tree && *tree < bound) return ChooseOrder0Tree(stretch, policy, piece_threads, log2_factorials);
  }
  if (bound >= stretch.size()) return std::nullopt;
  if (method == Method::kAuto && BlockOverheadBytes(policy.checksum) + bound >=
                                     Order0Bytes(stretch, policy, log2_factorials)) {
    return std::nullopt;
  }
  if (modelled) return TransformedStretch{BlockType::kModelled, std::move(*modelled)};
  return TransformedStretch{type, EncodeTransformed(*plan, options)};
}

}  // namespace vli
