/*
 * Takes the encoded integer apart in mixed radix, one symbol at a time: dividing by C(L, c), for L
 * free positions and a count of c, leaves that symbol's binomial sum as remainder and the rest of
 * the message as quotient. Each sum is placed in the shared buffer before the next symbol, whose
 * free indices skip the positions already taken.
 */
#include "symbol_decoding.h"

#include <string>

#include "mpz.h"
#include "placement.h"

bool DecodeSymbols(const FrequencyTable& table, mpz_ptr integer, std::span<uint8_t> buffer,
                   EnumerativeArithmetic& arithmetic, Console& console) {
  Writer& out = console.out;
  // Never placed below: the buffer must arrive filled with this byte, and whatever stays free
  // keeps it.
  const uint8_t fill = SymbolOf(table[255]);
  Mpz uncombiner(1), binomial_sum, radix;
  unsigned entry = 0;
  while (entry < 255 && CountOf(table[entry]) == 0) ++entry;
  uint64_t locations_remaining = buffer.size();

  for (; entry <= 254; ++entry) {
    const uint64_t count = CountOf(table[entry]);
    const uint8_t symbol = SymbolOf(table[entry]);
    out.Text("------------------------------------").EndLine();
    out.Text("Current symbol: ").Byte(symbol).Text(" (");
    out.Signed(static_cast<int8_t>(symbol)).Text(")").EndLine();
    out.Text("Locations remaining: ").Unsigned(locations_remaining).EndLine();
    if (entry != 254) {
      arithmetic.Binomial(uncombiner, locations_remaining, count);
      // Overwrites the caller's integer with the quotient. For 45379 and eleven positions, a count
      // of 1 gives radix 11: sum 4, and 4125 carried on.
      mpz_tdiv_qr(integer, binomial_sum, integer, uncombiner);
    } else {
      // Kept undivided, since a remainder would always fit and hide an oversized integer from the
      // check below.
      mpz_set(binomial_sum, integer);
    }
    out.Text("Uncombiner: ").Big(uncombiner).Text(" ").EndLine();
    out.Text("Extracted Binomial Sum: ").Big(binomial_sum).Text(" ").EndLine();

    // Every digit but the last is below its radix by construction; the last
    // one is whatever the integer left, and a genuine file leaves less than
    // C(L, c). More would put an occurrence past the free positions.
    if (entry == 254) {
      arithmetic.Binomial(radix, locations_remaining, count);
      if (mpz_cmp(binomial_sum, radix) >= 0) {
        console.Error(
            "Error decoding: the encoded integer is too large for its frequency table; "
            "the compressed file is damaged.");
        return false;
      }
    }
    const PlacementResult placement = UnrankAndPlace(binomial_sum, count, symbol, buffer, fill,
                                                     locations_remaining, arithmetic, out);
    if (!placement.placed) {
      console.Error("Error decoding: symbol placed at position " +
                    std::to_string(placement.failed_position) + ", outside the output buffer of " +
                    std::to_string(buffer.size()) + " bytes; the compressed file is damaged.");
      return false;
    }
    locations_remaining -= count;
  }
  return true;
}
