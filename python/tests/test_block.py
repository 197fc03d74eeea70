"""One block: compress_block / decompress_block, and the arrangement as
(counts, N) with N a Python int, and back."""

import collections
import itertools
import math

import pytest

import vli
from conftest import text_like


def arrangements(data):
    counts = collections.Counter(data)
    return math.factorial(len(data)) // math.prod(map(math.factorial, counts.values()))


@pytest.mark.parametrize("data", [b"ab", b"abracadabra", text_like(64_000, 1),
                                  bytes(range(255)) * 10])
def test_block_round_trip(data):
    block = vli.compress_block(data)
    assert vli.decompress_block(block) == data
    assert vli.decompress_block(bytearray(block), threads=2) == data
    assert vli.compress_block(memoryview(data), threads=2) == block


def test_every_arrangement_of_a_small_multiset_and_back():
    multiset = b"aabbbc\xff"
    m = arrangements(multiset)
    seen = set()
    for perm in set(itertools.permutations(multiset)):
        data = bytes(perm)
        counts, n = vli.arrangement(data)
        assert isinstance(n, int) and 0 <= n < m
        assert counts == tuple(data.count(v) for v in range(256))
        assert vli.from_arrangement(counts, n) == data
        seen.add(n)
    assert seen == set(range(m))
    with pytest.raises(vli.VliError) as caught:
        vli.from_arrangement(counts, m)
    assert caught.value.code == "integer-too-large"


def test_the_integer_is_the_blocks():
    counts, n = vli.arrangement(b"abracadabra")
    assert n == 45379
    # A block of 64000 bytes: an integer of tens of thousands of bits, exact.
    data = text_like(64_000, 2)
    counts, n = vli.arrangement(data)
    assert n.bit_length() > 100_000 and n < arrangements(data)
    assert vli.compress_block(data).endswith(n.to_bytes((n.bit_length() + 7) // 8, "big"))
    assert vli.from_arrangement(collections.Counter(data), n) == data  # a mapping


@pytest.mark.parametrize("call,error,detail", [
    (lambda: vli.compress_block(b"aaaa"), vli.VliError, "too-few-symbols"),
    (lambda: vli.compress_block(b""), vli.VliError, "too-few-symbols"),
    (lambda: vli.compress_block(bytes(range(256))), vli.VliError, "no-unused-byte-value"),
    (lambda: vli.compress_block(b"ab" * 32_001), vli.VliError, "input-too-large"),
    (lambda: vli.arrangement(b"z"), vli.VliError, "too-few-symbols"),
    (lambda: vli.decompress_block(b""), vli.VliError, "table-truncated"),
    (lambda: vli.compress_block("ab"), TypeError, "bytes-like"),
    (lambda: vli.from_arrangement([1] * 255, 0), ValueError, "256"),
    (lambda: vli.from_arrangement([1, 1] + [0] * 254, -1), ValueError, "negative"),
    (lambda: vli.from_arrangement([1, -1] + [0] * 254, 0), ValueError, "negative"),
    (lambda: vli.from_arrangement([1, 1.0] + [0] * 254, 0), TypeError, "int"),
    (lambda: vli.from_arrangement([1, 1] + [0] * 254, 0.0), TypeError, "int"),
    (lambda: vli.from_arrangement({256: 1}, 0), ValueError, "255"),
    (lambda: vli.from_arrangement([1] + [0] * 255, 0), vli.VliError, "too-few-symbols"),
    (lambda: vli.from_arrangement([1] * 256, 0), vli.VliError, "no-unused-byte-value"),
    (lambda: vli.from_arrangement([2**70, 1] + [0] * 254, 0), vli.VliError, "too-many-symbols"),
    (lambda: vli.from_arrangement([1, 1] + [0] * 254, 2), vli.VliError, "integer-too-large"),
])
def test_block_errors(call, error, detail):
    with pytest.raises(error) as caught:
        call()
    if error is vli.VliError:
        assert caught.value.code == detail
    else:
        assert detail in str(caught.value)
