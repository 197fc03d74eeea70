/*
 * Sets the bit length of the final combiner against the entropy limit computed from the symbol
 * counts, and reports the encoded integer's own size beside them.
 */
#include "block/statistics.h"

#include <cmath>

namespace vli {

double ShannonLimitBits(const FrequencyTable& table, std::uint64_t total_symbols) {
  const double n = static_cast<double>(total_symbols);
  double entropy = 0;
  for (FrequencyEntry entry : table) {
    // log2(0) is minus infinity; multiplied by a zero p it would turn the sum into NaN.
    if (CountOf(entry) == 0) continue;
    const double p = static_cast<double>(CountOf(entry)) / n;
    entropy = std::fma(-std::log2(p), p, entropy);
  }
  // Counts 1 and 3 give an entropy near 0.811, so 4 * 0.811 = 3.245 becomes 4 bits.
  return std::ceil(entropy * n);
}

CompressionStatistics ComputeStatistics(mpz_srcptr encoded, mpz_srcptr final_combiner,
                                        const FrequencyTable& table, std::uint64_t total_symbols) {
  CompressionStatistics s;
  // mpz_sizeinbase gives 1 for 0: a zero integer counts as one bit.
  s.current_bit_length = mpz_sizeinbase(encoded, 2);
  s.max_bit_length = mpz_sizeinbase(final_combiner, 2);
  s.current_byte_length = std::ceil(static_cast<double>(s.current_bit_length) * 0.125);
  s.shannon_limit = ShannonLimitBits(table, total_symbols);
  const double max_bits = static_cast<double>(s.max_bit_length);
  s.bits_saved = s.shannon_limit - max_bits;
  s.relative_size = max_bits / s.shannon_limit * 100;
  return s;
}

}  // namespace vli
