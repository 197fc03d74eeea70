#include "decoder.h"

#include "errors.h"
#include "mpz.h"
#include "placement.h"

namespace vli {

std::optional<Error> DecodeSymbols(const FrequencyTable& table, mpz_ptr integer,
                                   std::span<std::uint8_t> buffer,
                                   EnumerativeArithmetic& arithmetic, DecompressObserver* trace) {
  const std::uint8_t fill = SymbolOf(table[255]);
  Mpz uncombiner(1), binomial_sum, radix;
  unsigned entry = 0;
  while (entry < 255 && CountOf(table[entry]) == 0) ++entry;
  std::uint64_t locations_remaining = buffer.size();

  for (; entry <= 254; ++entry) {
    const std::uint64_t count = CountOf(table[entry]);
    const std::uint8_t symbol = SymbolOf(table[entry]);
    if (entry != 254) {
      arithmetic.Binomial(uncombiner, locations_remaining, count);
      mpz_tdiv_qr(integer, binomial_sum, integer, uncombiner);
    } else {
      mpz_set(binomial_sum, integer);
    }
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
