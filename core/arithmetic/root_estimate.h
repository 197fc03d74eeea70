// The unranking estimate Q0 = max(k, floor(k/2) + floor((N k!)^(1/k))),
// exactly as the integer root gives it, from logarithms.
//
// Let R = (N k!)^(1/k) for k >= 2 and N >= 1, and p the mantissa bits of the
// floating type the logarithms use, eps = 2^(1-p): double with p = 53, or
// long double with p = 64 on x86 when built with VLI_PRECISION_DOUBLE off.
//
// Assumes: the floating-point facts' Assumptions A (round to nearest) and B
// (libm accuracy), which are assumptions, not facts; 2 <= k < 2^32 and
// 1 <= N < 2^(2^32).
//
// Fact 1 (logarithms). The computed x~ = (log2 N + log2 k!) / k is within
// delta = 2^-52 + 2^(10-p) of x = log2 R, for N below 2^(2^32) and k below
// 2^32 (the interface's limits: sums below C(L, count), L < 2^32, give R < L).
// Derivation: log2 N is read off N's top 53 bits (mpz_get_d_2exp truncates),
// so it is low by less than log2(1 + 2^-52) < 1.45 * 2^-52, which the division
// by k >= 2 halves. The remaining roundings are relative to quantities no
// larger than k x or k log2(k+1) (an upper bound for each by floating point's
// Fact 1): log2 of the mantissa and exp2 within 2 ulp, LogGamma within 16 ulp
// (Assumption B, for k + 1 >= 3), the additions, the conversion from nats and
// the division within half an ulp each (Assumption A); divided by k they add
// at most eps (16 (k+1)/k log2(k+1) + 4 x) < 800 eps < 2^10 eps since x < 32.
//
// Fact 2 (the root). real = exp2(x~) is within R (ln 2 delta + 2 eps) of R.
// Where R < 2^18 - the real limits: the decoder accepts at most 2^18 symbols,
// so L <= 2^18 and R < L - this is below
//   B = 2^18 (2^-52 + 2^(11-p)):  8.8e-11 for p = 64,  6.1e-8 for p = 53.
// CHECKED: the estimate is taken from the logarithms only if real < 2^18 - 1,
// which by Fact 2's relative bound implies R < 2^18; otherwise the exact
// integer root decides (the reference's way).
//
// Fact 3 (the floor). If real lies farther than the margin M >= B + W from
// every integer, floor(real) = floor(R); W is the share a truncated N may add
// (the speculative runs' window error, 1e-8 at most, checked there, with the
// factor 1.001 that floating_point.h, Fact 2 allows its computed bound, which
// M = 4 (B + W) covers). M is 1e-6 for p = 64 and 1e-5 for p = 53. Otherwise
// R lies within M + B < 1/2 of the integer c nearest to real, so floor(R) is
// c or c - 1, and c^k <= N k! tells which.
//
// Fact 4 (what guards Assumption B). If the libm functions were less
// accurate than assumed, Facts 1-3 could fail. Then (a) the decoded bytes are
// still right: the estimate only starts the unranking's exact search
// (unrank_search.h, Fact 4) or a speculative run that is verified exactly
// (speculative_run.h, Fact 1); (b) a reading near an integer is still exact: ExactFloor checks both
// sides, c^k <= N k! < (c+1)^k for the floor it returns, and falls back to the integer root when
// neither c nor c - 1 passes; (c) a decided reading has no check of its own (that would cost the
// integer root the logarithms avoid): a floor off by one there would show only in the trace's
// estimate, which the differential tests compare with the reference's integer roots.
#pragma once

#include <gmp.h>

#include <cstdint>

#include "arithmetic/mpz.h"

namespace vli {

// Fact 3's W: the most that a truncated remainder may move the root.
inline constexpr double kWindowRootError = 1e-8;

// The mantissa bits of the floating type of the estimates (p above).
int EstimateDigits();

// An error that tests add to every floating root, with a margin to match;
// none by default. The root moves by `error` below 2^18 and by error * R /
// 2^18 above, the shape of Fact 2's bound. Fact 3 still holds, and every
// estimate stays exact, for a margin M' with B + W + |error| <= M' and
// M' + B + |error| < 1/2; the default margin M leaves little room, a wide one
// (such as 1/4) puts many roots near an integer and many floors off by one,
// which the guards must then catch.
struct RootFault {
  double error = 0;
  double margin = 0;  // 0: the derived M
};
// Whether a fault keeps within those limits.
bool RootFaultIsAllowed(const RootFault& fault);

// What the logarithms say of floor(R) for R = (value 2^shift k!)^(1/k), k >= 2.
struct RootReading {
  enum Kind {
    kDecided,      // floor is floor(R) (Fact 3)
    kNearInteger,  // floor(R) is nearest or nearest - 1 (Fact 3)
    kOutOfLimits,  // real >= 2^18 - 1: Fact 2's bound was not derived there
  };
  Kind kind = kDecided;
  // floor(real), exact when decided, and the integer nearest to real; both
  // read off the floating root whenever it is below 2^62.
  uint64_t floor = 0;
  uint64_t nearest = 0;
  double real = 0;
};

RootReading ReadRoot(mpz_srcptr value, uint64_t shift, uint64_t k, const RootFault& fault);

// Q0 from the floor of the root (Fact 1 of the unranking search).
inline uint64_t EstimateFromRoot(uint64_t k, uint64_t root) {
  const uint64_t estimate = k / 2 + root;
  return estimate < k ? k : estimate;
}

// Q0 for the remaining sum N and count k (N > k >= 1).
class RootEstimator {
 public:
  // With `exact`, Q0 itself; without, a start for the search that may be one
  // off where the root is near an integer (only the free index counts then).
  // `exact_roots` counts the estimates that integer arithmetic settled.
  uint64_t Estimate(mpz_srcptr n, uint64_t k, bool exact, const RootFault& fault,
                    uint64_t& exact_roots);
  // floor(R) by the exact path: the candidate c or c - 1 when the powers of
  // Fact 4 (b) confirm it (Fact 3: one of them is), else the integer root,
  // which is also taken when no candidate is given (candidate = 0).
  uint64_t ExactFloor(mpz_srcptr n, uint64_t k, uint64_t candidate);

 private:
  Mpz product_, power_;
};

}  // namespace vli
