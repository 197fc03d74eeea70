#include "encoder.h"

#include <cstring>
#include <vector>

#include "mpz.h"

namespace vli {

namespace {

// The first position at or after `from` that holds `symbol`; the buffer's
// length when there is none.
std::size_t NextOccurrence(std::span<const std::uint8_t> bytes, std::size_t from,
                           std::uint8_t symbol) {
  if (from >= bytes.size()) return bytes.size();
  const void* found = std::memchr(bytes.data() + from, symbol, bytes.size() - from);
  return found == nullptr
             ? bytes.size()
             : static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes.data());
}

// The positions in [begin, end) that hold the null symbol, in a loop the
// compiler vectorizes.
std::uint64_t CountTaken(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end,
                         std::uint8_t null_symbol) {
  std::uint64_t taken = 0;
  for (std::size_t i = begin; i < end; ++i) taken += bytes[i] == null_symbol ? 1 : 0;
  return taken;
}

}  // namespace

void EnumerativeEncode(std::span<std::uint8_t> bytes, const FrequencyTable& table,
                       EnumerativeArithmetic& arithmetic, CompressObserver* trace, mpz_ptr encoded,
                       mpz_ptr combiner) {
  mpz_set_ui(encoded, 0);
  mpz_set_ui(combiner, 1);
  std::uint64_t locations_remaining = bytes.size();
  const std::uint8_t null_symbol = SymbolOf(table[0]);
  Mpz binomial_sum, radix;
  std::vector<std::uint64_t> free_indices;

  for (unsigned entry = 0; entry < 255; ++entry) {
    const std::uint64_t count = CountOf(table[entry]);
    if (count == 0) continue;
    const std::uint8_t symbol = SymbolOf(table[entry]);
    if (trace != nullptr) trace->OnSymbol(symbol, count);

    // taken_before counts the positions before k that earlier symbols took,
    // so k - taken_before is the free index of position k. The scan jumps
    // from one occurrence to the next and counts the taken positions of the
    // gap at once; an occurrence is marked taken only once it is passed, so
    // it is never counted as taken for its own symbol.
    free_indices.clear();
    std::uint64_t taken_before = 0;
    std::size_t k = 0;
    while (free_indices.size() < count) {
      const std::size_t next = NextOccurrence(bytes, k, symbol);
      if (next == bytes.size()) break;  // the table counted every occurrence
      taken_before += CountTaken(bytes, k, next, null_symbol);
      const std::uint64_t free_index = next - taken_before;
      free_indices.push_back(free_index);
      if (trace != nullptr) trace->OnTerm(free_index, free_indices.size());
      bytes[next] = null_symbol;
      k = next + 1;
    }
    arithmetic.RankFreeIndices(binomial_sum, free_indices);
    if (trace != nullptr) trace->OnSymbolCoded(binomial_sum, combiner);

    mpz_addmul(encoded, combiner, binomial_sum);
    arithmetic.Binomial(radix, locations_remaining, count);
    mpz_mul(combiner, combiner, radix);
    locations_remaining -= count;
  }
  if (trace != nullptr) trace->OnEncoded(encoded);
}

}  // namespace vli
