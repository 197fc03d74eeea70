"""vli.compress / vli.decompress and the incremental objects: round trips at
the edges, the vli program's bytes, pieces against one call, max_length on
data that expand without limit, errors as lzma raises them, and threads."""

import array
import itertools
import lzma
import os
import subprocess
import sys
import threading

import pytest

import vli
from conftest import random_bytes, text_like

# Inputs at the frame's edges: nothing, one byte, one value (run blocks), a
# block and a byte, all 256 values (stored and escaped blocks), coded text.
EDGES = {
    "empty": b"",
    "one byte": b"x",
    "run": b"a" * 200_001,
    "block and a byte": text_like(64_001, 1),
    "random": random_bytes(150_000, 2),
    "text": text_like(300_000, 3),
    "mixed": text_like(70_000, 4) + b"\0" * 64_000 + random_bytes(5_000, 5),
}


@pytest.mark.parametrize("name", EDGES)
@pytest.mark.parametrize("block_size,check", [(64_000, True), (1_000, False), (1, True)])
def test_round_trip(name, block_size, check):
    data = EDGES[name]
    if block_size == 1:
        data = data[:3_000]
    packed = vli.compress(data, block_size=block_size, check=check)
    assert vli.decompress(packed) == data
    assert vli.decompress(packed, threads=2) == data


@pytest.mark.parametrize("name", ["empty", "run", "random", "mixed"])
@pytest.mark.parametrize("threads", [1, 2, 3, 0])
def test_bytes_equal_the_program(vli_program, name, threads):
    data = EDGES[name]
    assert vli.compress(data, threads=threads) == vli_program(["-c", "-T", str(threads)], data)
    for options, args in [({"block_size": 777}, ["-B", "777"]), ({"check": False}, ["--no-check"])]:
        assert vli.compress(data, threads=threads, **options) == vli_program(
            ["-c", "-T", str(threads), *args], data)
    # And what the program writes, this module reads.
    assert vli.decompress(vli_program(["-c"], data), threads=threads) == data


def test_concatenated_streams_decode_as_the_program_decodes_them(vli_program):
    a, b = EDGES["text"], EDGES["run"]
    joined = vli.compress(a) + vli.compress(b, check=False) + vli.compress(b"")
    assert vli.decompress(joined) == a + b == vli_program(["-dc"], joined)


@pytest.mark.parametrize(
    "make",
    [bytes, bytearray, memoryview, lambda d: array.array("B", d),
     lambda d: memoryview(d).cast("B", (len(d),))],
    ids=["bytes", "bytearray", "memoryview", "array", "cast memoryview"])
def test_any_contiguous_buffer(make):
    data = EDGES["text"][:100_000]
    packed = vli.compress(data)
    assert vli.compress(make(data)) == packed
    assert vli.decompress(make(packed)) == data
    assert vli.VliDecompressor().decompress(make(packed)) == data
    compressor = vli.VliCompressor()
    assert compressor.compress(make(data)) + compressor.flush() == packed
    # Items wider than a byte: their bytes, as lzma takes them.
    assert vli.compress(array.array("H", data)) == packed


def test_numpy_arrays():
    numpy = pytest.importorskip("numpy")
    data = EDGES["text"][:100_000]
    words = numpy.frombuffer(data, dtype=numpy.uint16)
    assert vli.compress(words) == vli.compress(data)
    assert vli.decompress(numpy.frombuffer(vli.compress(data), dtype=numpy.uint8)) == data
    # Not contiguous: refused with the error lzma gets from the array.
    with pytest.raises(ValueError):
        lzma.compress(words[::2])
    with pytest.raises(ValueError):
        vli.compress(words[::2])


def pieces(data, sizes):
    """data cut in pieces of the given sizes, in turn, until it is used up."""
    at = 0
    for size in itertools.cycle(sizes):
        if at >= len(data):
            return
        yield data[at:at + size]
        at += size


@pytest.mark.parametrize("sizes", [(1,), (7, 64_000, 3), (65_536,), (10**7,)])
def test_compressor_in_pieces_equals_one_call(sizes):
    data = EDGES["mixed"]
    compressor = vli.VliCompressor(block_size=10_000)
    out = b"".join(compressor.compress(p) for p in pieces(data, sizes)) + compressor.flush()
    assert out == vli.compress(data, block_size=10_000)


@pytest.mark.parametrize("sizes", [(1,), (9, 17, 1000), (64_000,), (10**7,)])
@pytest.mark.parametrize("max_length", [-1, 0, 1, 4_096, 200_000])
@pytest.mark.parametrize("threads", [1, 2])
def test_decompressor_in_pieces_equals_one_call(sizes, max_length, threads):
    data = EDGES["mixed"]
    packed = vli.compress(data, block_size=5_000)
    d = vli.VliDecompressor(threads=threads)
    out = []
    stalls = 0
    for piece in pieces(packed, sizes):
        chunk = d.decompress(piece, max_length)
        out.append(chunk)
        if max_length >= 0:
            assert len(chunk) <= max_length
        while not d.needs_input and not d.eof and max_length != 0:
            chunk = d.decompress(b"", max_length)
            assert len(chunk) <= max_length
            out.append(chunk)
        if max_length == 0:
            stalls += 1
    if max_length == 0:
        assert b"".join(out) == b"" and not d.eof  # no content is ever handed out
        return
    assert d.eof and not d.needs_input
    assert b"".join(out) == data
    assert d.unused_data == b""


def test_decompressor_stops_at_the_end_of_one_stream():
    first, second = vli.compress(EDGES["text"]), vli.compress(b"next")
    for tail in [second, b"garbage", second + b"garbage"]:
        d = vli.VliDecompressor()
        assert d.decompress(first + tail) == EDGES["text"]
        assert d.eof and not d.needs_input
        assert d.unused_data == tail
        with pytest.raises(EOFError, match="^Already at end of stream$"):
            d.decompress(b"")
    # Cut exactly at the end mark, with the rest passed later: it is the
    # next call's EOFError, and nothing of it is taken.
    d = vli.VliDecompressor()
    assert d.decompress(first) == EDGES["text"] and d.eof and d.unused_data == b""
    with pytest.raises(EOFError):
        d.decompress(second)


def test_decompressor_attributes_before_the_end():
    packed = vli.compress(EDGES["text"])
    d = vli.VliDecompressor()
    assert not d.eof and d.needs_input and d.unused_data == b""
    assert d.decompress(packed[:-1]) and d.needs_input and not d.eof
    assert d.unused_data == b""  # input kept for later is not unused_data
    d = vli.VliDecompressor()
    assert len(d.decompress(packed, 10)) == 10
    assert not d.needs_input and not d.eof


# Run in a fresh interpreter, so that the peak before the decoding is this
# script's own and not that of the tests before it.
BOMB = """
import resource, sys, vli
blocks = 2 * 2**30 // 64_000  # 2 GiB of zeros in run blocks: a stream of about 0.6 MB
compressor = vli.VliCompressor(threads=2)
zeros = bytes(64_000)
packed = b"".join(compressor.compress(zeros) for _ in range(blocks)) + compressor.flush()
assert len(packed) < 2**20
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
d = vli.VliDecompressor(threads=2)
total = len(d.decompress(packed, 2**20))
while not d.eof:
    chunk = d.decompress(b"", 2**20)
    assert 0 < len(chunk) <= 2**20
    total += len(chunk)
assert total == blocks * 64_000, total
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""


@pytest.mark.skipif(os.environ.get("VLI_UNDER_SANITIZER") == "1",
                    reason="the sanitizers' shadow memory makes the peak meaningless")
def test_max_length_bounds_memory_on_a_bomb():
    done = subprocess.run([sys.executable, "-c", BOMB], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    # The decoder's batches (a few MB) and one piece, not the 2 GiB; and the
    # long-range window the stream states (2^26 bytes at the default level)
    # with one group (16 MiB) restored and handed out.
    assert int(done.stdout) * 1024 < (64 + 64 + 32) * 2**20


ERRORS = [
    # (call, the exception, its text or VliError's code)
    (lambda: vli.compress("text"), TypeError, "bytes-like object is required"),
    (lambda: vli.compress(None), TypeError, "bytes-like object is required"),
    (lambda: vli.decompress(42), TypeError, "bytes-like object is required"),
    (lambda: vli.compress(b"", threads="2"), TypeError, ""),
    (lambda: vli.compress(b"", threads=1.5), TypeError, ""),
    (lambda: vli.compress(b"", 1), TypeError, ""),  # options are keyword-only
    (lambda: vli.compress(b"", level=1), TypeError, ""),
    (lambda: vli.compress(b"", threads=-1), ValueError, "threads"),
    (lambda: vli.compress(b"", block_size=0), ValueError, "block_size"),
    (lambda: vli.compress(b"", block_size=64_001), ValueError, "block_size"),
    (lambda: vli.VliCompressor(block_size=-5), ValueError, "block_size"),
    (lambda: vli.VliDecompressor(threads=-2), ValueError, "threads"),
    (lambda: vli.VliDecompressor().decompress("x"), TypeError, "bytes-like"),
    (lambda: vli.VliDecompressor().decompress(b"", "1"), TypeError, ""),
    (lambda: vli.compress(memoryview(b"abcd")[::2]), BufferError, ""),
    (lambda: vli.decompress(b""), vli.VliError, "not-frame"),
    (lambda: vli.decompress(b"\x89VLZ\x01\x01"), vli.VliError, "frame-truncated"),
    (lambda: vli.decompress(vli.compress(b"abc")[:-1]), vli.VliError, "frame-truncated"),
    (lambda: vli.decompress(vli.compress(b"abc") + b"x"), vli.VliError, "trailing-garbage"),
    (lambda: vli.decompress(b"\x89VLZ\x09\x01"), vli.VliError, "frame-version"),
    (lambda: vli.decompress(damaged()), vli.VliError, "checksum-mismatch"),
    (lambda: vli.VliDecompressor().decompress(b"PK\x03\x04"), vli.VliError, "not-frame"),
]


def damaged():
    packed = bytearray(vli.compress(b"stored bytes, all different"))
    packed[20] ^= 1
    return bytes(packed)


@pytest.mark.parametrize("call,error,detail", ERRORS)
def test_errors_as_lzma_raises_them(call, error, detail):
    with pytest.raises(error) as caught:
        call()
    if error is vli.VliError:
        assert caught.value.code == detail
        assert str(caught.value) and "\n" not in str(caught.value)
    else:
        assert detail in str(caught.value)


def test_vli_error_is_an_exception_with_the_library_message():
    assert issubclass(vli.VliError, Exception) and vli.VliError.__module__ == "vli"
    with pytest.raises(vli.VliError) as caught:
        vli.decompress(b"not vlz")
    assert caught.value.args == ("not in the .vlz format",)
    assert caught.value.code == "not-frame"


def test_decompressor_after_an_error_stays_refused():
    d = vli.VliDecompressor()
    with pytest.raises(vli.VliError):
        d.decompress(damaged())
    with pytest.raises(vli.VliError):
        d.decompress(b"")


def test_compressor_after_flush_as_lzma():
    c = vli.VliCompressor()
    c.compress(b"abc")
    c.flush()
    with pytest.raises(ValueError, match="^Compressor has been flushed$"):
        c.compress(b"more")
    with pytest.raises(ValueError, match=r"^Repeated call to flush\(\)$"):
        c.flush()


def test_calls_and_shared_objects_from_several_threads():
    inputs = [text_like(200_000, seed) for seed in range(6)]
    expected = [vli.compress(data) for data in inputs]
    results = [None] * len(inputs)

    def work(i):
        packed = vli.compress(inputs[i], threads=2)
        results[i] = (packed, vli.decompress(packed))

    workers = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert results == list(zip(expected, inputs))

    # One decompressor taken in turns by threads: every byte handed out once.
    d = vli.VliDecompressor()
    d.decompress(expected[0], 0)
    chunks = []

    def drain():
        while True:
            try:
                chunk = d.decompress(b"", 1_000)
            except EOFError:
                return
            chunks.append(chunk)

    drainers = [threading.Thread(target=drain) for _ in range(4)]
    for t in drainers:
        t.start()
    for t in drainers:
        t.join()
    assert sum(map(len, chunks)) == len(inputs[0]) and d.eof


def test_the_gil_is_released_while_coding():
    data = text_like(1_000_000, 9)
    started = threading.Event()
    turns = 0

    def work():
        started.set()
        vli.compress(data)

    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        started.wait()
        while worker.is_alive():
            turns += 1
        worker.join()
    finally:
        sys.setswitchinterval(old)
    # Had the call held the GIL, this thread would have waited for it to end.
    assert turns > 100


def test_version_is_the_library_version(vli_program):
    assert vli.__version__ == vli_program(["-V"], b"").split()[1].decode()
