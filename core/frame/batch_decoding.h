// Decoding one batch of a stream's blocks, side by side, each to its own
// outcome.
//
// Facts
//
//  1. Each block's outcome is its raw bytes checked against its checksum
//     (when the stream has them), or the first reason it fails, named with
//     its number and offset. A block of type 6 (stretch_choice.h, Fact 2)
//     is restored as type 5, then the x86 filter is undone over the block's
//     bytes (its positions count from the block's start), then the
//     checksum, which is over the unfiltered bytes, is checked.
//  2. The outcomes do not depend on the thread count: each block is a task
//     that writes its own slot and never stops the others (task_group.h,
//     Fact 3), its arithmetic borrowed from one pool (arithmetic_pool.h,
//     Fact 1). A transformed or order-0 tree block is only ever the last of its batch
//     (frame_decoder.cc, Fact 1); it is decoded alone after the others,
//     with its pieces on every thread, and only when none before it has
//     failed: its outcome is then never read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vli/frame.h"

namespace vli {

// A block as its header and payload were read.
struct ParsedBlock {
  BlockInfo info;
  Bytes payload;
  std::uint64_t checksum = 0;  // read when the stream has checksums
};

struct BlockOutcome {
  Bytes raw;
  std::optional<Error> error;
};

// The outcome of every block of `batch`, in order (Facts 1 and 2); on
// `threads` threads (0: every core), checking the checksums if `checksums`.
std::vector<BlockOutcome> DecodeBlocks(std::span<const ParsedBlock> batch, unsigned threads,
                                       bool checksums);

}  // namespace vli
