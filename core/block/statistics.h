// The report after encoding: sizes, and the static-frequency Shannon limit.
#pragma once

#include <gmp.h>

#include <cstdint>

#include "vli/trace.h"

namespace vli {

// Shannon limit in bits: ceil(n * H), H summed over the sorted table from
// entry 0 up, one fused multiply-add per term. The report shows exactly this
// recipe's value, even where it differs from the exact ceiling.
double ShannonLimitBits(const FrequencyTable& table, std::uint64_t total_symbols);

// The six values of the report; needs at least two used symbols.
CompressionStatistics ComputeStatistics(mpz_srcptr encoded, mpz_srcptr final_combiner,
                                        const FrequencyTable& table, std::uint64_t total_symbols);

}  // namespace vli
