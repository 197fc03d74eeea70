#include "arithmetic/mixed_radix.h"

#include <cstddef>
#include <vector>

namespace vli {

void CombineDigits(std::span<const Mpz> digits, std::span<const Mpz> radixes, mpz_ptr integer,
                   mpz_ptr product) {
  const size_t s = radixes.size();
  if (s == 0) {
    mpz_set_ui(integer, 0);
    if (product != nullptr) mpz_set_ui(product, 1);
    return;
  }
  // Each round joins adjacent blocks in pairs; blocks j of a round are
  // values[j] with its product products[j].
  std::vector<Mpz> values(s), products(s);
  for (size_t i = 0; i < s; ++i) {
    mpz_set(values[i], digits[i]);
    mpz_set(products[i], radixes[i]);
  }
  Mpz term;
  for (size_t count = s; count > 1; count = (count + 1) / 2) {
    for (size_t j = 0; 2 * j < count; ++j) {
      const size_t low = 2 * j, high = 2 * j + 1;
      if (high == count) {  // the odd block out moves up unchanged
        mpz_swap(values[j], values[low]);
        mpz_swap(products[j], products[low]);
        continue;
      }
      mpz_mul(term, products[low], values[high]);  // Fact 3
      mpz_add(values[j], values[low], term);
      // The last block stays last, never the lower of a pair: its product
      // is only the caller's.
      if (product != nullptr || high + 1 < count) {
        mpz_mul(products[j], products[low], products[high]);
      }
    }
  }
  mpz_swap(integer, values[0]);
  if (product != nullptr) mpz_swap(product, products[0]);
}

void SplitDigits(mpz_srcptr integer, std::span<const Mpz> radixes, std::span<Mpz> digits) {
  const size_t s = radixes.size();
  if (s == 0) {
    mpz_set(digits[0], integer);
    return;
  }
  // counts[t]: the nodes of level t; level 0 is the radixes, the top level
  // has one node, whose value is the whole integer.
  std::vector<size_t> counts{s};
  while (counts.back() > 1) counts.push_back((counts.back() + 1) / 2);
  const size_t top = counts.size() - 1;
  // products[t][j], for 1 <= t < top, covers the children 2j and 2j + 1 of
  // level t - 1 (only 2j for an odd count).
  std::vector<std::vector<Mpz>> products(top);
  auto product = [&](size_t t, size_t j) -> mpz_srcptr {
    return t == 0 ? radixes[j].get() : products[t][j].get();
  };
  for (size_t t = 1; t < top; ++t) {
    products[t] = std::vector<Mpz>(counts[t]);
    for (size_t j = 0; j < counts[t]; ++j) {
      if (2 * j + 1 < counts[t - 1]) {
        mpz_mul(products[t][j], product(t - 1, 2 * j), product(t - 1, 2 * j + 1));
      } else {
        mpz_set(products[t][j], product(t - 1, 2 * j));
      }
    }
  }
  // From the top down, each value splits by its left child's product
  // (Fact 2): the remainder to the left child, the quotient to the right.
  std::vector<Mpz> values(1), below;
  mpz_set(values[0], integer);
  for (size_t t = top; t > 0; --t) {
    below = std::vector<Mpz>(counts[t - 1]);
    for (size_t j = 0; j < counts[t]; ++j) {
      if (2 * j + 1 < counts[t - 1]) {
        mpz_tdiv_qr(below[2 * j + 1], below[2 * j], values[j], product(t - 1, 2 * j));
      } else {
        mpz_swap(below[2 * j], values[j]);
      }
    }
    values.swap(below);
  }
  // The leaves: V_i = d_i + r_i (what is above), non-zero above only for the
  // last radix, whose quotient is the last digit.
  Mpz above;
  for (size_t i = 0; i < s; ++i) {
    mpz_tdiv_qr(above, digits[i], values[i], radixes[i]);
    if (i + 1 == s) mpz_swap(digits[s], above);
  }
}

}  // namespace vli
