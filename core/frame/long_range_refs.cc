/*
 * Packs a group's copies into one integer, written as little-endian bytes, and takes it apart
 * again. EncodeCopies folds in the distances, then the places, then the count; DecodeCopies
 * divides them out in reverse, so both need the same group size, start and window to arrive at the
 * same radixes.
 */
#include "frame/long_range_refs.h"

#include <gmp.h>

#include <algorithm>

#include "arithmetic/binomial_rank.h"
#include "arithmetic/mixed_radix.h"
#include "arithmetic/mpz.h"

namespace vli {
namespace {

// The places of Fact 2 as a bit sequence of N positions.
std::vector<std::uint64_t> BoundaryBits(std::span<const Copy> copies, std::uint64_t places) {
  // Lengths of at least 16 and copies in order without overlap keep the bits distinct and rising:
  // copies of 16 bytes at 0 and 16 set bits 0, 1, 2 and 3 of 32 - 28 = 4 places.
  std::vector<std::uint64_t> bits(SequenceWords(places), 0);
  const auto set = [&](std::uint64_t at) { bits[at / 64] |= std::uint64_t{1} << (at % 64); };
  for (std::uint64_t i = 0; i < copies.size(); ++i) {
    set(copies[i].start - 14 * i);
    set(copies[i].start + copies[i].length - 14 * i - 15);
  }
  return bits;
}

// A distance reaches back at most to the stream's first byte or the window's edge, so distance - 1
// is a digit below this radix.
std::uint64_t DistanceRadix(std::uint64_t window, std::uint64_t start, const Copy& copy) {
  return std::min(window, start + copy.start);
}

void SetU64(mpz_ptr value, std::uint64_t v) {
  mpz_import(value, 1, -1, sizeof v, 0, 0, &v);
}

}  // namespace

Bytes EncodeCopies(std::span<const Copy> copies, std::uint64_t bytes, std::uint64_t start,
                   std::uint64_t window) {
  // Must be at least 1, as n - 1 is stored.
  const std::uint64_t n = copies.size();
  const std::uint64_t places = bytes - 14 * n;
  // D: the distances' mixed-radix number (Fact 3).
  std::vector<Mpz> digits(n), radixes(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    SetU64(digits[i], copies[i].distance - 1);
    SetU64(radixes[i], DistanceRadix(window, start, copies[i]));
  }
  Mpz value, binomial, rank;
  CombineDigits(digits, radixes, value, nullptr);
  // V = (n - 1) + nmax (B + C(N, 2n) D).
  mpz_bin_uiui(binomial, places, 2 * n);
  mpz_mul(value, value, binomial);
  BinomialRanker ranker;
  ranker.Rank(BoundaryBits(copies, places), places, rank);
  mpz_add(value, value, rank);
  mpz_mul_ui(value, value, MaxGroupCopies(bytes));
  mpz_add_ui(value, value, n - 1);
  // A value of 0 exports nothing and leaves an empty payload, as for one copy at distance 1 that
  // fills a 16-byte group.
  Bytes out((mpz_sizeinbase(value, 2) + 7) / 8);
  std::size_t written = 0;
  if (mpz_sgn(value) != 0) mpz_export(out.data(), &written, -1, 1, 0, 0, value);
  out.resize(written);
  return out;
}

std::optional<std::string> DecodeCopies(std::span<const std::uint8_t> payload, std::uint64_t bytes,
                                        std::uint64_t start, std::uint64_t window,
                                        std::vector<Copy>& copies) {
  copies.clear();
  // A zero top byte would spell the same integer a second way.
  if (!payload.empty() && payload.back() == 0) return "its references end in a zero byte";
  const std::uint64_t nmax = MaxGroupCopies(bytes);
  if (nmax == 0) return "a group of " + std::to_string(bytes) + " bytes holds no copy";
  Mpz value, binomial, rank;
  if (!payload.empty()) mpz_import(value, payload.size(), -1, 1, 0, 0, payload.data());
  // Fact 3, taken apart from the least significant end.
  const std::uint64_t n = mpz_fdiv_q_ui(value, value, nmax) + 1;
  const std::uint64_t places = bytes - 14 * n;
  mpz_bin_uiui(binomial, places, 2 * n);
  mpz_fdiv_qr(value, rank, value, binomial);
  std::vector<std::uint64_t> bits(SequenceWords(places));
  BinomialRanker ranker;
  if (!ranker.Unrank(rank, places, 2 * n, bits)) return "its copies' rank is out of range";
  copies.resize(n);
  std::uint64_t i = 0;
  for (std::uint64_t w = 0; w < bits.size(); ++w) {
    // Lowest bit first, so starts and ends alternate: bit 2 as the third gives start 2 + 14 = 16,
    // then bit 3 gives length 3 + 14 + 15 - 16 = 16.
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
      const std::uint64_t at = 64 * w + static_cast<std::uint64_t>(__builtin_ctzll(word));
      Copy& c = copies[i / 2];
      if (i % 2 == 0) {
        c.start = at + 14 * (i / 2);
      } else {
        c.length = at + 14 * (i / 2) + 15 - c.start;
      }
      ++i;
    }
  }
  std::vector<Mpz> radixes(n), digits(n + 1);
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t radix = DistanceRadix(window, start, copies[k]);
    // Only the first copy can get here, as later ones start further on.
    if (radix == 0) return "copy 1 starts at the stream's first byte";
    SetU64(radixes[k], radix);
  }
  SplitDigits(value, radixes, digits);
  // The extra digit holds what remains above the radixes.
  if (mpz_sgn(digits[n]) != 0) return "its references' integer is out of range";
  for (std::uint64_t k = 0; k < n; ++k) {
    copies[k].distance = mpz_get_ui(digits[k]) + 1;
  }
  return std::nullopt;
}

}  // namespace vli
