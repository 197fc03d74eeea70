#include "transform/context_probe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace vli {

namespace {

// sum over counts c > 0 of c log2 c, and how many are > 0.
template <class Counts>
std::pair<double, std::uint64_t> SumCLogC(const Counts& counts) {
  double sum = 0;
  std::uint64_t used = 0;
  for (std::uint64_t c : counts) {
    // A zero count must be skipped: 0 * log2(0) is NaN and would spoil the whole sum.
    if (c == 0) continue;
    sum += static_cast<double>(c) * std::log2(static_cast<double>(c));
    ++used;
  }
  return {sum, used};
}

// Fact 2: the least a byte is taken to carry, so that L and the bits of a
// repeat stay finite on a stretch of one value.
constexpr double kLeastByteBits = 1.0 / 16;

// The information of the L bytes at p by their order-0 costs.
double Information(const std::uint8_t* p, std::uint64_t length, const std::array<double, 256>& cost) {
  double bits = 0;
  for (std::uint64_t i = 0; i < length; ++i) bits += cost[p[i]];
  return bits;
}

// Polynomial hash of the L bytes at p, rolled one byte at a time.
constexpr std::uint64_t kBase = 0x100000001B3ull;

std::uint64_t HashAt(const std::uint8_t* p, std::uint64_t length) {
  std::uint64_t h = 0;
  for (std::uint64_t i = 0; i < length; ++i) h = h * kBase + p[i];
  return h;
}

std::uint64_t CountRepeats(std::span<const std::uint8_t> x, std::uint64_t length,
                           const std::array<double, 256>& cost) {
  const std::uint64_t n = x.size();
  if (n < 2 * length) return 0;
  const std::uint64_t step = length / 2;
  // About one slot per remembered L-gram: 2 MiB for 4 MiB of bytes at L = 16.
  const int bits = std::bit_width(n / step);
  std::vector<std::uint32_t> table(std::size_t{1} << bits, 0);  // position + 1
  std::uint64_t top = 1;                                        // kBase^(length - 1)
  for (std::uint64_t i = 1; i < length; ++i) top *= kBase;
  std::uint64_t repeated = 0;
  std::uint64_t h = HashAt(x.data(), length);
  for (std::uint64_t p = 0; p + length <= n;) {
    std::uint32_t& slot = table[h >> (64 - bits)];
    // Fact 2: counted only when compared equal and of kRepeatBits at least.
    if (slot != 0 && std::memcmp(x.data() + slot - 1, x.data() + p, length) == 0 &&
        Information(x.data() + p, length, cost) >= kRepeatBits) {
      repeated += length;
      p += length;
      if (p + length <= n) h = HashAt(x.data() + p, length);
      continue;
    }
    if (p % step == 0) slot = static_cast<std::uint32_t>(p + 1);
    if (p + length < n) h = (h - x[p] * top) * kBase + x[p + length];
    ++p;
  }
  return repeated;
}

}  // namespace

ContextEvidence ProbeContext(std::span<const std::uint8_t> x) {
  ContextEvidence e;
  const std::uint64_t n = x.size();
  if (n < 2) return e;
  std::array<std::uint64_t, 256> counts{};
  for (const std::uint8_t b : x) ++counts[b];
  {
    const auto [c_sum, k0] = SumCLogC(counts);
    e.h0 = std::log2(static_cast<double>(n)) - c_sum / static_cast<double>(n);
  }
  // Fact 4: the rare bytes pooled into one class for the order-1 gain.
  std::array<std::uint8_t, 256> class_of{};
  std::uint32_t classes = 0;
  for (unsigned b = 0; b < 256; ++b)
    if (counts[b] * kRareShare >= n) class_of[b] = static_cast<std::uint8_t>(classes++);
  for (unsigned b = 0; b < 256; ++b)
    if (counts[b] * kRareShare < n) class_of[b] = static_cast<std::uint8_t>(classes);
  ++classes;
  std::array<std::uint64_t, 257> pooled{}, firsts{};
  std::vector<std::uint32_t> pairs(classes * classes, 0);
  for (std::uint64_t i = 0; i + 1 < n; ++i) {
    ++firsts[class_of[x[i]]];
    ++pairs[class_of[x[i]] * classes + class_of[x[i + 1]]];
  }
  pooled = firsts;
  ++pooled[class_of[x[n - 1]]];
  const auto [c_sum, k0] = SumCLogC(pooled);
  const auto [f_sum, k_first] = SumCLogC(firsts);
  const auto [p_sum, k2] = SumCLogC(pairs);
  const double nd = static_cast<double>(n), m = nd - 1;
  const double h0 = std::log2(nd) - c_sum / nd;
  // H1 = H(pair) - H(first byte), both over the n - 1 pairs.
  const double h1 = (std::log2(m) - p_sum / m) - (std::log2(m) - f_sum / m);
  const double bias =
      (static_cast<double>(k2) - static_cast<double>(k_first) - static_cast<double>(k0) + 1.0) /
      (2.0 * m * std::log(2.0));
  e.order1_gain = h0 - h1 - bias;  // Fact 1
  const double bits = std::max(e.h0, kLeastByteBits);
  e.repeat_length =
      std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(64 / bits)), 16, 1024);
  std::array<double, 256> cost{};
  for (unsigned b = 0; b < 256; ++b)
    if (counts[b] > 0)
      cost[b] = std::max(std::log2(nd / static_cast<double>(counts[b])), kLeastByteBits);
  e.repeated = CountRepeats(x, e.repeat_length, cost);
  return e;
}

bool MayHaveContext(std::span<const std::uint8_t> stretch) {
  if (stretch.size() < kMinProbeBytes) return true;
  const ContextEvidence e = ProbeContext(stretch);
  return e.order1_gain > kMinGainShare * e.h0 ||
         static_cast<double>(e.repeated) > kMinRepeatShare * static_cast<double>(stretch.size());
}

}  // namespace vli
