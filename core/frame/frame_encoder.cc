// The .vlz encoder: input held in batches of stretches, each stretch written
// as its order-0 blocks or as one transformed block (stretch_choice.h), the
// blocks of a batch coded in parallel and written in order.
//
// Facts
//
//  1. The bytes written do not depend on the thread count. Proof: a block's
//     type and payload depend on its raw bytes alone (EncodeBlock reads
//     nothing else, nor does ChooseTransformed, whose bytes are the same at
//     every thread count: transformed_block.h, Fact 4, and order0_tree.h,
//     Fact 4), the blocks are cut
//     at multiples of the block size and the stretches at multiples of the
//     stretch size whatever the batches are (a batch holds whole stretches,
//     or whole blocks with Method::kOrder0, and only the last batch may end
//     in a shorter one), and the slots of a batch are written out in index
//     order (task_group.h, Fact 3).
//  2. Memory is bounded by the thread count, not by the data's size. Proof:
//     the encoder holds at most one batch of raw bytes (kBlocksPerThread
//     blocks per thread, enough to keep every thread busy while the blocks'
//     coding times differ, or one stretch per thread) and its coded form,
//     and plans one transform per thread at a time; where the x86 filter is
//     tried (stretch_choice.h, Fact 2), also the filtered copy of its
//     stretch and the plan made first.
//  3. (The last stretch.) Stretches are `stretch_bytes` long (a multiple of
//     the block size), cut from the input's start, but the last one of the
//     input takes up to `last_bytes` (transform_block_size, at most
//     kMaxTransformBlockBytes): a file of exactly the stretch size is one
//     stretch, not a stretch and a tail of less than a block. Since
//     last_bytes - stretch_bytes is below the block size, the blocks of every
//     stretch still lie on the stream's grid of blocks (stretch_choice.h,
//     Fact 1). A batch is coded only once more than last_bytes -
//     stretch_bytes bytes follow it, so its stretches are not the input's
//     last and the cut does not depend on the batches (Fact 1).
//  4. With the long-range stage (long_range_stage.h), the content goes
//     through it first and each group is written as its group block (when
//     it has copies) and its literals as one stretch of up to last_bytes
//     (so a file of exactly the stretch size is one stretch here too; a
//     group's literals lie on no grid of the content anyway), up to one
//     group per thread at a time. The header states the window unless the stream's
//     whole content is one group without copies (content shorter than a
//     stretch without repeats is then written as before the stage): the
//     first group is held until a byte after it is fed or the input ends,
//     so the choice depends on the content alone (Fact 1).
#include <xxhash.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "arithmetic/arithmetic_pool.h"
#include "arithmetic/fast_arithmetic.h"
#include "block/little_endian.h"
#include "forms/block_coding.h"
#include "frame/frame_format.h"
#include "frame/long_range_stage.h"
#include "frame/stretch_choice.h"
#include "tasks/task_group.h"
#include "vli/frame.h"

namespace vli {

struct FrameEncoder::State {
  unsigned threads = 1;
  std::size_t block_size = kMaxBlockBytes;
  bool checksum = true;
  StretchPolicy policy;  // the method, the x86 filter, the block size, the checksums, the model
  std::size_t stretch_bytes = 0;  // stretch_choice.h, Fact 1; 0 with Method::kOrder0
  std::size_t last_bytes = 0;     // Fact 3
  std::size_t batch_bytes = 0;
  bool header_written = false;
  bool finished = false;
  std::uint64_t total = 0;
  Bytes pending;
  HashState content = NewHash();
  // The long-range stage (long_range_stage.h), when the window is not 0.
  unsigned window_log = 0;
  std::unique_ptr<LongRangeStage> long_range;

  // With `window`, the long-range flag and the window's byte (Fact 3).
  void WriteHeader(Bytes& out, bool window) {
    if (header_written) return;
    out.insert(out.end(), kMagic.begin(), kMagic.end());
    out.push_back(kVersion);
    out.push_back(static_cast<std::uint8_t>((checksum ? kFlagChecksums : 0) |
                                            (window ? kFlagLongRange : 0)));
    if (window) out.push_back(static_cast<std::uint8_t>(window_log));
    header_written = true;
  }

  void AppendBlock(Bytes& out, BlockType type, std::span<const std::uint8_t> raw,
                   std::span<const std::uint8_t> payload) const {
    out.push_back(static_cast<std::uint8_t>(type));
    AppendLe(out, raw.size(), 4);
    AppendLe(out, payload.size(), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    if (checksum) AppendLe(out, XXH64(raw.data(), raw.size(), 0), 8);
  }

  // Codes the first `count` held bytes as blocks (Fact 1) and keeps the
  // rest; `last`: they end the input (Fact 3).
  void CodeBatch(Bytes& out, std::size_t count, bool last) {
    // Stretches (stretch_choice.h, Fact 1); the last may be longer (Fact 3).
    const std::size_t stretch = policy.method == Method::kOrder0 ? count : stretch_bytes;
    std::size_t stretches = count == 0 ? 0 : (count + stretch - 1) / stretch;
    if (last && stretches > 1 && count - (stretches - 2) * stretch <= last_bytes) --stretches;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < stretches; ++i) starts.push_back(i * stretch);
    CodeStretches(out, starts, count, {});
    if (checksum) XXH64_update(content.get(), pending.data(), count);
    total += count;
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
  }

  // The bytes held before a batch is coded (Fact 3).
  std::size_t Holding() const {
    return policy.method == Method::kOrder0 ? batch_bytes
                                            : batch_bytes + (last_bytes - stretch_bytes) + 1;
  }

  // Codes up to one group per thread (all the groups held when `last`): each
  // group block, then its literals as one stretch (long_range_stage.h, Fact 1).
  void CodeGroups(Bytes& out, bool last) {
    std::deque<LongRangeGroup>& groups = long_range->groups();
    if (!header_written) {
      // Fact 3: a stream whose content is one group without copies is
      // written as before the stage; the first group waits for a byte after it.
      const bool alone = groups.size() == 1 && groups[0].bytes == total;
      if (!last && (groups.empty() || alone)) return;
      WriteHeader(out, !(last && (groups.empty() || (alone && groups[0].copies.empty()))));
    }
    while (groups.size() >= threads || (last && !groups.empty())) {
      const std::size_t n = std::min<std::size_t>(groups.size(), threads);
      std::vector<LongRangeGroup> batch;
      std::vector<std::size_t> starts;
      for (std::size_t i = 0; i < n; ++i) {
        batch.push_back(std::move(groups.front()));
        groups.pop_front();
        starts.push_back(pending.size());
        pending.insert(pending.end(), batch.back().literals.begin(), batch.back().literals.end());
        batch.back().literals = Bytes{};
      }
      CodeStretches(out, starts, pending.size(), batch);
      pending.clear();
    }
  }

  void AppendGroup(Bytes& out, const LongRangeGroup& group) const {
    const Bytes refs = EncodeCopies(group.copies, group.bytes, group.start,
                                    std::uint64_t{1} << window_log);
    out.push_back(static_cast<std::uint8_t>(BlockType::kLongRange));
    AppendLe(out, group.bytes, 4);
    AppendLe(out, refs.size(), 4);
    out.insert(out.end(), refs.begin(), refs.end());
    if (checksum) AppendLe(out, group.checksum, 8);
  }

  // Codes the stretches of `pending` that begin at `stretch_starts`, the
  // last ending at `end`, each after its group's block when `groups` are
  // given (one per stretch).
  void CodeStretches(Bytes& out, std::span<const std::size_t> stretch_starts, std::size_t end,
                     std::span<const LongRangeGroup> groups) {
    const std::size_t stretches = stretch_starts.size();
    const auto stretch_end = [&](std::size_t i) {
      return i + 1 < stretches ? stretch_starts[i + 1] : end;
    };
    const auto slice = [&](std::size_t at, std::size_t end) {
      return std::span<const std::uint8_t>(pending).subspan(at, end - at);
    };
    // Stretches first (stretch_choice.h, Fact 1): each held as one
    // transformed block or as its order-0 blocks.
    std::vector<std::optional<TransformedStretch>> transformed(stretches);
    if (policy.method != Method::kOrder0 && stretches > 0) {
      const Log2Factorials log2_factorials;
      // The full stretches side by side, each on its share of the threads:
      // a short last stretch does not keep the others on one thread each
      // (at most `threads` run at once; the bytes do not depend on it, Fact 1).
      std::size_t full = 0;
      for (std::size_t i = 0; i < stretches; ++i) {
        full += stretch_end(i) - stretch_starts[i] == stretch_bytes ? 1 : 0;
      }
      const unsigned side_by_side =
          static_cast<unsigned>(std::clamp<std::size_t>(full, 1, threads));
      const unsigned piece_threads = std::max(1u, threads / side_by_side);
      RunTasks(side_by_side, stretches, [&](std::size_t i) {
        if (stretch_end(i) == stretch_starts[i]) return true;
        transformed[i] = ChooseTransformed(slice(stretch_starts[i], stretch_end(i)), policy,
                                           piece_threads, log2_factorials);
        return true;
      });
    }
    // Then the order-0 blocks of the other stretches, cut at multiples of
    // the block size from each stretch's start.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < stretches; ++i) {
      if (transformed[i]) continue;
      for (std::size_t at = stretch_starts[i]; at < stretch_end(i); at += block_size) {
        starts.push_back(at);
      }
    }
    std::vector<EncodedBlock> slots(starts.size());
    FastArithmetic arithmetic;
    ArithmeticPool pool(arithmetic);
    const auto block_end = [&](std::size_t j) {
      const std::size_t next = j + 1 < starts.size() ? starts[j + 1] : end;
      return std::min(next, starts[j] + block_size);
    };
    RunTasks(threads, starts.size(), [&](std::size_t j) {
      const ArithmeticPool::Lease lease = pool.Borrow();
      slots[j] = EncodeBlock(slice(starts[j], block_end(j)), *lease);
      return true;
    });
    std::size_t next = 0;
    for (std::size_t i = 0; i < stretches; ++i) {
      if (!groups.empty() && !groups[i].copies.empty()) AppendGroup(out, groups[i]);
      if (transformed[i]) {
        AppendBlock(out, transformed[i]->type, slice(stretch_starts[i], stretch_end(i)),
                    transformed[i]->payload);
        transformed[i].reset();
        continue;
      }
      for (; next < starts.size() && starts[next] < stretch_end(i); ++next) {
        AppendBlock(out, ToBlockType(slots[next].type), slice(starts[next], block_end(next)),
                    slots[next].payload);
      }
    }
  }
};

FrameEncoder::FrameEncoder(const FrameOptions& given) : state_(std::make_unique<State>()) {
  State& s = *state_;
  FrameOptions options = given;
  if (options.memory_limit != 0) {  // memory_plan.h, Fact 3, for an input of unknown size
    const unsigned usable = options.threads == 0 ? ResolveThreads(0) : 1;
    const MemoryPlan plan = PlanCompressMemory(options, std::nullopt, options.memory_limit, usable);
    options.threads = plan.threads;
    options.transform_block_size = plan.stretch;
  }
  s.threads = ResolveThreads(options.threads);
  s.block_size = std::clamp<std::size_t>(options.block_size, 1, kMaxBlockBytes);
  s.checksum = options.checksum;
  s.policy = {options.method,
              options.x86,
              s.block_size,
              s.checksum,
              options.model,
              options.prediction,
              options.model_grid_cells,
              options.model_longest_segment};
  if (s.policy.method == Method::kOrder0) {
    s.batch_bytes = s.block_size * kBlocksPerThread * s.threads;
  } else {
    const std::size_t transform = std::clamp<std::size_t>(options.transform_block_size,
                                                          s.block_size, kMaxTransformBlockBytes);
    s.stretch_bytes = transform / s.block_size * s.block_size;
    s.last_bytes = transform;
    s.batch_bytes = s.stretch_bytes * s.threads;
  }
  if (options.long_window_log != 0) {
    s.window_log = std::clamp(options.long_window_log, kMinLongWindowLog, kMaxLongWindowLog);
    const std::size_t stretch =
        s.policy.method == Method::kOrder0 ? kMaxTransformBlockBytes : s.last_bytes;
    s.long_range = std::make_unique<LongRangeStage>(
        std::uint64_t{1} << s.window_log, stretch,
        std::clamp(options.long_min_match, kMinLongMatch, kMaxLongMatch), /*min_distance=*/1);
  }
}

FrameEncoder::~FrameEncoder() = default;

void FrameEncoder::Write(std::span<const std::uint8_t> input, Bytes& out) {
  State& s = *state_;
  if (s.long_range) {
    if (s.checksum) XXH64_update(s.content.get(), input.data(), input.size());
    s.total += input.size();
    s.long_range->Feed(input);
    return s.CodeGroups(out, false);
  }
  s.WriteHeader(out, false);
  const std::size_t holding = s.Holding();
  while (!input.empty()) {
    const std::size_t take = std::min(input.size(), holding - s.pending.size());
    s.pending.insert(s.pending.end(), input.begin(), input.begin() + take);
    input = input.subspan(take);
    if (s.pending.size() == holding) s.CodeBatch(out, s.batch_bytes, /*last=*/false);
  }
}

void FrameEncoder::Finish(Bytes& out) {
  State& s = *state_;
  if (s.finished) return;
  if (s.long_range) {
    s.long_range->Finish();
    s.CodeGroups(out, true);
  } else {
    s.WriteHeader(out, false);
    s.CodeBatch(out, s.pending.size(), /*last=*/true);
  }
  out.push_back(static_cast<std::uint8_t>(BlockType::kEnd));
  AppendLe(out, s.total, 8);
  if (s.checksum) AppendLe(out, XXH64_digest(s.content.get()), 8);
  s.finished = true;
}

}  // namespace vli
