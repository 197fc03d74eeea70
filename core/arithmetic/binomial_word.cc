// The word nodes (binomial_rank.h, Fact 5): leaves by the combinatorial
// number system, bigger word nodes by the halving walked in machine words.
#include "arithmetic/binomial_word.h"

#include <array>
#include <bit>

#include "arithmetic/binomial_rank.h"

namespace vli {

namespace {

using binomial_word::LowMask;
using binomial_word::Ranked;
using u128 = unsigned __int128;

// A word node is one whose binomial takes one limb (UnrankNode).
static_assert(GMP_LIMB_BITS == 64, "the word nodes assume 64-bit limbs");

// C(a, b) for a, b <= 64, all below 2^63 (C(64, 32) < 1.9 10^18).
struct LeafTable {
  std::array<std::array<uint64_t, 65>, 65> c{};
};

constexpr LeafTable MakeLeafTable() {
  LeafTable table;
  for (int a = 0; a <= 64; ++a) {
    table.c[a][0] = 1;
    for (int b = 1; b <= a; ++b) table.c[a][b] = table.c[a - 1][b - 1] + table.c[a - 1][b];
  }
  return table;
}

constexpr LeafTable kLeaf = MakeLeafTable();

void SetOnes(std::span<uint64_t> bits, uint64_t lo, uint64_t len) {
  uint64_t* word = bits.data() + lo / 64;
  for (uint64_t i = 0; i < len / 64; ++i) word[i] = ~uint64_t{0};
  if (len % 64 != 0) word[len / 64] |= LowMask(len % 64);
}

// The leaf's binomial sum (the combinatorial number system).
uint64_t LeafRank(uint64_t word) {
  uint64_t rank = 0;
  for (uint64_t i = 1; word != 0; ++i, word &= word - 1) {
    rank += kLeaf.c[std::countr_zero(word)][i];
  }
  return rank;
}

// Its inverse for rank < C(n, k): the i-th one from the top is the largest p
// below the one above it with C(p, i) <= what is left of the rank; the scan
// over p falls once through the leaf.
uint64_t LeafUnrank(uint64_t rank, uint64_t n, uint64_t k) {
  uint64_t word = 0;
  uint64_t p = n;
  for (uint64_t i = k; i >= 1; --i) {
    do --p;
    while (kLeaf.c[p][i] > rank);
    word |= uint64_t{1} << p;
    rank -= kLeaf.c[p][i];
  }
  return word;
}

// quotient := value x / d when it is below 2^64 (false otherwise), for an
// exact quotient. On x86-64 one mulq and one divq: the quotient fits 64 bits
// exactly when the product's high word is below d (where it would not, divq
// would trap), which the compiler's 128-by-64 division, a library call,
// cannot assume.
bool MulDiv(uint64_t value, uint64_t x, uint64_t d, uint64_t& quotient) {
#if defined(__x86_64__)
  uint64_t high = 0, low = 0, remainder = 0;
  __asm__("mulq %3" : "=a"(low), "=d"(high) : "a"(value), "rm"(x) : "cc");
  if (high >= d) return false;
  __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(d) : "cc");
  return true;
#else
  const u128 q = static_cast<u128>(value) * x / d;
  quotient = static_cast<uint64_t>(q);
  return (q >> 64) == 0;
#endif
}

// One factor of binomial_rank.h, Fact 3's ratio steps, applied to a binomial below 2^64:
// value (numerator / denominator), exact and below 2^64 (binomial_rank.h, Fact 5).
uint64_t Scale(uint64_t value, uint64_t numerator, uint64_t denominator) {
  uint64_t quotient = 0;
  MulDiv(value, numerator, denominator, quotient);
  return quotient;
}

// C(n, k) for a node known to be a word node's part (binomial_rank.h, Fact 5).
uint64_t KnownWordBinomial(uint64_t n, uint64_t k) {
  uint64_t value = 0;
  WordBinomial(n, k, value);
  return value;
}

// offset(w) of a word node (binomial_rank.h, Fact 2), the terms walked from T_w = a b with
// a = C(m, w), b = C(n-m, k-w), one binomial factor at a time (binomial_rank.h, Fact 5).
uint64_t WordOffset(uint64_t n, uint64_t m, uint64_t k, const CountRange& range, uint64_t w,
                    uint64_t a, uint64_t b) {
  const uint64_t n2 = n - m, c = range.centre;
  uint64_t sum = 0;
  if (w > c) {
    const uint64_t lowest = w >= 2 * c ? range.jmin : std::max(range.jmin, 2 * c - w);
    for (uint64_t j = w; j-- > lowest;) {
      a = Scale(a, j + 1, m - j);
      b = Scale(b, n2 - k + j + 1, k - j);
      sum += a * b;
    }
  } else if (w < c) {
    const uint64_t highest = std::min(range.jmax, 2 * c - w - 1);
    for (uint64_t j = w; j < highest; ++j) {
      a = Scale(a, m - j, j + 1);
      b = Scale(b, k - j, n2 - k + j + 1);
      sum += a * b;
    }
  }
  return sum;
}

}  // namespace

namespace binomial_word {

// The ones among positions [lo, lo + len), lo a multiple of 64.
uint64_t CountOnes(const Ranked& sequence, uint64_t lo, uint64_t len) {
  const uint64_t end = lo + len;
  uint64_t count = sequence.before[end / 64] - sequence.before[lo / 64];
  if (end % 64 != 0) count += std::popcount(sequence.bits[end / 64] & LowMask(end % 64));
  return count;
}

uint64_t WordRank(const Ranked& sequence, uint64_t lo, uint64_t n, uint64_t k) {
  if (k == 0 || k == n) return 0;
  if (n <= 64) return LeafRank(sequence.bits[lo / 64] & LowMask(n));
  const uint64_t m = SplitPoint(n);
  const uint64_t w = CountOnes(sequence, lo, m);
  const uint64_t low = WordRank(sequence, lo, m, w);
  const uint64_t high = WordRank(sequence, lo + m, n - m, k - w);
  const uint64_t a = KnownWordBinomial(m, w);
  const uint64_t b = KnownWordBinomial(n - m, k - w);
  return WordOffset(n, m, k, LowCounts(n, m, k), w, a, b) + high * a + low;
}

// The word node's inverse: the order walked exactly from the centre out,
// both sides' binomial factors carried (binomial_rank.h, Facts 1, 3, 5). False when the rank
// is not below C(n, k) (never below a root that passed its test, binomial_rank.h, Fact 7).
bool WordUnrank(uint64_t rank, uint64_t lo, uint64_t n, uint64_t k, std::span<uint64_t> bits) {
  if (k == 0 || k == n) {
    if (k == n) SetOnes(bits, lo, n);
    return rank == 0;
  }
  if (n <= 64) {
    if (rank >= kLeaf.c[n][k]) return false;
    bits[lo / 64] |= LeafUnrank(rank, n, k);
    return true;
  }
  const uint64_t m = SplitPoint(n), n2 = n - m;
  const CountRange range = LowCounts(n, m, k);
  const uint64_t c = range.centre;
  uint64_t low_a = KnownWordBinomial(m, c), low_b = KnownWordBinomial(n2, k - c);
  uint64_t high_a = low_a, high_b = low_b;
  uint64_t w = c, a = low_a;
  uint64_t rest = rank;  // the rank less the intervals before w's
  uint64_t term = low_a * low_b;
  for (uint64_t d = 1; rest >= term; ++d) {
    rest -= term;
    const bool lower = c >= range.jmin + d, upper = c + d <= range.jmax;
    if (!lower && !upper) return false;
    if (lower) {
      const uint64_t j = c - d;
      low_a = Scale(low_a, j + 1, m - j);
      low_b = Scale(low_b, n2 - k + j + 1, k - j);
      term = low_a * low_b;
      w = j, a = low_a;
      if (rest < term) break;
      if (!upper) continue;
      rest -= term;
    }
    const uint64_t j = c + d - 1;
    high_a = Scale(high_a, m - j, j + 1);
    high_b = Scale(high_b, k - j, n2 - k + j + 1);
    term = high_a * high_b;
    w = j + 1, a = high_a;
  }
  return WordUnrank(rest % a, lo, m, w, bits) && WordUnrank(rest / a, lo + m, n2, k - w, bits);
}

}  // namespace binomial_word

bool WordBinomial(uint64_t n, uint64_t k, uint64_t& value) {
  if (n <= 64) {
    value = kLeaf.c[n][k];
    return true;
  }
  const uint64_t kk = std::min(k, n - k);
  if (kk >= 34) return false;  // binomial_rank.h, Fact 5
  // C(n-kk+i, i) for i = 1 .. kk, each exact and increasing with i.
  uint64_t c = 1;
  for (uint64_t i = 1; i <= kk; ++i) {
    if (!MulDiv(c, n - kk + i, i, c)) return false;
  }
  value = c;
  return true;
}

namespace binomial_word {

void NodeBinomial(uint64_t n, uint64_t k, mpz_ptr value) {
  uint64_t word = 0;
  if (WordBinomial(n, k, word)) {
    mpz_set_ui(value, word);
  } else {
    mpz_bin_uiui(value, n, k);
  }
}

}  // namespace binomial_word

}  // namespace vli
