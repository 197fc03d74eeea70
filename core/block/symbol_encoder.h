// The encoder: one integer for the arrangement of the input's bytes.
//
// Coded symbols (table entries 0..254 with a non-zero count, in order) each
// rank the set of free indices they occupy by their binomial sum; the sums are
// digits of a mixed-radix number whose radix for a symbol of count c among L
// remaining positions is C(L, c). The fill symbol (entry 255) is implied.
// Taken positions are marked in the input buffer with the null symbol, which
// occurs nowhere in the input, so no side table is needed.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <span>

#include "arithmetic/enumerative_arithmetic.h"
#include "vli/trace.h"

namespace vli {

// Needs at least two used symbols and an absent byte value (entry 0 count 0).
// `bytes` is overwritten. Sets `encoded`, and reports each symbol, term and
// sum to the observer, if any; with an observer it also sets `combiner` to
// the final combiner, the product of every radix, which the statistics read.
// The symbols' sums are computed on up to `threads` threads (0: every core),
// the heaviest ones in slices (rank_sum.h, Fact 4), balanced by their cost
// (coding_cost.h); the observer sees every event in coding order, on the
// calling thread, and the values are the same for every thread count.
void EnumerativeEncode(std::span<std::uint8_t> bytes, const FrequencyTable& table,
                       EnumerativeArithmetic& arithmetic, unsigned threads, CompressObserver* trace,
                       mpz_ptr encoded, mpz_ptr combiner);

}  // namespace vli
