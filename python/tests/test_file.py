"""vli.open and VliFile through io's conventions, as lzma.open and LZMAFile."""

import io
import os
import pathlib

import pytest

import vli
from conftest import text_like

LINES = b"".join(b"line %d %s\n" % (i, b"x" * (i % 50)) for i in range(20_000))


@pytest.fixture
def packed(tmp_path):
    path = tmp_path / "lines.vlz"
    path.write_bytes(vli.compress(LINES, block_size=3_000))
    return path


def test_reading_as_a_buffered_binary_file(packed):
    with vli.open(packed) as f:
        assert isinstance(f, vli.VliFile) and isinstance(f, io.BufferedIOBase)
        assert f.readable() and f.seekable() and not f.writable()
        assert f.read(5) == LINES[:5]
        assert f.peek(1)[:1] == LINES[5:6]
        assert f.readline() == LINES[5:LINES.index(b"\n") + 1]
        assert f.tell() == LINES.index(b"\n") + 1
        rest = list(f)
        assert b"".join(rest) == LINES[f.tell() - len(b"".join(rest)):]
        assert len(rest) == LINES.count(b"\n") - 1
        assert f.read() == b"" and f.read1() == b""
    assert f.closed


@pytest.mark.parametrize("offset,whence,position", [
    (100_000, io.SEEK_SET, 100_000),
    (10, io.SEEK_SET, 10),            # backwards: decoded again from the start
    (-50, io.SEEK_END, len(LINES) - 50),
    (10**9, io.SEEK_SET, len(LINES)),  # past the end stops at the end
    (-1, io.SEEK_CUR, 29),
])
def test_seek(packed, offset, whence, position):
    with vli.open(packed, threads=2) as f:
        f.read(30)
        assert f.seek(offset, whence) == position == f.tell()
        assert f.read(40) == LINES[position:position + 40]


def test_writing_and_appending(tmp_path):
    path = tmp_path / "out.vlz"
    with vli.open(path, "wb", block_size=1_000, check=False, threads=2) as f:
        assert f.writable() and not f.readable() and not f.seekable()
        assert f.write(LINES[:70_000]) == 70_000
        assert f.write(memoryview(LINES)[70_000:]) == len(LINES) - 70_000
        assert f.tell() == len(LINES)
    assert path.read_bytes() == vli.compress(LINES, block_size=1_000, check=False)
    with vli.open(path, "ab") as f:  # a second stream
        f.write(b"more")
    assert vli.decompress(path.read_bytes()) == LINES + b"more"
    with vli.open(path) as f:
        assert f.read() == LINES + b"more"
    with pytest.raises(FileExistsError):
        vli.open(path, "x")
    with vli.open(tmp_path / "new.vlz", "xb") as f:
        f.write(b"")
    assert vli.decompress((tmp_path / "new.vlz").read_bytes()) == b""


def test_file_objects_and_names(tmp_path):
    buffer = io.BytesIO()
    with vli.open(buffer, "w") as f:
        f.write(LINES)
    assert not buffer.closed  # a file object passed in stays open
    buffer.seek(0)
    with vli.VliFile(buffer) as f:
        assert f.read() == LINES
    for name in [str(tmp_path / "a.vlz"), os.fsencode(tmp_path / "b.vlz"), tmp_path / "c.vlz"]:
        with vli.open(name, "w") as f:
            f.write(b"abc")
            assert f.name == (name if isinstance(name, bytes) else os.fspath(name))
            assert f.mode == "wb"
            assert f.fileno() >= 0
        with vli.open(name) as f:
            assert f.read() == b"abc" and f.mode == "rb"


def test_text_modes(tmp_path):
    path = tmp_path / "text.vlz"
    text = "ünïcode line\nsecond\r\nthird"
    with vli.open(path, "wt", encoding="utf-8", newline="") as f:
        assert isinstance(f, io.TextIOWrapper)
        f.write(text)
    assert vli.decompress(path.read_bytes()) == text.encode()
    with vli.open(path, "rt", encoding="utf-8") as f:
        assert f.readlines() == ["ünïcode line\n", "second\n", "third"]
    with vli.open(path, "rt", encoding="ascii", errors="replace") as f:
        assert f.readline().startswith("\ufffd")


def test_close_twice_and_use_after_close(packed):
    f = vli.open(packed)
    f.close()
    f.close()
    assert f.closed
    for call in [f.read, f.readline, lambda: f.seek(0), f.tell, f.peek, f.fileno]:
        with pytest.raises(ValueError):
            call()
    w = vli.open(io.BytesIO(), "w")
    w.close()
    w.close()
    with pytest.raises(ValueError):
        w.write(b"x")


def test_wrong_use_as_lzma_refuses_it(packed, tmp_path):
    with vli.open(packed) as f:
        with pytest.raises(io.UnsupportedOperation):
            f.write(b"x")
    with vli.open(tmp_path / "w.vlz", "w") as f:
        with pytest.raises(io.UnsupportedOperation):
            f.read()
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0)
    for args, kwargs, error in [
        ((packed, "r+"), {}, ValueError),
        ((packed, "rtb"), {}, ValueError),
        ((packed, "rb"), {"encoding": "utf-8"}, ValueError),
        ((packed, "rb"), {"newline": ""}, ValueError),
        ((packed, "r"), {"block_size": 100}, ValueError),
        ((packed, "r"), {"check": False}, ValueError),
        ((tmp_path / "v.vlz", "w"), {"block_size": 0}, ValueError),
        ((42, "rb"), {}, TypeError),
        ((packed, "r"), {"threads": "1"}, TypeError),
    ]:
        with pytest.raises(error):
            vli.open(*args, **kwargs)


def test_damaged_files(tmp_path):
    whole = vli.compress(text_like(100_000, 3))
    cases = {
        "truncated": (whole[:-3], EOFError),
        "garbage after": (whole + b"garbage", vli.VliError),
        "not vlz": (b"plain text", vli.VliError),
    }
    for name, (data, error) in cases.items():
        path = tmp_path / name
        path.write_bytes(data)
        with vli.open(path) as f, pytest.raises(error):
            f.read()
    # An empty file holds no stream: LZMAFile's EOFError for an empty .xz.
    (tmp_path / "empty").write_bytes(b"")
    with vli.open(tmp_path / "empty") as f, pytest.raises(EOFError):
        f.read()


def test_pathlib_round_trip_of_every_block_kind(tmp_path):
    data = text_like(70_000, 5) + bytes(64_000) + os.urandom(70_000)
    path = pathlib.Path(tmp_path / "kinds.vlz")
    with vli.open(path, "wb") as f:
        for at in range(0, len(data), 12_345):
            f.write(data[at:at + 12_345])
    with vli.open(path) as f:
        assert f.read() == data
