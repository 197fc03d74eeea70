/*
 * Codes the arrangement of the bytes as one integer, symbol by symbol in table order. A symbol's
 * positions, counted among those still free, are ranked as a sum of binomials, which becomes a
 * mixed-radix digit weighted by the combiner. The input is used up on the way: coded positions are
 * overwritten with the null symbol.
 */
#include "enumerative_encoder.h"

#include <vector>

#include "mpz.h"

void EnumerativeEncode(std::span<uint8_t> bytes, const FrequencyTable& table,
                       EnumerativeArithmetic& arithmetic, Writer& out, mpz_ptr encoded,
                       mpz_ptr combiner) {
  mpz_set_ui(encoded, 0);
  mpz_set_ui(combiner, 1);
  uint64_t locations_remaining = bytes.size();
  // This byte marks taken positions, so it must not occur in the input; otherwise its positions
  // would count as taken from the start.
  const uint8_t null_symbol = SymbolOf(table[0]);
  Mpz binomial_sum, radix;
  std::vector<uint64_t> free_indices;

  // Entry 255 gets no digit: once the other symbols are placed, its positions are the ones left
  // over.
  for (unsigned entry = 0; entry < 255; ++entry) {
    const uint64_t count = CountOf(table[entry]);
    if (count == 0) continue;
    const uint8_t symbol = SymbolOf(table[entry]);
    out.Text("--- ").Byte(symbol).Char(':').Unsigned(count).Text(" (");
    out.Unsigned(symbol).Text(") ---").EndLine();

    // z counts the positions before k that earlier symbols took, so k - z is
    // the free index of position k.
    free_indices.clear();
    uint64_t taken_before = 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (bytes[k] == symbol) {
        // With null bytes at positions 0 and 2, a symbol at position 3 has taken_before 2 and free
        // index 1.
        const uint64_t free_index = k - taken_before;
        out.Text(" + ").Unsigned(free_index).Text(" choose ");
        out.Unsigned(free_indices.size() + 1).EndLine();
        free_indices.push_back(free_index);
        bytes[k] = null_symbol;
        if (free_indices.size() == count) break;
      } else if (bytes[k] == null_symbol) {
        ++taken_before;
      }
    }
    arithmetic.RankFreeIndices(binomial_sum, free_indices);
    out.Text("Sum of Binomials: ").Big(binomial_sum).Text(" ").EndLine();
    out.Text("Multiply combiner: ").Big(combiner).Text(" ").EndLine();

    // The digit is added before the combiner takes in this symbol's radix. With 5 locations left
    // and count 2, the radix is C(5, 2) = 10 and the sum runs from 0 to C(3, 1) + C(4, 2) = 9.
    mpz_addmul(encoded, combiner, binomial_sum);
    arithmetic.Binomial(radix, locations_remaining, count);
    mpz_mul(combiner, combiner, radix);
    locations_remaining -= count;
  }
  out.Text("----------Final Data----------").EndLine();
  out.Big(encoded).Text(" ").EndLine();
  out.Text("------------------------------").EndLine();
}
