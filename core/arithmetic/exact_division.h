// Exact division of a big integer by a small one.
//
// The coefficient walks divide long values by small products many times, and
// mpz_divexact_ui spends its time waiting on one chain of dependent
// multiplications. This runs two independent chains over the two halves of
// the value instead, about 1.4 times as fast from a few dozen limbs up; the
// result is the same integer.
#pragma once

#include <gmp.h>

#include <cstdint>

namespace vli {

// value := value / divisor, where divisor (non-zero) divides value exactly.
void DivideExactly(mpz_ptr value, uint64_t divisor);

}  // namespace vli
