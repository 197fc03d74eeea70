// Binomial coefficients the straightforward way: C(n, k) is the falling
// product n (n-1) ... (n-k+1) divided by k!. These are the reference that the
// fast paths are checked against; the programs do not use them.
//
// Every working value is handed in by the caller; `falling` and `factorial`
// are scratch. For k = 0 all three give the mathematical C(n, 0) = 1.
#pragma once

#include <gmp.h>

#include <cstdint>

namespace vli {

// result := C(n, k), 0 when n < k. Computes k! anew.
void Binomial(uint64_t n, uint64_t k, mpz_ptr result, mpz_ptr falling, mpz_ptr factorial);

// term := C(n, k); sum += term. `divisor` holds k!. Nothing is added when n < k.
void AddBinomial(uint64_t n, uint64_t k, mpz_ptr sum, mpz_ptr falling, mpz_srcptr divisor,
                 mpz_ptr term);

}  // namespace vli
