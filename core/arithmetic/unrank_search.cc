#include "arithmetic/unrank_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "arithmetic/exact_division.h"
#include "arithmetic/floating_point.h"

namespace vli {

namespace {

// Fact 3's margin.
constexpr double kLogMargin = 1e-9;

// Fact 5's longest walk; past it, GuessFreeIndex is cheaper.
constexpr uint64_t kGuessSteps = 64;

// log2(a / b) for positive a and b: the exponents' difference is exact, so
// only the mantissas' logarithms round (Fact 3).
double Log2Ratio(mpz_srcptr a, mpz_srcptr b) {
  long exponent_a = 0, exponent_b = 0;
  const double mantissa_a = mpz_get_d_2exp(&exponent_a, a);
  const double mantissa_b = mpz_get_d_2exp(&exponent_b, b);
  return static_cast<double>(exponent_a - exponent_b) +
         (std::log2(mantissa_a) - std::log2(mantissa_b));
}

// log2 of C(a+1, b) / C(a, b) (Fact 1 of the coefficient walks).
double Log2RatioUp(uint64_t a, uint64_t b) {
  return std::log2(static_cast<double>(a + 1) / static_cast<double>(a + 1 - b));
}

}  // namespace

double LnOf(mpz_srcptr value, uint64_t shift) {
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, value);
  return (static_cast<double>(exponent) + static_cast<double>(shift) + std::log2(mantissa)) *
         std::numbers::ln2;
}

SearchStep MakeStep(uint64_t estimate, uint64_t free_index) {
  SearchStep step;
  step.estimated = estimate;
  step.free_index = free_index;
  if (free_index < estimate) {
    step.adjusted_down = true;
  } else {
    step.adjusted_up = free_index - estimate;
  }
  return step;
}

SearchRange FreeIndexRange(uint64_t estimate, uint64_t k, uint64_t previous) {
  SearchRange range{std::max(k, estimate - 1), estimate + (k + 1) / 2 - 1};  // Fact 1
  if (previous > k) range.high = std::min(range.high, previous - 1);         // Fact 2
  if (range.high < range.low) range.high = range.low;
  return range;
}

uint64_t GuessFreeIndex(uint64_t k, SearchRange range, double ln_n) {
  const double log_k_factorial = LogGamma(static_cast<double>(k) + 1);
  auto fits = [&](uint64_t q) {
    const double log_c = LogGamma(static_cast<double>(q) + 1) -
                         LogGamma(static_cast<double>(q - k) + 1) - log_k_factorial;
    return log_c <= ln_n;
  };
  const uint64_t low = range.low, high = range.high;
  if (high <= low || !fits(low + 1)) return low;
  // A sparse symbol's estimate is nearly always exact: q* = low + 1.
  if (high == low + 1 || !fits(low + 2)) return low + 1;
  if (fits(high)) return high;
  // fits(a) and not fits(b) from here on.
  uint64_t a = low + 2, b = high, stride = 1;
  while (b - a > stride) {
    if (fits(b - stride)) {
      a = b - stride;
      break;
    }
    b -= stride;
    stride *= 2;
  }
  while (b - a > 1) {
    const uint64_t middle = a + (b - a) / 2;
    (fits(middle) ? a : b) = middle;
  }
  return a;
}

uint64_t GuessBelowPrevious(mpz_srcptr above, mpz_srcptr n, uint64_t top, uint64_t k,
                            SearchRange range) {
  if (mpz_sgn(n) <= 0 || top <= k) return 0;
  long exponent_above = 0, exponent_n = 0;
  const double mantissa_above = mpz_get_d_2exp(&exponent_above, above);
  const double mantissa_n = mpz_get_d_2exp(&exponent_n, n);
  // A ratio this far above 1 means a long walk (a dense symbol's steps
  // shrink t by a small factor each), and 2^512 keeps ldexp clear of overflow.
  const long exponents = exponent_above - exponent_n;
  if (exponents > 512) return 0;
  // t = C(top, k) / N.
  double t = std::ldexp(mantissa_above / mantissa_n, static_cast<int>(exponents)) *
             (static_cast<double>(k + 1) / static_cast<double>(top - k));
  // Each step multiplies t by (a-k)/a >= 1 - k/(top - kGuessSteps) while a
  // stays above top - kGuessSteps, so when even that many steps at the
  // smallest factor leave t above 1, the walk would give up: a sparse
  // symbol's gap, which GuessFreeIndex's estimate settles at once. The power
  // is taken by six squarings (kGuessSteps = 64).
  static_assert(kGuessSteps == 64);
  if (top - range.low > kGuessSteps && top > kGuessSteps + k) {
    double least = 1 - static_cast<double>(k) / static_cast<double>(top - kGuessSteps);
    for (int i = 0; i < 6; ++i) least *= least;
    if (t * least > 1) return 0;
  }
  uint64_t a = top;
  for (uint64_t steps = 0; t > 1; ++steps) {
    if (steps == kGuessSteps || a <= range.low) break;
    t *= static_cast<double>(a - k) / static_cast<double>(a);  // C(a-1, k) / C(a, k)
    --a;
  }
  if (t > 1 && a > range.low) return 0;
  return std::clamp(a, range.low, range.high);  // FreeIndexRange keeps low <= high
}

bool MayFitOneHigher(const CarriedCoefficient& carried, mpz_srcptr n) {
  const Coefficient at = carried.at();
  return Log2Ratio(carried.value(), n) + Log2RatioUp(at.top, at.bottom) <= kLogMargin;
}

SearchStep ExactSearch::Next(UnrankState& state, uint64_t estimate) {
  const uint64_t k = state.k;
  CarriedCoefficient& carried = state.carried;
  const bool after_previous = carried.valid() && carried.at().bottom == k + 1;
  const SearchRange range = FreeIndexRange(estimate, k, after_previous ? carried.at().top : 0);
  uint64_t guess =
      after_previous ? GuessBelowPrevious(carried.value(), state.n, carried.at().top, k, range) : 0;
  if (guess == 0) guess = GuessFreeIndex(k, range, LnOf(state.n));
  carried.MoveTo({guess, k}, state.scratch);

  // Fact 4: down while C(q, k) > N, then up while C(q+1, k) <= N.
  while (carried.at().top > k && mpz_cmp(carried.value(), state.n) > 0) {
    carried.MoveTo({carried.at().top - 1, k}, state.scratch);
  }
  while (MayFitOneHigher(carried, state.n)) {  // Fact 3
    const uint64_t top = carried.at().top;
    mpz_mul_ui(up_, carried.value(), top + 1);
    DivideExactly(up_, top + 1 - k);
    if (mpz_cmp(up_, state.n) > 0) break;
    carried.Adopt(up_, {top + 1, k});
  }

  // C(q*, k) stays carried; the next, lower occurrence starts from it.
  const uint64_t free_index = carried.at().top;
  mpz_sub(state.n, state.n, carried.value());
  --state.k;
  return MakeStep(estimate, free_index);
}

}  // namespace vli
