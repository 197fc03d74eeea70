#!/usr/bin/env python3
"""Size bounds for coding a file with its byte frequencies known, in bytes.

    entropy_bounds.py FILE

Prints two tab-separated numbers after a header line:
  shannon_bytes      ceil(ceil(n*H) / 8), n*H = sum over byte values of
                     c*log2(n/c), the static-frequency (order-0) Shannon limit
  multinomial_bytes  ceil(ceil(log2(n! / prod c!)) / 8), the size of an
                     integer that numbers every arrangement of those bytes:
                     what a perfect enumerative code of the file needs
Both are computed exactly with integers: ceil(n*H) is the least m with
2^m * prod c^c >= n^n, and ceil(log2 M) is the bit length of M - 1.
"""

import collections
import math
import sys


def ceil_log2_ratio(numerator, denominator):
    """The least integer m with 2^m * denominator >= numerator (both > 0)."""

    def reaches(m):
        if m >= 0:
            return denominator << m >= numerator
        return denominator >= numerator << -m

    # numerator >= 2^(bits - 1) > 2^m * denominator for this m: a lower start.
    m = numerator.bit_length() - denominator.bit_length() - 1
    while not reaches(m):
        m += 1
    return m


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    n = len(data)
    counts = collections.Counter(data).values()

    power_product = 1
    factorial_product = 1
    for c in counts:
        power_product *= c ** c
        factorial_product *= math.factorial(c)
    shannon_bits = ceil_log2_ratio(n ** n, power_product) if n else 0
    arrangements = math.factorial(n) // factorial_product
    multinomial_bits = (arrangements - 1).bit_length()

    print("shannon_bytes\tmultinomial_bytes")
    print(f"{(shannon_bits + 7) // 8}\t{(multinomial_bits + 7) // 8}")


if __name__ == "__main__":
    main()
