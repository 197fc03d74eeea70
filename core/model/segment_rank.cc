#include "model/segment_rank.h"

#include <bit>

namespace vli {

std::uint64_t RankBits(std::uint64_t n, std::uint64_t k, mpz_ptr scratch) {
  if (k == 0 || k >= n) return 0;
  std::uint64_t value = 0;
  if (WordBinomial(n, k, value)) return static_cast<std::uint64_t>(std::bit_width(value - 1));
  mpz_bin_uiui(scratch, n, k);
  mpz_sub_ui(scratch, scratch, 1);
  return mpz_sizeinbase(scratch, 2);
}

void SegmentCoder::Rank(std::span<const std::uint8_t> bits, mpz_ptr rank) {
  const std::uint64_t n = bits.size();
  packed_.assign(SequenceWords(n), 0);
  for (std::uint64_t p = 0; p < n; ++p) packed_[p >> 6] |= std::uint64_t{bits[p]} << (p & 63);
  ranker_.Rank(packed_, n, rank);
}

bool SegmentCoder::Unrank(mpz_srcptr rank, std::uint64_t length, std::uint64_t ones,
                          std::uint64_t at, std::span<std::uint64_t> words) {
  if (ones > length) return false;
  if (length == 0) return mpz_sgn(rank) == 0;
  const std::uint64_t count = SequenceWords(length);
  packed_.resize(count + 1);
  if (!ranker_.Unrank(rank, length, ones, std::span(packed_).first(count))) return false;
  packed_[count] = 0;
  // Fact 3: word i of the segment lands on words first + i and first + i + 1.
  const std::uint64_t first = at >> 6, last = (at + length - 1) >> 6;
  const unsigned shift = at & 63;
  for (std::uint64_t w = first; w <= last; ++w) {
    const std::uint64_t i = w - first;
    std::uint64_t value = packed_[i] << shift;
    if (shift != 0 && i > 0) value |= packed_[i - 1] >> (64 - shift);
    if (w == first || w == last) {
      // An atomic OR of the shared end word, as std::atomic_ref's fetch_or
      // (which libc++ 14 lacks); relaxed, since the joins order the words.
      if (value != 0) __atomic_fetch_or(&words[w], value, __ATOMIC_RELAXED);
    } else {
      words[w] = value;
    }
  }
  return true;
}

}  // namespace vli
