/*
 * Builds C(n, k) by multiplying out the falling product and dividing by k!, all in integers the
 * caller owns.
 */
#include "arithmetic/binomial.h"

namespace vli {

namespace {

// falling := n (n-1) ... (n-k+1), k factors; 1 for k = 0.
void FallingProduct(uint64_t n, uint64_t k, mpz_ptr falling) {
  mpz_set_ui(falling, 1);
  for (uint64_t i = 0; i < k; ++i) mpz_mul_ui(falling, falling, n - i);
}

}  // namespace

void Binomial(uint64_t n, uint64_t k, mpz_ptr result, mpz_ptr falling, mpz_ptr factorial) {
  if (n < k) {
    mpz_set_ui(result, 0);
    return;
  }
  FallingProduct(n, k, falling);
  mpz_fac_ui(factorial, k);
  // The product of k consecutive integers is a multiple of k!, so the ceiling has nothing to
  // round: C(5, 2) = 20 / 2 = 10.
  mpz_cdiv_q(result, falling, factorial);
}

void AddBinomial(uint64_t n, uint64_t k, mpz_ptr sum, mpz_ptr falling, mpz_srcptr divisor,
                 mpz_ptr term) {
  if (n < k) {
    mpz_set_ui(term, 0);
    return;
  }
  FallingProduct(n, k, falling);
  // mpz_divexact is correct only when the division leaves no remainder, so divisor must be k! for
  // this same k.
  mpz_divexact(term, falling, divisor);
  mpz_add(sum, sum, term);
}

}  // namespace vli
