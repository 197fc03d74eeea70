// Coefficient walks: moving a binomial coefficient to a neighbour by small
// ratios instead of rebuilding it, with the ratios batched into 64-bit
// factors.
//
// Fact 1 (ratio steps). For integers a >= b >= 1:
//   up     C(a+1, b)     = C(a, b) (a+1) / (a+1-b)
//   down   C(a-1, b)     = C(a, b) (a-b) / a
//   lower  C(a, b-1)     = C(a, b) b / (a-b+1)
//   raise  C(a+1, b+1)   = C(a, b) (a+1) / (b+1)
//   drop   C(a-1, b-1)   = C(a, b) b / a
// Proof: C(a, b) = a! / (b! (a-b)!); in each line the factorials of the two
// sides differ by exactly the factors shown. Limits: every numerator and
// denominator lies in [1, a+1] (the down step is taken only for a > b, so its
// numerator is not 0), so each fits 64 bits for a < 2^64 - 1; the programs'
// tops are below 2^32. The drop is a lower followed by a down, whose factor
// a-b+1 cancels: a walk to a lower bottom and a lower top takes one step
// fewer with it, and its products are that much shorter.
//
// Fact 2 (whole steps divide exactly). Let V_0 be a coefficient and
// V_i = V_{i-1} n_i / d_i the coefficients along a walk of Fact 1's steps.
// For i < j, V_i n_{i+1} ... n_j is divisible by d_{i+1} ... d_j, and the
// quotient is V_j. Proof: V_j d_{i+1} ... d_j = V_i n_{i+1} ... n_j by
// induction on j, and V_j is an integer (a binomial coefficient). So a walk
// may be applied in consecutive groups of whole steps, each group as one
// multiplication by its numerators' product and one exact division by its
// denominators' product. A division that ends inside a step (a step's
// numerator applied, its denominator not yet) has no such guarantee.
//
// Fact 3 (64-bit batches). StepBatch multiplies steps into one 64-bit
// numerator and one 64-bit denominator and hands the pair over before a step
// that would overflow either. Every pair handed over is therefore a group of
// whole consecutive steps (Fact 2 applies), and no step is ever split: a step
// whose factors fit 64 bits fits an empty batch (1 times the factor).
//
// Fact 4 (truncated walks). Let x be a truncated value of X: 0 <= X/2^s - x
// <= e (e is the error bound, in units of 2^s). Applying a group of ratio
// rho = n / d as x' = floor(x n / d) gives 0 <= X rho / 2^s - x' <= rho e + 1:
// the old error scales by rho and the floor adds less than one unit. The
// difference of two truncated values with error bounds e1 and e2 is off by at
// most e1 + e2 either way. Limits: e is carried in double, so the computed
// bound is an upper bound only up to the factor of floating_point.h, Fact 2.
#pragma once

#include <gmp.h>

#include <cstdint>

#include "arithmetic/mpz.h"
#include "arithmetic/ratio_series.h"

namespace vli {

// C(top, bottom).
struct Coefficient {
  uint64_t top = 0;
  uint64_t bottom = 0;
};

// Visits, in order, the (numerator, denominator) steps of Fact 1 that lead
// from C(from) to C(to): when the bottoms differ by one, a drop (the top
// falls too) or a lower, or a raise; then up or down steps of the top.
// Requires to.bottom within one of from.bottom, from.top >= from.bottom >= 1,
// and to.top >= to.bottom (so that no down step starts from a top equal to
// its bottom).
template <class Visit>
void ForEachStep(Coefficient from, Coefficient to, Visit&& visit) {
  uint64_t top = from.top;
  const uint64_t bottom = to.bottom;
  if (bottom + 1 == from.bottom) {
    if (to.top < top) {
      visit(from.bottom, top);  // drop, Fact 1
      --top;
    } else {
      visit(from.bottom, top - bottom);  // lower, Fact 1
    }
  } else if (bottom == from.bottom + 1) {
    ++top;
    visit(top, bottom);  // raise, Fact 1
  }
  for (; top < to.top; ++top) visit(top + 1, top + 1 - bottom);  // up
  for (; top > to.top; --top) visit(top - bottom, top);          // down
}

// The number of steps ForEachStep visits.
inline uint64_t StepCount(Coefficient from, Coefficient to) {
  uint64_t top = from.top;
  if (to.bottom + 1 == from.bottom && to.top < top) --top;  // the drop
  if (to.bottom == from.bottom + 1) ++top;                  // the raise
  return (to.bottom != from.bottom ? 1 : 0) + (top > to.top ? top - to.top : to.top - top);
}

// Whole ratio steps multiplied into one 64-bit numerator and denominator
// (Fact 3). The sink is called as sink(numerator, denominator).
class StepBatch {
 public:
  template <class Sink>
  void Step(uint64_t numerator, uint64_t denominator, Sink& sink) {
    uint64_t next_numerator = 0, next_denominator = 0;
    if (__builtin_mul_overflow(numerator_, numerator, &next_numerator) ||
        __builtin_mul_overflow(denominator_, denominator, &next_denominator)) {
      sink(numerator_, denominator_);
      next_numerator = numerator;
      next_denominator = denominator;
    }
    numerator_ = next_numerator;
    denominator_ = next_denominator;
  }
  // The pair gathered since the last hand-over (1 / 1 when nothing is).
  uint64_t numerator() const { return numerator_; }
  uint64_t denominator() const { return denominator_; }

 private:
  uint64_t numerator_ = 1, denominator_ = 1;
};

// The two big products of a long exact walk.
struct WalkScratch {
  Mpz numerators, denominators;
};

// Whether to reach C(to) from C(from) by `steps` ratio steps or by GMP's
// binomial from scratch. A walk of d steps multiplies by about 2 d factors;
// mpz_bin_uiui(n, b) builds the coefficient from about b factors, at about
// half a walk's cost per factor. Measured on an Intel Xeon at tops of 8000 to
// 64000 and bottoms of 100 to 1000, the two cost the same at d = 0.5 to 0.7
// times the bottom (at bottoms of 3000 and more, GMP's binomial is cheaper
// still, but gaps that long beside such bottoms hardly occur); switching at
// half the bottom instead of the whole saved 9% of uniform-200's encoding
// and 7% of its decoding instructions. Walks of a few steps always win.
bool WalkIsCheaper(uint64_t steps, uint64_t bottom);

// value := C(to), for value = C(from) on entry; exact (Facts 1 to 3).
void WalkExactly(mpz_ptr value, Coefficient from, Coefficient to, WalkScratch& scratch);

// The truncated counterpart (Fact 4): value := floor(value * C(to) / C(from))
// batch by batch, and `error` (in units of the truncation) grows to match.
void WalkTruncated(mpz_ptr value, double& error, Coefficient from, Coefficient to);

// Appends the ratio C(to) / C(from) to a run as 64-bit parts, of which only
// the last is counted in the run's sum, so the run's sum gains C(to) and
// nothing in between (RatioSeries).
void AddWalkToRun(RatioSeries& run, Coefficient from, Coefficient to);

// A coefficient carried from one unranking step to the next.
class CarriedCoefficient {
 public:
  void Reset() { valid_ = false; }
  bool valid() const { return valid_; }
  Coefficient at() const { return at_; }
  mpz_srcptr value() const { return value_; }
  // value := C(at) from scratch.
  void Set(Coefficient at);
  // value := C(at): by a walk when `at` is within one bottom of the carried
  // coefficient and the walk is the cheaper way, otherwise from scratch.
  void MoveTo(Coefficient at, WalkScratch& scratch);
  // Takes `value`, which must hold C(at), by swapping it in.
  void Adopt(mpz_ptr value, Coefficient at);

 private:
  Mpz value_;
  Coefficient at_;
  bool valid_ = false;
};

}  // namespace vli
