/*
 * Turns a block into per-decision arrays of packed events, each a bit with the features it was
 * decided under. Serial passes find the runs, link each to the next run of its byte, and replay a
 * move-back list for the ranks. The runs are then binarised twice in chunks: once to count events
 * per root, once to write them at the places those counts give. Both passes must make the same
 * Binarise calls, or events would land in another chunk's places.
 */
#include "model/model_events.h"

#include <algorithm>
#include <limits>

#include "tasks/task_group.h"

namespace vli::context_model {

RunEvents CollectEvents(std::span<const std::uint8_t> last, unsigned threads) {
  const std::uint64_t n = last.size();
  // Runs, and each run's next run of the same byte.
  std::vector<std::uint8_t> run_byte;
  std::vector<std::uint32_t> run_length;
  for (std::uint64_t i = 0; i < n;) {
    std::uint64_t j = i + 1;
    while (j < n && last[j] == last[i]) ++j;
    run_byte.push_back(last[i]);
    run_length.push_back(static_cast<std::uint32_t>(j - i));
    i = j;
  }
  const std::size_t runs = run_byte.size();
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> next_run(runs, kNone);
  std::array<std::uint32_t, 256> next_of{};
  next_of.fill(kNone);
  // Going backwards leaves next_of holding each byte's first run, which the rank pass below relies
  // on as its starting state.
  for (std::size_t j = runs; j-- > 0;) {
    next_run[j] = next_of[run_byte[j]];
    next_of[run_byte[j]] = static_cast<std::uint32_t>(j);
  }
  // The list in order of next run: first the order of first runs.
  RunEvents out;
  std::vector<std::uint8_t>& order = out.order;
  {
    std::array<bool, 256> seen{};
    for (std::size_t j = 0; j < runs; ++j)
      if (!seen[run_byte[j]]) {
        seen[run_byte[j]] = true;
        order.push_back(run_byte[j]);
      }
  }
  const unsigned distinct = static_cast<unsigned>(order.size());
  // Each run's rank q: the bytes whose next runs come before c's (below
  // 256, the list's length).
  std::vector<std::uint8_t> run_q(runs);
  {
    std::vector<std::uint8_t> list = order;  // next_of holds each one's next run
    for (std::size_t j = 0; j < runs; ++j) {
      const std::uint8_t c = run_byte[j];
      // The front is c itself, since the list is sorted by next run and run j is the earliest
      // left.
      list.erase(list.begin());
      std::uint64_t q = 0;
      // A byte with no later run leaves the list with q = 0. Otherwise q is at least 1, because
      // run j + 1 has another byte: runs a b a give q = 1, 0, 0.
      if (next_run[j] != kNone) {
        next_of[c] = next_run[j];
        while (q < list.size() && next_of[list[q]] < next_run[j]) ++q;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(q), c);
      }
      run_q[j] = static_cast<std::uint8_t>(q);
    }
  }
  // Frees the links before the event arrays are allocated.
  std::vector<std::uint32_t>().swap(next_run);
  // Fact 1: chunks of runs, their states at their starts from one serial
  // replay, their decisions counted, then the events written in place.
  const std::size_t chunks = (runs + kChunkRuns - 1) / kChunkRuns;
  std::vector<ContextState> starts(chunks);
  {
    ContextState state;
    for (unsigned i = 0; i < distinct; ++i) state.index_of[order[i]] = static_cast<std::uint8_t>(i);
    for (std::size_t j = 0; j < runs; ++j) {
      // Saved before the update, so a chunk starts from the runs before it only.
      if (j % kChunkRuns == 0) starts[j / kChunkRuns] = state;
      state.Update(run_byte[j], run_length[j], std::uint64_t{run_q[j]} + 1);
    }
  }
  const unsigned length_e = Exponent(n);
  std::vector<std::array<std::uint64_t, kRoots>> at(chunks + 1);
  RunTasks(threads, chunks, [&](std::size_t k) {
    std::array<std::uint64_t, kRoots>& count = at[k + 1];
    count.fill(0);
    // Roots depend on the number alone, so counting needs neither the bit nor the state.
    auto put = [&](unsigned root, unsigned) { ++count[root]; };
    for (std::size_t j = k * kChunkRuns; j < std::min(runs, (k + 1) * kChunkRuns); ++j) {
      Binarise(run_length[j], length_e, 0, put);
      Binarise(std::uint64_t{run_q[j]} + 1, kRankExponent, 1, put);
    }
    return true;
  });
  at[0].fill(0);
  // Chunk counts 3 and 5 for a root become places 0 and 3, with the total 8 last.
  for (std::size_t k = 1; k <= chunks; ++k)
    for (unsigned r = 0; r < kRoots; ++r) at[k][r] += at[k - 1][r];
  std::vector<Events>& events = out.events;
  events.resize(kRoots);
  for (unsigned r = 0; r < kRoots; ++r) events[r].packed.resize(at[chunks][r]);
  RunTasks(threads, chunks, [&](std::size_t k) {
    ContextState state = starts[k];
    std::array<std::uint64_t, kRoots> place = at[k];
    Features features{};
    // Reads features by reference, so they must be set before each Binarise call.
    auto put = [&](unsigned root, unsigned bit) {
      events[root].packed[place[root]++] = Events::Word(bit, features, root / kDecisions);
    };
    for (std::size_t j = k * kChunkRuns; j < std::min(runs, (k + 1) * kChunkRuns); ++j) {
      const std::uint8_t c = run_byte[j];
      const std::uint64_t length = run_length[j];
      features = state.LengthFeatures(c);
      Binarise(length, length_e, 0, put);
      features = state.RankFeatures(c, length);
      Binarise(std::uint64_t{run_q[j]} + 1, kRankExponent, 1, put);
      state.Update(c, length, std::uint64_t{run_q[j]} + 1);
    }
    return true;
  });
  out.runs = runs;
  return out;
}

}  // namespace vli::context_model
