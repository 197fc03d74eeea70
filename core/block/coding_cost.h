// What coding a symbol costs, for sharing a call's work among threads.
//
// The exact binomial sums bound the coding's time: a symbol's sum costs about
// (free positions it passes) x (length of the sum), since every free position
// between two occurrences is a small ratio applied at about the sum's length
// (by binary splitting). The estimates here only decide which thread does
// what and in which order; what is computed is the same whatever they say.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "tasks/task_group.h"

namespace vli {

// About log2 C(n, k): n H(k / n) with H the binary entropy, an upper bound
// within log2(n) + 1 bits of it.
inline double BinomialBits(std::uint64_t n, std::uint64_t k) {
  if (k == 0 || k >= n) return 0;
  const double p = static_cast<double>(k) / static_cast<double>(n);
  return static_cast<double>(n) * -(p * std::log2(p) + (1 - p) * std::log2(1 - p));
}

// The cost of coding or decoding a symbol of `count` among `locations` free
// positions: the positions times the length of its sum, at least 1.
inline double SymbolCost(std::uint64_t locations, std::uint64_t count) {
  return std::max(1.0, static_cast<double>(locations) * BinomialBits(locations, count));
}

// Below this total cost "every core" means one thread: about 0.1 ms of work
// (5 ns a unit, measured at 64000 bytes), of the order of starting a thread.
inline constexpr double kThreadsFromCost = 2e7;

// The threads for work of `total_cost` when `requested` were asked for: that
// many, or for 0 every core unless the work is too small to share.
inline unsigned ThreadsFor(double total_cost, unsigned requested) {
  if (requested == 0 && total_cost < kThreadsFromCost) return 1;
  return ResolveThreads(requested);
}

// Slices shorter than this are not cut from a symbol: their sums are short,
// and a slice's fresh start coefficient would cost more than it saves.
inline constexpr std::uint64_t kMinSliceOccurrences = 512;

// Where to cut one symbol's occurrences, given their free indices, into at
// most `pieces` slices of about equal cost (each free position passed, times
// the length of the term there), read off about 256 sample points: the end
// of each slice (offsets from the first occurrence), the last one being
// indices.size(). One slice for fewer than 2 kMinSliceOccurrences.
inline std::vector<std::uint64_t> SliceEnds(std::span<const std::uint64_t> indices,
                                            unsigned pieces) {
  const std::uint64_t count = indices.size();
  pieces = static_cast<unsigned>(
      std::min<std::uint64_t>(pieces, std::max<std::uint64_t>(1, count / kMinSliceOccurrences)));
  if (pieces <= 1) return {count};
  const std::uint64_t step = std::max<std::uint64_t>(1, count / 256);
  std::vector<std::uint64_t> samples;
  std::vector<double> cumulative;
  double total = 0;
  std::uint64_t previous = 0;
  for (std::uint64_t end = std::min(step, count);; end = std::min(end + step, count)) {
    const std::uint64_t index = indices[end - 1];
    total += static_cast<double>(index - previous + 1) * BinomialBits(index, end);
    previous = index;
    samples.push_back(end);
    cumulative.push_back(total);
    if (end == count) break;
  }
  std::vector<std::uint64_t> ends;
  std::size_t sample = 0;
  for (unsigned piece = 1; piece < pieces; ++piece) {
    const double target = total * piece / pieces;
    while (sample + 1 < samples.size() && cumulative[sample] < target) ++sample;
    if (ends.empty() || samples[sample] > ends.back()) ends.push_back(samples[sample]);
  }
  if (ends.back() != count) ends.push_back(count);
  return ends;
}

// The indices of `costs` from the largest cost down (ties in index order):
// handed out in this order, tasks of unequal cost end close together on any
// number of threads (the largest first, the small ones filling the gaps).
inline std::vector<std::size_t> LargestFirst(std::span<const double> costs) {
  std::vector<std::size_t> order(costs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
  return order;
}

}  // namespace vli
