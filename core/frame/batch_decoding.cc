/*
 * Turns a batch of parsed blocks into one outcome per block, holding either checked content or an
 * error. A shared lambda picks the decoder by block type, undoes the x86 filter where needed, then
 * compares checksums. Blocks run as parallel tasks, except that a final stretch block waits for
 * the rest and gets the full thread count for itself.
 */
#include "frame/batch_decoding.h"

#include <xxhash.h>

#include <algorithm>
#include <string>

#include "arithmetic/arithmetic_pool.h"
#include "arithmetic/fast_arithmetic.h"
#include "forms/block_coding.h"
#include "forms/order0_parts.h"
#include "forms/order0_tree.h"
#include "frame/frame_format.h"
#include "forms/modelled_block.h"
#include "tasks/task_group.h"
#include "forms/transformed_block.h"
#include "transform/x86_filter.h"

namespace vli {

std::vector<BlockOutcome> DecodeBlocks(std::span<const ParsedBlock> batch, unsigned threads,
                                       bool checksums) {
  // Sized before any task starts, so each task writes its own element by index and the vector
  // never reallocates under them.
  std::vector<BlockOutcome> outcomes(batch.size());
  // batch.back() below needs at least one block.
  if (batch.empty()) return outcomes;
  FastArithmetic arithmetic;
  ArithmeticPool pool(arithmetic);
  const auto decode = [&](std::size_t i, unsigned piece_threads) {
    const ParsedBlock& p = batch[i];
    BlockOutcome& o = outcomes[i];
    std::optional<std::string> why;
    if (p.info.type == BlockType::kModelled) {
      why = DecodeModelled(p.payload, p.info.raw_size, piece_threads, o.raw);
    } else if (p.info.type == BlockType::kOrder0Tree) {
      why = DecodeOrder0Tree(p.payload, p.info.raw_size, piece_threads, o.raw);
    } else if (p.info.type == BlockType::kOrder0Parts) {
      why = DecodeOrder0Parts(p.payload, p.info.raw_size, piece_threads, o.raw);
    } else if (IsTransformed(p.info.type)) {
      why = DecodeTransformed(p.payload, p.info.raw_size, piece_threads, o.raw);
    } else {
      // The lease lives to the end of this branch, so it covers the whole DecodeBlock call.
      const ArithmeticPool::Lease lease = pool.Borrow();
      why = DecodeBlock(ToForm(p.info.type), p.payload, p.info.raw_size, *lease, o.raw);
    }
    // Fact 1: the checksum is over the unfiltered bytes.
    if (!why && p.info.type == BlockType::kX86Transformed) X86Decode(o.raw);
    // A decoding failure takes precedence: the checksum is compared only once decoding has
    // succeeded.
    if (why) {
      o.error =
          FrameError(ErrorCode::kFrameDamaged, BlockPlace(p.info.number, p.info.offset) + *why);
    } else if (checksums && XXH64(o.raw.data(), o.raw.size(), 0) != p.checksum) {
      o.error =
          FrameError(ErrorCode::kChecksumMismatch, BlockPlace(p.info.number, p.info.offset) +
                                                       "checksum mismatch: the block is damaged");
    }
  };
  // Fact 2: the order-0 blocks side by side, then the transformed one alone.
  const bool last_transformed = IsStretch(batch.back().info.type);
  // With five blocks ending in a stretch, order0 is 4: tasks take indices 0 to 3 and index 4 is
  // left for the call below.
  const std::size_t order0 = batch.size() - (last_transformed ? 1 : 0);
  RunTasks(threads, order0, [&](std::size_t i) {
    decode(i, 1);
    return true;  // Fact 2: every block is tried, the first fault is read by the caller
  });
  // For a lone stretch block the range is empty, so none_of is true and it is decoded. When
  // skipped, its slot keeps empty bytes and no error, so a caller must stop at the first error.
  if (last_transformed &&
      std::none_of(outcomes.begin(), outcomes.begin() + static_cast<std::ptrdiff_t>(order0),
                   [](const BlockOutcome& o) { return o.error.has_value(); })) {
    decode(order0, threads);
  }
  return outcomes;
}

}  // namespace vli
