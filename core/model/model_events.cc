#include "model/model_events.h"

#include <limits>

namespace vli::context_model {

RunEvents CollectEvents(std::span<const std::uint8_t> last) {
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
  std::vector<Events>& events = out.events;
  events.resize(kRoots);
  {
    ContextState state;
    for (unsigned i = 0; i < distinct; ++i) state.index_of[order[i]] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> list = order;  // next_of holds each one's next run
    const unsigned length_e = Exponent(n);
    Features features{};
    auto put = [&](unsigned root, unsigned bit) { events[root].Put(bit, features); };
    for (std::size_t j = 0; j < runs; ++j) {
      const std::uint8_t c = run_byte[j];
      const std::uint64_t length = run_length[j];
      features = state.LengthFeatures(c);
      Binarise(length, length_e, 0, put);
      // q: the bytes whose next runs come before c's.
      list.erase(list.begin());
      std::uint64_t q = 0;
      if (next_run[j] != kNone) {
        next_of[c] = next_run[j];
        while (q < list.size() && next_of[list[q]] < next_run[j]) ++q;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(q), c);
      }
      features = state.RankFeatures(c, length);
      Binarise(q + 1, kRankExponent, 1, put);
      state.Update(c, length, q + 1);
    }
  }
  out.runs = runs;
  return out;
}

}  // namespace vli::context_model
