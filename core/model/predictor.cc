#include "model/predictor.h"

#include <algorithm>
#include <bit>

namespace vli {

namespace {

// 4096 / (1 + e^(-d / 256)) at d = -2048 + 128 i, rounded (Fact 2).
constexpr std::array<int, 33> kSquashKnots = {1,    2,    4,    6,    10,   17,   27,   45,   74,
                                              120,  194,  311,  488,  747,  1102, 1546, 2048, 2550,
                                              2994, 3349, 3608, 3785, 3902, 3976, 4022, 4051, 4069,
                                              4079, 4086, 4090, 4092, 4094, 4095};

// A counter moves 1 / (n + 1.5) of the way to the bit, n its updates so far
// up to the limit: kRate[n] = 2^17 / (2 n + 3) (Fact 2).
constexpr unsigned kCounterLimit = 30;
constexpr std::array<std::int64_t, kCounterLimit + 1> kRate = [] {
  std::array<std::int64_t, kCounterLimit + 1> rate{};
  for (unsigned n = 0; n <= kCounterLimit; ++n) rate[n] = 131072 / (2 * n + 3);
  return rate;
}();

constexpr std::int32_t kWeightLimit = std::int32_t{1} << 22;
constexpr std::int32_t kInitialWeight = 22000;  // about 1/3 in 16 bits
constexpr std::int64_t kLearningRate = 1;       // in 1/4096
constexpr int kBias = 256;

// A number's context i of `values`, hashed once per number.
std::uint32_t Hash(std::uint32_t context, std::initializer_list<std::uint32_t> values) {
  std::uint32_t h = (context + 1) * 0x9E3779B1u;
  for (const std::uint32_t v : values) {
    h = (h ^ v) * 0x85EBCA6Bu;
    h ^= h >> 15;
  }
  return h;
}
// The first counter of the line of 16 that a group of four decisions of a
// number uses in the table of the number's context hashed to `base`, the
// group's first decision after `depth` bits, the last 12 of them `path`.
std::uint32_t Line(std::uint32_t base, std::uint32_t depth, std::uint32_t path) {
  std::uint32_t h =
      (base ^ ((std::min<std::uint32_t>(depth, 31) << 12) | (path & 0xFFF))) * 0x9E3779B1u;
  h ^= h >> 15;
  h *= 0x85EBCA6Bu;
  return (h >> (32 - Predictor::kTableBits)) & ~15u;
}

inline int SquashOf(int d) {
  if (d < -2047) return 1;
  if (d > 2047) return 4095;
  const int at = d + 2048;  // 1 .. 4095
  const int i = at >> 7, w = at & 127;
  return (kSquashKnots[i] * (128 - w) + kSquashKnots[i + 1] * w + 64) >> 7;
}

std::uint8_t ExponentBucket(std::uint64_t v, unsigned most) {
  return static_cast<std::uint8_t>(
      std::min<unsigned>(static_cast<unsigned>(std::bit_width(v)), most));
}

}  // namespace

int Squash(int d) { return SquashOf(d); }

int Stretch(int p) {
  // Squash is non-decreasing: the first d reaching p.
  int lo = -2047, hi = 2048;  // Squash(hi) is taken as above every p
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (Squash(mid) >= p)
      hi = mid;
    else
      lo = mid + 1;
  }
  return std::min(lo, 2047);
}

Predictor::Predictor() : weights_(kWeightSets * kInputs, kInitialWeight) {
  for (auto& table : tables_) table.assign(std::size_t{1} << kTableBits, Counter{});
  for (int p = 0; p < 4096; ++p) stretch_[static_cast<std::size_t>(p)] = Stretch(p);
}

void Predictor::BeginNumber(std::uint8_t c, unsigned x) {
  const std::uint32_t family = x != 0 ? 1 : 0;
  base_[0] = Hash(0, {x});
  base_[1] = Hash(1, {family, c});
  base_[2] = Hash(2, {family, c, c1_});
  base_[3] = Hash(3, {x, c, last_v_[c], last_e_[c]});
  base_[4] = Hash(4, {x, previous_v_, previous_e_});
  depth_ = 0;
  path_ = 0;
}

unsigned Predictor::Bucket(unsigned root) {
  // The decision's node in its group of four: the bits of the group so far
  // (the root is a function of the family and the bits before, Fact 1 of
  // the model).
  const unsigned k = depth_ & 3;
  if (k == 0)
    for (unsigned i = 0; i < kContexts; ++i) line_[i] = Line(base_[i], depth_, path_);
  const std::uint32_t in_line = (1u << k) - 1 + (path_ & ((1u << k) - 1));
  for (unsigned i = 0; i < kContexts; ++i) slot_[i] = line_[i] + in_line;
  set_ = root % kWeightSets;
  const std::int32_t* w = &weights_[set_ * kInputs];
  std::int64_t dot = 0;
  for (unsigned i = 0; i < kContexts; ++i) {
    input_[i] = stretch_[tables_[i][slot_[i]].p >> 4];
    dot += std::int64_t{w[i]} * input_[i];
  }
  input_[kContexts] = kBias;
  dot += std::int64_t{w[kContexts]} * kBias;
  const int d = static_cast<int>(std::clamp<std::int64_t>(dot >> 16, -2047, 2047));
  p_ = SquashOf(d);
  return static_cast<unsigned>(((d + 2048) * 48) >> 12);
}

void Predictor::Update(unsigned bit) {
  const std::int64_t target = bit != 0 ? 65535 : 0;
  for (unsigned i = 0; i < kContexts; ++i) {
    Counter& counter = tables_[i][slot_[i]];
    counter.p =
        static_cast<std::uint16_t>(counter.p + (((target - counter.p) * kRate[counter.n]) >> 16));
    if (counter.n < kCounterLimit) ++counter.n;
  }
  const std::int64_t error = ((std::int64_t{bit != 0} << 12) - p_) * kLearningRate;
  std::int32_t* w = &weights_[set_ * kInputs];
  for (unsigned i = 0; i < kInputs; ++i)
    w[i] = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(w[i] + ((input_[i] * error) >> 12), -kWeightLimit, kWeightLimit));
  ++depth_;
  path_ = (path_ << 1) | (bit != 0);
}

void Predictor::EndRun(std::uint8_t c, std::uint64_t length, std::uint64_t v) {
  last_v_[c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 63));
  last_e_[c] = ExponentBucket(length, 15);
  previous_v_ = static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 31));
  previous_e_ = ExponentBucket(length, 15);
  c1_ = c;
}

}  // namespace vli
