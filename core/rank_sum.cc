#include "rank_sum.h"

namespace vli {

namespace {

// Coefficients shorter than this gain nothing from binary splitting.
constexpr size_t kSeriesLimbs = 24;

}  // namespace

void RankSum::Rank(mpz_ptr sum, std::span<const uint64_t> free_indices) {
  mpz_set_ui(sum, 0);
  const uint64_t count = free_indices.size();
  uint64_t j = 1;
  while (j <= count && free_indices[j - 1] < j) ++j;  // Lemma 1
  if (j > count) return;
  uint64_t top = free_indices[j - 1];
  mpz_bin_uiui(term_, top, j);
  mpz_add(sum, sum, term_);
  // At the head of each pass, term_ = C(top, j - 1) for the last term added,
  // or for the term before a pending stretch of series_, which then holds the
  // ratios from there up to C(top, j - 1).
  for (++j; j <= count; ++j) {
    const uint64_t next = free_indices[j - 1];
    const Coefficient from{top, j - 1}, to{next, j};
    // A ratio of s steps has about 2 s factors of up to 32 bits; binary
    // splitting pays while they are small beside the coefficient (Lemma 3).
    if (mpz_size(term_) >= kSeriesLimbs && (next - top) * 256 <= mpz_sizeinbase(term_, 2)) {
      AddWalkToRun(series_, from, to);
      top = next;
      if (series_.bits() >= mpz_sizeinbase(term_, 2)) series_.Apply(term_, sum);
      continue;
    }
    series_.Apply(term_, sum);
    if (WalkIsCheaper(StepCount(from, to), j)) {
      WalkExactly(term_, from, to, scratch_);  // Lemma 2
    } else {
      mpz_bin_uiui(term_, next, j);
    }
    top = next;
    mpz_add(sum, sum, term_);
  }
  series_.ApplyToSum(term_, sum);  // the last term is not needed past the sum
}

}  // namespace vli
