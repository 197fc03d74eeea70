#include "arithmetic/exact_division.h"

#include <bit>

namespace vli {

namespace {

using Limb = mp_limb_t;
using Wide = unsigned __int128;

// Values shorter than this are left to GMP, whose setup costs less.
constexpr mp_size_t kTwoChainLimbs = 48;

// Hensel division of one limb: with `carry` from the limbs below, the quotient
// limb is (limb - carry) * inverse mod 2^64, and the next carry is the high
// half of quotient * divisor plus the borrow of the subtraction.
inline void Step(Limb& limb, Limb& carry, Limb divisor, Limb inverse) {
  const Limb borrow = limb < carry;
  const Limb quotient = (limb - carry) * inverse;
  limb = quotient;
  carry = static_cast<Limb>((static_cast<Wide>(quotient) * divisor) >> 64) + borrow;
}

}  // namespace

void DivideExactly(mpz_ptr value, uint64_t divisor) {
  const int twos = std::countr_zero(divisor);
  if (twos != 0) {
    mpz_tdiv_q_2exp(value, value, static_cast<mp_bitcnt_t>(twos));
    divisor >>= twos;
  }
  if (divisor == 1) return;
  mp_size_t size = static_cast<mp_size_t>(mpz_size(value));
  if (size < kTwoChainLimbs) {
    mpz_divexact_ui(value, value, divisor);
    return;
  }
  // divisor * inverse == 1 mod 2^64: each Newton step doubles the correct low
  // bits, starting from 3 (d * d == 1 mod 8 for odd d).
  Limb inverse = divisor;
  for (int i = 0; i < 5; ++i) inverse *= 2 - divisor * inverse;

  // Two independent chains. The quotient Q = U / d splits at limb m: its low
  // part is the Hensel quotient of U's low m limbs, and its high part is
  // (U_high - c) / d, where c = U_high mod d is exactly the carry that the
  // low chain would hand over (U = Q d forces U_high - c to be a multiple of
  // d). So the high chain starts with that carry, computed ahead by
  // mpn_mod_1 at a fraction of a division's cost, and the two chains run
  // interleaved, each hiding the other's multiply latency.
  Limb* limbs = mpz_limbs_modify(value, size);
  const mp_size_t half = size / 2;
  Limb* low = limbs;
  Limb* high = limbs + half;
  Limb low_carry = 0;
  Limb high_carry = mpn_mod_1(high, size - half, divisor);
  for (mp_size_t i = 0; i < half; ++i) {
    Step(low[i], low_carry, divisor, inverse);
    Step(high[i], high_carry, divisor, inverse);
  }
  for (mp_size_t i = half; i < size - half; ++i) Step(high[i], high_carry, divisor, inverse);
  while (size > 0 && limbs[size - 1] == 0) --size;
  mpz_limbs_finish(value, size);
}

}  // namespace vli
