// Exact division of a big integer by a small one.
//
// The coefficient walks divide long values by small products many times, and
// mpz_divexact_ui spends its time waiting on one chain of dependent
// multiplications. This runs two independent chains over the two halves of
// the value instead, from kTwoChainLimbs (48) limbs up; the result is the
// same integer. Its speed against mpz_divexact_ui's (that one's time over
// this one's), as measured: 0.98 to 0.99 at 48 limbs, the switch point (no
// gain there yet), 1.1 to 1.3 at 128 limbs, 1.2 to 1.4 at 512 and 1.3 to
// 1.45 at 4096.
#pragma once

#include <gmp.h>

#include <cstdint>

namespace vli {

// value := value / divisor, where divisor (non-zero) divides value exactly.
void DivideExactly(mpz_ptr value, uint64_t divisor);

}  // namespace vli
