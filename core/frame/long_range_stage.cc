/*
 * Turns the fed bytes into groups of copies and literals. Feed puts input into a sliding buffer
 * and calls Step at each step boundary; Step walks cursor_ forward and hands what it finds to
 * AddCopy and AddLiteral, which fill open_ and call Close when a group is full. Between those
 * moves open_.start + open_.bytes equals cursor_, so the two must advance together. Positions
 * count from the stream's start, and base_ is the position of the buffer's first byte. Finish must
 * come last, since it turns the unmatched tail into literals.
 */
#include "frame/long_range_stage.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vli {
namespace {

constexpr std::uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;

// A power of two, so that a mask can pick the slot: a 100 MiB window gives 3,276,800, rounded up
// to 4,194,304 entries.
std::uint64_t TableEntries(std::uint64_t window) {
  return std::bit_ceil(std::max<std::uint64_t>(window / kAnchorSpacing, 1 << 12));
}

// Room past the kept bytes, so that Feed moves the buffer only when this has run out: 18 MiB for a
// 64 MiB window.
std::uint64_t Slack(std::uint64_t window) { return window / 4 + 2 * kLongRangeStepBytes; }

// About one position in kAnchorSpacing: the hash's top bits (Fact 2's
// anchors follow the content, not the positions).
bool IsAnchor(std::uint64_t hash) { return (hash >> 59) == 0; }

}  // namespace

// What the buffer keeps before the cursor: the window, and the open group
// (whose checksum is taken when it closes).
static std::uint64_t Kept(std::uint64_t window) { return std::max(window, MaxGroupBytes(window)); }

std::uint64_t LongRangePackingMemory(std::uint64_t window) {
  return Kept(window) + Slack(Kept(window)) + 4 * TableEntries(window) + MaxGroupBytes(window);
}

LongRangeStage::LongRangeStage(std::uint64_t window, std::uint64_t stretch,
                               std::uint64_t min_match, std::uint64_t min_distance)
    : window_(window),
      min_distance_(std::max<std::uint64_t>(min_distance, 1)),
      stretch_(std::max<std::uint64_t>(stretch, 1)),
      min_match_(std::max(min_match, kMinCopyBytes)),
      max_group_(MaxGroupBytes(window)) {
  capacity_ = Kept(window_) + Slack(Kept(window_));
  buffer_.reset(new std::uint8_t[capacity_]);  // Fact 3: uninitialised
  const std::uint64_t entries = TableEntries(window_);
  // Zeroed, because a zero slot means no anchor yet. Memory from calloc needs the Free deleter,
  // not delete[].
  table_.reset(static_cast<std::uint32_t*>(std::calloc(entries, sizeof(std::uint32_t))));
  if (!table_) throw std::bad_alloc();
  table_mask_ = entries - 1;
  // The weight of the oldest byte in the hash, which Step needs to take that byte out again.
  for (std::uint64_t i = 1; i < min_match_; ++i) power_ *= kHashMultiplier;
}

LongRangeStage::~LongRangeStage() = default;

void LongRangeStage::Free::operator()(std::uint32_t* p) const { std::free(p); }

void LongRangeStage::Feed(std::span<const std::uint8_t> input) {
  while (!input.empty()) {
    // Strictly above end_, so take is never zero: at end_ = 1 MiB the next boundary is 2 MiB.
    const std::uint64_t step_end = (end_ / kLongRangeStepBytes + 1) * kLongRangeStepBytes;
    const std::uint64_t take = std::min<std::uint64_t>(input.size(), step_end - end_);
    if (end_ + take - base_ > capacity_) {
      // Keep one window before the cursor, and the open group (Fact 3).
      const std::uint64_t kept = Kept(window_);
      // open_.start limits the move because Close still reads the whole open group from the
      // buffer.
      const std::uint64_t keep_from = std::min(open_.start, cursor_ > kept ? cursor_ - kept : 0);
      std::memmove(buffer_.get(), buffer_.get() + (keep_from - base_), end_ - keep_from);
      base_ = keep_from;
    }
    std::memcpy(buffer_.get() + (end_ - base_), input.data(), take);
    end_ += take;
    input = input.subspan(take);
    if (end_ == step_end) Step(end_, false);
  }
}

void LongRangeStage::Finish() {
  Step(end_, true);
  if (open_.bytes > 0) Close();
}

// Counts the equal bytes at the two positions, up to limit, which must not pass end_. Once the
// source runs into the copy itself, the byte loop takes over.
std::uint64_t LongRangeStage::MatchForward(std::uint64_t at, std::uint64_t from,
                                           std::uint64_t limit) const {
  std::uint64_t n = 0;
  const std::uint8_t* a = buffer_.get() + (at - base_);
  const std::uint8_t* b = buffer_.get() + (from - base_);
  const std::uint64_t most = limit - at;
  // Eight bytes at a time while the source stays behind the copy's start.
  while (n + 8 <= most && from + n + 8 <= at) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    // On a little-endian machine the lowest set bit lies in the first differing byte: x ^ y =
    // 0x30000 has 16 trailing zeros, so 2 more bytes match.
    if (x != y) return n + static_cast<std::uint64_t>(std::countr_zero(x ^ y)) / 8;
    n += 8;
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

void LongRangeStage::Step(std::uint64_t limit, bool last) {
  // A copy that reached the last step's end goes on at its distance (Fact 2).
  if (open_distance_ != 0) {
    const std::uint64_t d = open_distance_;
    open_distance_ = 0;
    const std::uint64_t n = MatchForward(cursor_, cursor_ - d, limit);
    if (n > 0) {
      AddCopy(d, n);
      cursor_ += n;
      if (cursor_ == limit) open_distance_ = d;
    }
  }
  while (cursor_ + min_match_ <= limit) {
    // The hash is stale after a copy, or when the next byte had not arrived to be rolled in; it is
    // then built anew.
    if (hash_at_ != cursor_) {
      hash_ = 0;
      for (std::uint64_t i = 0; i < min_match_; ++i) hash_ = hash_ * kHashMultiplier + At(cursor_ + i);
      hash_at_ = cursor_;
    }
    if (IsAnchor(hash_)) {
      // The index starts at bit 20, as the top five bits are zero in every anchor and would tell
      // nothing apart.
      std::uint32_t& slot = table_[(hash_ >> 20) & table_mask_];
      // Slots keep position + 1 in 32 bits and the subtraction wraps with them, so distances hold
      // past 4 GiB: 5 - 0xFFFFFFF5 = 16. A very old slot can give a false distance, so the bytes
      // are still compared.
      const std::uint32_t delta = static_cast<std::uint32_t>(cursor_ + 1) - slot;
      const std::uint64_t from = cursor_ - delta;
      // As min_distance_ is at least 1, a delta of 0 is refused. That also keeps the loop moving
      // after a copy made of backed-over bytes alone, which leaves cursor_ in place.
      const bool usable = slot != 0 && delta >= min_distance_ && delta <= window_ &&
                          cursor_ >= delta && from >= base_;
      slot = static_cast<std::uint32_t>(cursor_ + 1);
      if (usable) {
        const std::uint64_t forward = MatchForward(cursor_, from, limit);
        std::uint64_t back = 0;
        // Bytes before the last copy's end, or in a closed group, can no longer be taken back.
        const std::uint64_t back_most = std::min(trailing_literals_, from - base_);
        while (back < back_most && At(cursor_ - back - 1) == At(from - back - 1)) ++back;
        // Fact 4: a near source needs a longer copy.
        const std::uint64_t least = delta < stretch_ ? std::max(kNearCopyBytes, min_match_) : min_match_;
        if (forward + back >= least) {
          open_.literals.resize(open_.literals.size() - back);
          open_.bytes -= back;
          trailing_literals_ -= back;
          AddCopy(delta, forward + back);
          cursor_ += forward;
          if (cursor_ == limit) open_distance_ = delta;
          continue;
        }
      }
    }
    AddLiteral(At(cursor_));
    if (cursor_ + min_match_ < end_) {
      // Unsigned wrap-around keeps the rolled value equal to a hash built from scratch at the next
      // position.
      hash_ = (hash_ - power_ * At(cursor_)) * kHashMultiplier + At(cursor_ + min_match_);
      hash_at_ = cursor_ + 1;
    }
    ++cursor_;
  }
  if (last) {
    for (; cursor_ < limit; ++cursor_) AddLiteral(At(cursor_));
  }
}

void LongRangeStage::AddLiteral(std::uint8_t byte) {
  open_.literals.push_back(byte);
  ++open_.bytes;
  ++trailing_literals_;
  if (open_.literals.size() == stretch_ || open_.bytes == max_group_) Close();
}

void LongRangeStage::AddCopy(std::uint64_t distance, std::uint64_t length) {
  // The copy starts at content position cursor_ - (bytes backed over), which
  // is where the open group ends now.
  std::uint64_t at = open_.start + open_.bytes;
  while (length > 0) {
    // Closing here gives the rest of a cut copy a new group: with 10 bytes left, a 100-byte copy
    // becomes 10 literals and then a 90-byte copy.
    if (open_.bytes == max_group_ || open_.copies.size() == kMaxGroupCopies) Close();
    const std::uint64_t take = std::min(length, max_group_ - open_.bytes);
    if (take < kMinCopyBytes) {
      // Fact 1: a short piece stays literal.
      for (std::uint64_t i = 0; i < take; ++i) AddLiteral(At(at + i));
    } else if (!open_.copies.empty() && trailing_literals_ == 0 &&
               open_.copies.back().distance == distance &&
               open_.copies.back().start + open_.copies.back().length == open_.bytes) {
      // A copy continued across a step boundary lengthens the last reference instead of adding
      // one.
      open_.copies.back().length += take;
      open_.bytes += take;
    } else {
      open_.copies.push_back({open_.bytes, take, distance});
      open_.bytes += take;
      trailing_literals_ = 0;
    }
    at += take;
    length -= take;
  }
  if (open_.bytes == max_group_) Close();
}

void LongRangeStage::Close() {
  // Taken before open_ is reset, so that the next group starts where this one ends.
  const std::uint64_t next = open_.start + open_.bytes;
  if (open_.bytes > 0) {
    open_.checksum = XXH64(buffer_.get() + (open_.start - base_), open_.bytes, 0);
    groups_.push_back(std::move(open_));
  }
  open_ = LongRangeGroup{};
  open_.start = next;
  trailing_literals_ = 0;
}

}  // namespace vli
