#include "encoder.h"

#include <vector>

#include "byte_scan.h"
#include "mpz.h"

namespace vli {

void EnumerativeEncode(std::span<std::uint8_t> bytes, const FrequencyTable& table,
                       EnumerativeArithmetic& arithmetic, CompressObserver* trace, mpz_ptr encoded,
                       mpz_ptr combiner) {
  std::uint64_t locations_remaining = bytes.size();
  const std::uint8_t null_symbol = SymbolOf(table[0]);
  std::vector<std::uint64_t> free_indices;
  // Digit i of the encoded integer is the i-th coded symbol's binomial sum,
  // its radix C(L, c); the integer is put together from them at the end.
  std::size_t coded = 0;
  for (unsigned entry = 0; entry < 255; ++entry) coded += CountOf(table[entry]) != 0 ? 1 : 0;
  std::vector<Mpz> binomial_sums(coded), radixes(coded);
  // The combiner before each symbol, which only the trace shows.
  mpz_set_ui(combiner, 1);

  for (unsigned entry = 0, digit = 0; entry < 255; ++entry) {
    const std::uint64_t count = CountOf(table[entry]);
    if (count == 0) continue;
    Mpz& binomial_sum = binomial_sums[digit];
    Mpz& radix = radixes[digit];
    ++digit;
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
      const std::size_t next = NextPositionOf(bytes, k, symbol);
      if (next == bytes.size()) break;  // the table counted every occurrence
      taken_before += CountByte(bytes, k, next, null_symbol);
      const std::uint64_t free_index = next - taken_before;
      free_indices.push_back(free_index);
      if (trace != nullptr) trace->OnTerm(free_index, free_indices.size());
      bytes[next] = null_symbol;
      k = next + 1;
    }
    arithmetic.RankFreeIndices(binomial_sum, free_indices);
    arithmetic.Binomial(radix, locations_remaining, count);
    if (trace != nullptr) {
      trace->OnSymbolCoded(binomial_sum, combiner);
      mpz_mul(combiner, combiner, radix);
    }
    locations_remaining -= count;
  }
  // With a trace, the loop has left the product of every radix in combiner.
  arithmetic.CombineDigits(binomial_sums, radixes, encoded, nullptr);
  if (trace != nullptr) trace->OnEncoded(encoded);
}

}  // namespace vli
