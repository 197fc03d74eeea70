// Exact enumerative arithmetic at speed: the programs' path.
//
// What a reader must know before touching this file:
//  1. Every value it produces equals the reference's (ReferenceArithmetic),
//     bit for bit; only the way there differs. The differential tests hold
//     both to that.
//  2. Coefficients are carried, not rebuilt. Neighbouring coefficients differ
//     by one small ratio:
//        C(a+1, b)   = C(a, b) * (a+1) / (a+1-b)
//        C(a-1, b)   = C(a, b) * (a-b) / a
//        C(a, b-1)   = C(a, b) * b / (a-b+1)
//        C(a+1, b+1) = C(a, b) * (a+1) / (b+1)
//     Each result is an integer, so after any whole number of such steps the
//     product of their numerators times the old value is divisible by the
//     product of their denominators. Steps are therefore batched into one
//     64-bit numerator and denominator and applied with one multiplication
//     and one exact division, flushing only between whole steps; long runs of
//     them are combined by binary splitting first (RatioSeries).
//  3. Floating point and truncated numbers only steer; they never decide a
//     printed value. The unranking estimate floor((N k!)^(1/k)) comes from
//     logarithms and is checked exactly whenever it lies within 1e-6 of an
//     integer (its error is below 1e-8); where the largest Q with
//     C(Q, k) <= N lies is guessed from logarithms and then settled by exact
//     comparisons; and runs of occurrences found on truncated numbers are
//     kept only after one exact check of the whole run (SpeculateRun).
#pragma once

#include <vector>

#include "enumerative_arithmetic.h"
#include "mpz.h"
#include "ratio_series.h"

namespace vli {

class FastArithmetic final : public EnumerativeArithmetic {
 public:
  // Truncated numbers in speculative unranking keep this many bits: enough
  // for thousands of dense occurrences per run, few enough that each step
  // costs a pass over 64 limbs. Tests shrink it to reach that path on small
  // inputs; the values produced are the same for every window.
  static constexpr uint64_t kDefaultWindowBits = 4096;
  explicit FastArithmetic(uint64_t window_bits = kDefaultWindowBits) : window_bits_(window_bits) {}

  void Binomial(mpz_ptr result, uint64_t n, uint64_t k) override;
  void RankFreeIndices(mpz_ptr sum, std::span<const uint64_t> free_indices) override;
  void StartUnrank(mpz_srcptr sum, uint64_t count, bool with_estimates) override;
  bool NextOccurrence(SearchStep& step) override;
  uint64_t RemainingCount() const override { return k_ + (pending_.size() - next_pending_); }
  uint64_t RemainingSum() const override { return mpz_get_ui(n_); }

 private:
  uint64_t Estimate();
  static uint64_t GuessFreeIndex(uint64_t k, uint64_t low, uint64_t high, double log_n);
  void SpeculateRun();
  void SetCarried(uint64_t top, uint64_t bottom);
  void MoveCarried(uint64_t top, uint64_t bottom);

  Mpz term_, numerators_, denominators_;
  RatioSeries series_;
  // Unranking state: the remaining sum N and count k, and the carried
  // coefficient carried_ = C(top_, bottom_) while has_carried_.
  Mpz n_, carried_, scratch_, power_;
  uint64_t k_ = 0;
  uint64_t top_ = 0, bottom_ = 0;
  bool has_carried_ = false;
  bool with_estimates_ = true;
  uint64_t window_bits_;
  // Occurrences found by a checked speculative run, handed out one by one;
  // k_, n_ and the carried coefficient already stand after all of them.
  std::vector<SearchStep> pending_;
  size_t next_pending_ = 0;
  RatioSeries run_;
  Mpz window_n_, window_c_, window_q_, window_up_, backup_;
};

}  // namespace vli
