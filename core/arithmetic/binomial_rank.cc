#include "arithmetic/binomial_rank.h"

#include <array>
#include <bit>
#include <cmath>

#include "arithmetic/floating_point.h"

namespace vli {

namespace {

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

// Windows over terms of at most this many limbs are walked term by term:
// there a step (a pass over the term) costs less than binary splitting's
// small products and the final division (measured on text's symbols: 32
// against 4, 128 and 1024 limbs).
constexpr size_t kDirectWindowLimbs = 32;

uint64_t LowMask(uint64_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// The sequence being ranked, with the ones before each of its words:
// before[i] counts those in words 0 .. i-1.
struct Ranked {
  std::span<const uint64_t> bits;
  std::span<const uint64_t> before;
};

// The ones among positions [lo, lo + len), lo a multiple of 64.
uint64_t CountOnes(const Ranked& sequence, uint64_t lo, uint64_t len) {
  const uint64_t end = lo + len;
  uint64_t count = sequence.before[end / 64] - sequence.before[lo / 64];
  if (end % 64 != 0) count += std::popcount(sequence.bits[end / 64] & LowMask(end % 64));
  return count;
}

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

// One factor of Fact 3's ratio steps, applied to a binomial below 2^64:
// value (numerator / denominator), exact and below 2^64 (Fact 5).
uint64_t Scale(uint64_t value, uint64_t numerator, uint64_t denominator) {
  uint64_t quotient = 0;
  MulDiv(value, numerator, denominator, quotient);
  return quotient;
}

// C(n, k) for a node known to be a word node's part (Fact 5).
uint64_t KnownWordBinomial(uint64_t n, uint64_t k) {
  uint64_t value = 0;
  WordBinomial(n, k, value);
  return value;
}

// offset(w) of a word node (Fact 2), the terms walked from T_w = a b with
// a = C(m, w), b = C(n-m, k-w), one binomial factor at a time (Fact 5).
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
// both sides' binomial factors carried (Facts 1, 3, 5). False when the rank
// is not below C(n, k) (never below a root that passed its test, Fact 7).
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

// log2 C(a, b) in floating point.
double Log2Binomial(uint64_t a, uint64_t b) {
  const double ln = LogGamma(static_cast<double>(a) + 1) - LogGamma(static_cast<double>(b) + 1) -
                    LogGamma(static_cast<double>(a - b) + 1);
  return ln / std::log(2.0);
}

// The estimated place of w in the order for a big node's rank, from the
// centre out (Fact 6); false where the intervals there are below the running
// sum's resolution.
bool LocateFromCentre(mpz_srcptr rank, uint64_t n, uint64_t m, uint64_t k, const CountRange& range,
                      uint64_t& place) {
  place = 0;
  if (mpz_sgn(rank) == 0) return true;
  const uint64_t n2 = n - m, c = range.centre;
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, rank);
  const double scale = static_cast<double>(exponent) - Log2Binomial(m, c) - Log2Binomial(n2, k - c);
  // R / T_c; past 2^1000 it is beyond any interval's end in double anyway.
  const double target = scale > 1000 ? HUGE_VAL : mantissa * std::exp2(scale);
  double sum = 1, low = 1, high = 1;
  if (target < sum) return true;
  for (uint64_t d = 1;; ++d) {
    bool any = false;
    if (c >= range.jmin + d) {
      const uint64_t j = c - d;
      low *= static_cast<double>(j + 1) * static_cast<double>(n2 - k + j + 1) /
             (static_cast<double>(m - j) * static_cast<double>(k - j));
      sum += low;
      place = 2 * d - 1;
      any = true;
      if (target < sum) return low >= sum * 0x1p-24;
    }
    if (c + d <= range.jmax) {
      const uint64_t j = c + d - 1;
      high *= static_cast<double>(m - j) * static_cast<double>(k - j) /
              (static_cast<double>(j + 1) * static_cast<double>(n2 - k + j + 1));
      sum += high;
      place = 2 * d;
      any = true;
      if (target < sum) return high >= sum * 0x1p-24;
    }
    if (!any || (low + high) < sum * 0x1p-24) return false;
  }
}

// The estimate from the order's end (Fact 6), for complement = C(n, k) - R
// > 0.
uint64_t LocateFromEnd(mpz_srcptr complement, uint64_t n, uint64_t m, uint64_t k,
                       const CountRange& range) {
  const uint64_t n2 = n - m, c = range.centre;
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, complement);
  const double level = std::log2(mantissa) + static_cast<double>(exponent);
  auto log2_term = [&](uint64_t j) { return Log2Binomial(m, j) + Log2Binomial(n2, k - j); };
  // The farthest distance on each side whose term reaches 2^-64 of the
  // complement (0: none beyond the centre).
  auto farthest = [&](uint64_t limit, auto&& at) {
    uint64_t lo = 0, hi = limit;
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo + 1) / 2;
      if (log2_term(at(mid)) >= level - 64) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    return lo;
  };
  const uint64_t below = farthest(c - range.jmin, [&](uint64_t d) { return c - d; });
  const uint64_t above = farthest(range.jmax - c, [&](uint64_t d) { return c + d; });
  uint64_t start = std::max(below > 0 ? 2 * below - 1 : 0, 2 * above);
  double sum = 0;
  for (uint64_t place = start;; --place) {
    uint64_t j = 0;
    if (CountAt(range, place, j)) {
      sum += std::exp2(log2_term(j) - level);
      if (sum >= 1) return place;
    }
    if (place == 0) return 0;
  }
}

// The largest place in the order.
uint64_t LastIndex(const CountRange& range) {
  const uint64_t below = range.centre - range.jmin, above = range.jmax - range.centre;
  return below > above ? 2 * below - 1 : 2 * above;
}

}  // namespace

bool WordBinomial(uint64_t n, uint64_t k, uint64_t& value) {
  if (n <= 64) {
    value = kLeaf.c[n][k];
    return true;
  }
  const uint64_t kk = std::min(k, n - k);
  if (kk >= 34) return false;  // Fact 5
  // C(n-kk+i, i) for i = 1 .. kk, each exact and increasing with i.
  uint64_t c = 1;
  for (uint64_t i = 1; i <= kk; ++i) {
    if (!MulDiv(c, n - kk + i, i, c)) return false;
  }
  value = c;
  return true;
}

BinomialRanker::Level& BinomialRanker::At(size_t depth) {
  while (levels_.size() <= depth) levels_.emplace_back();
  return levels_[depth];
}

namespace {

void NodeBinomial(uint64_t n, uint64_t k, mpz_ptr value) {
  uint64_t word = 0;
  if (WordBinomial(n, k, word)) {
    mpz_set_ui(value, word);
  } else {
    mpz_bin_uiui(value, n, k);
  }
}

// Appends lo+1 .. hi to one list of factors or lo'+1 .. hi' to the other,
// for the quotient x! / y! (Fact 8).
void AddQuotient(uint64_t x, uint64_t y, std::vector<uint64_t>& numerator,
                 std::vector<uint64_t>& denominator) {
  for (uint64_t i = y + 1; i <= x; ++i) numerator.push_back(i);
  for (uint64_t i = x + 1; i <= y; ++i) denominator.push_back(i);
}

}  // namespace

void BinomialRanker::Product(std::span<const uint64_t> factors, mpz_ptr out, size_t depth) {
  if (factors.size() <= 1) {
    mpz_set_ui(out, factors.empty() ? 1 : factors[0]);
    return;
  }
  while (products_.size() <= depth) products_.emplace_back();
  const size_t half = factors.size() / 2;
  Product(factors.first(half), out, depth + 1);
  Product(factors.subspan(half), products_[depth], depth + 1);
  mpz_mul(out, out, products_[depth]);
}

void BinomialRanker::MoveBinomial(mpz_ptr value, uint64_t& at_top, uint64_t& at_bottom,
                                  uint64_t top, uint64_t bottom) {
  if (at_top == top && at_bottom == bottom) return;
  const uint64_t a = at_top, b = at_bottom;
  const uint64_t distance =
      (a > top ? a - top : top - a) + (b > bottom ? b - bottom : bottom - b) +
      (a - b > top - bottom ? (a - b) - (top - bottom) : (top - bottom) - (a - b));
  at_top = top;
  at_bottom = bottom;
  const uint64_t smaller = std::min(bottom, top - bottom);
  uint64_t word = 0;
  if (a == 0 || distance * 8 > smaller || WordBinomial(top, bottom, word)) {
    NodeBinomial(top, bottom, value);
    return;
  }
  numerator_factors_.clear();
  denominator_factors_.clear();
  AddQuotient(top, a, numerator_factors_, denominator_factors_);
  AddQuotient(b, bottom, numerator_factors_, denominator_factors_);
  AddQuotient(a - b, top - bottom, numerator_factors_, denominator_factors_);
  // Each list batched into 64-bit words, then multiplied along a tree.
  auto product = [&](const std::vector<uint64_t>& factors, mpz_ptr out) {
    batches_.clear();
    uint64_t batch = 1;
    for (uint64_t f : factors) {
      uint64_t next = 0;
      if (__builtin_mul_overflow(batch, f, &next)) {
        batches_.push_back(batch);
        next = f;
      }
      batch = next;
    }
    batches_.push_back(batch);
    Product(batches_, out, 0);
  };
  product(numerator_factors_, numerator_);
  product(denominator_factors_, denominator_);
  mpz_mul(value, value, numerator_);
  mpz_divexact(value, value, denominator_);
}

void BinomialRanker::WindowSum(uint64_t n, uint64_t m, uint64_t k, const CountRange& range,
                               uint64_t w, Level& level, size_t /*depth*/) {
  const uint64_t n2 = n - m, c = range.centre;
  mpz_set_ui(level.offset, 0);
  if (w == c) return;
  // The steps l = 0 .. steps-1 walk away from w (Fact 2), step l's ratio
  // p_l / q_l (Fact 3).
  uint64_t steps = 0;
  const bool down = w > c;
  if (down) {
    const uint64_t lowest = w >= 2 * c ? range.jmin : std::max(range.jmin, 2 * c - w);
    steps = w - lowest;
  } else {
    steps = std::min(range.jmax, 2 * c - w - 1) - w;
  }
  auto factors = [&](uint64_t l, uint64_t& p, uint64_t& q) {
    if (down) {
      const uint64_t j = w - 1 - l;
      p = (j + 1) * (n2 - k + j + 1);
      q = (m - j) * (k - j);
    } else {
      const uint64_t j = w + l;
      p = (m - j) * (k - j);
      q = (j + 1) * (n2 - k + j + 1);
    }
  };
  if (steps <= 4 || mpz_size(level.term) <= kDirectWindowLimbs) {
    // Whole steps, each exact (its quotient is a term).
    mpz_set(level.sum, level.term);
    for (uint64_t l = 0; l < steps; ++l) {
      uint64_t p = 0, q = 0;
      factors(l, p, q);
      mpz_mul_ui(level.sum, level.sum, p);
      mpz_divexact_ui(level.sum, level.sum, q);
      mpz_add(level.offset, level.offset, level.sum);
    }
    return;
  }
  // Binary splitting (Fact 4), slots 3d .. 3d+2 holding P, Q, S at depth d.
  auto split = [&](auto&& self, uint64_t a, uint64_t b, size_t d) -> void {
    while (split_.size() < 3 * d + 6) split_.emplace_back();
    mpz_ptr P = split_[3 * d], Q = split_[3 * d + 1], S = split_[3 * d + 2];
    if (b - a == 1) {
      uint64_t p = 0, q = 0;
      factors(a, p, q);
      mpz_set_ui(P, p);
      mpz_set_ui(Q, q);
      mpz_set_ui(S, p);
      return;
    }
    const uint64_t mid = a + (b - a) / 2;
    self(self, a, mid, d);
    self(self, mid, b, d + 1);
    mpz_srcptr P2 = split_[3 * d + 3], Q2 = split_[3 * d + 4], S2 = split_[3 * d + 5];
    mpz_mul(S, S, Q2);
    mpz_addmul(S, P, S2);
    mpz_mul(P, P, P2);
    mpz_mul(Q, Q, Q2);
  };
  split(split, 0, steps, 0);
  mpz_mul(level.offset, level.term, split_[2]);
  mpz_divexact(level.offset, level.offset, split_[1]);
}

void BinomialRanker::RankNode(std::span<const uint64_t> bits, uint64_t lo, uint64_t n, uint64_t k,
                              mpz_ptr rank, size_t depth) {
  const Ranked sequence{bits, ones_before_};
  uint64_t word = 0;
  if (k == 0 || k == n || WordBinomial(n, k, word)) {
    mpz_set_ui(rank, WordRank(sequence, lo, n, k));  // Fact 5
    return;
  }
  const uint64_t m = SplitPoint(n);
  const uint64_t w = CountOnes(sequence, lo, m);
  Level& level = At(depth);
  RankNode(bits, lo, m, w, level.low, depth + 1);
  RankNode(bits, lo + m, n - m, k - w, level.high, depth + 1);
  MoveBinomial(level.low_binomial, level.low_top, level.low_bottom, m, w);
  mpz_mul(rank, level.high, level.low_binomial);
  mpz_add(rank, rank, level.low);
  const CountRange range = LowCounts(n, m, k);
  if (w != range.centre) {
    MoveBinomial(level.high_binomial, level.high_top, level.high_bottom, n - m, k - w);
    mpz_mul(level.term, level.low_binomial, level.high_binomial);
    WindowSum(n, m, k, range, w, level, depth);
    mpz_add(rank, rank, level.offset);
  }
}

bool BinomialRanker::UnrankNode(mpz_ptr rank, mpz_srcptr binomial, uint64_t lo, uint64_t n,
                                uint64_t k, std::span<uint64_t> bits, size_t depth) {
  // C(n, k) < 2^64 exactly when it takes one limb (GMP's limbs on the
  // supported systems are 64 bits; Fact 5).
  if (k == 0 || k == n || mpz_size(binomial) <= 1) {
    if (!mpz_fits_ulong_p(rank)) return false;
    return WordUnrank(mpz_get_ui(rank), lo, n, k, bits);
  }
  const uint64_t m = SplitPoint(n), n2 = n - m;
  const CountRange range = LowCounts(n, m, k);
  const uint64_t last = LastIndex(range);
  Level& level = At(depth);
  uint64_t estimate = 0;
  if (!LocateFromCentre(rank, n, m, k, range, estimate)) {
    mpz_sub(level.sum, binomial, rank);
    estimate = LocateFromEnd(level.sum, n, m, k, range);
  }
  int64_t place = static_cast<int64_t>(estimate) + options_.estimate_skew;
  if (place < 0) place = 0;
  if (place > static_cast<int64_t>(last)) place = static_cast<int64_t>(last);
  ++counters_.located;
  uint64_t w = 0;
  // An inadmissible place (one side of the order ended) moves towards the
  // centre, where place 0 always is admissible.
  while (!CountAt(range, static_cast<uint64_t>(place), w)) --place;
  for (;;) {
    MoveBinomial(level.low_binomial, level.low_top, level.low_bottom, m, w);
    MoveBinomial(level.high_binomial, level.high_top, level.high_bottom, n2, k - w);
    mpz_mul(level.term, level.low_binomial, level.high_binomial);
    WindowSum(n, m, k, range, w, level, depth);
    int direction = 0;
    if (mpz_cmp(rank, level.offset) < 0) {
      direction = -1;
    } else {
      mpz_sub(level.sum, rank, level.offset);
      if (mpz_cmp(level.sum, level.term) >= 0) direction = 1;
    }
    if (direction == 0) break;
    // The correcting walk (Fact 6): the neighbouring admissible place.
    ++counters_.corrections;
    do {
      place += direction;
      if (place < 0 || place > static_cast<int64_t>(last)) return false;
    } while (!CountAt(range, static_cast<uint64_t>(place), w));
  }
  mpz_tdiv_qr(level.high, level.low, level.sum, level.low_binomial);
  return UnrankNode(level.low, level.low_binomial, lo, m, w, bits, depth + 1) &&
         UnrankNode(level.high, level.high_binomial, lo + m, n2, k - w, bits, depth + 1);
}

void BinomialRanker::Rank(std::span<const uint64_t> bits, uint64_t n, mpz_ptr rank) {
  const uint64_t words = SequenceWords(n);
  ones_before_.resize(words + 1);
  ones_before_[0] = 0;
  for (uint64_t i = 0; i < words; ++i) {
    // The last word's bits at or above n are not counted.
    const uint64_t word = i + 1 == words ? bits[i] & LowMask(n - 64 * i) : bits[i];
    ones_before_[i + 1] = ones_before_[i] + std::popcount(word);
  }
  RankNode(bits, 0, n, ones_before_[words], rank, 0);
}

bool BinomialRanker::Unrank(mpz_srcptr rank, uint64_t n, uint64_t k, std::span<uint64_t> bits) {
  for (uint64_t i = 0; i < SequenceWords(n); ++i) bits[i] = 0;
  if (k > n) return false;
  // The root's rank against its binomial (Fact 7: the only test needed).
  NodeBinomial(n, k, bound_);
  if (mpz_sgn(rank) < 0 || mpz_cmp(rank, bound_) >= 0) return false;
  mpz_set(root_, rank);
  return UnrankNode(root_, bound_, 0, n, k, bits, 0);
}

}  // namespace vli
