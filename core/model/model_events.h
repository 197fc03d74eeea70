// The runs of a block's Burrows-Wheeler output, their ranks in the order of
// next occurrence (context_model.h), each number binarised into its binary
// decisions, and the state the decisions are conditioned on: the part both
// directions share (context_model.h, Fact 1), and the writer's pass that
// turns a block into each root's events.
//
// Facts
//
//  1. (Chunks on every thread.) The ranks q depend on the whole list and are
//     found in one serial pass (one byte each); what a run's decisions are
//     conditioned on (ContextState) is a function of the runs before it, so
//     one serial replay of the state's updates gives the state at the start
//     of every chunk of kChunkRuns runs. Each chunk then counts its
//     decisions per root, the counts' prefix sums place each chunk's events
//     in its roots' arrays (sized exactly, with no growth slack), and each
//     chunk writes its own places from its start state: the arrays are
//     those one serial pass gives, at every thread count (task_group.h,
//     Fact 3), as the chunks are fixed by the run count alone.
//  2. (Two bytes a decision.) Features 1 to 3 take A1 A2 A3 <= 90 values
//     together (kFeatureArity), so with the byte's place (8 bits) and the
//     bit an event is 16 bits, decoded by table: the event arrays hold two
//     bytes per decision, at most 52 bytes per byte of the stretch
//     (context_model.h, Fact 4) and 2 to 8 on the corpora.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/context_model.h"

namespace vli::context_model {

// v = q + 1 <= 256.
constexpr unsigned kRankExponent = 8;

constexpr unsigned UnaryDecision(unsigned i) { return std::min(i, kUnaryDecisions - 1); }
// Bit b (0 = first below the leading one) of a number of exponent e >= 1.
constexpr unsigned MantissaDecision(unsigned e, unsigned b) {
  return kUnaryDecisions + std::min(b, kMantissaBuckets - 1) * kExponentBuckets +
         (std::min(e, kExponentBuckets) - 1);
}

inline unsigned Exponent(std::uint64_t v) { return static_cast<unsigned>(std::bit_width(v)) - 1; }

using Features = std::array<std::uint8_t, kFeatures>;

// The number of values feature f takes in `family` (D for the byte).
inline unsigned Arity(unsigned family, unsigned f, unsigned distinct) {
  return f == 0 ? distinct : kFeatureArity[family][f];
}

// What the decisions of a run are conditioned on: known to the decoder
// before the run (context_model.h, Fact 1).
struct ContextState {
  std::array<std::uint8_t, 256> index_of{};     // place in the first-occurrence order
  std::array<std::uint8_t, 256> last_rank{};    // 0 none, else 1 + min(e, 4)
  std::array<std::uint8_t, 256> last_length{};  // 0 none, else 1 + min(e, 3)
  std::uint8_t previous_rank = 0;               // min(e, 3) of the last run's v
  std::uint8_t previous_length = 0;             // min(e, 2) of the last run's length

  Features LengthFeatures(std::uint8_t c) const {
    return {index_of[c], last_length[c], previous_length, last_rank[c]};
  }
  Features RankFeatures(std::uint8_t c, std::uint64_t length) const {
    return {index_of[c], last_rank[c], previous_rank,
            static_cast<std::uint8_t>(std::min(Exponent(length), 2u))};
  }
  void Update(std::uint8_t c, std::uint64_t length, std::uint64_t v) {
    const unsigned el = Exponent(length), ev = Exponent(v);
    last_rank[c] = static_cast<std::uint8_t>(1 + std::min(ev, 4u));
    last_length[c] = static_cast<std::uint8_t>(1 + std::min(el, 3u));
    previous_rank = static_cast<std::uint8_t>(std::min(ev, 3u));
    previous_length = static_cast<std::uint8_t>(std::min(el, 2u));
  }
};

// Calls put(root, bit) for the binary decisions of v (1 <= v < 2^(max_e+1)).
// Calls put(root, bit) for the binary decisions of v >= 1: the small steps
// "v > s + 1" for s below the family's kSmallSteps, then, past them, w = v -
// kSmallSteps (1 <= w < 2^(max_e+1)) in gamma.
template <typename Put>
void Binarise(std::uint64_t v, unsigned max_e, unsigned family, Put&& put) {
  const unsigned base = family * kDecisions;
  for (unsigned s = 0; s < kSmallSteps[family]; ++s) {
    const unsigned bit = v > s + 1 ? 1 : 0;
    put(base + kGammaDecisions + s, bit);
    if (bit == 0) return;
  }
  const std::uint64_t w = v - kSmallSteps[family];
  const unsigned e = Exponent(w);
  for (unsigned i = 0; i < max_e; ++i) {
    const unsigned bit = e > i ? 1 : 0;
    put(base + UnaryDecision(i), bit);
    if (bit == 0) break;
  }
  for (unsigned b = 0; b < e; ++b) put(base + MantissaDecision(e, b), (w >> (e - 1 - b)) & 1);
}

// The inverse of Binarise through get(root, bit); false when a leaf runs out.
template <typename Get>
bool Debinarise(unsigned max_e, unsigned family, Get&& get, std::uint64_t& v) {
  const unsigned base = family * kDecisions;
  for (unsigned s = 0; s < kSmallSteps[family]; ++s) {
    unsigned bit = 0;
    if (!get(base + kGammaDecisions + s, bit)) return false;
    if (bit == 0) {
      v = s + 1;
      return true;
    }
  }
  unsigned e = 0;
  while (e < max_e) {
    unsigned bit = 0;
    if (!get(base + UnaryDecision(e), bit)) return false;
    if (bit == 0) break;
    ++e;
  }
  std::uint64_t w = 1;
  for (unsigned b = 0; b < e; ++b) {
    unsigned bit = 0;
    if (!get(base + MantissaDecision(e, b), bit)) return false;
    w = (w << 1) | bit;
  }
  v = w + kSmallSteps[family];
  return true;
}

// The events of one root: each decision's bit and the features it had, in
// 16 bits (Fact 2).
using EventWord = std::uint16_t;
static_assert(kFeatures == 4 &&
              kFeatureArity[0][1] * kFeatureArity[0][2] * kFeatureArity[0][3] <= 128 &&
              kFeatureArity[1][1] * kFeatureArity[1][2] * kFeatureArity[1][3] <= 128);
// Features 1 to 3 of an event's mixed number, per family (Fact 2).
using MixedTable = std::array<std::array<std::array<std::uint8_t, 128>, kFeatures>, 2>;
constexpr MixedTable MakeMixedTable() {
  MixedTable t{};
  for (unsigned family = 0; family < 2; ++family) {
    const unsigned* a = kFeatureArity[family];
    for (unsigned m = 0; m < 128; ++m) {
      t[family][1][m] = static_cast<std::uint8_t>(m % a[1]);
      t[family][2][m] = static_cast<std::uint8_t>(m / a[1] % a[2]);
      t[family][3][m] = static_cast<std::uint8_t>(m / a[1] / a[2]);
    }
  }
  return t;
}
inline constexpr MixedTable kMixedFeature = MakeMixedTable();

struct Events {
  // The bit at the top, the byte's place (below 256) in the low 8 bits, and
  // features 1 to 3 as one number f1 + A1 (f2 + A2 f3) below 128 between.
  std::vector<EventWord> packed;

  std::size_t size() const { return packed.size(); }
  static EventWord Word(unsigned bit, const Features& features, unsigned family) {
    const unsigned* a = kFeatureArity[family];
    const unsigned mixed = features[1] + a[1] * (features[2] + a[2] * features[3]);
    return static_cast<EventWord>((bit << 15) | (mixed << 8) | features[0]);
  }
  static std::uint8_t Bit(EventWord word) { return static_cast<std::uint8_t>(word >> 15); }
  // Feature f's value, through a table of the mixed number for f > 0.
  static unsigned Feature(EventWord word, unsigned f, unsigned family) {
    return f == 0 ? word & 0xFFu : kMixedFeature[family][f][(word >> 8) & 0x7F];
  }

};

// The writer's view of a block: the first-occurrence order, the number of
// runs and each root's events, in the order the decisions were put.
struct RunEvents {
  std::vector<std::uint8_t> order;
  std::size_t runs = 0;
  std::vector<Events> events;
};
// The most decisions a byte takes (context_model.h, Fact 7), and the bytes
// the runs pass holds per run (its byte, length, next run and rank).
inline constexpr std::uint64_t kMostDecisionsPerByte = 17;
inline constexpr std::uint64_t kRunBytesPerRun = 1 + 4 + 4 + 1;
// Fact 1: the runs in chunks of this many, each a task.
inline constexpr std::size_t kChunkRuns = std::size_t{1} << 16;
RunEvents CollectEvents(std::span<const std::uint8_t> last, unsigned threads);

}  // namespace vli::context_model
