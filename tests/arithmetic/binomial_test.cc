// The straightforward binomial helpers the fast arithmetic is checked against:
// C(n, k) and the sum of one symbol's terms.
#include "arithmetic/binomial.h"

#include <gtest/gtest.h>

#include "arithmetic/mpz.h"

namespace {

using namespace vli;  // the units under test

TEST(BinomialHelpers, Binomial) {
  Mpz result, falling, factorial;
  struct Case {
    uint64_t n, k;
    unsigned long expected;
  };
  for (const Case& c :
       {Case{11, 1, 11}, Case{9, 2, 36}, Case{7, 2, 21}, Case{5, 5, 1}, Case{1, 1, 1},
        Case{64000, 1, 64000}, Case{4, 5, 0}, Case{0, 1, 0}, Case{20, 10, 184756}, Case{9, 0, 1}}) {
    Binomial(c.n, c.k, result, falling, factorial);
    EXPECT_EQ(mpz_cmp_ui(result, c.expected), 0) << "C(" << c.n << ", " << c.k << ")";
  }
}

TEST(BinomialHelpers, AddBinomialSumsTheTermsOfOneSymbol) {
  Mpz sum(7), falling, divisor(1), term(99);
  AddBinomial(0, 1, sum, falling, divisor, term);  // C(0, 1) = 0
  EXPECT_EQ(mpz_cmp_ui(term, 0), 0);
  EXPECT_EQ(mpz_cmp_ui(sum, 7), 0);

  // b in abracadabra: free indices 1 and 6.
  mpz_set_ui(sum, 0);
  AddBinomial(1, 1, sum, falling, divisor, term);
  mpz_set_ui(divisor, 2);
  AddBinomial(6, 2, sum, falling, divisor, term);
  EXPECT_EQ(mpz_cmp_ui(term, 15), 0);
  EXPECT_EQ(mpz_cmp_ui(sum, 16), 0);
}

}  // namespace
