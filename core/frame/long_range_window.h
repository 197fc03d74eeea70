// The decoder's side of the long-range stage: the window of content already
// restored, and a group's content put back together from its copies and its
// literals.
//
// Facts
//
//  1. (The window.) The history keeps at least the last `window` bytes of
//     the stream's content before the group being restored, so every
//     distance long_range_refs.h, Fact 1 allows finds its source: a copy at
//     content position p with distance d <= min(window, p) reads position
//     p - d, at or after p - window, restored before it (a run, d below the
//     length, reads bytes the copy itself has just written: copied one byte
//     at a time).
//  2. (Damage.) Restore puts back the group's content up to its first byte
//     that needs a literal beyond those given: when a block of the group's
//     literals is lost, what comes before that literal is restored and
//     nothing after it (every copy reads only content before itself).
//  3. (Memory.) The history is window + max(MaxGroupBytes, window / 4)
//     bytes at most (LongRangeUnpackingMemory, with the group's literals and
//     its content handed out), allocated uninitialised: pages never reached
//     are never touched.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "frame/long_range_refs.h"
#include "vli/vli.h"

namespace vli {

// The unpacking memory of a long-range stream's window (Fact 3), in bytes.
std::uint64_t LongRangeUnpackingMemory(std::uint64_t window);

class LongRangeHistory {
 public:
  explicit LongRangeHistory(std::uint64_t window);
  LongRangeHistory(const LongRangeHistory&) = delete;
  LongRangeHistory& operator=(const LongRangeHistory&) = delete;

  // Content restored outside any group.
  void Append(std::span<const std::uint8_t> content);
  // The content positions restored so far.
  std::uint64_t size() const { return end_; }
  // Appends to `out` the group's content of `bytes` bytes from `copies` and
  // `literals`, up to its first byte that needs a literal not given (Fact
  // 2); returns how many it restored.
  std::uint64_t Restore(std::span<const Copy> copies, std::uint64_t bytes,
                        std::span<const std::uint8_t> literals, Bytes& out);

 private:
  std::uint8_t* Room(std::uint64_t bytes);

  std::uint64_t window_, capacity_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t base_ = 0, end_ = 0;
};

}  // namespace vli
