#include "fast_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "exact_division.h"

namespace vli {

namespace {

// Estimates closer than this to an integer are settled exactly.
constexpr long double kRootMargin = 1e-6L;
// Logarithm comparisons closer than this are settled exactly.
constexpr double kLogMargin = 1e-9;

// Walks up to this many steps apply each 64-bit batch straight to the value.
constexpr uint64_t kChainSteps = 8;

// Whether to reach C(a', b') from a carried C(a, b) by `steps` ratio steps or
// by GMP's binomial from scratch. Measured on this kind of machine: a walk of
// d steps costs about as much as mpz_bin_uiui does once d reaches the bottom
// b' (for small bottoms the binomial is cheap; for large ones it costs a
// full product over the bottom's factors, while a walk costs d factors).
bool WalkIsCheaper(uint64_t steps, uint64_t bottom) {
  return steps <= kChainSteps || steps < bottom;
}

// value *= (product of the steps' numerators) / (product of their
// denominators). Every whole step leaves an integer, so the exact divisions
// are exact whenever they are made between steps. A short walk applies each
// full 64-bit batch to the value at once (one mpz_mul_ui and one
// mpz_divexact_ui); a longer one gathers the numerators and denominators into
// two big products first and applies them with one mpz_mul and one
// mpz_divexact, which beats a chain of single-limb passes over the value.
// Whole ratio steps multiplied into one 64-bit numerator and denominator.
// Before a step that would overflow either, the pair gathered so far goes to
// `flush`, so every pair handed over ends between whole steps.
template <class Flush>
class StepBatch {
 public:
  explicit StepBatch(Flush flush) : flush_(flush) {}

  void Step(uint64_t numerator, uint64_t denominator) {
    uint64_t next_numerator = 0, next_denominator = 0;
    if (__builtin_mul_overflow(numerator_, numerator, &next_numerator) ||
        __builtin_mul_overflow(denominator_, denominator, &next_denominator)) {
      Finish();
      next_numerator = numerator;
      next_denominator = denominator;
    }
    numerator_ = next_numerator;
    denominator_ = next_denominator;
  }
  // Hands over the pair gathered so far (1 / 1 when empty) and starts anew.
  void Finish() {
    flush_(numerator_, denominator_);
    numerator_ = denominator_ = 1;
  }
  uint64_t numerator() const { return numerator_; }
  uint64_t denominator() const { return denominator_; }

 private:
  Flush flush_;
  uint64_t numerator_ = 1, denominator_ = 1;
};

class RatioWalk {
 public:
  RatioWalk(mpz_ptr value, uint64_t steps, mpz_ptr numerators, mpz_ptr denominators)
      : value_(value),
        numerators_(numerators),
        denominators_(denominators),
        gather_(steps > kChainSteps),
        batch_(
            [this](uint64_t numerator, uint64_t denominator) { Apply(numerator, denominator); }) {
    if (gather_) {
      mpz_set_ui(numerators_, 1);
      mpz_set_ui(denominators_, 1);
    }
  }
  ~RatioWalk() {
    batch_.Finish();
    if (gather_) {
      mpz_mul(value_, value_, numerators_);
      mpz_divexact(value_, value_, denominators_);
    }
  }
  RatioWalk(const RatioWalk&) = delete;
  RatioWalk& operator=(const RatioWalk&) = delete;

  void Step(uint64_t numerator, uint64_t denominator) { batch_.Step(numerator, denominator); }

 private:
  void Apply(uint64_t numerator, uint64_t denominator) {
    if (gather_) {
      mpz_mul_ui(numerators_, numerators_, numerator);
      mpz_mul_ui(denominators_, denominators_, denominator);
    } else {
      if (numerator != 1) mpz_mul_ui(value_, value_, numerator);
      if (denominator != 1) DivideExactly(value_, denominator);
    }
  }

  mpz_ptr value_, numerators_, denominators_;
  bool gather_;
  StepBatch<std::function<void(uint64_t, uint64_t)>> batch_;
};

// Adds a ratio given as whole steps to a run, in 64-bit parts of which only
// the last is counted in the sum.
class RunRatio {
 public:
  explicit RunRatio(RatioSeries& run)
      : run_(run), batch_([&run](uint64_t numerator, uint64_t denominator) {
          run.Add(numerator, denominator, false);
        }) {}
  ~RunRatio() { run_.Add(batch_.numerator(), batch_.denominator(), true); }
  RunRatio(const RunRatio&) = delete;
  RunRatio& operator=(const RunRatio&) = delete;

  void Step(uint64_t numerator, uint64_t denominator) { batch_.Step(numerator, denominator); }

 private:
  RatioSeries& run_;
  StepBatch<std::function<void(uint64_t, uint64_t)>> batch_;
};

long double Log2(mpz_srcptr value) {
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, value);
  return static_cast<long double>(exponent) + std::log2(static_cast<long double>(mantissa));
}

long double Log2Factorial(uint64_t k) {
  return std::lgamma(static_cast<long double>(k) + 1) / std::numbers::ln2_v<long double>;
}

// log2(a / b) for positive a and b, within 1e-15: the exponents' difference
// is exact, so only the mantissas' logarithms round.
double Log2Ratio(mpz_srcptr a, mpz_srcptr b) {
  long exponent_a = 0, exponent_b = 0;
  const double mantissa_a = mpz_get_d_2exp(&exponent_a, a);
  const double mantissa_b = mpz_get_d_2exp(&exponent_b, b);
  return static_cast<double>(exponent_a - exponent_b) +
         (std::log2(mantissa_a) - std::log2(mantissa_b));
}

// log2 of C(a+1, b) / C(a, b).
double Log2RatioUp(uint64_t a, uint64_t b) {
  return std::log2(static_cast<double>(a + 1) / static_cast<double>(a + 1 - b));
}

}  // namespace

void FastArithmetic::Binomial(mpz_ptr result, uint64_t n, uint64_t k) {
  mpz_bin_uiui(result, n, k);
}

namespace {

// Coefficients shorter than this gain nothing from binary splitting.
constexpr size_t kSeriesLimbs = 24;

// Adds the ratio C(next, j) / C(top, j - 1) = (top+1) (top+2) ... next /
// (j (top+2-j) ... (next-j)) to a run.
void AddRankRatio(RatioSeries& run, uint64_t top, uint64_t next, uint64_t j) {
  RunRatio ratio(run);
  ratio.Step(top + 1, j);
  for (uint64_t x = top + 2; x <= next; ++x) ratio.Step(x, x - j);
}

}  // namespace

void FastArithmetic::RankFreeIndices(mpz_ptr sum, std::span<const uint64_t> free_indices) {
  mpz_set_ui(sum, 0);
  const uint64_t count = free_indices.size();
  // Occurrences on the first free indices (p = j - 1) contribute C(j-1, j) = 0;
  // once p >= j every later index is larger still, so no later term is zero.
  uint64_t j = 1;
  while (j <= count && free_indices[j - 1] < j) ++j;
  if (j > count) return;
  uint64_t top = free_indices[j - 1];
  mpz_bin_uiui(term_, top, j);
  mpz_add(sum, sum, term_);
  // term_ = C(top, j - 1) for the last term added, or for the term before a
  // pending run of series_, which holds the ratios from there up to top.
  for (++j; j <= count; ++j) {
    const uint64_t next = free_indices[j - 1];
    // A ratio of s steps has about 2 s factors of up to 32 bits; binary
    // splitting pays while they are small beside the coefficient.
    if (mpz_size(term_) >= kSeriesLimbs && (next - top) * 256 <= mpz_sizeinbase(term_, 2)) {
      AddRankRatio(series_, top, next, j);
      top = next;
      if (series_.bits() >= mpz_sizeinbase(term_, 2)) series_.Apply(term_, sum);
      continue;
    }
    series_.Apply(term_, sum);
    // C(top, j-1) -> C(top+1, j) -> C(top+2, j) -> ... -> C(next, j)
    const uint64_t steps = next - top;
    if (!WalkIsCheaper(steps, j)) {
      mpz_bin_uiui(term_, next, j);
    } else {
      RatioWalk batch(term_, steps, numerators_, denominators_);
      batch.Step(top + 1, j);
      for (uint64_t x = top + 2; x <= next; ++x) batch.Step(x, x - j);
    }
    top = next;
    mpz_add(sum, sum, term_);
  }
  series_.Apply(term_, sum);
}

void FastArithmetic::StartUnrank(mpz_srcptr sum, uint64_t count, bool with_estimates) {
  mpz_set(n_, sum);
  with_estimates_ = with_estimates;
  k_ = count;
  has_carried_ = false;
  pending_.clear();
  next_pending_ = 0;
}

void FastArithmetic::SetCarried(uint64_t top, uint64_t bottom) {
  mpz_bin_uiui(carried_, top, bottom);
  top_ = top;
  bottom_ = bottom;
  has_carried_ = true;
}

// Q0 = floor(k/2) + floor((N k!)^(1/k)), at least k.
//
// The root is exp2((log2 N + log2 k!) / k). log2 N is read off N's top 53 bits
// (error below 2^-52), log2 k! comes from lgammal (relative error near 2^-63),
// so the root, which stays below 2^33 for any N handed in, is off by less than
// 1e-8. Away from integers its floor is therefore exact; near one, the
// candidate is checked against N k! exactly.
namespace {

// floor((N k!)^(1/k)) for k >= 2 from log2 N, unless the root lies within the
// margin of an integer, where only an exact test can tell.
bool RootFloor(long double log2_n, uint64_t k, uint64_t& root, long double& real) {
  real = std::exp2((log2_n + Log2Factorial(k)) / static_cast<long double>(k));
  const long double floor = std::floor(real);
  const long double fraction = real - floor;
  if (fraction < kRootMargin || fraction > 1 - kRootMargin) return false;
  root = static_cast<uint64_t>(floor);
  return true;
}

uint64_t EstimateFromRoot(uint64_t k, uint64_t root) {
  const uint64_t estimate = k / 2 + root;
  return estimate < k ? k : estimate;
}

}  // namespace

uint64_t FastArithmetic::Estimate() {
  const uint64_t k = k_;
  uint64_t root = 0;
  long double real = 0;
  if (k == 1) {
    root = mpz_get_ui(n_);
  } else if (RootFloor(Log2(n_), k, root, real)) {
    // The floor is exact away from integers.
  } else if (!with_estimates_) {
    // Only the search range rests on it, and the exact settling in
    // NextOccurrence finds the free index from any start: a floor off by one
    // costs a step.
    root = static_cast<uint64_t>(std::floor(real));
  } else {
    const uint64_t candidate = static_cast<uint64_t>(std::llround(real));
    mpz_fac_ui(scratch_, k);
    mpz_mul(scratch_, scratch_, n_);
    mpz_ui_pow_ui(power_, candidate, k);
    root = mpz_cmp(power_, scratch_) <= 0 ? candidate : candidate - 1;
  }
  return EstimateFromRoot(k, root);
}

// The largest q in [low, high] with ln C(q, k) <= log_n, as far as double
// precision tells; `low` is known to qualify. Gallops down from `high`, since
// consecutive occurrences of a dense symbol lie close together, after one
// probe above `low`, since for a sparse symbol the estimate is nearly exact.
uint64_t FastArithmetic::GuessFreeIndex(uint64_t k, uint64_t low, uint64_t high, double log_n) {
  const double log_k_factorial = std::lgamma(static_cast<double>(k) + 1);
  auto fits = [&](uint64_t q) {
    const double log_c = std::lgamma(static_cast<double>(q) + 1) -
                         std::lgamma(static_cast<double>(q - k) + 1) - log_k_factorial;
    return log_c <= log_n;
  };
  if (high <= low || !fits(low + 1)) return low;
  if (fits(high)) return high;
  // fits(a) and not fits(b) from here on.
  uint64_t a = low + 1, b = high, stride = 1;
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

// Moves the carried C(top_, bottom_) to C(top, bottom), with top >= bottom:
// by ratio steps when bottom is bottom_ or bottom_ - 1 and the walk is the
// cheaper way, otherwise from scratch.
void FastArithmetic::MoveCarried(uint64_t top, uint64_t bottom) {
  const uint64_t distance = top > top_ ? top - top_ : top_ - top;
  const bool adjacent = bottom_ == bottom || bottom_ == bottom + 1;
  if (!has_carried_ || !adjacent || !WalkIsCheaper(distance + 1, bottom)) {
    SetCarried(top, bottom);
    return;
  }
  RatioWalk batch(carried_, distance + (bottom_ != bottom), numerators_, denominators_);
  if (bottom_ == bottom + 1) {
    batch.Step(bottom_, top_ - bottom);  // C(a, b) -> C(a, b - 1)
    bottom_ = bottom;
  }
  for (; top_ < top; ++top_) batch.Step(top_ + 1, top_ + 1 - bottom_);
  for (; top_ > top; --top_) batch.Step(top_ - bottom_, top_);
}

bool FastArithmetic::NextOccurrence(SearchStep& step) {
  if (next_pending_ == pending_.size() && mpz_cmp_ui(n_, k_) > 0) SpeculateRun();
  if (next_pending_ < pending_.size()) {
    step = pending_[next_pending_++];
    return true;
  }
  if (mpz_cmp_ui(n_, k_) <= 0) return false;
  const uint64_t k = k_;
  const uint64_t estimate = Estimate();

  // The answer q is the largest with C(q, k) <= N. It lies in
  // [estimate - 1, estimate + (k+1)/2] and below the previous occurrence.
  uint64_t low = std::max(k, estimate - 1);
  uint64_t high = estimate + (k + 1) / 2;
  if (has_carried_ && bottom_ == k + 1 && top_ > k) high = std::min(high, top_ - 1);
  if (high < low) high = low;
  const long double log_n = Log2(n_);
  const uint64_t guess =
      GuessFreeIndex(k, low, high, static_cast<double>(log_n * std::numbers::ln2_v<long double>));
  MoveCarried(guess, k);

  // Settle exactly: C(top_, k) <= N < C(top_ + 1, k). The climb skips its
  // exact test when logarithms already prove C(top_ + 1, k) > N: their error
  // is below 1e-15, far inside the margin.
  while (top_ > k && mpz_cmp(carried_, n_) > 0) MoveCarried(top_ - 1, k);
  while (Log2Ratio(carried_, n_) + Log2RatioUp(top_, k) <= kLogMargin) {
    mpz_mul_ui(scratch_, carried_, top_ + 1);
    DivideExactly(scratch_, top_ + 1 - k);
    if (mpz_cmp(scratch_, n_) > 0) break;
    mpz_swap(scratch_, carried_);
    ++top_;
  }

  step = SearchStep{};
  step.estimated = estimate;
  step.free_index = top_;
  if (top_ < estimate) {
    step.adjusted_down = true;
  } else {
    step.adjusted_up = top_ - estimate;
  }
  // C(q, k) stays carried; the next, lower occurrence starts from it.
  mpz_sub(n_, n_, carried_);
  --k_;
  return true;
}

namespace {

// The window is at most this share of N's length, and at least this long.
constexpr uint64_t kWindowShare = 8;
constexpr uint64_t kMinWindowBits = 1024;
// A run stops before the window's remainder drops below this many bits.
constexpr uint64_t kWindowFloorBits = 192;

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

// value := floor(value * ratio) on a truncated number, for a ratio given as
// whole steps, batched into 64-bit products like RatioWalk's; the error bound
// (in units of the truncation) grows by the ratio and one unit per division.
class TruncatedWalk {
 public:
  TruncatedWalk(mpz_ptr value, double& error)
      : batch_([value, &error](uint64_t numerator, uint64_t denominator) {
          if (numerator == 1 && denominator == 1) return;
          mpz_mul_ui(value, value, numerator);
          mpz_tdiv_q_ui(value, value, denominator);
          error = error * (static_cast<double>(numerator) / static_cast<double>(denominator)) + 1;
        }) {}
  ~TruncatedWalk() { batch_.Finish(); }
  TruncatedWalk(const TruncatedWalk&) = delete;
  TruncatedWalk& operator=(const TruncatedWalk&) = delete;

  void Step(uint64_t numerator, uint64_t denominator) { batch_.Step(numerator, denominator); }

 private:
  StepBatch<std::function<void(uint64_t, uint64_t)>> batch_;
};

}  // namespace

// Speculative runs for symbols whose sums are long. Each occurrence of the
// exact search costs passes over numbers as long as N. Instead, a run of
// occurrences is found on N and the carried coefficient truncated to their
// top kWindowBits bits, and then checked exactly at once:
//  - the free indices q_k > q_(k-1) > ... > q_m found on the truncated
//    numbers are the true ones if and only if R = N - C(q_k, k) - ... -
//    C(q_m, m) satisfies 0 <= R < C(q_m, m - 1), because the combinatorial
//    number system represents every number in exactly one way, and R below
//    C(q_m, m - 1) is represented by lower indices only. The sum and
//    C(q_m, m) come from one binary splitting of the ratios that link the
//    coefficients (RatioSeries).
//  - the estimates printed with them must be exact as well: each is taken
//    only while the truncated remainder's error bound, carried along, keeps
//    the root's error below 1e-8 (its margin to an integer is 1e-6); a root
//    too close to an integer, like a wrong index, ends the run, and the exact
//    search takes that occurrence.
// A run that fails its check is dropped and the exact search goes on.
void FastArithmetic::SpeculateRun() {
  const uint64_t first = k_;
  if (!has_carried_ || bottom_ != first + 1 || first < 2) return;
  // Worth it only where N is several times longer than the window.
  const uint64_t n_bits = mpz_sizeinbase(n_, 2);
  const uint64_t window = std::min(window_bits_, n_bits / kWindowShare);
  if (window < std::min<uint64_t>(window_bits_, kMinWindowBits)) return;
  const uint64_t shift = n_bits - window;
  mpz_tdiv_q_2exp(window_n_, n_, shift);
  mpz_tdiv_q_2exp(window_c_, carried_, shift);
  double error_n = 1, error_c = 1;
  const uint64_t carried_bits = mpz_sizeinbase(carried_, 2);
  uint64_t top = top_;
  pending_.clear();
  next_pending_ = 0;

  for (uint64_t j = first; j >= 2; --j) {
    const uint64_t remainder_bits = mpz_sizeinbase(window_n_, 2);
    if (remainder_bits < kWindowFloorBits || run_.bits() > carried_bits) break;
    long exponent = 0;
    const double mantissa = mpz_get_d_2exp(&exponent, window_n_);
    const long double log2_n =
        static_cast<long double>(exponent) + shift + std::log2(static_cast<long double>(mantissa));
    uint64_t root = 0;
    long double real = 0;
    if (!RootFloor(log2_n, j, root, real)) {
      // A root this close to an integer leaves the printed estimate open; a
      // run without a trace needs only the free index, which the run's exact
      // check settles.
      if (with_estimates_) break;
      root = static_cast<uint64_t>(std::floor(real));
    }
    // The remainder's relative error bounds the root's relative error times j.
    const double relative = std::ldexp(error_n / mantissa, -static_cast<int>(exponent));
    if (relative * static_cast<double>(real) > 1e-8) break;
    const uint64_t estimate = EstimateFromRoot(j, root);

    uint64_t low = std::max(j, estimate - 1);
    uint64_t high = std::min(estimate + (j + 1) / 2, top - 1);
    if (high < low) high = low;
    uint64_t q = GuessFreeIndex(j, low, high,
                                static_cast<double>(log2_n * std::numbers::ln2_v<long double>));
    if (q >= top) break;

    // The truncated C(q, j): from C(top, j + 1) down to C(top, j), then
    // C(y - 1, j) = C(y, j) (y - j) / y down to q.
    mpz_set(window_q_, window_c_);
    double error_q = error_c;
    {
      TruncatedWalk walk(window_q_, error_q);
      walk.Step(j + 1, top - j);
      for (uint64_t y = top; y > q; --y) walk.Step(y - j, y);
    }
    while (q > j && mpz_cmp(window_q_, window_n_) > 0) {
      TruncatedWalk(window_q_, error_q).Step(q - j, q);
      --q;
    }
    while (q + 1 < top) {
      mpz_mul_ui(window_up_, window_q_, q + 1);
      mpz_tdiv_q_ui(window_up_, window_up_, q + 1 - j);
      if (mpz_cmp(window_up_, window_n_) > 0) break;
      mpz_swap(window_up_, window_q_);
      error_q = error_q * (static_cast<double>(q + 1) / static_cast<double>(q + 1 - j)) + 1;
      ++q;
    }
    if (mpz_cmp(window_q_, window_n_) > 0) break;

    {
      // The exact ratio from C(top, j + 1) to C(q, j).
      RunRatio ratio(run_);
      ratio.Step(j + 1, top - j);
      for (uint64_t y = top; y > q; --y) ratio.Step(y - j, y);
    }

    mpz_sub(window_n_, window_n_, window_q_);
    error_n += error_q;
    mpz_swap(window_c_, window_q_);
    error_c = error_q;
    top = q;
    pending_.push_back(MakeStep(estimate, q));
  }
  if (pending_.empty()) {
    run_.Clear();
    return;
  }

  // The exact check; carried_ becomes C(q_m, m) and the sum of the run.
  const uint64_t last = first + 1 - pending_.size();
  mpz_set(backup_, carried_);
  mpz_set_ui(window_n_, 0);
  run_.Apply(carried_, window_n_);
  mpz_sub(window_n_, n_, window_n_);
  bool valid = mpz_sgn(window_n_) >= 0;
  if (valid) {
    // C(q_m, m - 1) = C(q_m, m) m / (q_m - m + 1)
    mpz_mul_ui(window_q_, carried_, last);
    DivideExactly(window_q_, top - last + 1);
    valid = mpz_cmp(window_n_, window_q_) < 0;
  }
  if (!valid) {
    mpz_swap(carried_, backup_);
    pending_.clear();
    return;
  }
  mpz_swap(n_, window_n_);
  top_ = top;
  bottom_ = last;
  k_ = last - 1;
}

}  // namespace vli
