#include "block/symbol_encoder.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "arithmetic/arithmetic_pool.h"
#include "arithmetic/mpz.h"
#include "block/byte_scan.h"
#include "block/coding_cost.h"
#include "tasks/task_group.h"

namespace vli {

namespace {

// A coded symbol once its free indices are known.
struct CodedSymbol {
  std::uint8_t symbol = 0;
  std::uint64_t count = 0;
  std::uint64_t locations = 0;  // L: the positions the symbols before it left free
  std::size_t first = 0;        // where its free indices start in the shared vector
  std::size_t found = 0;        // how many there are: the count, as the table is the input's
};

// Occurrences [begin, end) of one symbol (offsets from its first), whose part
// of the binomial sum one task computes.
struct Slice {
  std::size_t symbol = 0;
  std::uint64_t begin = 0, end = 0;
  double cost = 0;
};

// Appends the slices of one symbol's occurrences, `pieces` of about equal
// cost, to `slices`.
void AppendSlices(std::size_t s, std::span<const std::uint64_t> indices, double cost,
                  unsigned pieces, std::vector<Slice>& slices) {
  std::uint64_t begin = 0;
  const double count = static_cast<double>(indices.size());
  for (const std::uint64_t end : SliceEnds(indices, pieces)) {
    slices.push_back({s, begin, end, cost * static_cast<double>(end - begin) / count});
    begin = end;
  }
}

}  // namespace

void EnumerativeEncode(std::span<std::uint8_t> bytes, const FrequencyTable& table,
                       EnumerativeArithmetic& arithmetic, unsigned threads, CompressObserver* trace,
                       mpz_ptr encoded, mpz_ptr combiner) {
  const std::uint8_t null_symbol = SymbolOf(table[0]);

  // Every symbol's free indices first, in coding order: each depends on the
  // positions the symbols before it took.
  std::vector<CodedSymbol> symbols;
  std::vector<std::uint64_t> free_indices;
  free_indices.reserve(bytes.size());
  std::uint64_t locations_remaining = bytes.size();
  for (unsigned entry = 0; entry < 255; ++entry) {
    const std::uint64_t count = CountOf(table[entry]);
    if (count == 0) continue;
    const std::uint8_t symbol = SymbolOf(table[entry]);
    const std::size_t first = free_indices.size();
    // taken_before counts the positions before k that earlier symbols took,
    // so k - taken_before is the free index of position k. The scan jumps
    // from one occurrence to the next and counts the taken positions of the
    // gap at once; an occurrence is marked taken only once it is passed, so
    // it is never counted as taken for its own symbol.
    std::uint64_t taken_before = 0;
    std::size_t k = 0;
    for (std::uint64_t found = 0; found < count; ++found) {
      const std::size_t next = NextPositionOf(bytes, k, symbol);
      if (next == bytes.size()) break;  // the table counted every occurrence
      taken_before += CountByte(bytes, k, next, null_symbol);
      free_indices.push_back(next - taken_before);
      bytes[next] = null_symbol;
      k = next + 1;
    }
    symbols.push_back({symbol, count, locations_remaining, first, free_indices.size() - first});
    locations_remaining -= count;
  }
  auto indices_of = [&](const CodedSymbol& symbol) {
    return std::span<const std::uint64_t>(free_indices).subspan(symbol.first, symbol.found);
  };

  // The work: each symbol's sum, the heaviest ones cut into slices so that
  // no task is much above half a thread's share (coding_cost.h).
  const std::size_t coded = symbols.size();
  std::vector<double> costs(coded);
  double total_cost = 0;
  for (std::size_t s = 0; s < coded; ++s) {
    costs[s] = SymbolCost(symbols[s].locations, symbols[s].count);
    total_cost += costs[s];
  }
  threads = ThreadsFor(total_cost, threads);
  std::vector<Slice> slices;
  for (std::size_t s = 0; s < coded; ++s) {
    const unsigned pieces =
        threads <= 1 ? 1 : static_cast<unsigned>(std::ceil(costs[s] * 2 * threads / total_cost));
    AppendSlices(s, indices_of(symbols[s]), costs[s], pieces, slices);
  }
  std::vector<std::atomic<unsigned>> slices_left(coded);
  for (const Slice& slice : slices) slices_left[slice.symbol].fetch_add(1);
  std::vector<double> slice_costs(slices.size());
  for (std::size_t i = 0; i < slices.size(); ++i) slice_costs[i] = slices[i].cost;
  std::vector<std::size_t> order(slices.size());
  if (threads > 1) {
    order = LargestFirst(slice_costs);
  } else {
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  }

  // Digit i of the encoded integer is the i-th coded symbol's binomial sum,
  // its radix C(L, c); the integer is put together from them at the end.
  std::vector<Mpz> binomial_sums(coded), radixes(coded), slice_sums(slices.size());
  // A symbol is coded once its last slice is done; the observer sees the
  // symbols in coding order, on the calling thread: as they become ready
  // when that thread finishes a task, and the rest after the tasks.
  std::vector<std::atomic<bool>> symbol_done(coded);
  mpz_set_ui(combiner, 1);  // the combiner before each symbol, which only the trace shows
  std::size_t delivered = 0;
  auto deliver_ready = [&] {
    for (; delivered < coded && symbol_done[delivered].load(std::memory_order_acquire);
         ++delivered) {
      const CodedSymbol& symbol = symbols[delivered];
      trace->OnSymbol(symbol.symbol, symbol.count);
      const std::span<const std::uint64_t> indices = indices_of(symbol);
      for (std::uint64_t j = 0; j < indices.size(); ++j) trace->OnTerm(indices[j], j + 1);
      trace->OnSymbolCoded(binomial_sums[delivered], combiner);
      mpz_mul(combiner, combiner, radixes[delivered]);
    }
  };

  ArithmeticPool pool(arithmetic);
  const std::thread::id caller = std::this_thread::get_id();
  RunTasks(threads, slices.size(), [&](std::size_t task) {
    const std::size_t i = order[task];
    const Slice& slice = slices[i];
    const CodedSymbol& symbol = symbols[slice.symbol];
    const bool whole = slice.begin == 0 && slice.end == symbol.found;
    {
      const ArithmeticPool::Lease lease = pool.Borrow();
      mpz_ptr sum = whole ? binomial_sums[slice.symbol].get() : slice_sums[i].get();
      lease->RankFreeIndices(sum, indices_of(symbol).subspan(slice.begin, slice.end - slice.begin),
                             slice.begin + 1);  // rank_sum.h, Fact 4
      if (slice.begin == 0) lease->Binomial(radixes[slice.symbol], symbol.locations, symbol.count);
    }
    // The last slice of a symbol done adds the slices' parts (rank_sum's
    // Fact 4); the release-acquire pairs make every slice's writes visible.
    if (slices_left[slice.symbol].fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if (!whole) {
        Mpz& sum = binomial_sums[slice.symbol];
        mpz_set_ui(sum, 0);
        for (std::size_t j = 0; j < slices.size(); ++j) {
          if (slices[j].symbol == slice.symbol) mpz_add(sum, sum, slice_sums[j]);
        }
      }
      symbol_done[slice.symbol].store(true, std::memory_order_release);
    }
    if (trace != nullptr && std::this_thread::get_id() == caller) deliver_ready();
    return true;
  });
  if (trace != nullptr) deliver_ready();
  // With a trace, the symbols have left the product of every radix in combiner.
  arithmetic.CombineDigits(binomial_sums, radixes, encoded, nullptr);
  if (trace != nullptr) trace->OnEncoded(encoded);
}

}  // namespace vli
