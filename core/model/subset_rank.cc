#include "model/subset_rank.h"

#include <algorithm>

namespace vli {

std::uint64_t RankBits(std::uint64_t n, std::uint64_t k, mpz_ptr scratch) {
  if (k == 0 || k >= n) return 0;
  mpz_bin_uiui(scratch, n, k);
  mpz_sub_ui(scratch, scratch, 1);
  return mpz_sizeinbase(scratch, 2);
}

void RankSubset(std::span<const std::uint8_t> bits, mpz_ptr rank, mpz_ptr scratch) {
  mpz_set_ui(rank, 0);
  // scratch = C(p, j) with j = ones seen so far + 1, kept only once p >= j
  // (below, C(p, j) = 0 and the walk waits for p to reach j).
  std::uint64_t j = 1;
  bool live = false;  // p >= j
  for (std::uint64_t p = 0; p < bits.size(); ++p) {
    if (!live && p == j) {
      mpz_set_ui(scratch, 1);  // C(j, j)
      live = true;
    }
    if (bits[p] != 0) {
      if (live) mpz_add(rank, rank, scratch);
      // To C(p + 1, j + 1) (Fact 3); still 0 when p + 1 < j + 1.
      if (live) {
        mpz_mul_ui(scratch, scratch, p + 1);
        mpz_divexact_ui(scratch, scratch, j + 1);
      }
      ++j;
    } else if (live) {
      mpz_mul_ui(scratch, scratch, p + 1);
      mpz_divexact_ui(scratch, scratch, p + 1 - j);
    }
  }
}

bool UnrankSubset(mpz_srcptr rank, std::uint64_t ones, std::span<std::uint8_t> bits,
                  mpz_ptr scratch_rank, mpz_ptr scratch) {
  const std::uint64_t n = bits.size();
  if (ones > n) return false;
  std::fill(bits.begin(), bits.end(), std::uint8_t{0});
  if (ones == 0) return mpz_sgn(rank) == 0;
  mpz_bin_uiui(scratch, n, ones);
  if (mpz_cmp(rank, scratch) >= 0) return false;
  mpz_set(scratch_rank, rank);
  // Walk p down from n with scratch = C(p, j) (Fact 1): at each p, the one
  // j sits at p - 1 exactly when C(p - 1, j) <= r.
  std::uint64_t j = ones;
  std::uint64_t p = n;  // scratch = C(p, j)
  while (j > 0) {
    // C(p - 1, j) = C(p, j) (p - j) / p.
    mpz_mul_ui(scratch, scratch, p - j);
    mpz_divexact_ui(scratch, scratch, p);
    --p;
    if (p + 1 == j) {
      // C(p, j) = 0: the j ones left fill positions 0 .. p, and r is 0.
      std::fill(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(p + 1), std::uint8_t{1});
      return true;
    }
    if (mpz_cmp(scratch_rank, scratch) >= 0) {
      bits[p] = 1;
      mpz_sub(scratch_rank, scratch_rank, scratch);
      // C(p, j - 1) = C(p, j) j / (p - j + 1); p >= j here.
      if (j > 1) {
        mpz_mul_ui(scratch, scratch, j);
        mpz_divexact_ui(scratch, scratch, p - j + 1);
      }
      --j;
    }
  }
  return true;
}

}  // namespace vli
