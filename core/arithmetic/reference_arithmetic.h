// The straightforward arithmetic, step for step as the coding is defined:
// every coefficient rebuilt as a falling product over a factorial, every
// unranking estimate from an exact integer k-th root of N * k!. Slow (cubic in
// a symbol's count) and kept as the correctness reference for FastArithmetic.
#pragma once

#include "arithmetic/enumerative_arithmetic.h"
#include "arithmetic/mpz.h"

namespace vli {

class ReferenceArithmetic final : public EnumerativeArithmetic {
 public:
  void Binomial(mpz_ptr result, uint64_t n, uint64_t k) override;
  std::unique_ptr<EnumerativeArithmetic> Fork() const override {
    return std::make_unique<ReferenceArithmetic>();
  }
  void RankFreeIndices(mpz_ptr sum, std::span<const uint64_t> free_indices,
                       uint64_t first_occurrence) override;
  void CombineDigits(std::span<const Mpz> digits, std::span<const Mpz> radixes, mpz_ptr integer,
                     mpz_ptr product) override;
  void SplitDigits(mpz_srcptr integer, std::span<const Mpz> radixes,
                   std::span<Mpz> digits) override;
  void StartUnrank(mpz_srcptr sum, uint64_t count, bool with_estimates) override;
  bool NextOccurrence(SearchStep& step) override;
  uint64_t RemainingCount() const override { return k_; }
  uint64_t RemainingSum() const override { return mpz_get_ui(n_); }

 private:
  Mpz falling_, factorial_, term_;
  // Unranking state: the remaining sum N, k! for the remaining count k.
  Mpz n_, f_, product_, root_, l_;
  uint64_t k_ = 0;
};

}  // namespace vli
