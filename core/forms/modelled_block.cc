/*
 * Packs a stretch of bytes through an optional x86 filter, an optional prediction, a
 * Burrows-Wheeler transform and a context model, and undoes those steps in reverse order. The
 * writer prepares up to two candidates from the same filtered bytes, one with the prediction and
 * one without, drops one early when their bounds differ clearly, and returns the shorter payload.
 * A caller may hand in transforms it already holds. The reader takes the fields front to back,
 * checking lengths before it reads them, since later positions depend on earlier fields.
 */
#include "forms/modelled_block.h"

#include <algorithm>
#include <vector>

#include "block/little_endian.h"
#include "forms/transformed_block.h"
#include "tasks/task_group.h"
#include "transform/bwt.h"
#include "transform/x86_filter.h"

namespace vli {

namespace {

constexpr std::uint8_t kX86Flag = 1;
constexpr std::uint8_t kLzpFlag = 2;
// Order, minimum match, table bits, escape and stream size make 9 bytes. PredictedHead writes them
// and DecodeModelled steps over them as one, so the three change together.
constexpr std::size_t kLzpFieldBytes = 1 + 2 + 1 + 1 + 4;

// The payload of `input` (already filtered) after the flags and fields.
void AppendTransformed(const Bwt& bwt, const ModelOptions& options, Bytes& out) {
  AppendLe(out, bwt.primary, 4);
  // The number of rows is not written. The reader derives it from the transformed size and
  // kWalkSegmentBytes, so the transform must have been cut with that same segment size.
  for (const std::uint32_t row : bwt.rows) AppendLe(out, row, 4);
  const Bytes model = EncodeModel(bwt.last, options);
  out.insert(out.end(), model.begin(), model.end());
}

// The flags and the prediction's fields of a predicted payload.
Bytes PredictedHead(std::uint8_t base_flags, const LzpParameters& lzp, std::uint64_t m) {
  Bytes head;
  head.reserve(10);
  head.push_back(static_cast<std::uint8_t>(base_flags | kLzpFlag));
  head.push_back(lzp.order);
  AppendLe(head, lzp.min_match, 2);
  head.push_back(lzp.table_bits);
  head.push_back(lzp.escape);
  AppendLe(head, m, 4);
  return head;
}

}  // namespace

Bytes EncodeModelled(std::span<const std::uint8_t> raw, bool x86, const ModelledOptions& options) {
  return EncodeModelled(raw, x86, options, {}, 0, nullptr);
}

Bwt PredictedTransform(std::span<const std::uint8_t> input, const ModelledOptions& options) {
  LzpParameters lzp = options.lzp;
  // EncodeModelled picks the escape again from the same bytes to write it in the head. If the two
  // choices differed, the payload would name an escape the stream was not made with.
  lzp.escape = RarestByte(input);
  if (!options.try_lzp || !LzpParametersValid(lzp)) return {};
  const Bytes predicted = LzpEncode(input, lzp);
  // The reader refuses a stream that is not shorter than its block, so such a prediction is given
  // up here. The empty result tells the caller to build the plain candidate alone.
  if (predicted.empty() || predicted.size() >= input.size()) return {};
  return ForwardBwt(predicted, kWalkSegmentBytes);
}

Bytes EncodeModelled(std::span<const std::uint8_t> raw, bool x86, const ModelledOptions& options,
                     const Bwt& given, std::uint64_t plain_bound, Bwt* given_predicted) {
  Bytes filtered;
  std::span<const std::uint8_t> input = raw;
  if (x86) {
    // The filter works in place and raw is read-only, so it gets a copy; input then views that
    // copy until the end.
    filtered.assign(raw.begin(), raw.end());
    X86Encode(filtered);
    input = filtered;
  }
  const std::uint8_t base_flags = x86 ? kX86Flag : 0;
  const unsigned threads = ResolveThreads(options.threads);
  LzpParameters lzp = options.lzp;
  lzp.escape = RarestByte(input);
  Bwt own;
  const Bwt* plain_bwt = &given;
  // An empty transform means the caller made none, as in the three-argument overload.
  if (given.last.empty()) {
    own = ForwardBwt(input, kWalkSegmentBytes);
    plain_bwt = &own;
  }
  Bwt predicted_bwt = given_predicted != nullptr ? std::move(*given_predicted)
                                                 : PredictedTransform(input, options);
  // Fact 2: which candidates are modelled, from their type-5 bounds.
  bool build_plain = true, build_predicted = !predicted_bwt.last.empty();
  if (build_predicted && options.bound_margin >= 0) {
    const TransformOptions plan_options = BoundPlanOptions(threads);
    // A bound of 0 stands for one not yet planned.
    if (plain_bound == 0) plain_bound = PlanTransform(*plain_bwt, plan_options).PayloadBound();
    const double a = static_cast<double>(plain_bound);
    const double b =
        static_cast<double>(PlanTransform(predicted_bwt, plan_options).PayloadBound() +
                            kLzpFieldBytes);
    // With the margin 0.0005 and a = 1,000,000, b = 999,000 drops the plain candidate, b =
    // 1,001,000 drops the predicted one and b = 1,000,200 keeps both. For a margin of 0 or more
    // the two tests cannot both hold, so a candidate remains.
    if (b * (1 + options.bound_margin) < a) build_plain = false;
    if (b > a * (1 + options.bound_margin)) build_predicted = false;
  }
  // Frees the transform made here before modelling starts; plain_bwt is not read again once
  // build_plain is false.
  if (!build_plain) own = Bwt{};
  // The candidates built run side by side, the threads shared between them
  // (their trees and ranks are tasks within).
  const bool both = build_plain && build_predicted;
  ModelOptions model = options.model;
  model.threads = threads;
  Bytes plain, with;
  if (both) {
    RunTasks(std::min(threads, 2u), 2, [&](std::size_t task) {
      ModelOptions local = options.model;
      // Five threads split into 3 and 2. A single thread gives each task 1, and RunTasks then gets
      // one thread for the two.
      local.threads = task == 0 ? (threads + 1) / 2 : std::max(1u, threads / 2);
      if (task == 0) {
        plain = {base_flags};
        AppendTransformed(*plain_bwt, local, plain);
      } else {
        with = PredictedHead(base_flags, lzp, predicted_bwt.last.size());
        AppendTransformed(predicted_bwt, local, with);
      }
      return true;
    });
  } else if (build_plain) {
    plain = {base_flags};
    AppendTransformed(*plain_bwt, model, plain);
  } else {
    with = PredictedHead(base_flags, lzp, predicted_bwt.last.size());
    AppendTransformed(predicted_bwt, model, with);
  }
  // A built payload holds at least its flags byte, so empty means not built.
  if (plain.empty()) return with;
  return !with.empty() && with.size() < plain.size() ? with : plain;
}

std::optional<std::string> DecodeModelled(std::span<const std::uint8_t> payload,
                                          std::uint32_t raw_size, unsigned threads, Bytes& out) {
  if (raw_size == 0 || raw_size > kMaxBwtBytes) return "the block's size is out of range";
  if (payload.empty()) return "the block has no flags";
  const std::uint8_t flags = payload[0];
  if ((flags & ~(kX86Flag | kLzpFlag)) != 0) return "the block's flags name an unknown filter";
  std::size_t at = 1;
  std::uint32_t size = raw_size;
  LzpParameters lzp;
  if (flags & kLzpFlag) {
    if (payload.size() < at + kLzpFieldBytes) return "the prediction's fields are cut short";
    lzp.order = payload[at];
    lzp.min_match = static_cast<std::uint32_t>(ReadLe(payload.data() + at + 1, 2));
    lzp.table_bits = payload[at + 3];
    lzp.escape = payload[at + 4];
    const std::uint64_t m = ReadLe(payload.data() + at + 5, 4);
    at += kLzpFieldBytes;
    if (!LzpParametersValid(lzp)) return "the prediction's parameters are out of range";
    // The writer predicts only where the stream is shorter (Fact 2).
    if (m == 0 || m >= raw_size) return "the prediction's stream is not shorter than its block";
    // From here on size counts the transformed bytes, while raw_size is kept for undoing the
    // prediction.
    size = static_cast<std::uint32_t>(m);
  }
  const std::uint64_t rows = SegmentRows(size, kWalkSegmentBytes);
  // One primary index and the rows take 4 bytes each; this is settled before the row vector is
  // allocated.
  if (payload.size() < at + 4 + 4 * rows) return "the transform's rows are cut short";
  const auto primary = static_cast<std::uint32_t>(ReadLe(payload.data() + at, 4));
  std::vector<std::uint32_t> row(rows);
  for (std::uint64_t i = 0; i < rows; ++i)
    row[i] = static_cast<std::uint32_t>(ReadLe(payload.data() + at + 4 + 4 * i, 4));
  at += 4 + 4 * rows;
  Bytes last;
  if (auto error = DecodeModel(payload.subspan(at), size, threads, last)) return error;
  Bytes transformed;
  if (auto error = InverseBwt(last, primary, row, kWalkSegmentBytes, threads, transformed))
    return error;
  // Swapping with a temporary gives the buffer back, where clear() would keep its capacity while
  // the prediction is undone.
  Bytes().swap(last);
  if (flags & kLzpFlag) {
    if (auto error = LzpDecode(transformed, raw_size, lzp, out)) return error;
  } else {
    out = std::move(transformed);
  }
  // The filter was applied first, so it is undone last, in place on the restored bytes.
  if (flags & kX86Flag) X86Decode(out);
  return std::nullopt;
}

}  // namespace vli

// --- Memory ---------------------------------------------------------
namespace vli {

std::uint64_t ModelledBlockPackingMemory(std::uint64_t raw, unsigned threads) {
  const std::uint64_t further = threads > 1 ? threads - 1 : 0;
  // For 4 MiB on 2 threads this is 272 + 48 + 20 = 340 MiB.
  return 68 * raw + 12 * raw * further + (20u << 20);
}

std::uint64_t ModelledBlockUnpackingMemory(std::uint64_t raw, unsigned threads) {
  // The two peaks meet at 4 MiB of raw bytes, both 28 MiB. Below that the fixed 16 MiB table
  // decides: 1 MiB on one thread gives 19 + 2 = 21 MiB.
  return std::max(7 * raw, 3 * raw + (16u << 20)) + std::uint64_t{threads} * (2u << 20);
}

}  // namespace vli
