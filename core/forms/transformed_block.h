// A transformed block: the Burrows-Wheeler transform of up to a few MiB,
// its move-to-front stream with zero runs, cut into pieces by exact cost,
// each piece held in one of the block forms. The payload's bytes are
// described in doc/format.md (block type 5):
//
//   u32 primary index, 1 to the raw size
//   S u32 segment rows, S = ceil(raw size / kWalkSegmentBytes) - 1 (bwt.h)
//   u32 piece count P >= 1
//   P entries of 7 bytes: form (u8: 1 stored, 2 run, 3 coded, 4 escaped),
//     dropped symbol d (u16, 0 to 256), symbols (u16, 1 to 64000),
//     payload size (u16, as the form allows for that many bytes)
//   the P piece payloads, in order
//
// A piece's payload is the block form of its bytes: symbol s < d is byte s,
// symbol s > d is byte s - 1 (piece_cost.h).
//
// Facts
//
//  1. (Size known before coding.) The payload is at most the header (8 bytes
//     and the segment rows) + the partition's cost bytes: each piece is at most its Cost
//     (piece_cost.h, Fact 3), which counts its 7-byte entry. So PayloadBound() bounds the block
//     before any piece is coded, and equals its size but for the rare pieces
//     that Fact 3 names.
//  2. (The reader's bounds.) Every size is checked against the payload and
//     the raw size before anything is decoded or allocated for the stream:
//     the entries fit the payload, the piece payloads add up to what
//     follows them exactly, each piece's sizes are those its form allows
//     (CheckBlockSizes), and the pieces' symbols add up to at most the raw
//     size, as the writer's stream does (move_to_front.h, Fact 1). The
//     stream, its bytes and the inverse transform then take at most
//     2 + 1 + 1 + 4 bytes per raw byte (symbols, move-to-front bytes,
//     output, the LF array), the stream freed before the LF array is made.
//  3. (One encoding.) The writer drops the highest symbol the piece does not
//     use; the reader refuses a piece in which some symbol above d does not
//     occur. The transform and the stream have one form each (bwt.h Fact
//     1, move_to_front.h Fact 2). The cutting is the writer's choice; any
//     cutting into pieces of 1 to 64000 symbols decodes to the same bytes.
//  4. (Threads.) Pieces are coded and decoded as tasks that each write their
//     own slot (task_group.h, Fact 3), so the bytes are the same at every
//     thread count. So is the fault reported: the pieces are handed out in
//     ascending order and a fault stops only the handing out (Fact 1), so
//     when piece i fails every piece before it has been handed out and runs
//     to its verdict, and the first faulty piece in order is reported (then
//     the stream's fault, then the transform's).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "forms/block_form.h"
#include "transform/bwt.h"
#include "transform/move_to_front.h"
#include "transform/partition.h"
#include "vli/vli.h"

namespace vli {

// A reader's memory is about 8 bytes per raw byte (Fact 2) of at most
// kMaxTransformedBlockBytes (block_form.h).
static_assert(kMaxTransformedBlockBytes <= kMaxBwtBytes);
// The inverse transform's segments (bwt.h, Fact 5): 16 in a block of 4 MiB.
inline constexpr std::uint32_t kWalkSegmentBytes = std::uint32_t{1} << 18;
// Primary index and piece count.
inline constexpr std::uint64_t kTransformedHeaderBytes = 8;
// The header with the segment rows of a block of `raw_size` bytes.
inline std::uint64_t TransformedHeaderBytes(std::uint64_t raw_size) {
  return kTransformedHeaderBytes + 4 * SegmentRows(raw_size, kWalkSegmentBytes);
}

struct TransformOptions {
  unsigned threads = 1;  // as vli::Options: 0 is every core
  PartitionOptions partition;
};

// What coding a block will write, known before any piece is coded.
struct TransformPlan {
  std::uint32_t primary = 0;
  std::vector<std::uint32_t> rows;  // the segment rows
  std::vector<Symbol> symbols;
  Partition partition;
  std::uint64_t PayloadBound() const {
    return kTransformedHeaderBytes + 4 * rows.size() + partition.cost;
  }
};

// The transform, the stream and its cheapest cutting of `raw` (1 to
// kMaxTransformedBlockBytes bytes).
TransformPlan PlanTransform(std::span<const std::uint8_t> raw, const TransformOptions& options);
// The same from the transform of the bytes, made with segments of
// kWalkSegmentBytes (so that a caller may use it for other blocks too).
TransformPlan PlanTransform(const Bwt& bwt, const TransformOptions& options);

// The payload of the planned block (Fact 1: at most plan.PayloadBound()).
Bytes EncodeTransformed(const TransformPlan& plan, const TransformOptions& options);

// Restores a transformed block of `raw_size` bytes into `out`; on damage,
// why the payload does not give raw_size bytes (Facts 2 and 3).
std::optional<std::string> DecodeTransformed(std::span<const std::uint8_t> payload,
                                             std::uint32_t raw_size, unsigned threads, Bytes& out);

}  // namespace vli

namespace vli {

// Memory (block_form.h, Fact 3), in bytes for a block of `raw` bytes.
// Packing holds the suffix array and the transform (bwt.h: 4 + 1 bytes per
// byte), the stream's symbols (2) and the plan's pieces: 7 bytes per raw
// byte; with the x86 filter tried, also the filtered copy and the plan made
// first (10). Each thread codes one piece at a time: 1 MiB. Unpacking: Fact
// 2's 8 bytes per raw byte and the output (9; 10 with the x86 filter's
// copy), and 1 MiB a thread for its piece.
std::uint64_t TransformedPackingMemory(std::uint64_t raw, unsigned threads);
std::uint64_t X86TransformedPackingMemory(std::uint64_t raw, unsigned threads);
std::uint64_t TransformedUnpackingMemory(std::uint64_t raw, unsigned threads);
std::uint64_t X86TransformedUnpackingMemory(std::uint64_t raw, unsigned threads);

}  // namespace vli
