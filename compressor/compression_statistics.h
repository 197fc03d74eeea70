// The report after encoding: sizes, and the static-frequency Shannon limit.
#pragma once

#include <gmp.h>

#include <cstdint>

#include "console.h"
#include "frequency_table.h"

// Shannon limit in bits: ceil(n * H), H summed over the sorted table from
// entry 0 up, one fused multiply-add per term. The output shows exactly this
// recipe's value, even where it differs from the exact ceiling.
double ShannonLimitBits(const FrequencyTable& table, uint64_t total_symbols);

// Six lines: current byte length, current bit length, max bit length, the
// Shannon limit, bits saved and the relative size.
void PrintCompressionStatistics(mpz_srcptr encoded, mpz_srcptr final_combiner,
                                const FrequencyTable& table, uint64_t total_symbols, Writer& out);
