/*
 * Rebuilds a stream's content in one sliding buffer that is both history and output area. Append
 * and Restore ask Room for space after the last restored byte, write there and then advance end_;
 * Room itself leaves end_ alone. A group lies right behind its history, so a copy's source is
 * found by subtracting its distance from the write pointer.
 */
#include "frame/long_range_window.h"

#include <algorithm>
#include <cstring>

#include "frame/long_range_stage.h"

namespace vli {
namespace {

std::uint64_t Capacity(std::uint64_t window) {
  return window + std::max(MaxGroupBytes(window), window / 4);
}

}  // namespace

std::uint64_t LongRangeUnpackingMemory(std::uint64_t window) {
  // The history, and a group's literals and content (Fact 3).
  return Capacity(window) + 2 * MaxGroupBytes(window);
}

LongRangeHistory::LongRangeHistory(std::uint64_t window)
    : window_(window), capacity_(Capacity(window)) {
  buffer_.reset(new std::uint8_t[capacity_]);  // Fact 3: uninitialised
}

// `bytes` must not exceed capacity_ - window_, or even the move may not make enough room. The
// pointer holds until the next call, which may shift the buffer.
std::uint8_t* LongRangeHistory::Room(std::uint64_t bytes) {
  if (end_ - base_ + bytes > capacity_) {
    // Fact 1: the last window is kept.
    const std::uint64_t keep_from = std::max(base_, end_ > window_ ? end_ - window_ : 0);
    std::memmove(buffer_.get(), buffer_.get() + (keep_from - base_), end_ - keep_from);
    base_ = keep_from;
  }
  return buffer_.get() + (end_ - base_);
}

void LongRangeHistory::Append(std::span<const std::uint8_t> content) {
  while (!content.empty()) {
    const std::uint64_t take = std::min<std::uint64_t>(content.size(), capacity_ - window_);
    std::memcpy(Room(take), content.data(), take);
    end_ += take;
    content = content.subspan(take);
  }
}

std::uint64_t LongRangeHistory::Restore(std::span<const Copy> copies, std::uint64_t bytes,
                                        std::span<const std::uint8_t> literals, Bytes& out) {
  std::uint8_t* const group = Room(bytes);
  std::uint64_t at = 0, taken = 0;  // of the group; of the literals
  // False means the literals ran out: with 3 left and a copy starting at 5, `at` stops at 3 and
  // the copy is not made.
  const auto literal_run = [&](std::uint64_t until) {
    const std::uint64_t n = std::min(until - at, literals.size() - taken);
    if (n > 0) std::memcpy(group + at, literals.data() + taken, n);
    at += n;
    taken += n;
    return at == until;
  };
  bool whole = true;
  for (const Copy& c : copies) {
    if (!(whole = literal_run(c.start))) break;
    std::uint8_t* to = group + at;
    const std::uint8_t* from = to - c.distance;  // Fact 1
    if (c.distance >= c.length) {
      std::memcpy(to, from, c.length);
    } else {
      // Ascending order matters: distance 3 and length 8 turn abc into abcabcab.
      for (std::uint64_t i = 0; i < c.length; ++i) to[i] = from[i];
    }
    at += c.length;
  }
  if (whole) literal_run(bytes);
  end_ += at;
  out.insert(out.end(), group, group + at);
  return at;
}

}  // namespace vli
