#include "arithmetic/speculative_run.h"

#include <algorithm>
#include <cmath>

#include "arithmetic/exact_division.h"
#include "arithmetic/root_estimate.h"

namespace vli {

namespace {

// rho = error / value for a positive value (Fact 3); 0 when it underflows,
// which puts it below 2^-1000.
double RelativeError(double error, mpz_srcptr value) {
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, value);
  return std::ldexp(error / mantissa, -static_cast<int>(exponent));
}

// An upper bound of x / y for positive x and y: 2^(bits(x) - bits(y) + 1).
double RatioBound(mpz_srcptr x, mpz_srcptr y) {
  return std::ldexp(
      1.0, static_cast<int>(mpz_sizeinbase(x, 2)) - static_cast<int>(mpz_sizeinbase(y, 2)) + 1);
}

}  // namespace

TruncationErrors ApplyBlockTruncated(mpz_ptr n, mpz_ptr c, TruncationErrors errors, mpz_srcptr a,
                                     mpz_srcptr b, mpz_srcptr w, mpz_ptr scratch) {
  mpz_mul(scratch, c, w);
  mpz_tdiv_q(scratch, scratch, b);
  mpz_sub(n, n, scratch);
  mpz_mul(c, c, a);
  mpz_tdiv_q(c, c, b);
  return {errors.n + (errors.c * RatioBound(w, b) + 1), errors.c * RatioBound(a, b) + 1};
}

TruncationErrors CutFurther(mpz_srcptr n, mpz_srcptr c, TruncationErrors errors, uint64_t t,
                            mpz_ptr n_out, mpz_ptr c_out) {
  mpz_tdiv_q_2exp(n_out, n, t);
  mpz_tdiv_q_2exp(c_out, c, t);
  if (t == 0) return errors;
  const int down = -static_cast<int>(t);
  return {std::ldexp(errors.n, down) + 1, std::ldexp(errors.c, down) + 1};
}

SpeculativeRun::Cut SpeculativeRun::CutWindow(uint64_t window) {
  const uint64_t bits = mpz_sizeinbase(outer_n_, 2);
  const uint64_t t = bits > window ? bits - window : 0;
  return {outer_shift_ + t, CutFurther(outer_n_, outer_c_, outer_errors_, t, window_n_, window_c_)};
}

void SpeculativeRun::Find(const Cut& cut, uint64_t first, uint64_t top, uint64_t carried_bits,
                          bool with_estimates, const SpeculationOptions& options,
                          const UnrankFaults& faults, std::vector<SearchStep>& found) {
  const uint64_t shift = cut.shift;
  double error_n = cut.errors.n, error_c = cut.errors.c;
  for (uint64_t j = first; j >= 2; --j) {
    if (mpz_sgn(window_n_) <= 0 || mpz_sizeinbase(window_n_, 2) < options.floor_bits ||
        run_.bits() > carried_bits) {
      break;
    }
    const RootReading root = ReadRoot(window_n_, shift, j, faults.root);
    if (root.kind == RootReading::kOutOfLimits) break;
    // A root this close to an integer leaves the printed estimate open; a
    // run without a trace needs only the free index, which verification
    // settles (Fact 4).
    if (root.kind == RootReading::kNearInteger && with_estimates) break;
    if (RelativeError(error_n, window_n_) * root.real > kWindowRootError) break;  // Fact 3
    const uint64_t estimate = EstimateFromRoot(j, root.floor);

    // The guess, then the truncated C(q, j): from C(top, j + 1) down to
    // C(top, j), then down the top to q, then settled on the window (Fact 7).
    const SearchRange range = FreeIndexRange(estimate, j, top);
    uint64_t q = GuessBelowPrevious(window_c_, window_n_, top, j, range);
    if (q == 0) q = GuessFreeIndex(j, range, LnOf(window_n_, shift));
    if (q >= top) break;
    if (faults.early_guess_shift != 0 && found.size() + 1 == faults.early_guess_at && top > j + 1) {
      const int64_t moved = static_cast<int64_t>(q) + faults.early_guess_shift;
      q = static_cast<uint64_t>(
          std::clamp(moved, static_cast<int64_t>(j) + 1, static_cast<int64_t>(top) - 1));
    }
    mpz_set(window_q_, window_c_);
    double error_q = error_c;
    WalkTruncated(window_q_, error_q, {top, j + 1}, {q, j});
    while (q > j && mpz_cmp(window_q_, window_n_) > 0) {
      WalkTruncated(window_q_, error_q, {q, j}, {q - 1, j});
      --q;
    }
    while (q + 1 < top && UpStepFits(q, j)) {
      WalkTruncated(window_q_, error_q, {q, j}, {q + 1, j});
      ++q;
    }
    if (q <= j || mpz_cmp(window_q_, window_n_) > 0) break;  // Facts 2 and 7
    if (faults.wrong_guess_shift != 0 && found.size() + 1 == faults.wrong_guess_at) {
      const uint64_t wrong = faults.wrong_guess_shift < 0 ? q - 1 : q + 1;
      if (wrong > j && wrong < top) {
        WalkTruncated(window_q_, error_q, {q, j}, {wrong, j});
        q = wrong;
      }
    }

    AddWalkToRun(run_, {top, j + 1}, {q, j});
    mpz_sub(window_n_, window_n_, window_q_);
    error_n += error_q;  // walks' Fact 4: a difference adds the bounds
    mpz_swap(window_c_, window_q_);
    error_c = error_q;
    top = q;
    found.push_back(MakeStep(estimate, q));
  }
}

bool SpeculativeRun::AdvanceOuter(uint64_t window) {
  outer_errors_ = ApplyBlockTruncated(outer_n_, outer_c_, outer_errors_, run_.block_a(),
                                      run_.block_b(), run_.block_w(), outer_scratch_);
  if (mpz_sgn(outer_n_) <= 0) return false;
  // Another window, clear of the error above it (Fact 6).
  const uint64_t bits = mpz_sizeinbase(outer_n_, 2);
  return static_cast<double>(bits) >=
         static_cast<double>(window) + std::log2(outer_errors_.n + 1) + 1;
}

bool SpeculativeRun::UpStepFits(uint64_t q, uint64_t j) {
  // Fact 5 for x = window_q_, the ratio (q + 1) / (q + 1 - j) of the walks'
  // up step, and n = window_n_.
  mpz_mul_ui(window_up_, window_q_, q + 1);
  mpz_add_ui(window_bound_, window_n_, 1);
  mpz_mul_ui(window_bound_, window_bound_, q + 1 - j);
  return mpz_cmp(window_up_, window_bound_) < 0;
}

bool SpeculativeRun::Verify(const UnrankState& state, uint64_t m, uint64_t q_m) {
  mpz_set(candidate_, state.carried.value());
  mpz_set_ui(rest_, 0);
  run_.Apply(candidate_, rest_);  // candidate_ = C(q_m, m), rest_ = S
  mpz_sub(rest_, state.n, rest_);
  if (mpz_sgn(rest_) < 0) return false;  // Fact 1: 0 <= R
  // C(q_m, m - 1) = C(q_m, m) m / (q_m - m + 1), the walks' Fact 1.
  mpz_mul_ui(bound_, candidate_, m);
  DivideExactly(bound_, q_m - m + 1);
  return mpz_cmp(rest_, bound_) < 0;  // Fact 1: R < C(q_m, m - 1)
}

void SpeculativeRun::Commit(UnrankState& state, uint64_t m, uint64_t q_m) {
  mpz_swap(state.n, rest_);
  state.carried.Adopt(candidate_, {q_m, m});
  state.k = m - 1;
}

bool SpeculativeRun::Run(UnrankState& state, const SpeculationOptions& options,
                         const UnrankFaults& faults, UnrankCounters& counters,
                         std::vector<SearchStep>& found) {
  found.clear();
  run_.Clear();
  const uint64_t first = state.k;
  const CarriedCoefficient& carried = state.carried;
  if (!carried.valid() || carried.at().bottom != first + 1 || first < 2) return false;
  // Worth it only on long sums.
  const uint64_t n_bits = mpz_sizeinbase(state.n, 2);
  if (n_bits < options.start_bits) return false;
  const uint64_t window = options.window_bits;

  // The outer window, exact when it holds all of N (Fact 6).
  const uint64_t outer = std::max(options.outer_bits, window);
  outer_shift_ = n_bits > outer ? n_bits - outer : 0;
  mpz_tdiv_q_2exp(outer_n_, state.n, outer_shift_);
  mpz_tdiv_q_2exp(outer_c_, carried.value(), outer_shift_);
  outer_errors_ = {1, 1};  // the cut (0 when nothing is cut, but 1 bounds that too)
  const uint64_t carried_bits = mpz_sizeinbase(carried.value(), 2);
  uint64_t top = carried.at().top;
  uint64_t blocks = 0;
  for (;;) {
    const size_t before = found.size();
    Find(CutWindow(window), first - before, top, carried_bits, state.with_estimates, options,
         faults, found);
    if (found.size() == before) break;
    run_.Seal();
    ++blocks;
    top = found.back().free_index;
    if (first - found.size() < 2 || run_.bits() > carried_bits || !AdvanceOuter(window)) break;
  }
  if (found.empty()) {
    run_.Clear();
    return false;
  }
  ++counters.runs_tried;
  counters.run_blocks += blocks;
  const uint64_t m = state.k + 1 - found.size();
  const uint64_t q_m = found.back().free_index;
  if (!Verify(state, m, q_m)) {
    ++counters.runs_rejected;
    found.clear();
    run_.Clear();
    return false;
  }
  Commit(state, m, q_m);
  ++counters.runs_accepted;
  counters.speculated += found.size();
  return true;
}

}  // namespace vli
