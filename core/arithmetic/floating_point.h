// The floating-point facts the estimates rest on, and ln Gamma without the
// global state of std::lgamma.
//
// Floating point only steers the library: every estimate either is checked
// by integer arithmetic or only picks where an exact search starts. The
// facts that bound an estimate (the root estimate, the unranking search's
// log test, the truncated windows' error bounds, the encoded data's bound)
// rest on these facts. u = 2^-p is the unit roundoff of a type with a p-bit
// mantissa: 2^-53 for double, 2^-64 for x86's long double.
//
// Assumption A (rounding). IEEE 754 arithmetic in round-to-nearest, the
// default mode: the library never changes it. A caller that changes its
// thread's rounding mode before a call is outside these facts; the exact
// checks still keep every byte right (floating point only steers), while a
// printed estimate could then differ from the exact one.
//
// Assumption B (libm accuracy). For x >= 3, LogGamma(x) is within 16 ulp of
// ln Gamma(x), and log2 and exp2 within 2 ulp of the exact values. No
// standard promises this: it is the accuracy glibc publishes for these
// functions (a few ulp at most), with room, and the differential tests
// against the reference's integer roots measure far less. Each use says
// what guards its result when the assumption fails. Below 3, LogGamma is
// evaluated only at 1 and 2, where ln Gamma is 0 (glibc returns it exactly),
// and only by a guess that an exact search settles.
//
// Fact 1 (one rounding). Under A, an operation whose exact result x is
// neither overflowing nor below 2^-1000 returns x (1 + d) with |d| <= u; and
// ulp(x) <= 2u |x|, so "within n ulp of a value of magnitude at most X" is
// within 2 n u X. Proof: round to nearest moves x by at most half the gap
// between the two representable numbers around it, which is ulp(x) =
// 2^(e+1-p) for 2^e <= |x| < 2^(e+1), so at most 2^(e-p) <= u |x|; and ulp
// grows with |x|, which makes a bound stated for the largest magnitude X an
// upper bound for every smaller one. Limits: the library's values lie between
// 2^-1000 and 2^1000 wherever these facts are used, apart from error bounds
// that underflow to 0 (Fact 2) or overflow to infinity, which only ends a
// speculative run sooner.
//
// Fact 2 (computed error bounds are upper bounds, up to a factor). Let a
// bound E be computed from non-negative terms by m additions, multiplications,
// divisions and conversions, each rounded as in Fact 1 (a ldexp by a power of
// two is exact unless it underflows, which costs less than 2^-1000 absolute,
// below u of any bound that has 1 added to it). Then the computed E~ >= E (1 -
// u)^m, so E <= E~ (1 + 2 m u) for m u <= 1/4. Proof: every term is
// non-negative and every operation is monotone, so replacing each rounding by
// its worst case (1 - u) bounds E~ from below by induction; 1 / (1 - u)^m <=
// 1 + 2 m u for m u <= 1/4. Limits: a speculative run takes fewer than 2^40
// rounded operations on its bounds (at most 5 per truncated step, and fewer
// than 2^37 steps: fewer than 2^18 occurrences, each walking less than 2^19
// steps, for tops below 2^18), so E <= E~ (1 + 2^-12): the users of such
// bounds keep a factor of 1.001 of slack.
#pragma once

#include <math.h>  // lgamma_r, lgammal_r

namespace vli {

// ln Gamma(x) (Assumption B). std::lgamma stores the sign of Gamma(x) in the
// global `signgam` on every call, so two calls on different threads would
// race on it even where nobody reads the sign; the reentrant lgamma_r and
// lgammal_r (glibc, the BSDs, macOS) return it through a pointer instead, with
// the same values.
inline double LogGamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

inline long double LogGamma(long double x) {
  int sign = 0;
  return ::lgammal_r(x, &sign);
}

}  // namespace vli
