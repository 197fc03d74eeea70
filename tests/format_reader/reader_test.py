#!/usr/bin/env python3
"""The independent reader against the writer and against the page.

python3 reader_test.py GROUP, GROUP one of: order0, transformed, tree,
modelled, streams, examples, parts (ctest runs each as its own test).
VLI_PROGRAM names the built vli program; PYTHONPATH may hold the built
Python module (its cases are skipped without it); VLI_FORMAT_PAGE names
doc/format.md.

Each writer group compresses small inputs (a few KB to 200 KB; the order-0
tree needs a memoryless stretch of 1 MiB) with options that force its forms,
restores them with the reader written from the page alone, compares with
the input, and checks that every form the group is for was written, so a
writer that stopped making one cannot leave it untested.
"""

import os
import random
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
ROOT = os.path.dirname(os.path.dirname(HERE))

from modelled import decode_model, decode_modelled  # noqa: E402
from order0_tree import decode_order0_tree, rank_bits, unrank_bits  # noqa: E402
from page_examples import code_blocks, inline_hex  # noqa: E402
from transformed import decode_transformed, x86_filter  # noqa: E402
from vli_payload import FormatError, decode_vli  # noqa: E402
from vlz_reader import read_vlz  # noqa: E402
import xxh64  # noqa: E402

PROGRAM = os.environ.get("VLI_PROGRAM", os.path.join(ROOT, "build", "release", "vli"))
PAGE = os.environ.get("VLI_FORMAT_PAGE", os.path.join(ROOT, "doc", "format.md"))


def project_text(limit):
    """Prose and sources of the checkout: text with context."""
    out = bytearray()
    for folder, suffix in (("doc", ".md"), ("man", ""), ("core", ".cc"), ("core", ".h")):
        for base, _, names in sorted(os.walk(os.path.join(ROOT, folder))):
            for name in sorted(names):
                if name.endswith(suffix):
                    with open(os.path.join(base, name), "rb") as f:
                        out += f.read()
    return bytes((out * (1 + limit // max(1, len(out))))[:limit])


def x86_code(limit):
    """Code-like bytes: a few instruction strings, and calls (E8) to a few
    functions, each call's displacement relative to its end as in x86
    code, so that the branch filter makes the calls of one function equal."""
    rng = random.Random(8)
    words = [rng.randbytes(rng.randint(2, 7)) for _ in range(40)]
    targets = [rng.randrange(limit) for _ in range(24)]
    out = bytearray()
    while len(out) < limit:
        if rng.random() < 0.25:
            displacement = (rng.choice(targets) - (len(out) + 5)) % (1 << 32)
            out += b"\xe8" + displacement.to_bytes(4, "little")
        else:
            out += rng.choice(words)
    return bytes(out[:limit])


def seeded(seed, size, values, weights):
    return bytes(random.Random(seed).choices(values, weights=weights, k=size))


def inputs():
    text = project_text(200000)
    code = x86_code(200000)
    return {
        "text": text,
        "text60k": text[:60000],
        "code": code,
        "random": random.Random(1).randbytes(70000),
        "zeros": bytes(100000),
        "all256": seeded(2, 64000, range(256), [1] * 10 + [50] * 246),
        "mixed": bytes(30000) + random.Random(3).randbytes(20000) + text[:50000],
        "memoryless": seeded(4, 1 << 20, b"abc", [6, 3, 1]),
        "one": b"x",
        "six": b"aaaaaa",
        "empty": b"",
    }


# Per group: (input, vli options) and the forms it must have written: block
# types, and for type 8 ("8/f") its flags (1 the x86 filter, 2 the prediction).
GROUPS = {
    "order0": ([("text60k", ["--no-bwt"]), ("text60k", ["--no-bwt", "-B", "4000", "--no-check"]),
                ("text60k", ["-0", "-B", "777"]), ("random", []), ("zeros", []),
                ("all256", ["--no-bwt"]), ("mixed", ["-0"]), ("one", []), ("six", []),
                ("empty", []), ("text60k", ["-B", "1", "--no-bwt"])],
               {1, 2, 3, 4}),
    "transformed": ([("text", ["--bwt", "--no-model"]), ("text", ["-1", "--no-check"]),
                     ("code", ["--x86", "--no-model"]), ("text60k", ["--x86", "--no-model"]),
                     ("code", ["-1"]), ("mixed", ["--bwt", "--no-model", "-B", "300"]),
                     ("text", ["-1", "--bwt-block-size=64KiB"]), ("all256", ["--bwt", "--no-model"])],
                    {5, 6}),
    "tree": ([("memoryless", [])], {9}),
    "modelled": ([("text", []), ("text", ["-2"]), ("text60k", ["-9"]), ("code", []),
                  ("code", ["-5"]), ("text60k", ["--x86"]), ("mixed", ["--no-check"]),
                  ("text", ["--bwt-block-size=64KiB"]), ("all256", []),
                  # long-range: the filtered, predicted form (its repeats taken by copies
                  # in the stream above that once wrote it)
                  ("text", ["--x86"])],
                 {"8/0", "8/1", "8/2", "8/3"}),
}


# The library through the Python module, where it is built.
MODULE_CASES = {
    "order0": [("text60k", {"block_size": 5000, "check": False}), ("all256", {"preset": 0})],
    "transformed": [("code", {"preset": 1})],
    "modelled": [("text", {"preset": 2}), ("text60k", {"preset": 9, "check": False})],
}


def block_forms(data, types):
    """Types, with type 8 as 8/flags, from the raw stream (walked here,
    since read_vlz reports types only)."""
    forms, pos, kinds = set(), 0, iter(types)
    while pos < len(data):
        checked = data[pos + 5] & 1
        pos += 6 + (1 if data[pos + 5] & 2 else 0)  # long-range: the window byte
        while data[pos]:
            kind, size = next(kinds), int.from_bytes(data[pos + 5:pos + 9], "little")
            forms.add(kind if kind != 8 else "8/%d" % data[pos + 9])
            pos += 9 + size + 8 * checked
        pos += 9 + 8 * checked
    return forms


class WriterStreams(unittest.TestCase):
    group = None

    def restore(self, stream, original, name):
        content, types = read_vlz(stream)
        self.assertEqual(len(content), len(original), name)
        self.assertTrue(content == original, name)
        return block_forms(stream, types)

    def test_the_reader_restores_every_stream(self):
        cases, expected = GROUPS[self.group]
        data = inputs()
        seen = set()
        with tempfile.TemporaryDirectory() as tmp:
            for name, options in cases:
                label = "%s %s" % (name, " ".join(options))
                path = os.path.join(tmp, name)
                with open(path, "wb") as f:
                    f.write(data[name])
                stream = subprocess.run([PROGRAM, "-c", "-T", "2"] + options + [path],
                                        check=True, stdout=subprocess.PIPE).stdout
                with self.subTest(label):
                    seen |= self.restore(stream, data[name], label)
        self.assertEqual(expected - seen, set(), "forms not written")

    def test_the_module_streams(self):
        try:
            import vli
        except ImportError:
            self.skipTest("the Python module is not on PYTHONPATH")
        data = inputs()
        for name, kwargs in MODULE_CASES.get(self.group, []):
            with self.subTest(name=name, **kwargs):
                self.restore(vli.compress(data[name], **kwargs), data[name], name)


class PageExamples(unittest.TestCase):
    """Each worked example of doc/format.md restores what the page says."""

    def setUp(self):
        with open(PAGE, encoding="utf-8") as f:
            self.page = f.read()

    def block(self, heading, index=0):
        return code_blocks(self.page, heading)[index]

    def test_the_stream_example(self):
        stream = self.block("## Example")
        self.assertEqual(len(stream), 41)
        self.assertEqual(read_vlz(stream), (b"aaaaaa", [2]))

    def test_the_vli_example(self):
        payload = inline_hex(self.page, "the `.vli` `")
        self.assertEqual(decode_vli(payload, 11), b"abracadabra")

    def test_the_transformed_examples(self):
        banana, ab = (self.block("#### Transformed payload (type 5)", i) for i in (0, 1))
        self.assertEqual(len(banana), 21)
        self.assertEqual(decode_transformed(banana, 6), b"banana")
        self.assertEqual(decode_transformed(ab, 48), b"a" * 47 + b"b")

    def test_the_x86_example(self):
        lines = code_blocks(self.page, "#### x86-transformed payload (type 6)", lines=True)[0]
        raw, filtered = lines
        self.assertEqual(x86_filter(raw, encode=True), filtered)
        self.assertEqual(x86_filter(filtered, encode=False), raw)

    def test_the_order0_parts_example(self):
        from order0_parts import decode_order0_parts
        payload = self.block("#### Order-0 parts payload (type 9)")
        self.assertEqual(len(payload), 17)
        self.assertEqual(decode_order0_parts(payload, 20), b"abbabaabbbabaababbab")

    def test_the_order0_tree_example(self):
        payload = self.block("#### Order-0 tree payload (type 7)")
        self.assertEqual(len(payload), 26)
        self.assertEqual(decode_order0_tree(payload, 11), b"abracadabra")

    def test_the_modelled_example(self):
        model = self.block("#### Modelled payload (type 8)")
        self.assertEqual(len(model), 23)
        self.assertEqual(decode_model(model, 6), b"annbaa")
        self.assertEqual(decode_modelled(b"\x00\x04\x00\x00\x00" + model, 6), b"banana")

    def test_the_rank_by_halving_example(self):
        bits = [0] * 100
        bits[3] = bits[10] = 1
        self.assertIn("R = 2982", self.page)
        self.assertEqual(rank_bits(bits), 2982)

    def test_a_refused_example_is_refused(self):
        # The page's examples with one byte changed: the reader is not
        # merely accepting everything.
        payload = bytearray(self.block("#### Order-0 tree payload (type 7)"))
        payload[-1] = 3  # node 4's rank: not below C(3, 2) = 3
        with self.assertRaises(FormatError):
            decode_order0_tree(bytes(payload), 11)


class Streams(unittest.TestCase):
    """A file of several streams, and what may not follow one."""

    def compress(self, data, *options):
        return subprocess.run([PROGRAM, "-c"] + list(options), input=data, check=True,
                              stdout=subprocess.PIPE).stdout

    def test_concatenated_streams_restore_their_concatenation(self):
        data = inputs()
        parts = [self.compress(data["six"]), self.compress(data["empty"], "--no-check"),
                 self.compress(data["text60k"])]
        self.assertEqual(len(parts[1]), 15)  # no block, no checksum: 6 + 9 bytes
        self.assertEqual(read_vlz(b"".join(parts))[0], data["six"] + data["text60k"])

    def test_cut_or_followed_streams_are_refused(self):
        stream = self.compress(inputs()["six"])
        for bad in (stream[:-1], stream + b"\x89VL", stream + b"\x00" * 6, b""):
            with self.subTest(size=len(bad)), self.assertRaises(FormatError):
                read_vlz(bad)


class FastArithmetic(unittest.TestCase):
    """The reader's fast paths against Python's straightforward ones."""

    def test_division_by_halves_is_divmod(self):
        from order0_tree import _divmod
        rng = random.Random(6)
        for bits_a, bits_b in ((300000, 100000), (200001, 199999), (90000, 30000), (50, 20)):
            a, b = rng.getrandbits(bits_a), rng.getrandbits(bits_b) | 1 << (bits_b - 1)
            self.assertTrue(_divmod(a, b) == divmod(a, b), (bits_a, bits_b))
            self.assertTrue(_divmod(b * 12345 * a, b) == (12345 * a, 0), (bits_a, bits_b))

    def test_binomials_by_prime_powers_are_comb(self):
        from math import comb
        from order0_tree import _comb
        for n, k in ((4096, 1), (4096, 2048), (5003, 5002), (10007, 17), (65536, 20000), (128, 64)):
            self.assertEqual(_comb(n, k), comb(n, k), (n, k))

    def test_ranks_by_halving_invert(self):
        rng = random.Random(7)
        for n in (1, 63, 64, 65, 129, 1000, 5000):
            for k in {0, 1, n // 3, n - 1, n}:
                bits = [1] * k + [0] * (n - k)
                rng.shuffle(bits)
                self.assertEqual(unrank_bits(rank_bits(bits), n, k), bits, (n, k))


class XXH64(unittest.TestCase):
    def test_published_values(self):
        self.assertEqual(xxh64.xxh64_pure(b""), 0xEF46DB3751D8E999)
        self.assertEqual(xxh64.xxh64_pure(b"aaaaaa"), 0x34B72A3161549B78)  # the page's example

    def test_every_length_agrees_with_the_module(self):
        if not xxh64.MODULE:
            self.skipTest("python3-xxhash is not installed")
        data = random.Random(5).randbytes(300)
        for n in range(len(data)):
            self.assertEqual(xxh64.xxh64_pure(data[:n]), xxh64.xxh64(data[:n]), n)


def main():
    group = sys.argv[1] if len(sys.argv) > 1 else ""
    loader = unittest.TestLoader()
    if group in GROUPS:
        WriterStreams.group = group
        suite = loader.loadTestsFromTestCase(WriterStreams)
    elif group == "examples":
        suite = loader.loadTestsFromTestCase(PageExamples)
    elif group == "streams":
        suite = loader.loadTestsFromTestCase(Streams)
    elif group == "parts":
        suite = unittest.TestSuite([loader.loadTestsFromTestCase(FastArithmetic),
                                    loader.loadTestsFromTestCase(XXH64)])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
