#!/usr/bin/env python3
"""Deterministic benchmark inputs, one file per family and size.

    generate_inputs.py --out DIR --sizes 1000,64000 [--sample FILE] [--seed S]

writes DIR/FAMILY-SIZE for every family below and every size, and
DIR/families.tsv (name, description). Each family draws from its own
splitmix64 stream (seeded from --seed and the family's name), so the files do
not depend on the Python version, and a smaller file of a family is a prefix
of every larger one: growth measurements see the same data, only more of it.

The coder needs at least two distinct byte values and at least one absent
byte value; every file is checked for both and generation fails otherwise.
"""

import argparse
import hashlib
import os
import sys

MASK64 = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def below(self, bound):
        """Uniform in 0..bound-1 (multiply-shift; the bias is below 2^-40)."""
        return (self.next() * bound) >> 64


def weighted(rng, symbols, weights):
    """Draws symbols with integer weights, exactly."""
    total = sum(weights)
    cumulative = []
    running = 0
    for weight in weights:
        running += weight
        cumulative.append(running)

    def draw():
        r = rng.below(total)
        for symbol, bound in zip(symbols, cumulative):
            if r < bound:
                return symbol
        raise AssertionError("unreachable")

    return draw


def binary_50(rng, size, _sample):
    return bytes(b"ab"[rng.below(2)] for _ in range(size))


def binary_10(rng, size, _sample):
    draw = weighted(rng, b"ab", [9, 1])
    return bytes(draw() for _ in range(size))


def dna_4(rng, size, _sample):
    return bytes(b"ACGT"[rng.below(4)] for _ in range(size))


def geometric_16(rng, size, _sample):
    # P(k) proportional to 2^-k for the letters a..p (k = 0..15).
    draw = weighted(rng, b"abcdefghijklmnop", [1 << (15 - k) for k in range(16)])
    return bytes(draw() for _ in range(size))


def uniform_200(rng, size, _sample):
    return bytes(rng.below(200) for _ in range(size))


def markov_text(rng, size, sample):
    """Order-3 character Markov chain trained on the sample text.

    The text is read as a ring, so every context has a successor. With a short
    training text most contexts have a single successor: the output is the
    text's phrases, recombined wherever a context was followed by different
    characters. It only uses byte values that the sample uses."""
    order = 3
    ring = sample + sample[:order]
    successors = {}
    for i in range(len(sample)):
        successors.setdefault(ring[i:i + order], []).append(ring[i + order])
    out = bytearray(sample[:order])
    while len(out) < size:
        choices = successors[bytes(out[-order:])]
        out.append(choices[rng.below(len(choices))])
    return bytes(out[:size])


FAMILIES = [
    ("binary-50", "two byte values (a, b), each with probability 0.5", binary_50),
    ("binary-10", "two byte values, a with probability 0.9 and b with 0.1", binary_10),
    ("dna-4", "four byte values (A, C, G, T), uniform", dna_4),
    ("geometric-16", "16 byte values (a..p), P(k) proportional to 2^-k", geometric_16),
    ("uniform-200", "200 byte values (0..199), uniform", uniform_200),
    ("text", "English-like text: order-3 character Markov chain trained on "
             "samples/sample.txt", markov_text),
]


def family_seed(seed, name):
    digest = hashlib.sha256(f"{seed}:{name}".encode()).digest()
    return int.from_bytes(digest[:8], "little")


def check(name, data):
    used = len(set(data))
    if used < 2 or used > 255:
        sys.exit(f"generate_inputs: {name} uses {used} byte values; "
                 "the coder needs at least 2 and at most 255")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--sizes", required=True,
                        help="comma-separated sizes in bytes")
    parser.add_argument("--sample", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "samples", "sample.txt"))
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--families", default="",
                        help="comma-separated subset of the families (default: all)")
    args = parser.parse_args()

    sizes = sorted({int(s) for s in args.sizes.split(",") if s})
    wanted = set(f for f in args.families.split(",") if f)
    with open(args.sample, "rb") as f:
        sample = f.read()
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "families.tsv"), "w") as listing:
        listing.write("family\tdescription\n")
        for name, description, generate in FAMILIES:
            if wanted and name not in wanted:
                continue
            listing.write(f"{name}\t{description}\n")
            # One stream for the largest size; smaller sizes are its prefixes.
            data = generate(SplitMix64(family_seed(args.seed, name)), sizes[-1], sample)
            for size in sizes:
                check(f"{name}-{size}", data[:size])
                with open(os.path.join(args.out, f"{name}-{size}"), "wb") as f:
                    f.write(data[:size])


if __name__ == "__main__":
    main()
