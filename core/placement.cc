#include "placement.h"

#include "byte_scan.h"

namespace vli {

PlacementResult UnrankAndPlace(mpz_srcptr binomial_sum, std::uint64_t count, std::uint8_t symbol,
                               std::span<std::uint8_t> buffer, std::uint8_t fill,
                               std::uint64_t locations_remaining, EnumerativeArithmetic& arithmetic,
                               DecompressObserver* trace) {
  const std::uint64_t length = buffer.size();
  // The estimates are what the trace shows of the search; without a trace
  // only the free indices are needed.
  arithmetic.StartUnrank(binomial_sum, count, /*with_estimates=*/trace != nullptr);

  // Backward pass state (see the header): positions above `scan` have been
  // looked at; `held` counts the positions at or below `scan` that earlier
  // symbols hold.
  std::int64_t scan = static_cast<std::int64_t>(length) - 1;
  std::uint64_t held = length - locations_remaining;
  std::uint64_t k = arithmetic.RemainingCount();
  SearchStep step;
  while (arithmetic.NextOccurrence(step)) {
    std::uint64_t position = step.free_index + held;
    if (held > 0 && scan >= 0 && position <= static_cast<std::uint64_t>(scan)) {
      const std::uint64_t top = static_cast<std::uint64_t>(scan);
      position = PositionFromTop(buffer, top, top - position, fill);
      if (position < length) held = position - step.free_index;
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
    position = NextPositionOf(buffer, position, fill);
    // Skip the free position of free index k - rest.
    if (rest == left && position < length) position = NextPositionOf(buffer, position + 1, fill);
    if (position >= length) return {false, position};
    buffer[position] = symbol;
    if (trace != nullptr) trace->OnPlaced(position);
  }
  return {};
}

}  // namespace vli
