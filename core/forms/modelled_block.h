// A context-modelled block: a stretch of up to kMaxBwtBytes bytes, its
// filters, its Burrows-Wheeler transform and the context model of the
// transform's output (context_model.h). Payload, integers little-endian:
//
//   u8 flags: bit 0 the x86 filter was applied first (x86_filter.h), bit 1
//     Lempel-Ziv prediction was applied next (lzp.h); other bits 0
//   with bit 1: u8 order, u16 minimum match, u8 table bits, u8 escape,
//     u32 m, the prediction's stream size (1 .. raw size - 1)
//   u32 primary index (1 .. m, m = the raw size without bit 1)
//   S u32 segment rows, S = ceil(m / kWalkSegmentBytes) - 1 (bwt.h)
//   the model's payload of the m transformed bytes
//
// Facts
//
//  1. (One encoding per choice.) Each stage is one-to-one on what its reader
//     accepts (x86_filter.h, Fact 2; lzp.h, Fact 1; bwt.h, Facts 1 and
//     5; context_model.h, Fact 2), and the reader checks each stage's sizes
//     before it runs: so an accepted payload gives one stretch, and the
//     stretch and the writer's choices (flags, parameters, cuttings) give
//     one payload.
//  2. (One model, chosen by bounds.) The writer predicts the stretch (when
//     the prediction shortens it) and bounds both candidates by their
//     type-5 payload bounds (transformed_block.h, Fact 1: the move-to-front
//     runs and the partition program over each one's transform, pieces of
//     at most kBoundPieceSymbols, the prediction's fields added). Where one bound is below the other by
//     more than bound_margin (0.05 %), only that candidate is modelled;
//     inside the margin both are, side by side on the block's threads, and
//     the smaller payload is kept, ties keeping the one without. Any choice
//     gives a valid payload (Fact 1), so a wrong guess costs bytes only:
//     the difference between the two models, at most the margin plus the
//     gap between bound and model size; measured on 34 stretches (10
//     files, 4 MiB and 1 MiB) the bounds outside the margin picked the
//     smaller model on all but one, which cost 7 bytes. The bounds depend on
//     the stretch alone, so the choice is the same at every thread count.
//     At 0.25 % the C headers (bounds 0.07 % apart, models 0.57 %) built
//     both; at 0.05 % none of the six 4 MiB corpora does, with the same
//     bytes.
//  3. (Memory.) The reader holds the payload, the model's decoded bits
//     (context_model.h, Fact 4: 3.25 bytes per transformed byte), the
//     transformed bytes and the LF array (bwt.h: 4 bytes per byte), the
//     prediction's stream and table (4 * 2^22 bytes at most) and the output:
//     about 13 bytes per raw byte plus 16 MiB, bounded by the block size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "forms/transformed_block.h"
#include "model/context_model.h"
#include "transform/bwt.h"
#include "transform/lzp.h"
#include "vli/vli.h"

namespace vli {

// Fact 2's bounds are type-5 plans whose pieces hold at most this many
// symbols: a subset of the partitions the full plan searches (partition.h,
// Fact 1), so each bound is at or above the full plan's, and the search is
// about 8 times shorter (partition.h, Fact 3).
inline constexpr std::uint32_t kBoundPieceSymbols = 8192;

// The options of those plans on `threads`.
inline TransformOptions BoundPlanOptions(unsigned threads) {
  TransformOptions options;
  options.threads = threads;
  options.partition.max_piece = kBoundPieceSymbols;
  return options;
}

struct ModelledOptions {
  ModelOptions model;
  bool try_lzp = true;
  LzpParameters lzp;  // the escape is chosen per stretch (the rarest byte)
  unsigned threads = 1;
  // Fact 2: the candidates are both modelled only when their type-5 bounds
  // lie within this share of each other; below 0 both always are.
  double bound_margin = 0.0005;
};

// The payload of `raw` (1 to kMaxBwtBytes bytes), x86-filtered first when
// `x86` is set.
Bytes EncodeModelled(std::span<const std::uint8_t> raw, bool x86, const ModelledOptions& options);
// The same, given `bwt`, the transform (segments of kWalkSegmentBytes) of
// `raw` filtered as `x86` says, which a caller has made already, and when
// not 0 its type-5 payload bound planned with BoundPlanOptions, also made
// already.
// `predicted`, when given, is PredictedTransform of the filtered bytes,
// made already (it is moved from).
Bytes EncodeModelled(std::span<const std::uint8_t> raw, bool x86, const ModelledOptions& options,
                     const Bwt& bwt, std::uint64_t plain_bound, Bwt* predicted);
// The transform of `input`'s prediction (lzp.h, the escape its rarest byte),
// or an empty one where the prediction is not tried or does not shorten it.
Bwt PredictedTransform(std::span<const std::uint8_t> input, const ModelledOptions& options);

// Restores a modelled block of `raw_size` bytes into `out`; on damage, why
// not (Fact 1).
std::optional<std::string> DecodeModelled(std::span<const std::uint8_t> payload,
                                          std::uint32_t raw_size, unsigned threads, Bytes& out);

}  // namespace vli

// --- Memory (block_form.h, Fact 3) -------------------------------------
namespace vli {

// Packing, beyond the transformed block's plan it is built beside
// (transformed_block.h) and the frame's batch: the model's runs and events,
// its trees' children and cuttings, both candidates' payloads and the
// prediction's stream and table. Measured as whole-process peaks less those
// (4 MiB stretches, one thread): about 9 bytes per raw byte on text, 46 on
// half-random bytes, 63 on the tar of /usr/share/doc with its .gz members;
// each further thread of the block about 12 more; stretches of 1000 KiB
// one after another peak 17 MiB above that line (the prediction's table of
// 2^18 entries, the allocator's slack). So 68 bytes per raw byte, 12 per
// raw byte per further thread, and 20 MiB. Unpacking, from Fact 3's parts as they are live:
// the model's bits (3.25 bytes per byte) beside the payload and the
// transform, then the LF array (4) beside the transform and the output,
// then the prediction's stream, the output and its table (up to 4 * 2^22
// bytes, as the stream declares): the larger of 7 bytes per raw byte and 3
// per raw byte and 16 MiB, and 2 MiB a thread. These are the figures of the
// model as it is; its own changes restate them here.
std::uint64_t ModelledBlockPackingMemory(std::uint64_t raw, unsigned threads);
std::uint64_t ModelledBlockUnpackingMemory(std::uint64_t raw, unsigned threads);

}  // namespace vli
