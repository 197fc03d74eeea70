// The programs' fast arithmetic against the straightforward reference: the
// same traces, integers and restored bytes on many small inputs, the same
// unranking steps near the estimate's exact-check points, and the same ranks
// and coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "arithmetic/coefficient_walk.h"
#include "arithmetic/fast_arithmetic.h"
#include "arithmetic/mpz.h"
#include "arithmetic/reference_arithmetic.h"
#include "arithmetic/root_estimate.h"
#include "test_support.h"
#include "arithmetic/unrank_search.h"

namespace {

using namespace vli;  // the units under test

using vli_test::Bytes;
using vli_test::Compressed;
using vli_test::CompressInMemory;
using vli_test::Decompressed;
using vli_test::DecompressInMemory;
using vli_test::ExpectSameUnranking;
using vli_test::TempDir;
using vli_test::ToHex;

// Small inputs shaped to reach every branch of the unranking:
//   random      - symbols scattered at random;
//   front       - each coded symbol mostly on the first free positions with a
//                 few strays, so small sums, raised estimates and steps up;
//   sorted      - runs of equal bytes;
//   sparse      - a few rare symbols far apart in a few hundred bytes, so the
//                 rank walks gaps longer than any carried step.
Bytes ShapedInput(std::mt19937_64& random, int round) {
  const int shape = round % 4;
  std::vector<uint8_t> values(256);
  for (int i = 0; i < 256; ++i) values[i] = static_cast<uint8_t>(i);
  std::shuffle(values.begin(), values.end(), random);

  Bytes input;
  if (shape == 3) {
    const size_t size = 260 + random() % 340;
    input.assign(size, values[0]);
    for (size_t i = 0; i < size; i += 1 + random() % 3) input[i] = values[1];
    const int rare = 1 + static_cast<int>(random() % 3);
    for (int r = 0; r < rare; ++r) {
      const size_t count = 1 + random() % 6;
      for (size_t c = 0; c < count; ++c) input[random() % size] = values[2 + r];
    }
    return input;
  }

  const size_t alphabet = 2 + random() % 5;
  const size_t size = alphabet + random() % 48;
  if (shape == 1) {
    // The later a symbol in the list, the more of it; each symbol's copies go
    // in front of everything placed so far, with a stray or two behind.
    for (size_t s = 0; s < alphabet; ++s) {
      const size_t count = 1 + random() % (2 + size / alphabet);
      Bytes block(count, values[s]);
      input.insert(input.begin(), block.begin(), block.end());
      const size_t strays = random() % 3;
      for (size_t i = 0; i < strays; ++i) {
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(random() % (input.size() + 1)),
                     values[s]);
      }
    }
    return input;
  }
  for (size_t s = 0; s < alphabet; ++s) input.push_back(values[s]);
  while (input.size() < size) input.push_back(values[random() % alphabet]);
  if (shape == 2) {
    std::sort(input.begin(), input.end());
  } else {
    std::shuffle(input.begin(), input.end(), random);
  }
  return input;
}

bool RaisedEstimateIn(const std::string& trace) {
  // "Estimated: K choose K" for some K: the estimate was raised to the count.
  size_t at = 0;
  while ((at = trace.find("Estimated: ", at)) != std::string::npos) {
    at += 11;
    const size_t end = trace.find('\n', at);
    const std::string line = trace.substr(at, end - at);
    const size_t choose = line.find(" choose ");
    if (line.substr(0, choose) == line.substr(choose + 8)) return true;
  }
  return false;
}

bool SteppedUpIn(const std::string& trace) {
  size_t at = 0;
  while ((at = trace.find("Adjusted up: ", at)) != std::string::npos) {
    at += 13;
    if (trace.compare(at, 3, "0x\n") != 0) return true;
  }
  return false;
}

// The estimates are computed in double by default, and in long double only
// when asked to and where it carries a 64-bit mantissa: the margins are
// derived for exactly these two.
TEST(FastAgainstReference, EstimatesUseTheConfiguredPrecision) {
#if defined(VLI_PRECISION_DOUBLE) && VLI_PRECISION_DOUBLE
  EXPECT_EQ(EstimateDigits(), 53);
#else
  EXPECT_EQ(EstimateDigits(), std::numeric_limits<long double>::digits >= 64 ? 64 : 53);
#endif
}

TEST(FastAgainstReference, EncoderAndDecoderTracesAreIdentical) {
  std::mt19937_64 random(31337);
  TempDir dir;
  ReferenceArithmetic reference;
  FastArithmetic fast;
  bool step_down = false, step_up = false, small_remainder = false, raised = false;
  for (int round = 0; round < 2400; ++round) {
    const Bytes input = ShapedInput(random, round);
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << ToHex(input));
    Compressed by_reference, by_fast;
    CompressInMemory(input, reference, by_reference);
    CompressInMemory(input, fast, by_fast);
    ASSERT_EQ(by_fast.trace, by_reference.trace);
    ASSERT_EQ(mpz_cmp(by_fast.encoded, by_reference.encoded), 0);
    ASSERT_EQ(by_fast.file, by_reference.file);

    const Decompressed back_reference = DecompressInMemory(by_reference.file, reference);
    const Decompressed back_fast = DecompressInMemory(by_fast.file, fast);
    ASSERT_EQ(back_reference.status, 0) << back_reference.err;
    ASSERT_EQ(back_fast.out, back_reference.out);
    ASSERT_EQ(back_fast.err, back_reference.err);
    ASSERT_EQ(back_fast.status, back_reference.status);
    ASSERT_EQ(back_reference.restored, input);
    ASSERT_EQ(back_fast.restored, input);

    const std::string& trace = back_reference.out;
    step_down |= trace.find("Adjusted down\n") != std::string::npos;
    step_up |= SteppedUpIn(trace);
    small_remainder |=
        trace.find("symbol_count <= remaining sum of binomials") != std::string::npos;
    raised |= RaisedEstimateIn(trace);
  }
  // The inputs must have exercised every branch for the comparison to mean much.
  EXPECT_TRUE(step_down);
  EXPECT_TRUE(step_up);
  EXPECT_TRUE(small_remainder);
  EXPECT_TRUE(raised);
}

// The product of the primes up to k: the least r with k! dividing r^k.
uint64_t Radical(uint64_t k) {
  uint64_t product = 1;
  for (uint64_t p = 2; p <= k; ++p) {
    bool prime = true;
    for (uint64_t d = 2; d * d <= p; ++d) prime = prime && p % d != 0;
    if (prime) product *= p;
  }
  return product;
}

struct PowerCase {
  uint64_t k;
  uint64_t root;   // floor((N k!)^(1/k))
  bool in_limits;  // root below 2^18, where the estimate comes from logarithms
};

// Sums where N k! is exactly a k-th power r^k, where the estimate's root is a
// whole number, and the sums one below and one above. Roots reach far enough
// (to just below 2^32, the largest free index there is) that floating point
// alone cannot tell the three apart. Calls `check` with each sum.
template <class Check>
void ForEachSumAtAPower(Check&& check) {
  std::mt19937_64 random(4242);
  Mpz power, factorial, sum, shifted;
  for (uint64_t k = 2; k <= 16; ++k) {
    const uint64_t radical = Radical(k);
    mpz_fac_ui(factorial, k);
    std::vector<uint64_t> roots;
    for (uint64_t m = 1; m <= 12; ++m) roots.push_back(radical * m);
    const uint64_t top = ((uint64_t{1} << 32) - 2 * k) / radical - 1;
    roots.push_back(radical * top);
    for (int i = 0; i < 24 && top > 1; ++i) roots.push_back(radical * (1 + random() % top));
    for (const uint64_t r : roots) {
      mpz_ui_pow_ui(power, r, k);
      mpz_divexact(sum, power, factorial);
      for (int delta : {-1, 0, 1}) {
        if (delta < 0) mpz_sub_ui(shifted, sum, 1);
        if (delta == 0) mpz_set(shifted, sum);
        if (delta > 0) mpz_add_ui(shifted, sum, 1);
        if (mpz_cmp_ui(shifted, k) <= 0) continue;
        SCOPED_TRACE(::testing::Message() << "k " << k << ", r " << r << ", delta " << delta);
        // The floor of the root is r at and above the power, r - 1 below it.
        const uint64_t root = delta < 0 ? r - 1 : r;
        check(shifted, PowerCase{k, root, r < (uint64_t{1} << 18)});
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(FastAgainstReference, UnrankingAtExactPowers) {
  ForEachSumAtAPower([](mpz_srcptr sum, const PowerCase& c) {
    ExpectSameUnranking(sum, c.k, {}, true, std::max(c.k, c.k / 2 + c.root));
  });
}

// The same sums with every floating root off by a fifth either way and a
// margin of a quarter, within what the estimate's lemmas allow: many roots
// fall near an integer and many floors are one off, so within the limits of
// the error bound the near-integer guard must settle them exactly, and
// beyond them (roots up to 2^32, where the error grows with the root) the
// exact root must decide.
TEST(FastAgainstReference, UnrankingAtExactPowersWithRootErrors) {
  for (const double error : {-0.2, 0.2}) {
    SCOPED_TRACE(::testing::Message() << "root error " << error);
    FastArithmetic::Options options;
    options.faults.root = {error, 0.25};
    ASSERT_TRUE(RootFaultIsAllowed(options.faults.root));
    uint64_t settled_in_limits = 0, settled_beyond = 0;
    ForEachSumAtAPower([&](mpz_srcptr sum, const PowerCase& c) {
      const FastArithmetic::Counters counters =
          ExpectSameUnranking(sum, c.k, options, true, std::max(c.k, c.k / 2 + c.root));
      (c.in_limits ? settled_in_limits : settled_beyond) += counters.exact_roots;
    });
    EXPECT_GT(settled_in_limits, 0u);
    EXPECT_GT(settled_beyond, 0u);
  }
}

// Floating roots off by more than the libm's assumed accuracy allows (1.3
// either way), with a margin of a half so that every reading within the
// limits goes to the near-integer check: the nearest integer is then up to
// two off, and the check must see that neither it nor the one below is the
// floor and take the integer root, so that every estimate stays exact.
TEST(FastAgainstReference, UnrankingAtExactPowersBeyondTheAssumedAccuracy) {
  for (const double error : {-1.3, 1.3}) {
    SCOPED_TRACE(::testing::Message() << "root error " << error);
    FastArithmetic::Options options;
    options.faults.root = {error, 0.5};
    ASSERT_FALSE(RootFaultIsAllowed(options.faults.root));
    ForEachSumAtAPower([&](mpz_srcptr sum, const PowerCase& c) {
      ExpectSameUnranking(sum, c.k, options, true, std::max(c.k, c.k / 2 + c.root));
    });
  }
}

// Walks between neighbouring coefficients, exact and truncated, against GMP's
// binomial: along one bottom, a lower, a drop (a lower whose top falls too,
// one step fewer), and a raise; the step count is the steps visited.
TEST(FastAgainstReference, CoefficientWalks) {
  struct Case {
    Coefficient from, to;
    uint64_t steps;
  };
  const Case cases[] = {
      {{900, 300}, {950, 300}, 50},  // up
      {{950, 300}, {900, 300}, 50},  // down
      {{900, 301}, {900, 300}, 1},   // lower
      {{900, 301}, {940, 300}, 41},  // lower, then up
      {{900, 301}, {899, 300}, 1},   // drop
      {{900, 301}, {860, 300}, 40},  // drop, then down
      {{301, 301}, {300, 300}, 1},   // drop to the diagonal
      {{900, 299}, {960, 300}, 60},  // raise, then up
  };
  Mpz value, expected, truncated;
  WalkScratch scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "C(" << c.from.top << ", " << c.from.bottom << ") to C("
                                      << c.to.top << ", " << c.to.bottom << ")");
    uint64_t visited = 0;
    ForEachStep(c.from, c.to, [&](uint64_t, uint64_t) { ++visited; });
    EXPECT_EQ(visited, c.steps);
    EXPECT_EQ(StepCount(c.from, c.to), c.steps);
    mpz_bin_uiui(value, c.from.top, c.from.bottom);
    mpz_bin_uiui(expected, c.to.top, c.to.bottom);
    mpz_tdiv_q_2exp(truncated, value, 100);
    WalkExactly(value, c.from, c.to, scratch);
    EXPECT_EQ(mpz_cmp(value, expected), 0);
    // Lemma 4: 0 <= C(to) / 2^100 - truncated <= error.
    double error = 1;
    WalkTruncated(truncated, error, c.from, c.to);
    mpz_tdiv_q_2exp(expected, expected, 100);
    mpz_sub(expected, expected, truncated);
    EXPECT_GE(mpz_sgn(expected), 0);
    EXPECT_LE(mpz_get_d(expected), error + 1);
  }
}

// The guess from the previous index walks down from q' in floating point: on
// a sum in the middle of [C(q*, k), C(q* + 1, k)) it lands on q*, also when
// both numbers are cut by the same power of two; beyond its walk it gives
// up (0), and the logarithms' search takes over; and it never leaves the range.
TEST(FastAgainstReference, GuessFromThePreviousIndex) {
  struct Case {
    uint64_t previous, k, answer;
    unsigned cut;  // bits cut off both numbers
    uint64_t expected;
  };
  const Case cases[] = {
      {40, 10, 39, 0, 39},          // the step just below
      {5000, 1200, 4996, 0, 4996},  // a dense symbol
      {5000, 1200, 4940, 0, 4940},  // sixty steps down
      {5000, 1200, 4996, 2000, 4996},
      {60000, 300, 59000, 0, 0},  // a thousand steps: gives up
      {60000, 300, 59000, 1000, 0},
      {60000, 300, 59936, 0, 59936},  // the longest walk still taken
      {60000, 300, 59935, 0, 0},      // one step beyond it
  };
  Mpz above, low, high, n;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "q' " << c.previous << ", k " << c.k << ", q* " << c.answer
                                      << ", cut " << c.cut);
    mpz_bin_uiui(above, c.previous, c.k + 1);
    mpz_bin_uiui(low, c.answer, c.k);
    mpz_bin_uiui(high, c.answer + 1, c.k);
    mpz_add(n, low, high);
    mpz_tdiv_q_2exp(n, n, 1);
    mpz_tdiv_q_2exp(above, above, c.cut);
    mpz_tdiv_q_2exp(n, n, c.cut);
    EXPECT_EQ(GuessBelowPrevious(above, n, c.previous, c.k, {c.k, c.previous - 1}), c.expected);
  }
  // The range holds the guess, whatever the numbers say.
  mpz_bin_uiui(above, 5000, 1201);
  mpz_bin_uiui(n, 4996, 1200);
  EXPECT_EQ(GuessBelowPrevious(above, n, 5000, 1200, {4997, 4998}), 4997u);
  EXPECT_EQ(GuessBelowPrevious(above, n, 5000, 1200, {4990, 4993}), 4993u);
}

// The logarithms' search lands on q* for a sum in the middle of [C(q*, k),
// C(q* + 1, k)) wherever q* lies in the range: at its bottom, one above (a
// sparse symbol's exact estimate), in between, and at its top.
TEST(FastAgainstReference, GuessFromLogarithms) {
  struct Case {
    uint64_t k, low, high, answer;
  };
  const Case cases[] = {
      {300, 59000, 59150, 59000}, {300, 59000, 59150, 59001},
      {300, 59000, 59150, 59002}, {300, 59000, 59150, 59077},
      {300, 59000, 59150, 59149}, {300, 59000, 59150, 59150},
      {1200, 4900, 4999, 4990},   {3, 10, 11, 11},
  };
  Mpz low, high, n;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "k " << c.k << ", range " << c.low << ".." << c.high << ", q* " << c.answer);
    mpz_bin_uiui(low, c.answer, c.k);
    mpz_bin_uiui(high, c.answer + 1, c.k);
    mpz_add(n, low, high);
    mpz_tdiv_q_2exp(n, n, 1);
    EXPECT_EQ(GuessFreeIndex(c.k, {c.low, c.high}, LnOf(n)), c.answer);
  }
}

// Random sums below C(L, k) for a range of counts: every step of the search
// phase, the steps up, the steps down and the small remainder at the end.
TEST(FastAgainstReference, UnrankingOfRandomSums) {
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 1234);
  std::mt19937_64 random(5678);
  Mpz limit, sum;
  for (int round = 0; round < 600; ++round) {
    const uint64_t k = 1 + random() % (round % 10 == 0 ? 120 : 24);
    const uint64_t locations = k + random() % (round % 3 == 0 ? 100000 : 400);
    mpz_bin_uiui(limit, locations, k);
    switch (round % 4) {
      case 0:  // anywhere
        mpz_urandomm(sum, state, limit);
        break;
      case 1:  // the largest sums, all occurrences on the last free positions
        mpz_sub_ui(sum, limit, 1 + random() % 4);
        break;
      case 2:  // small sums, a few above the count
        mpz_set_ui(sum, k + 1 + random() % (3 * k + 1));
        break;
      default:  // one coefficient exactly, the rest on the first positions
        mpz_bin_uiui(sum, k + random() % (locations - k + 1), k);
        break;
    }
    if (mpz_cmp(sum, limit) >= 0 || mpz_sgn(sum) < 0) mpz_set_ui(sum, 0);
    SCOPED_TRACE(::testing::Message() << "k " << k << ", L " << locations << ", round " << round);
    ExpectSameUnranking(sum, k);
  }
  gmp_randclear(state);
}

// Ascending free indices with runs on the first positions (p_j = j - 1, whose
// terms are 0), short steps and gaps of more than 256; the whole symbol and,
// as the encoder's threads rank them, slices of it whose sums add up to it.
TEST(FastAgainstReference, RankFreeIndices) {
  std::mt19937_64 random(777);
  ReferenceArithmetic reference;
  FastArithmetic fast;
  Mpz expected, actual;
  for (int round = 0; round < 800; ++round) {
    const size_t count = 1 + random() % (round % 8 == 0 ? 150 : 30);
    std::vector<uint64_t> indices;
    const size_t leading = round % 3 == 0 ? random() % (count + 1) : 0;
    for (size_t j = 0; j < leading; ++j) indices.push_back(j);
    uint64_t next = indices.empty() ? random() % 4 : indices.back() + 1;
    while (indices.size() < count) {
      indices.push_back(next);
      switch (random() % 4) {
        case 0:
          next += 257 + random() % 3000;
          break;
        case 1:
          next += 1 + random() % 300;
          break;
        default:
          next += 1 + random() % 3;
          break;
      }
    }
    reference.RankFreeIndices(expected, indices, 1);
    fast.RankFreeIndices(actual, indices, 1);
    ASSERT_EQ(mpz_cmp(actual, expected), 0) << "round " << round;

    const size_t cut = random() % (count + 1);
    const std::span<const uint64_t> all(indices);
    Mpz low, high, slice;
    fast.RankFreeIndices(low, all.first(cut), 1);
    fast.RankFreeIndices(high, all.subspan(cut), cut + 1);
    reference.RankFreeIndices(slice, all.subspan(cut), cut + 1);
    ASSERT_EQ(mpz_cmp(high, slice), 0) << "round " << round << ", from occurrence " << cut + 1;
    mpz_add(low, low, high);
    ASSERT_EQ(mpz_cmp(low, expected), 0) << "round " << round << ", cut at " << cut;
  }
}

TEST(FastAgainstReference, BinomialCoefficients) {
  ReferenceArithmetic reference;
  FastArithmetic fast;
  Mpz expected, actual;
  for (uint64_t n = 0; n <= 90; ++n) {
    for (uint64_t k = 0; k <= n + 2; ++k) {
      reference.Binomial(expected, n, k);
      fast.Binomial(actual, n, k);
      ASSERT_EQ(mpz_cmp(actual, expected), 0) << "C(" << n << ", " << k << ")";
    }
  }
  for (uint64_t n : {1000u, 64000u, 4000000000u}) {
    for (uint64_t k : {1u, 2u, 3u, 7u, 40u}) {
      reference.Binomial(expected, n, k);
      fast.Binomial(actual, n, k);
      ASSERT_EQ(mpz_cmp(actual, expected), 0) << "C(" << n << ", " << k << ")";
    }
  }
}

// The encoded integer from its digits and back, along the product tree
// against one digit at a time: counts that leave an odd block out at
// different levels of the tree, digits at both ends of their range, radixes
// of 1, and a last digit far above any radix (a damaged file's integer).
TEST(FastAgainstReference, MixedRadixDigits) {
  ReferenceArithmetic reference;
  FastArithmetic fast;
  std::mt19937_64 random(12);
  auto random_bits = [&](mpz_ptr value, unsigned bits) {
    mpz_set_ui(value, 0);
    for (unsigned b = 0; b < bits; b += 64) {
      mpz_mul_2exp(value, value, 64);
      mpz_add_ui(value, value, random());
    }
    mpz_tdiv_r_2exp(value, value, bits);
  };
  for (const size_t s : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 13u, 64u, 201u}) {
    SCOPED_TRACE(::testing::Message() << s << " radixes");
    std::vector<Mpz> radixes(s), digits(s), split(s + 1), expected_split(s + 1);
    for (size_t i = 0; i < s; ++i) {
      if (random() % 9 == 0) {
        mpz_set_ui(radixes[i], 1);
      } else {
        random_bits(radixes[i], 1 + random() % 400);
        mpz_add_ui(radixes[i], radixes[i], 2);
      }
      switch (random() % 3) {
        case 0:
          mpz_set_ui(digits[i], 0);
          break;
        case 1:
          mpz_sub_ui(digits[i], radixes[i], 1);
          break;
        default:
          random_bits(digits[i], 500);
          mpz_tdiv_r(digits[i], digits[i], radixes[i]);
      }
    }
    Mpz expected, expected_product, integer, product, last;
    reference.CombineDigits(digits, radixes, expected, expected_product);
    fast.CombineDigits(digits, radixes, integer, product);
    ASSERT_EQ(mpz_cmp(integer, expected), 0);
    ASSERT_EQ(mpz_cmp(product, expected_product), 0);
    // Without the product, which the tree then leaves out where it can.
    Mpz alone;
    fast.CombineDigits(digits, radixes, alone, nullptr);
    ASSERT_EQ(mpz_cmp(alone, expected), 0);

    for (const unsigned last_bits : {0u, 3u, 5000u}) {
      random_bits(last, last_bits);
      mpz_addmul(integer, last, product);  // the last digit above them all
      reference.SplitDigits(integer, radixes, expected_split);
      fast.SplitDigits(integer, radixes, split);
      for (size_t i = 0; i < s; ++i) {
        ASSERT_EQ(mpz_cmp(split[i], digits[i]), 0) << "digit " << i;
        ASSERT_EQ(mpz_cmp(expected_split[i], digits[i]), 0) << "digit " << i;
      }
      ASSERT_EQ(mpz_cmp(split[s], last), 0);
      ASSERT_EQ(mpz_cmp(expected_split[s], last), 0);
      mpz_set(integer, expected);
    }
  }
}

}  // namespace
