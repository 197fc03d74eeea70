// The two-chain exact division against GMP's, across the sizes where it
// switches method, odd and even lengths (the high chain runs one limb longer),
// and divisors with factors of two.
#include "arithmetic/exact_division.h"

#include <gtest/gtest.h>

#include <random>

#include "arithmetic/mpz.h"

namespace {

using namespace vli;  // the units under test

TEST(DivideExactly, MatchesGmpOnRandomMultiples) {
  std::mt19937_64 rng(20261215);
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 7);
  Mpz quotient, product, ours;
  for (int round = 0; round < 20000; ++round) {
    const unsigned limbs = 1 + static_cast<unsigned>(rng() % 130);
    mpz_urandomb(quotient, state, 64 * limbs - rng() % 64);
    uint64_t divisor = rng() >> (rng() % 64);
    if (divisor == 0) divisor = 1;
    if (round % 5 == 0) divisor <<= rng() % 8;  // even divisors
    if (divisor == 0) divisor = 2;
    mpz_mul_ui(product, quotient, divisor);
    mpz_set(ours, product);
    DivideExactly(ours, divisor);
    ASSERT_EQ(mpz_cmp(ours, quotient), 0) << "limbs " << limbs << " divisor " << divisor;
  }
  gmp_randclear(state);
}

TEST(DivideExactly, ZeroAndTopLimbThatVanishes) {
  Mpz value(0);
  DivideExactly(value, 12345);
  EXPECT_EQ(mpz_sgn(value), 0);
  // 2^6400 - 1 is divisible by 3 and 5; the quotient is one limb shorter
  // than the dividend only when the division clears the top limb.
  Mpz quotient;
  mpz_ui_pow_ui(value, 2, 6400);
  mpz_sub_ui(value, value, 1);
  mpz_tdiv_q_ui(quotient, value, 15);
  DivideExactly(value, 15);
  EXPECT_EQ(mpz_cmp(value, quotient), 0);
  mpz_set_ui(value, 1);
  mpz_mul_2exp(value, value, 64 * 100);
  DivideExactly(value, uint64_t{1} << 63);
  mpz_set_ui(quotient, 1);
  mpz_mul_2exp(quotient, quotient, 64 * 100 - 63);
  EXPECT_EQ(mpz_cmp(value, quotient), 0);
}

}  // namespace
