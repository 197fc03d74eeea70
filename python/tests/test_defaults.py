"""The module as lzma users expect it: short errors that name the argument
and never echo the data, the same error from both paths for the same bytes,
threads from VLI_THREADS and from the CPUs the process may use, attributes
that never freeze the other threads, and a stub that Debian's mypy reads."""

import importlib.util
import io
import os
import subprocess
import sys
import threading
import time
import warnings

import pytest

import vli
from conftest import text_like

BIG = b"x" * (50 << 20)
PACKED = vli.compress(text_like(20_000, 1))


@pytest.mark.parametrize("call, error, names", [
    (lambda: vli.compress(BIG, threads="x"), TypeError, "threads"),
    (lambda: vli.compress(BIG, threads=2.0), TypeError, "threads"),
    (lambda: vli.compress(BIG, threads=True), TypeError, "threads"),
    (lambda: vli.compress(BIG, threads=10**30), OverflowError, "threads"),
    (lambda: vli.compress(BIG, threads=-1), ValueError, "threads"),
    (lambda: vli.compress(BIG, 2), TypeError, "positional"),
    (lambda: vli.compress(BIG, check="no"), TypeError, "check"),
    (lambda: vli.compress(BIG, block_size="big"), TypeError, "block_size"),
    (lambda: vli.compress(BIG, block_size=10**30), ValueError, "block_size"),
    (lambda: vli.compress(BIG, block_size=0), ValueError, "block_size"),
    (lambda: vli.compress(BIG, level=3), TypeError, "level"),
    (lambda: vli.compress("text"), TypeError, "bytes-like"),
    (lambda: vli.decompress(BIG, threads=[BIG]), TypeError, "threads"),
    (lambda: vli.decompress(BIG, 1), TypeError, "positional"),
    (lambda: vli.compress_block(BIG, threads=None, check=True), TypeError, "check"),
    (lambda: vli.decompress_block(BIG, threads=1.5), TypeError, "threads"),
    (lambda: vli.arrangement(BIG, threads="1"), TypeError, "threads"),
    (lambda: vli.from_arrangement([0] * 256, 0, threads="1"), TypeError, "threads"),
    (lambda: vli.VliCompressor(threads="x"), TypeError, "threads"),
    (lambda: vli.VliCompressor(check=1), TypeError, "check"),
    (lambda: vli.VliCompressor(2), TypeError, "positional"),
    (lambda: vli.VliCompressor().compress(BIG, BIG), TypeError, "positional"),
    (lambda: vli.VliDecompressor(threads=2.0), TypeError, "threads"),
    (lambda: vli.VliDecompressor().decompress(BIG, max_length=None), TypeError, "max_length"),
    (lambda: vli.VliDecompressor().decompress(BIG, max_length="1"), TypeError, "max_length"),
    (lambda: vli.VliDecompressor().decompress(BIG, max_length=10**30), OverflowError,
     "max_length"),
    (lambda: vli.VliDecompressor().decompress(BIG, 1, 2), TypeError, "positional"),
    (lambda: vli.open(io.BytesIO(BIG), threads="x"), TypeError, "threads"),
    (lambda: vli.open(io.BytesIO(), "wb", block_size=2.0), TypeError, "block_size"),
    (lambda: vli.open(io.BytesIO(), "wb", check="yes"), TypeError, "check"),
])
def test_a_wrong_argument_is_named_in_a_short_message(call, error, names):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error
    message = str(raised.value)
    assert len(message) < 200, message[:300]
    assert names in message


def test_numpy_integers_are_ints():
    numpy = pytest.importorskip("numpy")
    data = text_like(5_000, 2)
    assert vli.decompress(vli.compress(data, threads=numpy.int64(2)),
                          threads=numpy.uint8(1)) == data


def failure(call):
    """(type, code, message) of what call raises; for a file's EOFError, its
    cause's."""
    try:
        call()
    except EOFError as error:
        cause = error.__cause__
        return ("EOFError", getattr(cause, "code", None), str(cause))
    except vli.VliError as error:
        return ("VliError", error.code, str(error))
    return None


@pytest.mark.parametrize("name, data", [
    ("garbage after a stream", PACKED + b"garbage"),
    ("two bytes after a stream", PACKED + b"ga"),
    ("garbage after two streams", PACKED + PACKED + b"\0" * 40),
    ("a truncated second stream", PACKED + PACKED[:30]),
    ("a damaged block", PACKED[:40] + bytes([PACKED[40] ^ 1]) + PACKED[41:]),
    ("not vlz", b"plain text, long enough to be looked at"),
])
def test_both_paths_raise_the_same_error_for_the_same_bytes(name, data, tmp_path):
    whole = failure(lambda: vli.decompress(data))
    assert whole is not None and whole[0] == "VliError"
    (tmp_path / "f.vlz").write_bytes(data)
    for read in (lambda: vli.open(io.BytesIO(data)).read(),
                 lambda: vli.open(tmp_path / "f.vlz").read(),
                 lambda: vli.open(io.BytesIO(data)).read(7)
                 and vli.open(io.BytesIO(data)).read()):
        got = failure(read)
        assert got is not None
        # The code and the message are the same; only a file that ends inside
        # a stream is an EOFError, as LZMAFile's.
        assert got[1:] == whole[1:]
        assert got[0] == ("EOFError" if whole[1] == "frame-truncated" else "VliError")


def test_threads_left_out_are_vli_threads(monkeypatch):
    data = text_like(100_000, 3)
    one = vli.compress(data, threads=1)
    monkeypatch.setenv("VLI_THREADS", "3")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert vli.compress(data) == one
        assert vli.decompress(one) == data
    for value in ("many", "0", "1025", " 2"):
        monkeypatch.setenv("VLI_THREADS", value)
        with pytest.warns(RuntimeWarning, match="Ignoring VLI_THREADS"):
            assert vli.compress(data) == one


def most_threads_while(call):
    """The most threads this process had while call ran on another thread."""
    done = threading.Event()
    worker = threading.Thread(target=lambda: (call(), done.set()))
    most = 0
    worker.start()
    while not done.is_set():
        most = max(most, len(os.listdir("/proc/self/task")))
        time.sleep(0.001)
    worker.join()
    return most


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="no affinity masks")
def test_threads_zero_counts_the_cpus_of_the_affinity_mask(monkeypatch):
    saved = os.sched_getaffinity(0)
    data = text_like(3 << 20, 4)
    try:
        os.sched_setaffinity(0, {min(saved)})
        baseline = len(os.listdir("/proc/self/task"))
        # One CPU: threads=0 starts no worker, only the caller's thread runs.
        assert most_threads_while(lambda: vli.compress(data, threads=0)) <= baseline + 1
        if len(saved) >= 2:
            # Against the check itself: VLI_THREADS=3 (taken as it is) does
            # start workers while the mask still has one CPU.
            monkeypatch.setenv("VLI_THREADS", "3")
            assert most_threads_while(lambda: vli.compress(data)) > baseline + 1
    finally:
        os.sched_setaffinity(0, saved)


def test_attributes_never_hold_the_gil_while_another_thread_decodes():
    # One call decodes a stream that takes seconds on one thread, holding the
    # decompressor's lock; a second thread reads d.eof in a loop. Holding the
    # GIL while waiting for that lock froze every Python thread for the whole
    # decode; a ticker thread measures its longest gap, bounded far above the
    # switch interval and far below a decode.
    data = text_like(2 << 20, 5)
    packed = subprocess.run([os.environ["VLI_PROGRAM"], "-c", "--no-bwt", "-T0"], input=data,
                            capture_output=True, check=True).stdout \
        if os.environ.get("VLI_PROGRAM") else vli.compress(data, threads=0)
    d = vli.VliDecompressor(threads=1)
    started = threading.Event()
    finished = threading.Event()
    gaps = []

    def decode():
        started.set()
        assert d.decompress(packed) == data
        finished.set()

    def read_eof():
        started.wait()
        while not finished.is_set():
            d.eof
            d.needs_input
            d.unused_data

    def tick():
        last = time.monotonic()
        while not finished.is_set():
            time.sleep(0.005)
            now = time.monotonic()
            gaps.append(now - last)
            last = now

    threads = [threading.Thread(target=f) for f in (tick, decode, read_eof)]
    begin = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    decode_seconds = time.monotonic() - begin
    # The bound only tells the two behaviours apart when the decode is long.
    assert decode_seconds > 1.0, "the decode was too short to tell"
    assert max(gaps) < 0.5, (max(gaps), decode_seconds)


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed")
@pytest.mark.skipif(bool(os.environ.get("VLI_UNDER_SANITIZER")), reason="mypy is not ours")
def test_the_stub_checks_with_mypy(tmp_path):
    (tmp_path / "good.py").write_text('''\
import io
import vli

data: bytes = b"abc" * 100
packed: bytes = vli.compress(data, threads=2, block_size=1000, check=False)
assert vli.decompress(packed, threads=0) == data
vli.compress(bytearray(data))
vli.compress(memoryview(data))
block: bytes = vli.compress_block(data)
assert vli.decompress_block(block, threads=None) == data
counts, n = vli.arrangement(data)
assert vli.from_arrangement(counts, n) == data
assert vli.from_arrangement({97: 1, 98: 1}, 0)
c = vli.VliCompressor(threads=None, block_size=64000, check=True)
out: bytes = c.compress(data) + c.flush()
d = vli.VliDecompressor(threads=1)
got: bytes = d.decompress(out, max_length=10)
flags: tuple[bool, bool] = (d.eof, d.needs_input)
rest: bytes = d.unused_data
with vli.open(io.BytesIO(packed)) as f:
    parts: list[bytes] = [f.read(), f.read1(), f.readline(), f.peek()]
    where: int = f.seek(0) + f.tell()
with vli.open("x.vlz", "wb", block_size=100, check=False) as w:
    written: int = w.write(data)
with vli.open("x.vlz", "rt", encoding="utf-8") as t:
    text: str = t.read()
with vli.VliFile("x.vlz") as b:
    raw: bytes = b.read()
try:
    vli.decompress(b"")
except vli.VliError as error:
    code: str | None = error.code
limits: int = vli.MAX_BLOCK_SIZE + vli.MAX_BLOCK_INPUT
version: str = vli.__version__
''')
    (tmp_path / "bad.py").write_text('import vli\n\nvli.compress("text")\n')
    environment = dict(os.environ,
                       MYPYPATH=os.path.dirname(os.path.dirname(vli.__file__)))

    def mypy(name):
        return subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
             "--cache-dir", str(tmp_path / "cache"), name],
            cwd=tmp_path, env=environment, capture_output=True, text=True, check=False)

    good = mypy("good.py")
    assert good.returncode == 0, good.stdout + good.stderr
    bad = mypy("bad.py")
    assert bad.returncode == 1, bad.stdout + bad.stderr
    assert 'bad.py:3: error: Argument 1 to "compress" has incompatible type "str"' in bad.stdout
