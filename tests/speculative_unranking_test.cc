// Unranking by checked speculative runs (on truncated numbers) against the
// reference, with windows small enough that runs start on short sums: dense
// and sparse symbols, sums at the top of their range, runs that end on a root
// near an integer or on a worn-out window.
#include <gtest/gtest.h>

#include <random>

#include "fast_arithmetic.h"
#include "mpz.h"
#include "reference_arithmetic.h"

namespace {

using namespace vli;  // the units under test

struct Shape {
  uint64_t locations;
  uint64_t count;
  int kind;  // 0: random below C(L, c); 1: C(L, c) - 1; 2: C(L, c) / 3
};

void ExpectSameUnranking(mpz_srcptr sum, uint64_t count, uint64_t window) {
  FastArithmetic fast(window);
  ReferenceArithmetic reference;
  fast.StartUnrank(sum, count, true);
  reference.StartUnrank(sum, count, true);
  SearchStep ours, theirs;
  uint64_t occurrence = 0;
  while (true) {
    const bool more = reference.NextOccurrence(theirs);
    ASSERT_EQ(fast.NextOccurrence(ours), more) << "occurrence " << occurrence;
    if (!more) break;
    ASSERT_EQ(ours.estimated, theirs.estimated) << "occurrence " << occurrence;
    ASSERT_EQ(ours.adjusted_down, theirs.adjusted_down) << "occurrence " << occurrence;
    ASSERT_EQ(ours.adjusted_up, theirs.adjusted_up) << "occurrence " << occurrence;
    ASSERT_EQ(ours.free_index, theirs.free_index) << "occurrence " << occurrence;
    ASSERT_EQ(fast.RemainingCount(), reference.RemainingCount());
    ++occurrence;
  }
  EXPECT_EQ(fast.RemainingCount(), reference.RemainingCount());
  EXPECT_EQ(fast.RemainingSum(), reference.RemainingSum());
}

TEST(SpeculativeUnranking, MatchesTheReference) {
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 1215);
  Mpz radix, sum;
  const Shape shapes[] = {
      {2400, 1200, 0}, {2400, 1200, 1}, {3000, 700, 0},  {3000, 2200, 0},
      {2600, 1300, 2}, {4000, 400, 0},  {2200, 1100, 0}, {3000, 1500, 1},
  };
  for (const Shape& shape : shapes) {
    mpz_bin_uiui(radix, shape.locations, shape.count);
    if (shape.kind == 0) mpz_urandomm(sum, state, radix);
    if (shape.kind == 1) mpz_sub_ui(sum, radix, 1);
    if (shape.kind == 2) mpz_tdiv_q_ui(sum, radix, 3);
    for (uint64_t window : {256u, 400u, 1024u}) {
      SCOPED_TRACE(testing::Message() << "L " << shape.locations << " c " << shape.count << " kind "
                                      << shape.kind << " window " << window);
      ExpectSameUnranking(sum, shape.count, window);
    }
  }
  gmp_randclear(state);
}

}  // namespace
