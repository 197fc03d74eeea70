#include "decoder.h"

#include <vector>

#include "errors.h"
#include "mpz.h"
#include "placement.h"

namespace vli {

std::optional<Refusal> DecodeSymbols(const FrequencyTable& table, mpz_ptr integer,
                                     std::span<std::uint8_t> buffer,
                                     EnumerativeArithmetic& arithmetic, DecompressObserver* trace) {
  const std::uint8_t fill = SymbolOf(table[255]);
  unsigned first = 0;
  while (first < 255 && CountOf(table[first]) == 0) ++first;
  if (first == 255) return std::nullopt;  // one symbol: the fill is everything

  // The coded symbols' binomial sums are the integer's digits (the coding's
  // definition): the radixes of all but the last, which takes the rest.
  const std::size_t divided = 254 - first;
  std::vector<Mpz> radixes(divided), binomial_sums(divided + 1);
  std::uint64_t locations_remaining = buffer.size();
  for (std::size_t i = 0; i < divided; ++i) {
    const std::uint64_t count = CountOf(table[first + i]);
    arithmetic.Binomial(radixes[i], locations_remaining, count);
    locations_remaining -= count;
  }
  arithmetic.SplitDigits(integer, radixes, binomial_sums);

  Mpz one(1), radix;
  locations_remaining = buffer.size();
  for (std::size_t i = 0; i <= divided; ++i) {
    const unsigned entry = first + static_cast<unsigned>(i);
    const std::uint64_t count = CountOf(table[entry]);
    const std::uint8_t symbol = SymbolOf(table[entry]);
    // The last symbol shows the uncombiner before it, or 1 when it is alone.
    mpz_srcptr uncombiner = i < divided ? radixes[i].get()
                            : i > 0     ? radixes[i - 1].get()
                                        : one.get();
    mpz_srcptr binomial_sum = binomial_sums[i];
    if (trace != nullptr) trace->OnSymbol(symbol, locations_remaining, uncombiner, binomial_sum);

    // Every digit but the last is below its radix by construction; the last
    // one is whatever the integer left, and a genuine file leaves less than
    // C(L, c). More would put an occurrence past the free positions.
    if (entry == 254) {
      arithmetic.Binomial(radix, locations_remaining, count);
      if (mpz_cmp(binomial_sum, radix) >= 0) return IntegerTooLarge();
    }
    const PlacementResult placement = UnrankAndPlace(binomial_sum, count, symbol, buffer, fill,
                                                     locations_remaining, arithmetic, trace);
    if (!placement.placed) return PositionOutsideOutput(placement.failed_position, buffer.size());
    locations_remaining -= count;
  }
  return std::nullopt;
}

}  // namespace vli
