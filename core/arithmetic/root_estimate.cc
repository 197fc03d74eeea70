#include "arithmetic/root_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

#include "arithmetic/floating_point.h"

namespace vli {

namespace {

// The floating type of the estimates: double, unless the build asks for long
// double and it carries a 64-bit mantissa (not on arm64 or MSVC). In double
// the logarithms cost a fraction of long double's, and the wider margin sends
// about 2 in 100000 estimates to the integer root instead of 2 in 1000000.
#if defined(VLI_PRECISION_DOUBLE) && VLI_PRECISION_DOUBLE
using Real = double;
#else
using Real =
    std::conditional_t<(std::numeric_limits<long double>::digits >= 64), long double, double>;
#endif

constexpr int kDigits = std::numeric_limits<Real>::digits;
constexpr double kEpsilon = 1.0 / static_cast<double>(uint64_t{1} << (kDigits - 1));
// Fact 2's limit on R, and its bound B there.
constexpr double kRootLimit = 0x1p18;
constexpr double kRootErrorBound = kRootLimit * (0x1p-52 + 1024 * kEpsilon);
// Fact 3's margin M.
constexpr double kRootMargin = kDigits >= 64 ? 1e-6 : 1e-5;
static_assert(kRootErrorBound + kWindowRootError <= kRootMargin / 4,
              "the root's margin must cover its error bound (Facts 2 and 3)");

// log2(value 2^shift) for value > 0 (Fact 1: the mantissa's 53 bits).
Real Log2(mpz_srcptr value, uint64_t shift) {
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, value);
  return static_cast<Real>(exponent) + static_cast<Real>(shift) +
         std::log2(static_cast<Real>(mantissa));
}

Real Log2Factorial(uint64_t k) {
  return LogGamma(static_cast<Real>(k) + 1) / std::numbers::ln2_v<Real>;
}

}  // namespace

int EstimateDigits() { return kDigits; }

bool RootFaultIsAllowed(const RootFault& fault) {
  const double margin = fault.margin != 0 ? fault.margin : kRootMargin;
  const double error = std::fabs(fault.error);
  return kRootErrorBound + kWindowRootError + error <= margin &&
         margin + kRootErrorBound + error < 0.5;
}

RootReading ReadRoot(mpz_srcptr value, uint64_t shift, uint64_t k, const RootFault& fault) {
  RootReading reading;
  Real real = std::exp2((Log2(value, shift) + Log2Factorial(k)) / static_cast<Real>(k));
  Real margin = kRootMargin;
  if (fault.error != 0 || fault.margin != 0) {
    real += static_cast<Real>(fault.error) * std::max(Real{1}, real / kRootLimit);
    if (fault.margin != 0) margin = static_cast<Real>(fault.margin);
  }
  reading.real = static_cast<double>(real);
  if (!(real >= 0 && real < 0x1p62)) {  // no floor to read (a NaN fails too)
    reading.kind = RootReading::kOutOfLimits;
    return reading;
  }
  const Real floor = std::floor(real);
  const Real fraction = real - floor;
  reading.floor = static_cast<uint64_t>(floor);
  reading.nearest = reading.floor + (fraction >= Real{0.5} ? 1 : 0);
  if (!(real < kRootLimit - 1)) {
    reading.kind = RootReading::kOutOfLimits;  // Fact 2's limit
  } else if (fraction < margin || fraction > 1 - margin) {
    reading.kind = RootReading::kNearInteger;  // Fact 3
  } else {
    reading.kind = RootReading::kDecided;
  }
  return reading;
}

uint64_t RootEstimator::ExactFloor(mpz_srcptr n, uint64_t k, uint64_t candidate) {
  mpz_fac_ui(product_, k);
  mpz_mul(product_, product_, n);
  if (candidate == 0) {
    mpz_root(power_, product_, k);
    return mpz_get_ui(power_);
  }
  // Fact 3: floor(R) is c = candidate or c - 1; Fact 4 (b): whichever the
  // first power says, the second confirms it.
  mpz_ui_pow_ui(power_, candidate, k);
  if (mpz_cmp(power_, product_) <= 0) {
    mpz_ui_pow_ui(power_, candidate + 1, k);
    if (mpz_cmp(power_, product_) > 0) return candidate;
  } else if (candidate > 1) {
    mpz_ui_pow_ui(power_, candidate - 1, k);
    if (mpz_cmp(power_, product_) <= 0) return candidate - 1;
  }
  // Neither: the logarithms were worse than Assumption B allows.
  mpz_root(power_, product_, k);
  return mpz_get_ui(power_);
}

uint64_t RootEstimator::Estimate(mpz_srcptr n, uint64_t k, bool exact, const RootFault& fault,
                                 uint64_t& exact_roots) {
  if (k == 1) return EstimateFromRoot(k, mpz_get_ui(n));  // the root of N is N
  const RootReading reading = ReadRoot(n, 0, k, fault);
  uint64_t root = reading.floor;
  if (reading.kind == RootReading::kOutOfLimits) {
    ++exact_roots;
    root = ExactFloor(n, k, 0);
  } else if (reading.kind == RootReading::kNearInteger && exact) {
    ++exact_roots;
    root = ExactFloor(n, k, reading.nearest);  // Fact 3
  }
  // Without `exact`, a floor one off near an integer moves only the start of
  // the search, which settles the free index exactly from any start.
  return EstimateFromRoot(k, root);
}

}  // namespace vli
