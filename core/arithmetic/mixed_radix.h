// The encoded integer as a mixed-radix number, put together and taken apart
// along a product tree instead of one digit at a time.
//
// The coded symbols' binomial sums d_0, d_1, ... are the digits of
//   V = d_0 + r_0 (d_1 + r_1 (d_2 + ... + r_{s-1} d_s)),
// least significant first, where r_i = C(L_i, c_i) is the radix of digit i
// and 0 <= d_i < r_i for i < s. One digit at a time, V costs s passes over
// numbers as long as V (a multiplication or a division by a radix each):
// quadratic in the number of symbols. Along a balanced tree of the radixes'
// products it costs a few multiplications or divisions of balanced operands
// per level of the tree, where GMP's fast algorithms apply.
//
// Fact 1 (a block of digits). For digits d_l .. d_{m-1} with d_i < r_i and
// P = r_l ... r_{m-1}, the number U = d_l + r_l (d_{l+1} + ... + r_{m-2}
// d_{m-1}) satisfies 0 <= U <= P - 1. Proof: at most (r_l - 1) + r_l ((r_{l+1}
// - 1) + ...), which telescopes to r_l ... r_{m-1} - 1.
//
// Fact 2 (splitting at a product). For V = U + P W, with U and P those of
// Fact 1 for the lower block and W the number of the digits above it, U is
// V mod P and W is floor(V / P). Proof: 0 <= U < P (Fact 1), and the
// quotient and remainder of a division are unique. So dividing by the
// product of a block's radixes leaves the block's own number as the
// remainder and the number of the digits above it as the quotient, whatever
// those are: the last quotient, d_s, is bounded by nothing.
//
// Fact 3 (joining). For adjacent blocks, V = U_low + P_low U_high and P =
// P_low P_high. Proof: substitute the definition. Applied pairwise from the
// digits up, this builds V and the product of every radix in ceil(log2 s)
// rounds, and Fact 2 applied from the top down takes V apart along the same
// tree: each node's value splits by its left child's product into its
// children's values, and at the leaves V_i = d_i + r_i (what is above),
// which is only non-zero on the rightmost path, where it gives d_s.
#pragma once

#include <gmp.h>

#include <span>

#include "arithmetic/mpz.h"

namespace vli {

// integer := d_0 + r_0 (d_1 + ... + r_{s-2} d_{s-1}) for s = digits.size() =
// radixes.size(), and product := r_0 ... r_{s-1} unless it is null (Fact 3).
void CombineDigits(std::span<const Mpz> digits, std::span<const Mpz> radixes, mpz_ptr integer,
                   mpz_ptr product);

// digits[i] := digit i of integer for i < s = radixes.size(), and digits[s] :=
// floor(integer / (r_0 ... r_{s-1})); digits.size() = s + 1 (Fact 2).
void SplitDigits(mpz_srcptr integer, std::span<const Mpz> radixes, std::span<Mpz> digits);

}  // namespace vli
