// Whether a stretch of bytes shows any structure the block transform could
// use: context (a byte tells something about the next) or long repeats.
// Planning the transform costs a suffix sort, the move-to-front stream and
// the partition, about as much as coding the stretch; on memoryless data
// it gains nothing (or a few bytes in millions), so the writer's automatic
// choice plans it only for stretches that pass this probe. The probe
// decides nothing about the bytes beyond that: where it passes, the exact
// costs choose (stretch_choice.h, Fact 1).
//
// Notation: n bytes x_0 .. x_(n-1); H0 the empirical entropy of the bytes
// in bits per byte, H1 that of a byte given the one before it (from the
// n - 1 pairs), K0 the number of distinct bytes, K1 that of distinct first
// bytes of the pairs, K2 that of distinct pairs.
//
// Facts
//
//  1. (Memoryless data.) For bytes drawn independently from one
//     distribution, E[H0 - H1] = (K2 - K1 - K0 + 1) / (2 (n - 1) ln 2) up to
//     terms in 1/n^2 (the plug-in estimator of the entropy of a variable
//     taking K values from m samples falls short by (K - 1) / (2 m ln 2);
//     H1 = H(pair) - H(first byte) loses K2 - 1 and gains K1 - 1, H0 loses
//     K0 - 1, and the true H1 and H0 are equal). So the order-1 gain
//     G = H0 - H1 - (K2 - K1 - K0 + 1) / (2 (n - 1) ln 2) is about 0 there,
//     and its spread is far below kMinGainShare of H0 once n >= kMinProbeBytes
//     (at least 16 samples per possible pair). Measured on 4 MiB: |G| / H0
//     below 10^-5 on five memoryless families (2 to 200 values), 0.23 to
//     0.36 on text, C headers, executables and logs.
//  2. (Repeats.) A repeat is counted only where the bytes are compared
//     equal to an earlier occurrence, so the repeated count never exceeds
//     the bytes that truly repeat an earlier stretch of at least L bytes.
//     L = clamp(ceil(64 / H0), 16, 1024) bytes: about 64 bits of
//     information, so that memoryless data of low entropy (two values,
//     H0 = 0.47) hardly ever repeat by chance. Every L-gram starting at a
//     multiple of L/2 is remembered (the latest of equal hashes), so a
//     repeat of at least L + L/2 - 1 bytes whose start is examined is found.
//     This catches memoryless data copied twice, which H1 barely sees.
//     A match is counted only when its L bytes carry at least kRepeatBits
//     bits by the stretch's order-0 costs (log2(n / count) per byte, at
//     least 1/16 as for L, so a stretch of one value repeats): L is
//     sized for the average byte, and memoryless bytes with one common value
//     (one of 200 at 89 %) repeat L-grams of it with one or two others by
//     chance, about 19 bits each; a true repeat of text carries about 80.
//  3. (Determinism.) The result depends on the bytes alone.
//  4. (Sparse pairs.) Fact 1's correction holds where every pair is seen
//     many times; with many rare values most pairs of them are seen once
//     or never, and the correction (counting the pairs seen) then falls
//     short: 4 MiB of one value at 89 % among 200 gave G / H0 = 0.0023.
//     So G is measured over classes: each byte of at least n / kRareShare
//     occurrences its own, the rarer ones pooled. Pooling is a function of
//     the bytes, so memoryless bytes stay memoryless over the classes and
//     Fact 1 holds there with pairs of at least n / kRareShare^2 expected
//     occurrences; the context it hides is among bytes that make under
//     1 / kRareShare of the stretch each. H0 stays that of the bytes.
#pragma once

#include <cstdint>
#include <span>

namespace vli {

// Below this the probe does not judge (Fact 1's sampling): a stretch
// this short is planned whatever it holds.
inline constexpr std::uint64_t kMinProbeBytes = std::uint64_t{1} << 20;
// G of Fact 1 as a share of H0 above which a stretch has context.
inline constexpr double kMinGainShare = 0.001;
// Fact 4: a byte is its own class for the order-1 gain when it makes at
// least 1 / kRareShare of the stretch; the rarer ones are one class.
inline constexpr std::uint64_t kRareShare = 1024;
// Fact 2: the least information of a counted repeat.
inline constexpr double kRepeatBits = 64;
// Repeated bytes (Fact 2) as a share of the stretch above which it has
// structure.
inline constexpr double kMinRepeatShare = 0.01;

struct ContextEvidence {
  double h0 = 0;                    // bits per byte
  double order1_gain = 0;           // G of Fact 1, bits per byte
  std::uint64_t repeat_length = 0;  // L of Fact 2
  std::uint64_t repeated = 0;       // bytes found in repeats
};

ContextEvidence ProbeContext(std::span<const std::uint8_t> stretch);

// Whether the transform is worth planning for `stretch`: short, or with
// context or repeats by the thresholds above.
bool MayHaveContext(std::span<const std::uint8_t> stretch);

}  // namespace vli
