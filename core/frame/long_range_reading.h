// What a .vlz decoder knows of a long-range stream: its window, the content
// restored within it, and the group being read (doc/format.md, "Long-range
// groups").
//
// Facts
//
//  1. (Refused before output.) A window byte outside kMinLongWindowLog to
//     kMaxLongWindowLog, or one whose memory (LongWindowUnpackingMemory) is
//     above the decoder's limit, is refused when the stream header is read,
//     before any block of the stream is decoded.
//  2. (Bounds from the header.) A group block declares 16 to
//     MaxGroupBytes(window) bytes and a payload of at most
//     MaxGroupPayload(bytes) (long_range_refs.h, Fact 5); a block inside a
//     group declares at most the literals the group has left; a group block
//     inside a group, one in a stream without a window and an end mark inside
//     a group are refused. Each is checked before its payload is taken in.
//  3. (The group's content.) Once its literals are all decoded, the group is
//     restored from the window (long_range_window.h, Facts 1 and 2) and
//     checked against its own checksum when the stream has them; the
//     content handed out is the group's only when it passes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame/long_range_refs.h"
#include "frame/long_range_window.h"
#include "vli/frame.h"

namespace vli {

struct LongRangeReading {
  std::uint64_t window = 0;  // 0: the stream has no long-range stage
  std::unique_ptr<LongRangeHistory> history;  // none when only the structure is read
  // The group being read.
  bool open = false;
  BlockInfo group;
  std::uint64_t checksum = 0;
  std::vector<Copy> copies;
  std::uint64_t literals_left = 0;
  Bytes literals;

  // A new stream; `log` the window byte when it has one (Fact 1).
  std::optional<Error> Begin(std::optional<std::uint8_t> log, std::uint64_t memory_limit,
                             bool structure_only);
  // Why a block of `type` with these sizes cannot come here (Fact 2).
  std::optional<std::string> CheckSizes(BlockType type, std::uint64_t raw,
                                        std::uint64_t payload) const;
  // Reads a group block's payload at content position `start`; false with
  // the reason when it is not one a writer gives.
  std::optional<std::string> Open(const BlockInfo& info, std::span<const std::uint8_t> payload,
                                  std::uint64_t start, std::uint64_t group_checksum);
  // Content decoded outside a group, or a block of the group's literals.
  void Take(Bytes& raw, Bytes& content);
  // The group, restored (Fact 3): appended to `content`, or its fault.
  std::optional<Error> Close(bool checksums, Bytes& content, std::uint64_t& copied);
  // What the group restores before its first literal not decoded.
  void ClosePartial(Bytes& content);
};

}  // namespace vli
