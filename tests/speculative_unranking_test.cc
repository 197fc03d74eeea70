// Unranking by checked speculative runs (on truncated numbers) against the
// reference, with windows small enough that runs start on short sums: dense
// and sparse symbols, sums at the top of their range, runs that end on a root
// near an integer or on a worn-out window, and runs made wrong on purpose,
// which verification must reject before the exact search takes over.
#include <gtest/gtest.h>

#include <random>

#include "fast_arithmetic.h"
#include "mpz.h"
#include "reference_arithmetic.h"
#include "test_support.h"

namespace {

using namespace vli;  // the units under test

using vli_test::ExpectSameUnranking;

FastArithmetic::Options WithWindow(uint64_t window_bits) {
  FastArithmetic::Options options;
  options.speculation.window_bits = window_bits;
  return options;
}

enum class SumKind { kRandom, kLargest, kThird };

// A sum below C(L, c), drawn from `state` for kRandom.
void MakeSum(mpz_ptr sum, uint64_t locations, uint64_t count, SumKind kind, gmp_randstate_t state) {
  Mpz radix;
  mpz_bin_uiui(radix, locations, count);
  if (kind == SumKind::kRandom) mpz_urandomm(sum, state, radix);
  if (kind == SumKind::kLargest) mpz_sub_ui(sum, radix, 1);
  if (kind == SumKind::kThird) mpz_tdiv_q_ui(sum, radix, 3);
}

class SpeculativeUnranking : public ::testing::Test {
 protected:
  SpeculativeUnranking() {
    gmp_randinit_mt(state_);
    gmp_randseed_ui(state_, 1215);
  }
  ~SpeculativeUnranking() override { gmp_randclear(state_); }
  gmp_randstate_t state_;
};

TEST_F(SpeculativeUnranking, MatchesTheReference) {
  struct Shape {
    uint64_t locations, count;
    SumKind kind;
    uint64_t window;
    bool speculates;  // whether accepted runs must have found occurrences
  };
  const Shape shapes[] = {
      // Dense symbols, window 256: runs start on sums of a few thousand bits.
      {2400, 1200, SumKind::kRandom, 256, true},
      {2400, 1200, SumKind::kLargest, 256, true},
      {3000, 700, SumKind::kRandom, 256, true},
      {3000, 2200, SumKind::kRandom, 256, true},
      {2600, 1300, SumKind::kThird, 256, true},
      {4000, 400, SumKind::kRandom, 256, false},  // 1900 bits: too short
      {2200, 1100, SumKind::kRandom, 256, true},
      {3000, 1500, SumKind::kLargest, 256, true},
      // Sums too short for a window of 400 or 1024 (an eighth of N's length
      // at most): the exact search alone.
      {2400, 1200, SumKind::kRandom, 400, false},
      {3000, 1500, SumKind::kLargest, 1024, false},
      // Sums long enough for those windows.
      {4400, 2200, SumKind::kRandom, 400, true},
      {4400, 2200, SumKind::kLargest, 400, true},
      {200000, 1000, SumKind::kRandom, 1024, true},
      {14000, 2500, SumKind::kRandom, 1024, true},
  };
  Mpz sum;
  for (const Shape& shape : shapes) {
    MakeSum(sum, shape.locations, shape.count, shape.kind, state_);
    SCOPED_TRACE(testing::Message() << "L " << shape.locations << " c " << shape.count << " kind "
                                    << static_cast<int>(shape.kind) << " window " << shape.window);
    const FastArithmetic::Counters counters =
        ExpectSameUnranking(sum, shape.count, WithWindow(shape.window));
    if (shape.speculates) {
      EXPECT_GT(counters.speculated, 0u);
    } else {
      EXPECT_EQ(counters.runs_tried, 0u);
    }
  }
}

// Without a trace only the free indices count, and a run may go on past a
// root near an integer.
TEST_F(SpeculativeUnranking, MatchesTheReferenceWithoutEstimates) {
  Mpz sum;
  for (const uint64_t count : {700u, 1200u, 2200u}) {
    MakeSum(sum, 3000, count, SumKind::kRandom, state_);
    SCOPED_TRACE(testing::Message() << "c " << count);
    const FastArithmetic::Counters counters =
        ExpectSameUnranking(sum, count, WithWindow(256), /*with_estimates=*/false);
    EXPECT_GT(counters.speculated, 0u);
  }
}

// A free index moved by one inside a run: verification must reject the run
// (R < 0 when an index is too high, R >= C(q_m, m-1) when one is too low), the
// state must stay as it was, and the exact search must find the occurrence.
TEST_F(SpeculativeUnranking, WrongGuessesAreRejected) {
  struct Fault {
    int shift;
    uint64_t at;
  };
  const Fault faults[] = {{-1, 1}, {-1, 3}, {+1, 1}, {+1, 4}};
  Mpz sum;
  MakeSum(sum, 2400, 1200, SumKind::kRandom, state_);
  for (const Fault& fault : faults) {
    for (const bool with_estimates : {true, false}) {
      SCOPED_TRACE(testing::Message() << "shift " << fault.shift << " at " << fault.at
                                      << " with estimates " << with_estimates);
      FastArithmetic::Options options = WithWindow(256);
      options.faults.wrong_guess_shift = fault.shift;
      options.faults.wrong_guess_at = fault.at;
      const FastArithmetic::Counters counters =
          ExpectSameUnranking(sum, 1200, options, with_estimates);
      // Runs whose moved index would leave the possible ones keep their true
      // index and may pass; the others must not.
      EXPECT_GT(counters.runs_rejected, 0u);
    }
  }
}

// Every floating root off by a fifth with a margin of a quarter (within what
// the estimate's lemmas allow): runs must end at roots near an integer, or
// beyond the limits of the error bound (L above 2^18), and leave them to the
// exact estimate.
TEST_F(SpeculativeUnranking, RootErrorsEndRuns) {
  struct Shape {
    uint64_t locations, count;
  };
  const Shape shapes[] = {{2400, 1200}, {3000, 2200}, {600000, 600}};
  Mpz sum;
  for (const Shape& shape : shapes) {
    MakeSum(sum, shape.locations, shape.count, SumKind::kRandom, state_);
    for (const double error : {-0.2, 0.2}) {
      SCOPED_TRACE(testing::Message()
                   << "L " << shape.locations << " c " << shape.count << " root error " << error);
      FastArithmetic::Options options = WithWindow(256);
      options.faults.root = {error, 0.25};
      ASSERT_TRUE(RootFaultIsAllowed(options.faults.root));
      const FastArithmetic::Counters counters = ExpectSameUnranking(sum, shape.count, options);
      EXPECT_GT(counters.exact_roots, 0u);
    }
  }
}

// A window worn down to a few bits: the error bound carried with the
// truncated remainder must end runs before it can move an estimate.
TEST_F(SpeculativeUnranking, WornOutWindowEndsRuns) {
  Mpz sum;
  for (const uint64_t count : {1200u, 2200u}) {
    MakeSum(sum, 3000, count, SumKind::kRandom, state_);
    SCOPED_TRACE(testing::Message() << "c " << count);
    FastArithmetic::Options options = WithWindow(64);
    options.speculation.floor_bits = 2;
    const FastArithmetic::Counters counters = ExpectSameUnranking(sum, count, options);
    EXPECT_GT(counters.runs_tried, 0u);
  }
}

}  // namespace
