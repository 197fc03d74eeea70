// The coding loop of one file (runner.h): its input read in pieces, coded by
// the frame's encoder or decoder, the result written as it is complete.
//
// Facts
//
//  1. The content that precedes a fault is written before the fault is
//     reported, as xz recovers what precedes damage. Proof: each decoding
//     step's content is written before its error is looked at.
//
//  2. The memory of -d and -t is bounded: one read of kReadBytes and at most
//     kContentBytes of content per decoding step, with the decoder's own
//     batch (vli/frame.h, Fact 3).
//
//  3. With pass_through (-dcf), input that does not begin with the .vlz
//     magic is written unchanged, as xz, zstd and gzip -dcf copy what they do
//     not recognise; input that begins with it is decoded, and its faults are
//     refused as without -f. Proof: the first bytes are held until there are
//     as many as the magic or the input has ended, and are then either
//     copied with all that follows or given to the decoder before anything
//     else; an input shorter than the magic cannot begin with it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "message.h"
#include "options.h"
#include "vli/frame.h"

namespace vli_program {

inline constexpr std::size_t kReadBytes = 1 << 20;
inline constexpr std::size_t kContentBytes = 1 << 20;

// One side of a transfer: a descriptor (-1: nowhere) and its name in
// messages.
struct Endpoint {
  int fd = -1;
  const std::string& name;
};

using BlockCallback = std::function<void(const vli::BlockInfo&)>;

struct TransferSettings {
  Mode mode = Mode::kCompress;
  vli::FrameOptions frame;    // with the file's thread count
  bool sparse = false;        // runs of zeros become holes (vlz_file_io.h, Fact 3)
  bool pass_through = false;  // -dcf: input that is not .vlz is copied (Fact 3)
  // A listing's blocks and its summary.
  const BlockCallback* on_block = nullptr;
  vli::FrameSummary* summary = nullptr;
};

// Reads all of `in`, codes it and writes the result to `out`; false after
// the message of a failure (on `progress`, message.h).
bool Transfer(const TransferSettings& settings, Progress& progress, const Endpoint& in,
              const Endpoint& out);

}  // namespace vli_program
