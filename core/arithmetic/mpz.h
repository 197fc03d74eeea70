// Owning wrapper for one GMP integer.
//
// Every big integer of a run is created once and reused, so the wrapper only
// owns: construction initialises, destruction clears, and it converts to the
// raw pointers that the C interface of GMP takes.
#pragma once

#include <gmp.h>

namespace vli {

class Mpz {
 public:
  Mpz() { mpz_init(value_); }
  explicit Mpz(unsigned long initial) { mpz_init_set_ui(value_, initial); }
  ~Mpz() { mpz_clear(value_); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;

  mpz_ptr get() { return value_; }
  mpz_srcptr get() const { return value_; }
  operator mpz_ptr() { return value_; }
  operator mpz_srcptr() const { return value_; }
  // GMP's comparison macros reach into the struct (mpz_sgn, mpz_cmp_ui).
  mpz_ptr operator->() { return value_; }
  mpz_srcptr operator->() const { return value_; }

 private:
  mpz_t value_;
};

}  // namespace vli
