// The long-range stage of the encoder: repeats at any distance within the
// window, found before the stretches and replaced by references, the rest
// (the literals) left for the stretches in groups.
//
// The input is fed in pieces of any size; it is matched in steps of
// kLongRangeStepBytes from the stream's start. A rolling hash of the
// `min_match` bytes at each position marks about one position in
// kAnchorSpacing as an anchor (by the hash's top bits, so a repeat's copy has
// its anchors where the earlier one had them); each anchor is looked up in a
// table of the latest anchor per hash, and a hit is checked byte for byte,
// extended forwards to the step's end and backwards over the literals not yet
// grouped, and taken when it spans `min_match` bytes or more.
//
// Facts
//
//  1. (Groups.) A group ends when its literals fill one stretch, when its
//     content would pass MaxGroupBytes(window) with the next copy, or when it
//     holds kMaxGroupCopies copies; a copy longer than what is left of a
//     group is cut, and a cut piece shorter than kMinCopyBytes is left as
//     literals. Every copy therefore satisfies long_range_refs.h, Fact 1.
//  2. (Same bytes however fed.) The matching runs at the multiples of
//     kLongRangeStepBytes and at Finish only, each step's matches end at the
//     step's end at most (a copy that reaches it is continued by the next
//     step at the same distance), and the groups are cut by the rules of
//     Fact 1 from the copies and literals alone: the groups depend on the
//     input's bytes, not on how it was fed nor on the thread count.
//  3. (Memory.) The stage holds the last window of input, a step and a
//     quarter window of slack (LongRangePackingMemory), the anchor table (4
//     bytes an entry, a power of two near window / kAnchorSpacing entries)
//     and the groups not yet taken. The buffers are allocated uninitialised:
//     the pages of the window never reached are never touched.
//  4. (Near repeats.) A copy whose source lies less than a stretch back is
//     taken only from kNearCopyBytes: the block sort of the stretch finds
//     such repeats itself, and a shorter copy costs its reference and breaks
//     the stretch's contexts (4 MiB corpora: text 646,991 bytes with every
//     near copy of 256 bytes or more, 645,014 with this rule, 645,867 with
//     none; the 64 MiB mixed tar 0.09 % larger than with every near copy).
//     A writer's choice: the reader takes a copy at any distance.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "frame/long_range_refs.h"
#include "vli/vli.h"

namespace vli {

inline constexpr std::uint64_t kLongRangeStepBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kAnchorSpacing = 32;
inline constexpr std::uint64_t kNearCopyBytes = 8192;  // Fact 4

// The most content one group holds, whatever the window (a reader's limit
// too, doc/format.md): what a decoder holds of a group besides its window.
inline std::uint64_t MaxGroupBytes(std::uint64_t /*window*/) { return std::uint64_t{16} << 20; }

// The packing memory of the stage for a window (Fact 3), in bytes.
std::uint64_t LongRangePackingMemory(std::uint64_t window);

struct LongRangeGroup {
  std::uint64_t start = 0;  // content position in the stream
  std::uint64_t bytes = 0;  // content
  std::vector<Copy> copies;
  Bytes literals;
  std::uint64_t checksum = 0;  // XXH64 of the content
};

class LongRangeStage {
 public:
  // `stretch`: the literals one group holds at most; `min_match` at least
  // kMinCopyBytes; `min_distance`: the nearest source a copy takes (repeats
  // nearer than it are left to the stretches' own transform and model).
  LongRangeStage(std::uint64_t window, std::uint64_t stretch, std::uint64_t min_match,
                 std::uint64_t min_distance);
  ~LongRangeStage();
  LongRangeStage(const LongRangeStage&) = delete;
  LongRangeStage& operator=(const LongRangeStage&) = delete;

  void Feed(std::span<const std::uint8_t> input);
  // Matches what is left and closes the last group.
  void Finish();
  // The groups closed so far, in order.
  std::deque<LongRangeGroup>& groups() { return groups_; }

 private:
  void Step(std::uint64_t limit, bool last);
  void AddLiteral(std::uint8_t byte);
  void AddCopy(std::uint64_t distance, std::uint64_t length);
  void Close();
  std::uint8_t At(std::uint64_t position) const { return buffer_[position - base_]; }
  std::uint64_t MatchForward(std::uint64_t at, std::uint64_t from, std::uint64_t limit) const;

  std::uint64_t window_, min_distance_, stretch_, min_match_, max_group_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t capacity_ = 0, base_ = 0, end_ = 0, cursor_ = 0;
  struct Free {
    void operator()(std::uint32_t* p) const;
  };
  std::unique_ptr<std::uint32_t[], Free> table_;
  std::uint64_t table_mask_ = 0;
  std::uint64_t hash_ = 0, hash_at_ = ~std::uint64_t{0}, power_ = 1;  // power_ = P^(min_match-1)
  std::uint64_t open_distance_ = 0;  // a copy reaching the last step's end
  std::uint64_t trailing_literals_ = 0;  // literals of the open group after its last copy
  LongRangeGroup open_;
  std::deque<LongRangeGroup> groups_;
};

}  // namespace vli
