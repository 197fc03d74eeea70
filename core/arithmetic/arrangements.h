// The number of arrangements of a multiset of bytes, in bits: the size every
// coded integer is measured against.
//
// Fact 1 (what is computed). Log2Arrangements(n, counts, count_of) returns
// the rounded value of log2 A, A = n! / (c1! c2! ...), where the c_i are
// count_of(x) for the elements x of `counts` (absent and single values take
// nothing off, as 0! = 1! = 1). It takes LogGamma(n + 1), subtracts
// LogGamma(c + 1) for every c >= 2 in the order of `counts`, and divides by
// ln 2, each step rounded once in Float (floating_point.h, Fact 1), so a
// caller's error bound counts 1 + (values of c >= 2) LogGamma results, as
// many subtractions and one division. Limits: n < 2^53 (exact as a double);
// the result's error, and the margin that covers it, are each caller's: the
// coded-size bound of a block (block_coding.cc, Fact 1) and the encoded
// data's bound of a table (vli_format.cc) stand on their own facts.
#pragma once

#include <cstdint>
#include <numbers>

#include "arithmetic/floating_point.h"

namespace vli {

template <typename Float, typename Counts, typename CountOf>
Float Log2Arrangements(std::uint64_t n, const Counts& counts, CountOf count_of) {
  Float log_arrangements = LogGamma(static_cast<Float>(n) + 1);
  for (const auto& entry : counts) {
    const std::uint64_t c = count_of(entry);
    if (c >= 2) log_arrangements -= LogGamma(static_cast<Float>(c) + 1);
  }
  return log_arrangements / std::numbers::ln2_v<Float>;
}

}  // namespace vli
