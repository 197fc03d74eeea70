// The exact search for one occurrence: the largest q with C(q, k) <= N.
//
// Fact 1 (range). For N > k >= 1 and the estimate Q0 = max(k, floor(k/2) +
// r), r = floor((N k!)^(1/k)), the answer q* satisfies
//   max(k, Q0 - 1) <= q* <= Q0 + floor((k+1)/2) - 1.
// Proof: C(k, k) = 1 <= N gives q* >= k. If Q0 > k, the k factors of
// (Q0-1) ... (Q0-k) = k! C(Q0-1, k) are positive with mean Q0 - (k+1)/2 <=
// r - 1/2, so by AM-GM their product is below r^k <= N k!: C(Q0-1, k) <= N.
// Above: q (q-1) ... (q-k+1) >= (q-k+1)^k, which exceeds N k! once q-k+1 >=
// r+1 > (N k!)^(1/k); so q* <= r + k - 1 <= Q0 + floor((k+1)/2) - 1.
// Hence the reference's procedure (one step down from Q0 at most, then steps
// up) ends on q*: adjusted down exactly when q* = Q0 - 1, else adjusted up by
// q* - Q0.
//
// Fact 2 (below the previous index). After the occurrence k+1 was found at
// q', the remaining N is below C(q', k), so q* < q'. Proof: the sum N' before
// it was below C(q'+1, k+1) = C(q', k+1) + C(q', k), and N = N' - C(q', k+1).
//
// Fact 3 (the climb's log test). The climb skips the exact test of
// C(q+1, k) <= N when the computed t = log2(C(q, k) / N) + log2((q+1) /
// (q+1-k)) exceeds 1e-9. That never skips a fitting step. Assumes: the
// floating-point facts' Assumptions A and B (log2 within 2 ulp), and tops
// below 2^32. Proof: the true t is log2(C(q+1, k) / N); the two mantissas
// (truncated to 53 bits) put less than 2 * 1.45 * 2^-52 < 7e-16 into it. The
// exponents' difference E is exact (|E| < 2^53), and so are the conversions
// of q+1 and q+1-k. Seven roundings remain: the three logarithms (2 ulp each,
// Assumption B), the quotient, the mantissas' difference and the two sums
// (half an ulp each, Assumption A). Six of them round values of magnitude at
// most |t| + 34 (the mantissas' logarithms lie in [-1, 0], the steps' log in
// [0, 32] for tops below 2^32, and E + their difference is t minus the
// steps' log), so by floating_point.h, Fact 1 each adds at most 2 ulp <=
// 2^-51 (|t| + 34): 3 * 2^-50 (|t| + 34) together. The quotient's rounding,
// relative 2^-53, moves its logarithm by less than 1.7e-16. So computed t <=
// t + 7e-16 + 1.7e-16 + 3 * 2^-50 (|t| + 34), and for t <= 0, where t + 3 *
// 2^-50 |t| <= 0, that is below 8.7e-16 + 102 * 2^-50 < 9.2e-14 < 1e-13, far
// inside the 1e-9 margin. Limits: unlike the estimates, this test decides
// (a skipped step that fits would leave q below q*, and nothing checks that
// afterwards), so it keeps a margin ten thousand times its error: it holds for
// logarithms within 40000 ulp, far looser than Assumption B.
//
// Fact 4 (floating point only steers). The guess comes from LogGamma and may
// be wrong; the search then walks down while C(q, k) > N and climbs while
// C(q+1, k) <= N, both tested exactly (Fact 3 only skips tests that cannot
// succeed). C(q, k) grows with q >= k, so both loops end on q* from any
// start; the range of Facts 1 and 2 only keeps the guess close.
//
// Fact 5 (a guess from the previous index). With C(q', k+1) at hand (q' the
// previous free index), C(q', k) = C(q', k+1) (k+1) / (q'-k) and C(a-1, k) =
// C(a, k) (a-k) / a (the walks' Fact 1), so t_a = C(a, k) / N follows from
// t_{q'} by one multiplication per step down, and q* is the first a below q'
// with t_a <= 1. Computed in double from the two numbers' mantissas and
// exponents, t_a is off by a few ulp per step: a guess, which Fact 4
// settles. For a dense symbol q* lies a few steps below q', so this costs a
// few multiplications where GuessFreeIndex evaluates LogGamma at each probe;
// past kGuessSteps steps the walk gives up and GuessFreeIndex takes over.
// Since each step's factor (a-k)/a falls as a falls, t times the smallest
// factor of the first kGuessSteps steps, to that power, bounds t after them
// from below: when that bound is above 1 the walk is not even tried.
#pragma once

#include <gmp.h>

#include <cstdint>

#include "arithmetic/coefficient_walk.h"
#include "arithmetic/enumerative_arithmetic.h"
#include "arithmetic/mpz.h"
#include "arithmetic/root_estimate.h"

namespace vli {

// Counts of what the fast unranking did, for tests to see which paths ran.
struct UnrankCounters {
  uint64_t exact_searches = 0;  // occurrences found by the exact search
  uint64_t exact_roots = 0;     // estimates that integer arithmetic settled
  uint64_t runs_tried = 0;      // speculative runs that reached the exact check
  uint64_t runs_accepted = 0;
  uint64_t runs_rejected = 0;
  uint64_t speculated = 0;  // occurrences found by accepted runs
  uint64_t run_blocks = 0;  // windows (blocks) of the runs that reached the exact check
};

// Faults that tests inject to reach the safety nets; none by default.
struct UnrankFaults {
  // An error added to every floating root, and the margin that goes with it
  // (RootFault); within RootFaultIsAllowed the values stay exact.
  RootFault root;
  // Moves the free index that a speculative run finds for its occurrence
  // number `wrong_guess_at` (1 for the first of the run) by this many steps
  // (-1 or +1), when the neighbour is a possible index; 0 for none.
  int wrong_guess_shift = 0;
  uint64_t wrong_guess_at = 1;
  // Moves the guess of a speculative run's occurrence number `early_guess_at`
  // by this many steps before the window settles it, kept within the
  // possible indices (j, top); 0 for none. The settling must undo it.
  int early_guess_shift = 0;
  uint64_t early_guess_at = 1;
};

// The unranking of one symbol, shared by the exact search and the
// speculative runs.
struct UnrankState {
  Mpz n;           // the remaining sum N
  uint64_t k = 0;  // the remaining count
  // C(previous free index, k + 1) once an occurrence was found; a walk
  // start for the next coefficient otherwise.
  CarriedCoefficient carried;
  bool with_estimates = true;
  WalkScratch scratch;
};

struct SearchRange {
  uint64_t low = 0, high = 0;
};

// Fact 1's range for the estimate, cut below the previous free index q'
// (Fact 2) when there is one (`previous` = q', 0 when none).
SearchRange FreeIndexRange(uint64_t estimate, uint64_t k, uint64_t previous);

// The largest q in the range with ln C(q, k) <= ln_n as far as double
// precision tells (Fact 4: a guess). Gallops down from the top, since
// consecutive occurrences of a dense symbol lie close together, after two
// probes just above the bottom, since for a sparse symbol the estimate is
// nearly exact (Fact 1's range starts one below it).
uint64_t GuessFreeIndex(uint64_t k, SearchRange range, double ln_n);

// ln(value 2^shift) for value > 0, in double: GuessFreeIndex's ln_n, from N
// or from N cut by 2^shift.
double LnOf(mpz_srcptr value, uint64_t shift = 0);

// Fact 5: a guess of q* walking down from top = q', for `above` = C(q', k+1)
// and `n` = N, both possibly cut by the same power of two; within the range.
// 0 when the walk gives up.
uint64_t GuessBelowPrevious(mpz_srcptr above, mpz_srcptr n, uint64_t top, uint64_t k,
                            SearchRange range);

// Fact 3: false only when C(q+1, k) > N for carried = C(q, k).
bool MayFitOneHigher(const CarriedCoefficient& carried, mpz_srcptr n);

class ExactSearch {
 public:
  // Finds the occurrence k = state.k (N > k) from the estimate Q0, takes
  // C(q*, k) off N, leaves it carried and lowers k. The step's trace fields
  // are the reference's when the estimate is exact (Fact 1).
  SearchStep Next(UnrankState& state, uint64_t estimate);

 private:
  Mpz up_;
};

// The step record for the answer q* and the estimate Q0 (Fact 1).
SearchStep MakeStep(uint64_t estimate, uint64_t free_index);

}  // namespace vli
