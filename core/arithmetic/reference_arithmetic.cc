#include "arithmetic/reference_arithmetic.h"

#include "arithmetic/binomial.h"

namespace vli {

void ReferenceArithmetic::Binomial(mpz_ptr result, uint64_t n, uint64_t k) {
  vli::Binomial(n, k, result, falling_, factorial_);
}

void ReferenceArithmetic::RankFreeIndices(mpz_ptr sum, std::span<const uint64_t> free_indices,
                                          uint64_t first_occurrence) {
  mpz_set_ui(sum, 0);
  mpz_fac_ui(factorial_, first_occurrence - 1);
  for (uint64_t i = 0; i < free_indices.size(); ++i) {
    const uint64_t j = first_occurrence + i;
    mpz_mul_ui(factorial_, factorial_, j);
    AddBinomial(free_indices[i], j, sum, falling_, factorial_, term_);
  }
}

void ReferenceArithmetic::CombineDigits(std::span<const Mpz> digits, std::span<const Mpz> radixes,
                                        mpz_ptr integer, mpz_ptr product) {
  // One digit at a time: the running product is the combiner of each digit.
  mpz_set_ui(integer, 0);
  mpz_set_ui(term_, 1);
  for (size_t i = 0; i < radixes.size(); ++i) {
    mpz_addmul(integer, term_, digits[i]);
    mpz_mul(term_, term_, radixes[i]);
  }
  if (product != nullptr) mpz_swap(product, term_);
}

void ReferenceArithmetic::SplitDigits(mpz_srcptr integer, std::span<const Mpz> radixes,
                                      std::span<Mpz> digits) {
  // One division per radix: the remainder is the digit, the quotient the rest.
  mpz_set(term_, integer);
  for (size_t i = 0; i < radixes.size(); ++i) mpz_tdiv_qr(term_, digits[i], term_, radixes[i]);
  mpz_set(digits[radixes.size()], term_);
}

void ReferenceArithmetic::StartUnrank(mpz_srcptr sum, uint64_t count, bool) {
  mpz_set(n_, sum);
  k_ = count;
  mpz_fac_ui(f_, count);
}

bool ReferenceArithmetic::NextOccurrence(SearchStep& step) {
  if (mpz_cmp_ui(n_, k_) <= 0) return false;
  const uint64_t k = k_;
  // Estimate: floor(k/2) + floor((N k!)^(1/k)), at least k (C(k, k) = 1 <= N).
  mpz_mul(product_, n_, f_);
  mpz_root(root_, product_, k);
  uint64_t q = k / 2 + mpz_get_ui(root_);
  if (q < k) q = k;
  step = SearchStep{};
  step.estimated = q;
  vli::Binomial(q, k, l_, falling_, factorial_);
  if (mpz_cmp(l_, n_) > 0) {  // at most one step down: C(Q0 - 1, k) <= N
    mpz_mul_ui(l_, l_, q - k);
    mpz_divexact_ui(l_, l_, q);
    step.adjusted_down = true;
    --q;
  }
  mpz_sub(n_, n_, l_);
  // l := C(q, k - 1); climb while C(q + 1, k) = C(q, k) + C(q, k - 1) still fits.
  mpz_mul_ui(l_, l_, k);
  mpz_divexact_ui(l_, l_, q - k + 1);
  while (mpz_cmp(l_, n_) <= 0) {
    mpz_sub(n_, n_, l_);
    ++q;
    mpz_mul_ui(l_, l_, q);
    mpz_divexact_ui(l_, l_, q - k + 1);
    ++step.adjusted_up;
  }
  step.free_index = q;
  mpz_divexact_ui(f_, f_, k);
  --k_;
  return true;
}

}  // namespace vli
