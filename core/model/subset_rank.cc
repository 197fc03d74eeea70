#include "model/subset_rank.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vli {

std::uint64_t RankBits(std::uint64_t n, std::uint64_t k, mpz_ptr scratch) {
  if (k == 0 || k >= n) return 0;
  mpz_bin_uiui(scratch, n, k);
  mpz_sub_ui(scratch, scratch, 1);
  return mpz_sizeinbase(scratch, 2);
}

void ReferenceRankSubset(std::span<const std::uint8_t> bits, mpz_ptr rank, mpz_ptr scratch) {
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

bool ReferenceUnrankSubset(mpz_srcptr rank, std::uint64_t ones, std::span<std::uint8_t> bits,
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

namespace {

// Fact 1's complement rule: whether the walk places the zeros.
bool Complemented(std::uint64_t n, std::uint64_t k) { return 2 * k > n; }

}  // namespace

void RankSubset(std::span<const std::uint8_t> bits, mpz_ptr rank, mpz_ptr scratch) {
  std::uint64_t k = 0;
  for (const std::uint8_t b : bits) k += b;
  if (!Complemented(bits.size(), k)) return ReferenceRankSubset(bits, rank, scratch);
  std::vector<std::uint8_t> flipped(bits.size());
  for (std::size_t i = 0; i < bits.size(); ++i) flipped[i] = bits[i] ^ 1;
  ReferenceRankSubset(flipped, rank, scratch);
}

bool UnrankSubset(mpz_srcptr rank, std::uint64_t ones, std::span<std::uint8_t> bits,
                  mpz_ptr scratch_rank, mpz_ptr scratch) {
  if (ones > bits.size()) return false;
  if (!Complemented(bits.size(), ones))
    return ReferenceUnrankSubset(rank, ones, bits, scratch_rank, scratch);
  if (!ReferenceUnrankSubset(rank, bits.size() - ones, bits, scratch_rank, scratch)) return false;
  for (std::uint8_t& b : bits) b ^= 1;
  return true;
}

double SubsetCoder::Log2(std::uint64_t i) {
  if (i >= log2_.size()) {
    const std::size_t from = log2_.size();
    log2_.resize(std::max<std::size_t>(i + 1, 2 * from));
    for (std::size_t x = from; x < log2_.size(); ++x)
      log2_[x] = x == 0 ? 0 : std::log2(static_cast<double>(x));
  }
  return log2_[i];
}

void SubsetCoder::Flush() {
  if (numerator_ != 1) mpz_mul_ui(binomial_, binomial_, numerator_);
  if (denominator_ != 1) mpz_divexact_ui(binomial_, binomial_, denominator_);
  numerator_ = denominator_ = 1;
}

void SubsetCoder::Defer(std::uint64_t numerator, std::uint64_t denominator) {
  std::uint64_t n = 0, d = 0;
  if (__builtin_mul_overflow(numerator_, numerator, &n) ||
      __builtin_mul_overflow(denominator_, denominator, &d)) {
    Flush();
    n = numerator;
    d = denominator;
  }
  numerator_ = n;
  denominator_ = d;
}

void SubsetCoder::Rank(std::span<const std::uint8_t> input, mpz_ptr rank) {
  std::uint64_t k = 0;
  for (const std::uint8_t b : input) k += b;
  std::span<const std::uint8_t> bits = input;
  if (Complemented(input.size(), k)) {
    complement_.resize(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) complement_[i] = input[i] ^ 1;
    bits = complement_;
  }
  // As ReferenceRankSubset, with the ratios deferred between ones (Fact 4).
  mpz_set_ui(rank, 0);
  numerator_ = denominator_ = 1;
  std::uint64_t j = 1;
  bool live = false;
  for (std::uint64_t p = 0; p < bits.size(); ++p) {
    if (!live && p == j) {
      mpz_set_ui(binomial_, 1);
      numerator_ = denominator_ = 1;
      live = true;
    }
    if (bits[p] != 0) {
      if (live) {
        Flush();
        mpz_add(rank, rank, binomial_);
        Defer(p + 1, j + 1);
      }
      ++j;
    } else if (live) {
      Defer(p + 1, p + 1 - j);
    }
  }
}

bool SubsetCoder::Unrank(mpz_srcptr rank, std::uint64_t ones, std::span<std::uint8_t> out) {
  const std::uint64_t n = out.size();
  if (ones > n || n > kMaxSubsetBits) return false;
  const bool flip = Complemented(n, ones);
  const std::uint64_t k = flip ? n - ones : ones;
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  auto finish = [&] {
    if (flip)
      for (std::uint8_t& b : out) b ^= 1;
    return true;
  };
  if (k == 0) return mpz_sgn(rank) == 0 && finish();
  mpz_bin_uiui(binomial_, n, k);
  if (mpz_cmp(rank, binomial_) >= 0) return false;
  mpz_set(rest_, rank);
  numerator_ = denominator_ = 1;
  auto log2_of = [](mpz_srcptr x) {
    if (mpz_sgn(x) == 0) return -std::numeric_limits<double>::infinity();
    long e = 0;
    const double d = mpz_get_d_2exp(&e, x);
    return std::log2(d) + static_cast<double>(e);
  };
  constexpr double kMargin = 1.0 / (1 << 20);  // Fact 5
  double l = log2_of(binomial_);               // log2 C(p, j)
  double lr = log2_of(rest_);
  std::uint64_t j = k, p = n;
  while (j > 0) {
    if (p == j) {
      std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(p), std::uint8_t{1});
      break;
    }
    // C(p - 1, j) = C(p, j) (p - j) / p.
    const double next = l + Log2(p - j) - Log2(p);
    if (next > lr + kMargin) {
      Defer(p - j, p);
      l = next;
      --p;
      continue;
    }
    Defer(p - j, p);
    Flush();
    --p;
    if (mpz_cmp(rest_, binomial_) >= 0) {
      out[p] = 1;
      mpz_sub(rest_, rest_, binomial_);
      lr = log2_of(rest_);
      if (j > 1) {
        mpz_mul_ui(binomial_, binomial_, j);
        mpz_divexact_ui(binomial_, binomial_, p - j + 1);
      }
      --j;
    }
    l = log2_of(binomial_);
  }
  return finish();
}

}  // namespace vli
