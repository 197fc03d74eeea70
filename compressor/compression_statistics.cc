/*
 * Sets the size of the coded integer against the bits that fixed symbol frequencies would need,
 * and prints the comparison. Bit lengths are read off the two big integers, and the reference size
 * comes from the entropy of the table. Bits saved and relative size use the combiner's length, the
 * upper limit, and not the length of the encoded value itself.
 */
#include "compression_statistics.h"

#include <cmath>

double ShannonLimitBits(const FrequencyTable& table, uint64_t total_symbols) {
  const double n = static_cast<double>(total_symbols);
  double entropy = 0;
  for (FrequencyEntry entry : table) {
    // A zero count would multiply an infinite logarithm by 0, and the resulting NaN would spoil
    // the whole sum.
    if (CountOf(entry) == 0) continue;
    const double p = static_cast<double>(CountOf(entry)) / n;
    entropy = std::fma(-std::log2(p), p, entropy);
  }
  // With counts 3 and 1, the entropy is about 0.811 bits per symbol, and 4 times that is about
  // 3.25, which rounds up to 4.
  return std::ceil(entropy * n);
}

void PrintCompressionStatistics(mpz_srcptr encoded, mpz_srcptr final_combiner,
                                const FrequencyTable& table, uint64_t total_symbols, Writer& out) {
  // mpz_sizeinbase gives 1 for 0: a zero integer counts as one bit.
  const uint64_t bit_length = mpz_sizeinbase(encoded, 2);
  const uint64_t max_bit_length = mpz_sizeinbase(final_combiner, 2);
  const double shannon = ShannonLimitBits(table, total_symbols);
  const double max_bits = static_cast<double>(max_bit_length);
  out.Text("Current byte length: ")
      .Float(std::ceil(static_cast<double>(bit_length) * 0.125))
      .EndLine();
  out.Text("Current bit length: ").Unsigned(bit_length).EndLine();
  out.Text("Max bit length: ").Unsigned(max_bit_length).EndLine();
  out.Text("Static frequency Shannon limit: ").Float(shannon).EndLine();
  out.Text("Bits saved: ").Float(shannon - max_bits).EndLine();
  out.Text("Relative Size: ").Float(max_bits / shannon * 100).Text("%").EndLine();
}
