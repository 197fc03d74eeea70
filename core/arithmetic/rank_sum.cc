#include "arithmetic/rank_sum.h"

namespace vli {

namespace {

// Coefficients shorter than this gain nothing from binary splitting.
constexpr size_t kSeriesLimbs = 24;

}  // namespace

void RankSum::Rank(mpz_ptr sum, std::span<const uint64_t> free_indices, uint64_t first) {
  mpz_set_ui(sum, 0);
  // free_indices[j - first] is the index of occurrence j, for j in [first, end).
  const uint64_t end = first + free_indices.size();
  auto index = [&](uint64_t j) { return free_indices[j - first]; };
  uint64_t j = first;
  while (j < end && index(j) < j) ++j;  // Fact 1
  if (j >= end) return;
  uint64_t top = index(j);
  mpz_bin_uiui(term_, top, j);
  mpz_add(sum, sum, term_);
  // At the head of each pass, term_ = C(top, j - 1) for the last term added,
  // or for the term before a pending stretch of series_, which then holds the
  // ratios from there up to C(top, j - 1).
  for (++j; j < end; ++j) {
    const uint64_t next = index(j);
    const Coefficient from{top, j - 1}, to{next, j};
    // A ratio of s steps has about 2 s factors of up to 32 bits; binary
    // splitting pays while they are small beside the coefficient (Fact 3).
    if (mpz_size(term_) >= kSeriesLimbs && (next - top) * 256 <= mpz_sizeinbase(term_, 2)) {
      AddWalkToRun(series_, from, to);
      top = next;
      if (series_.bits() >= mpz_sizeinbase(term_, 2)) series_.Apply(term_, sum);
      continue;
    }
    series_.Apply(term_, sum);
    if (WalkIsCheaper(StepCount(from, to), j)) {
      WalkExactly(term_, from, to, scratch_);  // Fact 2
    } else {
      mpz_bin_uiui(term_, next, j);
    }
    top = next;
    mpz_add(sum, sum, term_);
  }
  series_.ApplyToSum(term_, sum);  // the last term is not needed past the sum
}

}  // namespace vli
