// The encoder's choice for each stretch of input: its order-0 blocks, one
// transformed block (and whether it passes through the x86 filter) or one
// order-0 tree block.
// Every choice is made from exact sizes: those of the order-0, transformed
// and order-0 tree forms are known before anything is coded; the modelled
// block (type 8) is coded in full to learn its size (Fact 4).
//
// Facts
//
//  1. (The choice.) A stretch is the largest multiple of the block size not
//     above the transform block size; the input is cut into stretches from
//     its start, and each is written as its order-0 blocks (cut at
//     multiples of the block size from the stretch's start, hence from the
//     stream's) or as one transformed block. With Method::kAuto the
//     transformed block is written when its size bound (header, PayloadBound
//     and checksum) is below the order-0 blocks' sizes from their counts
//     (piece_cost.h, Fact 3 with the form's 7-byte entry replaced by the
//     block's 9 header bytes and checksum: the same forms, each at most
//     that size) and its payload bound is below its raw size (the format's
//     limit); with Method::kTransform on the second condition alone. Both
//     are known before the stretch is coded. With Method::kAuto a stretch
//     that shows neither context nor repeats (context_probe.h) keeps its
//     order-0 blocks without the transform being planned: on memoryless
//     data planning would double the packing time to gain a few bytes in
//     millions, if anything. Ties go to order-0, so a stream whose
//     stretches all choose order-0 is byte for byte the stream written with
//     Method::kOrder0, as vli wrote before type 5 (the block grid is the
//     same).
//  2. (The x86 filter.) With X86Filter::kAuto a stretch is planned a second
//     time, filtered (x86_filter.h), when the filter converts at least one
//     branch per kX86GateBytes bytes of it, and the filtered block (type 6)
//     is the transformed candidate of Fact 1 when its payload bound is
//     strictly below the unfiltered one's. Both are exact bounds known
//     before coding; ties and stretches below the gate keep type 5, so a
//     stream in which no stretch chooses the filter is byte for byte the
//     one written with X86Filter::kOff, as vli wrote before type 6. The
//     gate and the filter read the stretch alone, so frame_encoder.cc,
//     Fact 1 holds. With X86Filter::kOn the filtered plan is the only
//     candidate.
//  3. (The order-0 tree.) With Method::kAuto a stretch that Fact 1 keeps
//     from the transform (no context, no repeats) is written as one order-0
//     tree block (type 7) when its exact payload size (order0_tree.h, Fact
//     2, from the counts) with the block's 9 header bytes and checksum is
//     below the order-0 blocks' sizes of Fact 1 and the payload below its
//     raw size; ties keep order-0. A stretch the probe judged (at least
//     kMinProbeBytes) and planned is offered the order-0 tree too: when its
//     exact payload is strictly below the best candidate's (Fact 4), the
//     tree is written on the same terms, so the smallest of the forms is
//     taken whatever the probe said. Shorter stretches, which the probe
//     passes unjudged, and every stretch with Method::kOrder0 or
//     Method::kTransform never take it, so their streams keep their bytes.
//
//  4. (The modelled block.) With Method::kAuto and the model on, the
//     stretch is also coded as a modelled block (type 8, modelled_block.h),
//     filtered by x86 exactly when the transformed candidate of Fact 2 is;
//     the candidates' plans (and Fact 2's comparison) are then the bounds of
//     modelled_block.h, Fact 2 (pieces of at most kBoundPieceSymbols, each
//     at or above the full plan's bound). The modelled block is written
//     when its exact payload is strictly below its candidate's bound; else
//     the candidate's full plan is made and the modelled block is written
//     when strictly below that plan's bound (and so below the order-0
//     blocks whenever the transformed candidate is, which Fact 1 then
//     checks). Its bytes depend on the stretch alone, so frame_encoder.cc,
//     Fact 1 holds; ties keep types 5 and 6, and with the model off no
//     stretch is modelled and the plans are the full ones, as vli wrote
//     before type 8. A stretch that shows neither context nor repeats is
//     not modelled (Fact 1's probe).
//
//  5. (Threads.) The plain transform with its plan and, when Fact 2's gate
//     passes, the filtered one with its plan, or else (with the model) the
//     prediction's transform (modelled_block.h, PredictedTransform), run as
//     two tasks. Each reads the stretch alone and writes its own results,
//     and the choices read them after both, so the bytes are the same at
//     every thread count (task_group.h, Fact 3).
//
// A new form for whole stretches is one more candidate in ChooseTransformed,
// with its payload bound known before coding; the smallest bound is written,
// ties going to the candidate tried first, so streams that never choose it
// keep their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "transform/piece_cost.h"
#include "vli/frame.h"

namespace vli {

// Fact 2's gate: the filtered plan is made only for a stretch in which the
// filter converts at least one branch per this many bytes. Measured on the
// 4 MiB corpora of bench/transform_corpora.py: the executables convert one
// per 59 bytes (71527), the text, the C headers and the syslog lines none;
// memoryless bytes about one per 16384 (an E8/E9 with 00/FF four bytes on:
// 2/256 * 2/256). One per 1024 leaves a factor of 16 on either side, and
// checking it costs one read-only pass over the stretch (x86_filter.h,
// Fact 4).
inline constexpr std::size_t kX86GateBytes = 1024;

// What the choice depends on besides the stretch: the frame's options.
struct StretchPolicy {
  Method method = Method::kAuto;
  X86Filter x86 = X86Filter::kAuto;
  std::size_t block_size = kMaxBlockBytes;
  bool checksum = true;
  bool model = true;  // Fact 4
  bool prediction = true;
  std::uint32_t model_grid_cells = 2048;
  std::uint32_t model_longest_segment = 4096;
};

// A stretch held as one block: transformed or order-0 tree.
struct TransformedStretch {
  BlockType type = BlockType::kTransformed;
  Bytes payload;
};

// The size of `stretch` as order-0 blocks, each at most what its form gives
// (Fact 1).
std::uint64_t Order0Bytes(std::span<const std::uint8_t> stretch, const StretchPolicy& policy,
                          const Log2Factorials& log2_factorials);

// The transformed or order-0 tree block of `stretch` (coded on
// `piece_threads`) if it is the one written (Facts 1 to 4), else nothing: the stretch is then written as
// its order-0 blocks. Never called with Method::kOrder0.
std::optional<TransformedStretch> ChooseTransformed(std::span<const std::uint8_t> stretch,
                                                    const StretchPolicy& policy,
                                                    unsigned piece_threads,
                                                    const Log2Factorials& log2_factorials);

}  // namespace vli
