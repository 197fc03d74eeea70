// The exact big-integer arithmetic of enumerative coding, behind one interface.
//
// A symbol of count c whose occurrences have the free indices p1 < ... < pc
// (ranks among the positions earlier symbols left free) is ranked by its
// binomial sum
//     N = C(p1, 1) + C(p2, 2) + ... + C(pc, c),
// which takes every value 0 .. C(L, c) - 1 exactly once over the sets of c
// free indices out of L. Unranking recovers the indices from the top down:
// pk is the largest Q with C(Q, k) <= N, and C(pk, k) is taken off N.
//
// Two implementations give identical values: ReferenceArithmetic computes
// every coefficient as a falling product divided by a factorial and each
// estimate from an exact integer root (kept for tests and benchmarks), and
// FastArithmetic, the programs' path, carries coefficients from one index to
// the next and takes estimates from logarithms. What the trace prints of the
// unranking (the estimate, a step down, the number of steps up) is defined by
// the reference procedure; the fast path reproduces it exactly.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <memory>
#include <span>

#include "arithmetic/mpz.h"

namespace vli {

// One occurrence found by the search phase of unranking.
struct SearchStep {
  // Q0 = floor(k/2) + floor((N * k!)^(1/k)), raised to k when below it.
  uint64_t estimated = 0;
  // C(Q0, k) > N: the answer is Q0 - 1 (never lower).
  bool adjusted_down = false;
  // Otherwise the answer is Q0 + adjusted_up.
  uint64_t adjusted_up = 0;
  // The occurrence's free index: the largest Q with C(Q, k) <= N.
  uint64_t free_index = 0;
};

class EnumerativeArithmetic {
 public:
  virtual ~EnumerativeArithmetic() = default;

  // result := C(n, k); 0 when n < k, 1 when k = 0.
  virtual void Binomial(mpz_ptr result, uint64_t n, uint64_t k) = 0;

  // A fresh arithmetic of the same kind and options, for another thread: an
  // object is used by one thread at a time, and the values of all are the
  // same.
  virtual std::unique_ptr<EnumerativeArithmetic> Fork() const = 0;
  // Takes in what a fork recorded (counts for tests), once it is done.
  virtual void Merge(const EnumerativeArithmetic& /*fork*/) {}

  // sum := C(p[0], f) + C(p[1], f + 1) + ... for strictly ascending free
  // indices, p[0] being occurrence number f = first_occurrence: a symbol's
  // binomial sum for f = 1, or the part of it from occurrence f on for a
  // slice of its free indices.
  virtual void RankFreeIndices(mpz_ptr sum, std::span<const uint64_t> free_indices,
                               uint64_t first_occurrence) = 0;

  // The coded symbols' binomial sums as the digits of one mixed-radix number,
  // least significant first, digit i below its radix r_i = C(L_i, c_i):
  // integer := d_0 + r_0 (d_1 + r_1 (... + r_{s-2} d_{s-1})) and, unless it
  // is null, product := r_0 ... r_{s-1}, for s = digits.size() =
  // radixes.size().
  virtual void CombineDigits(std::span<const Mpz> digits, std::span<const Mpz> radixes,
                             mpz_ptr integer, mpz_ptr product) = 0;
  // Its inverse: digits[i] := integer's digit i for i < s = radixes.size(),
  // and digits[s] := the quotient by all s radixes (digits.size() = s + 1).
  virtual void SplitDigits(mpz_srcptr integer, std::span<const Mpz> radixes,
                           std::span<Mpz> digits) = 0;

  // Unranking of one symbol: Start with its binomial sum and count, then call
  // NextOccurrence while it returns true. Each call finds the highest
  // occurrence still unplaced as long as the remaining sum exceeds the
  // remaining count; once it does not, it returns false and the rest (a sum
  // no larger than the count) is placed without big-integer arithmetic.
  // The caller guarantees the sum is below C(L, count) for some L < 2^32, so
  // every free index fits a small integer.
  // Without `with_estimates` the steps' estimates and adjustments (what the
  // trace shows of the search) are left unset; only the free indices count.
  virtual void StartUnrank(mpz_srcptr sum, uint64_t count, bool with_estimates) = 0;
  virtual bool NextOccurrence(SearchStep& step) = 0;
  virtual uint64_t RemainingCount() const = 0;
  // Valid once NextOccurrence has returned false: at most RemainingCount().
  virtual uint64_t RemainingSum() const = 0;
};

}  // namespace vli
