#include "block/placement.h"

#include <algorithm>

#include "block/byte_scan.h"

namespace vli {

void UnrankSymbol(mpz_srcptr binomial_sum, std::uint64_t count, bool with_estimates,
                  EnumerativeArithmetic& arithmetic, UnrankedSymbol& unranked) {
  unranked.steps.clear();
  arithmetic.StartUnrank(binomial_sum, count, with_estimates);
  SearchStep step;
  while (arithmetic.NextOccurrence(step)) unranked.steps.push_back(step);
  unranked.small_count = arithmetic.RemainingCount();
  unranked.small_sum = unranked.small_count == 0 ? 0 : arithmetic.RemainingSum();
}

PlacementResult PlaceSymbol(const UnrankedSymbol& unranked, std::uint8_t symbol,
                            std::span<std::uint8_t> buffer, std::uint8_t fill,
                            std::uint64_t locations_remaining, DecompressObserver* trace) {
  const std::uint64_t length = buffer.size();
  // Backward pass state (see the header): positions above `scan` have been
  // looked at; `held` counts the positions at or below `scan` that earlier
  // symbols hold.
  std::int64_t scan = static_cast<std::int64_t>(length) - 1;
  std::uint64_t held = length - locations_remaining;
  // The occurrences still to place, the current one included.
  std::uint64_t k = unranked.small_count + unranked.steps.size();
  for (const SearchStep& step : unranked.steps) {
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
    --k;
  }

  if (k == 0) return {};
  const std::uint64_t rest = unranked.small_sum;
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

PlacementResult PlaceAllFromTheBack(std::span<const UnrankedSymbol> unranked,
                                    std::span<const std::uint8_t> symbols,
                                    std::span<const std::uint64_t> locations,
                                    std::span<std::uint8_t> buffer, std::uint8_t fill) {
  const std::size_t coded = unranked.size();
  if (coded == 0) {
    std::fill(buffer.begin(), buffer.end(), fill);
    return {};
  }
  // The sequence after the last symbol: its locations less its occurrences,
  // all fill (Fact 1).
  const UnrankedSymbol& last = unranked[coded - 1];
  const std::uint64_t last_count = last.small_count + last.steps.size();
  std::vector<std::uint8_t> next(buffer.size()), built(buffer.size());
  std::fill_n(next.begin(), locations[coded - 1] - std::min(last_count, locations[coded - 1]),
              fill);
  std::vector<std::uint64_t> indices;
  for (std::size_t i = coded; i-- > 0;) {
    const UnrankedSymbol& symbol = unranked[i];
    const std::uint64_t size = locations[i];
    const std::uint64_t k = symbol.small_count;
    indices.clear();
    for (std::uint64_t index = 0; index <= k && k > 0; ++index) {
      if (index != k - symbol.small_sum) indices.push_back(index);
    }
    for (auto step = symbol.steps.rbegin(); step != symbol.steps.rend(); ++step) {
      indices.push_back(step->free_index);
    }
    // The highest index is the first occurrence the search found; past the
    // locations it lies past the buffer's end (placement.h's backward pass).
    if (!indices.empty() && indices.back() >= size) {
      return {false, indices.back() + (buffer.size() - size)};
    }
    std::uint8_t* out = built.data();
    std::uint64_t taken = 0, written = 0;  // from `next`, and into `out`
    for (const std::uint64_t index : indices) {
      // Ascending by construction (the search's indices fall, the small
      // remainder's lie below them); anything else is left unwritten.
      if (index < written) return {false, index + (buffer.size() - size)};
      const std::uint64_t run = index - written;
      std::copy_n(next.begin() + static_cast<std::ptrdiff_t>(taken), run, out + written);
      taken += run;
      out[index] = symbols[i];
      written = index + 1;
    }
    std::copy_n(next.begin() + static_cast<std::ptrdiff_t>(taken), size - written, out + written);
    next.swap(built);
  }
  std::copy_n(next.begin(), buffer.size(), buffer.begin());
  return {};
}

PlacementResult UnrankAndPlace(mpz_srcptr binomial_sum, std::uint64_t count, std::uint8_t symbol,
                               std::span<std::uint8_t> buffer, std::uint8_t fill,
                               std::uint64_t locations_remaining, EnumerativeArithmetic& arithmetic,
                               DecompressObserver* trace) {
  // The estimates are what the trace shows of the search; without a trace
  // only the free indices are needed.
  UnrankedSymbol unranked;
  UnrankSymbol(binomial_sum, count, /*with_estimates=*/trace != nullptr, arithmetic, unranked);
  return PlaceSymbol(unranked, symbol, buffer, fill, locations_remaining, trace);
}

}  // namespace vli
