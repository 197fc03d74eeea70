#include "placement.h"

#include <cstring>

namespace {

// First position at or after `from` that holds the fill byte; the buffer's
// length when there is none.
uint64_t NextFree(std::span<const uint8_t> buffer, uint64_t from, uint8_t fill) {
  if (from >= buffer.size()) return buffer.size();
  const void* found = std::memchr(buffer.data() + from, fill, buffer.size() - from);
  return found == nullptr
             ? buffer.size()
             : static_cast<uint64_t>(static_cast<const uint8_t*>(found) - buffer.data());
}

}  // namespace

PlacementResult UnrankAndPlace(mpz_srcptr binomial_sum, uint64_t count, uint8_t symbol,
                               std::span<uint8_t> buffer, uint8_t fill,
                               uint64_t locations_remaining, EnumerativeArithmetic& arithmetic,
                               Writer& out) {
  const uint64_t length = buffer.size();
  arithmetic.StartUnrank(binomial_sum, count);

  // Backward pass state: positions above `scan` have been looked at; `held`
  // counts the positions at or below `scan` that earlier symbols hold.
  int64_t scan = static_cast<int64_t>(length) - 1;
  uint64_t held = length - locations_remaining;
  uint64_t k = arithmetic.RemainingCount();
  SearchStep step;
  while (arithmetic.NextOccurrence(step)) {
    out.Text("Estimated: ").Unsigned(step.estimated).Text(" choose ").Unsigned(k).EndLine();
    if (step.adjusted_down) out.Text("Adjusted down").EndLine();
    out.Text("---Adjustment loop---").EndLine();
    out.Text("Adjusted up: ").Unsigned(step.adjusted_up).Text("x").EndLine();

    // The position with exactly free_index free positions below it.
    uint64_t position = step.free_index + held;
    while (held > 0 && scan >= 0 && static_cast<uint64_t>(scan) >= position) {
      if (buffer[static_cast<uint64_t>(scan)] != fill) {
        --held;
        position = step.free_index + held;
      }
      --scan;
    }
    out.Text("Location offset: ").Unsigned(held).EndLine();
    out.Text("Symbol placed at: ").Unsigned(position).EndLine();
    if (position >= length) return {false, position};
    buffer[position] = symbol;
    scan = static_cast<int64_t>(position) - 1;
    k = arithmetic.RemainingCount();
  }

  if (k == 0) return {};
  const uint64_t rest = arithmetic.RemainingSum();
  out.Text("symbol_count <= remaining sum of binomials").Unsigned(k).EndLine();
  uint64_t position = 0;
  for (uint64_t left = k; left > 0; --left) {
    position = NextFree(buffer, position, fill);
    // Skip the free position of free index k - rest.
    if (rest == left && position < length) position = NextFree(buffer, position + 1, fill);
    if (position >= length) return {false, position};
    buffer[position] = symbol;
    out.Text("Symbol placed at: ").Unsigned(position).EndLine();
  }
  return {};
}
