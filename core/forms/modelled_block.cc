#include "forms/modelled_block.h"

#include <algorithm>
#include <vector>

#include "block/little_endian.h"
#include "tasks/task_group.h"
#include "transform/bwt.h"
#include "forms/transformed_block.h"
#include "transform/x86_filter.h"

namespace vli {

namespace {

constexpr std::uint8_t kX86Flag = 1;
constexpr std::uint8_t kLzpFlag = 2;
constexpr std::size_t kLzpFieldBytes = 1 + 2 + 1 + 1 + 4;

// The payload of `input` (already filtered) after the flags and fields.
void AppendTransformed(const Bwt& bwt, const ModelOptions& options, Bytes& out) {
  AppendLe(out, bwt.primary, 4);
  for (const std::uint32_t row : bwt.rows) AppendLe(out, row, 4);
  const Bytes model = EncodeModel(bwt.last, options);
  out.insert(out.end(), model.begin(), model.end());
}

}  // namespace

Bytes EncodeModelled(std::span<const std::uint8_t> raw, bool x86, const ModelledOptions& options) {
  return EncodeModelled(raw, x86, options, {});
}

Bytes EncodeModelled(std::span<const std::uint8_t> raw, bool x86, const ModelledOptions& options,
                     const Bwt& given) {
  Bytes filtered;
  std::span<const std::uint8_t> input = raw;
  if (x86) {
    filtered.assign(raw.begin(), raw.end());
    X86Encode(filtered);
    input = filtered;
  }
  const std::uint8_t base_flags = x86 ? kX86Flag : 0;
  const unsigned threads = ResolveThreads(options.threads);
  LzpParameters lzp = options.lzp;
  lzp.escape = RarestByte(input);
  const bool try_lzp = options.try_lzp && LzpParametersValid(lzp);
  // One candidate after the other, each on every thread (its trees and ranks
  // are tasks): the memory of one model at a time.
  ModelOptions model = options.model;
  model.threads = threads;
  Bytes plain{base_flags}, with;
  const auto candidate = [&](std::size_t task) {
    if (task == 0) {
      if (given.last.empty()) {
        AppendTransformed(ForwardBwt(input, kWalkSegmentBytes), model, plain);
      } else {
        AppendTransformed(given, model, plain);
      }
      return true;
    }
    const Bytes predicted = LzpEncode(input, lzp);
    if (predicted.empty() || predicted.size() >= input.size()) return true;
    with = {static_cast<std::uint8_t>(base_flags | kLzpFlag), lzp.order};
    AppendLe(with, lzp.min_match, 2);
    with.push_back(lzp.table_bits);
    with.push_back(lzp.escape);
    AppendLe(with, predicted.size(), 4);
    AppendTransformed(ForwardBwt(predicted, kWalkSegmentBytes), model, with);
    return true;
  };
  candidate(0);
  if (try_lzp) candidate(1);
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
    size = static_cast<std::uint32_t>(m);
  }
  const std::uint64_t rows = SegmentRows(size, kWalkSegmentBytes);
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
  Bytes().swap(last);
  if (flags & kLzpFlag) {
    if (auto error = LzpDecode(transformed, raw_size, lzp, out)) return error;
  } else {
    out = std::move(transformed);
  }
  if (flags & kX86Flag) X86Decode(out);
  return std::nullopt;
}

}  // namespace vli

// --- Memory (forms-memory's hook) ------------------------------------------
namespace vli {

std::uint64_t ModelledBlockPackingMemory(std::uint64_t raw, unsigned threads) {
  const std::uint64_t further = threads > 1 ? threads - 1 : 0;
  return 68 * raw + 12 * raw * further + (20u << 20);
}

std::uint64_t ModelledBlockUnpackingMemory(std::uint64_t raw, unsigned threads) {
  return std::max(7 * raw, 3 * raw + (16u << 20)) + std::uint64_t{threads} * (2u << 20);
}

}  // namespace vli
