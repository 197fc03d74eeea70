// Unranking by checked speculative runs (on truncated numbers) against the
// reference, with windows small enough that runs start on short sums: dense
// and sparse symbols, sums at the top of their range, runs that end on a root
// near an integer or on a worn-out window, and runs made wrong on purpose,
// which verification must reject before the exact search takes over.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "arithmetic/coefficient_walk.h"
#include "arithmetic/fast_arithmetic.h"
#include "arithmetic/mpz.h"
#include "arithmetic/ratio_series.h"
#include "arithmetic/reference_arithmetic.h"
#include "arithmetic/speculative_run.h"
#include "test_support.h"

namespace {

using namespace vli;  // the units under test

using vli_test::ExpectSameUnranking;

FastArithmetic::Options WithWindow(uint64_t window_bits) {
  FastArithmetic::Options options;
  options.speculation.window_bits = window_bits;
  options.speculation.start_bits = 8 * window_bits;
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
// With an outer window as long as the window, every run is one block; with a
// longer one, runs go on over several blocks, and an index moved in a later
// block must be rejected as well.
TEST_F(SpeculativeUnranking, WrongGuessesAreRejected) {
  struct Fault {
    int shift;
    uint64_t at;
    uint64_t outer_bits;
  };
  const Fault faults[] = {{-1, 1, 256},  {-1, 3, 256},  {+1, 1, 256},   {+1, 4, 256},
                          {-1, 1, 4096}, {+1, 4, 4096}, {-1, 40, 4096}, {+1, 40, 4096}};
  Mpz sum;
  for (const Fault& fault : faults) {
    // Runs of several blocks need a sum some windows longer than the one
    // where runs start.
    const uint64_t count = fault.outer_bits > 256 ? 2000 : 1200;
    MakeSum(sum, 2 * count, count, SumKind::kRandom, state_);
    for (const bool with_estimates : {true, false}) {
      SCOPED_TRACE(testing::Message() << "shift " << fault.shift << " at " << fault.at << " outer "
                                      << fault.outer_bits << " with estimates " << with_estimates);
      FastArithmetic::Options options = WithWindow(256);
      options.speculation.outer_bits = fault.outer_bits;
      options.faults.wrong_guess_shift = fault.shift;
      options.faults.wrong_guess_at = fault.at;
      const FastArithmetic::Counters counters =
          ExpectSameUnranking(sum, count, options, with_estimates);
      // Runs whose moved index would leave the possible ones keep their true
      // index and may pass; the others must not.
      EXPECT_GT(counters.runs_rejected, 0u);
      if (fault.at > 30) {
        EXPECT_GT(counters.run_blocks, counters.runs_tried);
      }
    }
  }
}

// A guess moved before the window settles it: the settling walks it back
// down (moved up) or back up (moved down) to the index the window gives, so
// the runs find what they find without the fault and none is rejected. The
// first occurrence of every run, one a few steps on, and one deep in a run of
// several blocks; a move past the top is clamped below it. A move down to
// j + 1 walks the truncated coefficient to where the window holds nothing of
// it (0), so the climb back overshoots: those runs must be rejected and the
// exact search must take over.
TEST_F(SpeculativeUnranking, SettlingUndoesAMovedGuess) {
  struct Fault {
    int shift;
    uint64_t at;
    uint64_t outer_bits;
    bool undone;
  };
  const Fault faults[] = {{+1, 1, 256, true},      {-1, 1, 256, true},      {+5, 3, 256, true},
                          {-5, 3, 256, true},      {+2, 40, 4096, true},    {-2, 40, 4096, true},
                          {+100000, 2, 256, true}, {-100000, 2, 256, false}};
  Mpz sum;
  for (const Fault& fault : faults) {
    const uint64_t count = fault.outer_bits > 256 ? 2000 : 1200;
    MakeSum(sum, 2 * count, count, SumKind::kRandom, state_);
    for (const bool with_estimates : {true, false}) {
      SCOPED_TRACE(testing::Message() << "shift " << fault.shift << " at " << fault.at << " outer "
                                      << fault.outer_bits << " with estimates " << with_estimates);
      FastArithmetic::Options options = WithWindow(256);
      options.speculation.outer_bits = fault.outer_bits;
      const FastArithmetic::Counters clean =
          ExpectSameUnranking(sum, count, options, with_estimates);
      options.faults.early_guess_shift = fault.shift;
      options.faults.early_guess_at = fault.at;
      const FastArithmetic::Counters moved =
          ExpectSameUnranking(sum, count, options, with_estimates);
      if (fault.undone) {
        EXPECT_GT(moved.speculated, 0u);
        EXPECT_EQ(moved.runs_rejected, 0u);
        EXPECT_EQ(moved.speculated, clean.speculated);
        EXPECT_EQ(moved.runs_accepted, clean.runs_accepted);
      } else {
        EXPECT_GT(moved.runs_rejected, 0u);
      }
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

// Runs over several windows, the next window cut from an outer window that
// the blocks found so far were applied to in truncated arithmetic: exact
// when the outer window is all of N, and worn down to a few bits above a
// short window (with a low floor) when it is not.
TEST_F(SpeculativeUnranking, RunsGoOnAcrossWindows) {
  struct Shape {
    uint64_t locations, count, window, outer, floor;
  };
  const Shape shapes[] = {
      {2400, 1200, 256, 4096, 192},  // the outer window is all of N
      {4000, 2000, 256, 1024, 192},
      {4000, 2000, 64, 128, 2},
      {4000, 1000, 64, 160, 2},
  };
  Mpz sum;
  for (const Shape& shape : shapes) {
    MakeSum(sum, shape.locations, shape.count, SumKind::kRandom, state_);
    for (const bool with_estimates : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "L " << shape.locations << " c " << shape.count << " window " << shape.window
                   << " outer " << shape.outer << " with estimates " << with_estimates);
      FastArithmetic::Options options = WithWindow(shape.window);
      options.speculation.outer_bits = shape.outer;
      options.speculation.floor_bits = shape.floor;
      const FastArithmetic::Counters counters =
          ExpectSameUnranking(sum, shape.count, options, with_estimates);
      EXPECT_GT(counters.run_blocks, counters.runs_tried);
    }
  }
}

// The truncated arithmetic of the outer window against exact values: a block
// of a real run applied to values cut by 2^s and set off by as much as their
// error bounds allow, then cut by another 2^t; each result must stay within
// the bound returned for it (the deviations are computed exactly).
TEST(OuterWindow, BlocksAndCutsStayWithinTheirErrorBounds) {
  struct Case {
    uint64_t top, k, gap, steps;
    unsigned shift;
    double error_c, error_n;
    unsigned further;
  };
  const Case cases[] = {
      {6000, 1500, 4, 60, 2000, 1, 1, 600},
      {6000, 1500, 4, 60, 2000, 40, 300, 8},
      {6000, 2900, 2, 200, 3000, 7, 7, 5},
      {60000, 300, 150, 20, 1500, 1000, 1000, 20},
      {6000, 1500, 4, 60, 2000, 1e6, 1e6, 30},
      {6000, 1500, 4, 60, 2000, 1e6, 1e6, 8},
      // One step of ratio 2901 / 3000: the coefficient's error barely shrinks.
      {3000, 2900, 1, 1, 200, 1e6, 1e6, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "C(" << c.top << ", " << c.k + 1 << ") shift " << c.shift
                                    << " errors " << c.error_c << ", " << c.error_n);
    // The block: C(top, k+1) down to C(q, j) occurrence by occurrence.
    RatioSeries run;
    WalkScratch scratch;
    Mpz carried, sum, next, rest;
    mpz_bin_uiui(carried, c.top, c.k + 1);
    Coefficient at{c.top, c.k + 1};
    for (uint64_t i = 0; i < c.steps; ++i) {
      const Coefficient to{at.top - c.gap, at.bottom - 1};
      AddWalkToRun(run, at, to);
      at = to;
    }
    run.Seal();
    Mpz a, b, w;
    mpz_set(a, run.block_a());
    mpz_set(b, run.block_b());
    mpz_set(w, run.block_w());
    // Exact: N = S + R, and after the block N - S = R and C(at).
    mpz_set(next, carried);
    run.Apply(next, sum);
    mpz_bin_uiui(rest, at.top, at.bottom - 1);
    mpz_tdiv_q_ui(rest, rest, 3);
    Mpz n_exact;
    mpz_add(n_exact, sum, rest);
    // Truncated, set off as far as the bounds allow: c below by about
    // error_c, n above by about error_n.
    Mpz n, t;
    mpz_tdiv_q_2exp(t, carried, c.shift);
    mpz_sub_ui(t, t, static_cast<unsigned long>(c.error_c) - 1);
    mpz_tdiv_q_2exp(n, n_exact, c.shift);
    mpz_add_ui(n, n, static_cast<unsigned long>(c.error_n));
    TruncationErrors errors{c.error_n + 1, c.error_c};
    Mpz work;
    errors = ApplyBlockTruncated(n, t, errors, a, b, w, work);
    // |R / 2^s - n| <= errors.n and 0 <= C(at) / 2^s - t <= errors.c.
    auto deviation = [&](mpz_srcptr exact, mpz_srcptr cut, unsigned shift) {
      Mpz d;
      mpz_mul_2exp(d, cut, shift);
      mpz_sub(d, exact, d);
      long exponent = 0;
      const double mantissa = mpz_get_d_2exp(&exponent, d);
      return std::ldexp(mantissa, static_cast<int>(exponent) - static_cast<int>(shift));
    };
    EXPECT_LE(std::abs(deviation(rest, n, c.shift)), errors.n);
    EXPECT_GE(deviation(next, t, c.shift), 0);
    EXPECT_LE(deviation(next, t, c.shift), errors.c);
    Mpz n_cut, t_cut;
    const TruncationErrors cut = CutFurther(n, t, errors, c.further, n_cut, t_cut);
    EXPECT_LE(std::abs(deviation(rest, n_cut, c.shift + c.further)), cut.n);
    EXPECT_GE(deviation(next, t_cut, c.shift + c.further), 0);
    EXPECT_LE(deviation(next, t_cut, c.shift + c.further), cut.c);
  }
}

}  // namespace
