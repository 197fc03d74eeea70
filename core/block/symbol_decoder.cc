#include "block/symbol_decoder.h"

#include <atomic>
#include <thread>
#include <vector>

#include "arithmetic/arithmetic_pool.h"
#include "arithmetic/mpz.h"
#include "block/coding_cost.h"
#include "block/errors.h"
#include "block/placement.h"
#include "tasks/task_group.h"

namespace vli {

std::optional<Refusal> DecodeSymbols(const FrequencyTable& table, mpz_ptr integer,
                                     std::span<std::uint8_t> buffer,
                                     EnumerativeArithmetic& arithmetic, unsigned threads,
                                     DecompressObserver* trace) {
  const std::uint8_t fill = SymbolOf(table[255]);
  unsigned first = 0;
  while (first < 255 && CountOf(table[first]) == 0) ++first;
  if (first == 255) return std::nullopt;  // one symbol: the fill is everything

  // The coded symbols' binomial sums are the integer's digits (the coding's
  // definition): the radixes of all but the last, which takes the rest.
  const std::size_t divided = 254 - first;
  const std::size_t coded = divided + 1;
  std::vector<std::uint64_t> counts(coded), locations(coded);
  std::uint64_t locations_remaining = buffer.size();
  for (std::size_t i = 0; i < coded; ++i) {
    counts[i] = CountOf(table[first + i]);
    locations[i] = locations_remaining;
    locations_remaining -= counts[i];
  }
  // Each task's cost (coding_cost.h), the heaviest handed out first.
  std::vector<double> costs(coded);
  double total_cost = 0;
  for (std::size_t i = 0; i < coded; ++i) {
    costs[i] = SymbolCost(locations[i], counts[i]);
    total_cost += costs[i];
  }
  threads = ThreadsFor(total_cost, threads);
  std::vector<std::size_t> order(coded);
  if (threads > 1) {
    order = LargestFirst(costs);
  } else {
    for (std::size_t i = 0; i < coded; ++i) order[i] = i;
  }

  ArithmeticPool pool(arithmetic);
  // The radixes, the last symbol's too: a genuine file leaves less than
  // C(L, c) for it, and more would put an occurrence past the free positions.
  std::vector<Mpz> radixes(coded), binomial_sums(coded);
  RunTasks(threads, coded, [&](std::size_t task) {
    const std::size_t i = order[task];
    pool.Borrow()->Binomial(radixes[i], locations[i], counts[i]);
    return true;
  });
  arithmetic.SplitDigits(integer, std::span<const Mpz>(radixes).first(divided), binomial_sums);

  // Every symbol unranked on its own (placement.h), then placed in coding
  // order on the calling thread, which also shows the observer every event
  // in order: as the symbols become ready when that thread finishes a task,
  // and the rest after the tasks. A symbol a task could not unrank (the
  // tasks stop at the first failure) is unranked on the calling thread when
  // its turn comes, so the events before a failure are those of one thread.
  std::vector<UnrankedSymbol> unranked(coded);
  std::vector<std::atomic<bool>> done(coded);
  const bool with_estimates = trace != nullptr;
  auto last_fits = [&] { return mpz_cmp(binomial_sums[divided], radixes[divided]) < 0; };
  auto unrank = [&](std::size_t i, EnumerativeArithmetic& with) {
    UnrankSymbol(binomial_sums[i], counts[i], with_estimates, with, unranked[i]);
  };
  std::size_t next = 0;
  std::optional<Refusal> failure;
  Mpz one(1);
  // Places symbol `next` and shows it; false on a failure, in `failure`.
  auto place_next = [&]() -> bool {
    const std::size_t i = next++;
    const unsigned entry = first + static_cast<unsigned>(i);
    const std::uint8_t symbol = SymbolOf(table[entry]);
    // The last symbol shows the uncombiner before it, or 1 when it is alone.
    mpz_srcptr uncombiner = i < divided ? radixes[i].get()
                            : i > 0     ? radixes[i - 1].get()
                                        : one.get();
    if (trace != nullptr) trace->OnSymbol(symbol, locations[i], uncombiner, binomial_sums[i]);
    if (i == divided && !last_fits()) {
      failure = IntegerTooLarge();
      return false;
    }
    if (!done[i].load(std::memory_order_acquire)) unrank(i, arithmetic);
    const PlacementResult placement =
        PlaceSymbol(unranked[i], symbol, buffer, fill, locations[i], trace);
    // The symbol's steps are not needed again.
    unranked[i] = UnrankedSymbol();
    if (!placement.placed) {
      failure = PositionOutsideOutput(placement.failed_position, buffer.size());
      return false;
    }
    return true;
  };
  const std::thread::id caller = std::this_thread::get_id();
  RunTasks(threads, coded, [&](std::size_t task) {
    const std::size_t i = order[task];
    if (i == divided && !last_fits()) return false;  // IntegerTooLarge, when its turn comes
    unrank(i, *pool.Borrow());
    done[i].store(true, std::memory_order_release);
    if (trace != nullptr && std::this_thread::get_id() == caller) {
      while (!failure && next < coded && done[next].load(std::memory_order_acquire)) {
        if (!place_next()) return false;
      }
    }
    return true;
  });
  if (trace == nullptr) {
    // Nothing to show in order: every symbol at once, from the last back
    // (placement.h, Fact 1), once the tasks have unranked them all.
    if (!last_fits()) return IntegerTooLarge();
    for (std::size_t i = 0; i < coded; ++i) {
      if (!done[i].load(std::memory_order_acquire)) unrank(i, arithmetic);
    }
    std::vector<std::uint8_t> symbols(coded);
    for (std::size_t i = 0; i < coded; ++i) symbols[i] = SymbolOf(table[first + i]);
    const PlacementResult placement =
        PlaceAllFromTheBack(unranked, symbols, locations, buffer, fill);
    if (!placement.placed) return PositionOutsideOutput(placement.failed_position, buffer.size());
    return std::nullopt;
  }
  while (!failure && next < coded) place_next();
  return failure;
}

}  // namespace vli
