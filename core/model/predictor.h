// A predicted probability for each binary decision of the context model
// (context_model.h), from the decisions coded before it, in integers only:
// a few adaptive probability counters over small contexts of the runs
// already coded, mixed by a small logistic mixer (stretch and squash as the
// paq family publishes them), the mixed probability quantised into
// kPredictedBuckets buckets of equal width in the stretched domain. The
// bucket is a feature the context trees may split on; the bits are still
// sent as binomial ranks of the leaves' segments, so the predictor only
// chooses contexts.
//
// Contexts of a decision at its node (its root, the number's family and
// position, and the bits of the number decided so far), with the current
// byte c, the byte of the run before c1, and the number's extra value x (0
// for a run length, 1 + min(e, 15) of this run's length for a rank, so x
// also tells the family f); v is a run's rank value (to 63 for c's last, to
// 31 for the previous run's), e the bit length of a run's length (to 15):
//   0: x    1: f, c    2: f, c, c1    3: x, c, c's last v and e
//   4: x, the previous run's v and e
// Each is hashed once per number; every fourth decision of the number, the
// hash and the node reached (the bits so far: their count to 31, the last
// 12) pick a line of 16 counters of the context's table, and each of the
// next four decisions takes the counter of its node in that group (1 + 2 +
// 4 + 8 nodes): a number touches one line per context for each four of its
// decisions. The mixer's weights are chosen by the root.
//
// Facts
//
//  1. (A function of the decisions before.) Bucket(r) depends only on the
//     predictor's state and r, and the state changes only in BeginNumber,
//     Update and EndRun, whose arguments (the byte, the bit, the finished
//     run's length and rank) the decoder knows at the same points of its
//     walk. So a decoder calling them in the writer's order computes the
//     same bucket before every decision.
//  2. (The same on every machine.) Every value is a fixed-width integer:
//     the squash table is interpolated from 33 integer knots, stretch is
//     its inverse found by search, counters and weights are updated with
//     integer products in 64 bits and arithmetic shifts (C++20 defines the
//     shift of a negative value), hashes are 32-bit multiplications mod
//     2^32. No floating point, no value that depends on the platform.
//  3. (Ranges.) Probabilities are 12-bit (1 .. 4095), stretched values lie
//     in [-2047, 2047], counters hold 16 bits and each update moves one by
//     less than its distance to 0 or 65535, weights are clamped to
//     [-2^22, 2^22] and the dot product of 6 inputs below 2^22 * 2^11 * 6
//     < 2^36 fits 64 bits; the bucket is ((d + 2048) * 48) >> 12 of the
//     mixer's output d in [-2047, 2047] (its probability in the stretched
//     domain), in 0 .. 47.
//  4. (Memory.) kContexts tables of 2^kTableBits 4-byte counters (1.25
//     MiB), the weights of each root and a 16 KiB stretch table: about
//     1.27 MiB, fixed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vli {

inline constexpr unsigned kPredictedBuckets = 48;

// squash(d) = 4096 / (1 + e^(-d / 256)) for d in [-2047, 2047], by
// interpolation of integer knots (Fact 2); 0 below, 4095 above.
int Squash(int d);
// The smallest d in [-2047, 2047] with Squash(d) >= p, else 2047.
int Stretch(int p);

class Predictor {
 public:
  static constexpr unsigned kContexts = 5;
  static constexpr unsigned kTableBits = 16;
  static constexpr unsigned kInputs = kContexts + 1;  // and a bias
  static constexpr unsigned kWeightSets = 64;         // one per root

  Predictor();

  // Starts the decisions of one number of `family` for byte c, with the
  // number's extra value x (see above).
  void BeginNumber(std::uint8_t c, unsigned x);
  // The bucket of the next decision, at `root` (below kWeightSets); its
  // probability of a one is then Probability().
  unsigned Bucket(unsigned root);
  int Probability() const { return p_; }
  // The decision's bit, after Bucket.
  void Update(unsigned bit);
  // The run of byte c has ended, of `length` and rank value v.
  void EndRun(std::uint8_t c, std::uint64_t length, std::uint64_t v);

 private:
  struct Counter {
    std::uint16_t p = 32768;  // of a one, 16 bits
    std::uint16_t n = 0;      // updates seen, up to kCounterLimit
  };

  std::array<std::vector<Counter>, kContexts> tables_;
  std::vector<std::int32_t> weights_;  // kWeightSets * kInputs
  std::array<int, 4096> stretch_{};    // Stretch(p) for 12-bit p
  std::array<std::uint8_t, 256> last_v_{}, last_e_{};
  std::uint8_t c1_ = 0;
  std::array<std::uint32_t, kContexts> base_{};  // the number's contexts, hashed
  std::uint8_t previous_v_ = 0, previous_e_ = 0;
  std::uint32_t depth_ = 0, path_ = 0;
  // The decision in flight.
  std::array<std::uint32_t, kContexts> slot_{}, line_{};
  std::array<int, kInputs> input_{};
  unsigned set_ = 0;
  int p_ = 2048;
};

}  // namespace vli
