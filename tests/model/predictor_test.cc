// The predictor of the model's decisions: its squash and stretch, its
// buckets against a slow reference with the arithmetic written out, and
// golden values that hold it to the same decisions on every machine.
#include "model/predictor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace {

using vli::Predictor;

TEST(Predictor, SquashMeetsItsKnotsAndStretchInvertsIt) {
  // The knots at -2048 + 128 i (the first is below the domain).
  for (const auto& [d, p] : {std::pair{-1920, 2}, std::pair{-1024, 74}, std::pair{-128, 1546},
                             std::pair{0, 2048}, std::pair{128, 2550}, std::pair{1024, 4022},
                             std::pair{1920, 4094}, std::pair{-5000, 1}, std::pair{5000, 4095}})
    EXPECT_EQ(vli::Squash(d), p) << d;
  for (int d = -2047; d < 2047; ++d) ASSERT_LE(vli::Squash(d), vli::Squash(d + 1)) << d;
  // Stretch against a scan from below.
  for (int p = 0; p < 4096; ++p) {
    int d = -2047;
    while (d < 2047 && vli::Squash(d) < p) ++d;
    ASSERT_EQ(vli::Stretch(p), d) << p;
  }
}

// The predictor with every table a map, every rate, hash and bucket
// computed on the spot: the same decisions, written the long way.
class Reference {
 public:
  void BeginNumber(std::uint8_t c, unsigned x) {
    const std::uint32_t family = x == 0 ? 0 : 1;
    const std::vector<std::vector<std::uint32_t>> values = {{x},
                                                            {family, c},
                                                            {family, c, c1_},
                                                            {x, c, last_v_[c], last_e_[c]},
                                                            {x, previous_v_, previous_e_}};
    for (std::uint32_t i = 0; i < 5; ++i) {
      std::uint32_t h = (i + 1) * 0x9E3779B1u;
      for (const std::uint32_t v : values[i]) h = Mix((h ^ v) * 0x85EBCA6Bu);
      base_[i] = h;
    }
    depth_ = 0;
    path_ = 0;
  }
  unsigned Bucket(unsigned root) {
    // A line of 16 counters per group of four decisions, the group's node
    // at its start; in the line, the node of the bits of the group so far.
    const std::uint32_t in_group = depth_ % 4, before = depth_ - in_group;
    const std::uint32_t group_path = path_ >> in_group;
    const std::uint32_t node = std::min<std::uint32_t>(before, 31) * 4096 + group_path % 4096;
    const std::uint32_t in_line = (1u << in_group) - 1 + path_ % (1u << in_group);
    root_ = root;
    std::int64_t dot = 0;
    for (unsigned i = 0; i < 5; ++i) {
      const std::uint32_t h = Mix((base_[i] ^ node) * 0x9E3779B1u) * 0x85EBCA6Bu;
      slot_[i] = {i, (h >> (32 - Predictor::kTableBits)) / 16 * 16 + in_line};
      input_[i] = vli::Stretch(
          static_cast<int>(counters_.try_emplace(slot_[i], 32768, 0).first->second.first / 16));
      dot += Weight(i) * input_[i];
    }
    input_[5] = 256;
    dot += Weight(5) * 256;
    const std::int64_t d = std::clamp<std::int64_t>(FloorDiv(dot, 65536), -2047, 2047);
    p_ = vli::Squash(static_cast<int>(d));
    return static_cast<unsigned>((d + 2048) * 48 / 4096);
  }
  int Probability() const { return p_; }
  void Update(unsigned bit) {
    const std::int64_t target = bit ? 65535 : 0;
    for (unsigned i = 0; i < 5; ++i) {
      auto& [p, n] = counters_.at(slot_[i]);
      p += FloorDiv((target - p) * (131072 / (2 * n + 3)), 65536);
      n = std::min(n + 1, 30);
    }
    const std::int64_t error = (bit ? 4096 : 0) - p_;
    for (unsigned i = 0; i < 6; ++i)
      Weight(i) = std::clamp<std::int64_t>(Weight(i) + FloorDiv(input_[i] * error, 4096),
                                           -(1 << 22), 1 << 22);
    ++depth_;
    path_ = path_ * 2 + bit;
  }
  void EndRun(std::uint8_t c, std::uint64_t length, std::uint64_t v) {
    unsigned e = 0;
    while (e < 15 && (std::uint64_t{1} << e) <= length) ++e;  // the bits of length, at most 15
    last_v_[c] = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 63));
    last_e_[c] = e;
    previous_v_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 31));
    previous_e_ = e;
    c1_ = c;
  }

 private:
  static std::uint32_t Mix(std::uint32_t h) { return h ^ (h >> 15); }
  static std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && a < 0 ? 1 : 0);
  }
  std::int64_t& Weight(unsigned i) { return weights_.try_emplace({root_, i}, 22000).first->second; }

  std::map<std::pair<unsigned, std::uint32_t>, std::pair<std::int64_t, int>> counters_;
  std::map<std::pair<unsigned, unsigned>, std::int64_t> weights_;
  std::map<std::uint32_t, std::uint32_t> last_v_, last_e_;
  std::uint32_t c1_ = 0, previous_v_ = 0, previous_e_ = 0;
  std::uint32_t base_[5] = {}, depth_ = 0, path_ = 0;
  unsigned root_ = 0;
  std::pair<unsigned, std::uint32_t> slot_[5];
  std::int64_t input_[6] = {};
  int p_ = 0;
};

// Drives a predictor through runs of a small skewed source (a fixed
// generator, so the trace is the same everywhere): per run a length number
// and a rank number, each a few decisions.
template <typename P, typename See>
void Drive(P& predictor, unsigned runs, See&& see) {
  std::uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u, state >> 16; };
  for (unsigned j = 0; j < runs; ++j) {
    const auto c = static_cast<std::uint8_t>(next() % 7 == 0 ? next() % 200 : next() % 5);
    std::uint64_t length = 1 + (next() % 4 == 0 ? next() % 300 : next() % 3);
    predictor.BeginNumber(c, 0);
    for (unsigned i = 0; i < 3 + next() % 6; ++i) {
      const unsigned bucket = predictor.Bucket(i % 30);
      const unsigned bit = (next() % 16) < (c % 5 + 3 * (i & 1)) ? 1 : 0;
      see(bucket, predictor.Probability());
      predictor.Update(bit);
    }
    predictor.BeginNumber(c, 1 + (c & 3));
    for (unsigned i = 0; i < 1 + next() % 4; ++i) {
      const unsigned bucket = predictor.Bucket(30 + i);
      see(bucket, predictor.Probability());
      predictor.Update(next() % 3 == 0);
    }
    predictor.EndRun(c, length, 1 + next() % 20);
  }
}

TEST(Predictor, BucketsMatchTheSlowReference) {
  std::vector<std::pair<unsigned, int>> fast, slow;
  Predictor predictor;
  Reference reference;
  Drive(predictor, 20000, [&](unsigned b, int p) { fast.emplace_back(b, p); });
  Drive(reference, 20000, [&](unsigned b, int p) { slow.emplace_back(b, p); });
  ASSERT_EQ(fast.size(), slow.size());
  for (std::size_t i = 0; i < fast.size(); ++i) ASSERT_EQ(fast[i], slow[i]) << "decision " << i;
  // The buckets it gives are spread, not stuck: a predictor that learns.
  std::map<unsigned, int> seen;
  for (const auto& [b, p] : fast) {
    ASSERT_LT(b, vli::kPredictedBuckets);
    ++seen[b];
  }
  EXPECT_GT(seen.size(), 10u);
}

TEST(Predictor, GoldenTrace) {
  // Twelve decisions' buckets and probabilities from the 5,000th on, and a
  // hash over all 349,482: the same on every machine and compiler
  // (Fact 2).
  Predictor predictor;
  std::vector<std::pair<unsigned, int>> first;
  std::uint64_t hash = 14695981039346656037u, count = 0;
  Drive(predictor, 50000, [&](unsigned b, int p) {
    if (count++ >= 5000 && first.size() < 12) first.emplace_back(b, p);
    hash = (hash ^ (b * 4096u + static_cast<unsigned>(p))) * 1099511628211u;
  });
  const std::vector<std::pair<unsigned, int>> golden = {
      {20, 905}, {23, 1879}, {21, 1279}, {25, 2640}, {19, 844}, {19, 783},
      {20, 999}, {23, 1840}, {15, 269},  {21, 1206}, {18, 654}, {22, 1656}};
  EXPECT_EQ(first, golden);
  EXPECT_EQ(hash, 4349908108044673233u);
  EXPECT_EQ(count, 349482u);
}

}  // namespace
