// The frame's memory: the estimated peak of packing and unpacking, summed
// from the block forms' own figures (forms/block_form.h, Fact 3), and the
// plans that keep it within a limit (the public calls are vli/frame.h's).
//
// Facts
//
//  1. (Packing.) With S the stretch (FrameOptions::transform_block_size, no
//     larger than the input when its size is known), T threads, P = the
//     stretches coded side by side (T, or the input's full stretches when
//     fewer, at least 1) and T / P threads for each:
//       kProgramBytes + 2 * T * S (the batch held and its coded form)
//       + P * (transformed(S, T / P) + modelled(S, T / P))
//       + order-0(T)
//     where transformed is type 6's figure when the x86 filter may be tried
//     and type 5's otherwise, or the order-0 tree's when larger, and
//     modelled is 0 without the model (frame_encoder.cc, Fact 2: a stretch
//     plans its transform, then builds the model beside it). With
//     Method::kOrder0: kProgramBytes + 2 * T * kBlocksPerThread * B +
//     order-0(T), B the block size.
//  2. (Unpacking.) kProgramBytes + kContentBytes + order-0(T) + the largest
//     figure among the stream's stretch forms at their largest raw size on
//     T threads: a stretch block ends its batch and is decoded alone
//     (frame_decoder.cc, Fact 1).
//  3. (The plan.) Both estimates grow with T and with S, so counting T down
//     to 1, then searching the largest S of whole blocks (no lower than one
//     block) finds the plan that fits; when one block at one thread does
//     not, nothing fits and the run is refused before any output. (When S
//     is lowered, the last stretch of the input is no longer extended past
//     it.) Lowering S changes the bytes written but
//     not the content restored; the bytes still do not depend on T
//     (frame_encoder.cc, Fact 1), since S is lowered only at T = 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vli/frame.h"

namespace vli {

// The program, its buffers and the library's fixed tables.
inline constexpr std::uint64_t kProgramBytes = std::uint64_t{6} << 20;
// The content a decoder's caller takes at a time (vli's 1 MiB) and the
// input buffered.
inline constexpr std::uint64_t kContentBytes = std::uint64_t{2} << 20;
// The library starts no more threads than this, whatever is asked.
inline constexpr unsigned kMaxPlannedThreads = 256;

// Fact 1 at `threads` threads (at least 1).
std::uint64_t PackingEstimate(const FrameOptions& options, std::optional<std::uint64_t> input_size,
                              unsigned threads);

// Why a decoder on `threads` threads within `limit` (0: none) cannot take
// `block` (a stretch block whose form needs more, Fact 2), if it cannot.
std::optional<std::string> OverLimit(const BlockInfo& block, unsigned threads,
                                     std::uint64_t limit);

}  // namespace vli
