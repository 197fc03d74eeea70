#include "placement.h"

#include <cstring>

namespace vli {
namespace {

// First position at or after `from` that holds the fill byte; the buffer's
// length when there is none.
std::uint64_t NextFree(std::span<const std::uint8_t> buffer, std::uint64_t from,
                       std::uint8_t fill) {
  if (from >= buffer.size()) return buffer.size();
  const void* found = std::memchr(buffer.data() + from, fill, buffer.size() - from);
  return found == nullptr
             ? buffer.size()
             : static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - buffer.data());
}

// The positions in [low, high] that hold a byte other than the fill.
std::uint64_t CountHeld(std::span<const std::uint8_t> buffer, std::uint64_t low, std::uint64_t high,
                        std::uint8_t fill) {
  std::uint64_t held = 0;
  for (std::uint64_t i = low; i <= high; ++i) held += buffer[i] != fill ? 1 : 0;
  return held;
}

}  // namespace

PlacementResult UnrankAndPlace(mpz_srcptr binomial_sum, std::uint64_t count, std::uint8_t symbol,
                               std::span<std::uint8_t> buffer, std::uint8_t fill,
                               std::uint64_t locations_remaining, EnumerativeArithmetic& arithmetic,
                               DecompressObserver* trace) {
  const std::uint64_t length = buffer.size();
  // The estimates are what the trace shows of the search; without a trace
  // only the free indices are needed.
  arithmetic.StartUnrank(binomial_sum, count, /*with_estimates=*/trace != nullptr);

  // Backward pass state: positions above `scan` have been looked at; `held`
  // counts the positions at or below `scan` that earlier symbols hold.
  std::int64_t scan = static_cast<std::int64_t>(length) - 1;
  std::uint64_t held = length - locations_remaining;
  std::uint64_t k = arithmetic.RemainingCount();
  SearchStep step;
  while (arithmetic.NextOccurrence(step)) {
    // The position with exactly free_index free positions below it, by the
    // backward pass a range at a time (see the header).
    std::uint64_t position = step.free_index + held;
    while (held > 0 && scan >= 0 && static_cast<std::uint64_t>(scan) >= position) {
      const std::uint64_t seen =
          CountHeld(buffer, position, static_cast<std::uint64_t>(scan), fill);
      if (seen >= held) {  // none held below: the free index is the position
        held = 0;
        position = step.free_index;
        break;
      }
      held -= seen;
      scan = static_cast<std::int64_t>(position) - 1;
      position = step.free_index + held;
    }
    if (trace != nullptr) {
      trace->OnPlacement({step.estimated, k, step.adjusted_down, step.adjusted_up, held, position});
    }
    if (position >= length) return {false, position};
    buffer[position] = symbol;
    scan = static_cast<std::int64_t>(position) - 1;
    k = arithmetic.RemainingCount();
  }

  if (k == 0) return {};
  const std::uint64_t rest = arithmetic.RemainingSum();
  if (trace != nullptr) trace->OnSmallRemainder(k);
  std::uint64_t position = 0;
  for (std::uint64_t left = k; left > 0; --left) {
    position = NextFree(buffer, position, fill);
    // Skip the free position of free index k - rest.
    if (rest == left && position < length) position = NextFree(buffer, position + 1, fill);
    if (position >= length) return {false, position};
    buffer[position] = symbol;
    if (trace != nullptr) trace->OnPlaced(position);
  }
  return {};
}

}  // namespace vli
