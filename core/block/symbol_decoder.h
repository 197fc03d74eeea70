// Taking the encoded integer apart, one coded symbol at a time.
//
// The integer is B1 + C1 (B2 + C2 (B3 + ...)) with Cj = C(Lj, cj), the number
// of ways symbol j could have been placed, and 0 <= Bj < Cj its binomial sum.
// Dividing by C1 leaves B1 as the remainder, and so on in coding order; the
// last coded symbol (entry 254) takes what is left, undivided. The digits are
// taken off all at once (EnumerativeArithmetic::SplitDigits), then every
// symbol is unranked on its own, and the symbols are placed one at a time.
#pragma once

#include <gmp.h>

#include <optional>
#include <span>

#include "arithmetic/enumerative_arithmetic.h"
#include "vli/trace.h"

namespace vli {

// Decodes every coded symbol into `buffer` (total-symbols bytes of the fill
// symbol), reporting to the observer, if any; `integer` is consumed. Returns
// the error when the file proves damaged: an integer too large for the
// table, or a position outside the buffer. The symbols are unranked on up to
// `threads` threads (0: every core), the heaviest first (coding_cost.h), and
// placed in coding order on the calling thread, which is also the one the
// observer sees, every event in order; the result is the same for every
// thread count, and so is the trace up to a failure.
std::optional<Refusal> DecodeSymbols(const FrequencyTable& table, mpz_ptr integer,
                                     std::span<std::uint8_t> buffer,
                                     EnumerativeArithmetic& arithmetic, unsigned threads,
                                     DecompressObserver* trace);

}  // namespace vli
