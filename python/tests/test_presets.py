"""compress(preset=): the packing levels, as lzma's preset."""
import io
import random

import pytest

import vli


def _text(size):
    rng = random.Random(6)
    words = ["block", "model", "rank", "run", "the", "of", "segment", "count", "tree", "leaf"]
    follow = {w: rng.sample(words, 3) for w in words}
    out, w = [], "the"
    while sum(map(len, out)) < size:
        out.append(w + ("\n" if rng.random() < 0.08 else " "))
        w = rng.choice(follow[w])
    return "".join(out).encode()[:size]


def test_every_preset_round_trips_and_the_default_is_six():
    data = _text(120000)
    sizes = {p: len(vli.compress(data, preset=p)) for p in range(10)}
    for p in range(10):
        assert vli.decompress(vli.compress(data, preset=p)) == data
    assert vli.compress(data) == vli.compress(data, preset=6)
    # Order-0 blocks only at 0; the model makes text smaller than 1 does.
    assert sizes[6] < sizes[1] < sizes[0]


@pytest.mark.parametrize("preset", [-1, 10, 99])
def test_a_preset_out_of_range_is_refused(preset):
    with pytest.raises(ValueError, match="preset must be from 0 to 9"):
        vli.compress(b"abc", preset=preset)


def _file_bytes(tmp_path, data, **kwargs):
    path = tmp_path / "p.vlz"
    with vli.open(path, "wb", **kwargs) as f:
        for at in range(0, len(data), 50000):  # cut unlike the blocks
            f.write(data[at:at + 50000])
    return path.read_bytes()


def _compressor_bytes(data, **kwargs):
    c = vli.VliCompressor(**kwargs)
    return b"".join([c.compress(data[:777]), c.compress(data[777:]), c.flush()])


def test_the_three_places_give_compress_bytes_at_every_preset(tmp_path):
    # As lzma takes preset in compress, LZMACompressor and open/LZMAFile.
    data = _text(120000)
    streams = set()
    for preset in range(10):
        expected = vli.compress(data, preset=preset)
        assert _compressor_bytes(data, preset=preset) == expected
        assert _file_bytes(tmp_path, data, preset=preset) == expected
        with vli.VliFile(tmp_path / "f.vlz", "w", preset=preset) as f:
            f.write(data)
        assert (tmp_path / "f.vlz").read_bytes() == expected
        streams.add(expected)
    assert len(streams) > 2  # the presets do differ on this text
    # Left out: the default, 6, in all three.
    assert _compressor_bytes(data) == _file_bytes(tmp_path, data) == vli.compress(data)


@pytest.mark.parametrize("make", [
    lambda preset: vli.VliCompressor(preset=preset),
    lambda preset: vli.open(io.BytesIO(), "wb", preset=preset),
    lambda preset: vli.VliFile(io.BytesIO(), "w", preset=preset),
])
@pytest.mark.parametrize("preset, error", [(-1, ValueError), (10, ValueError),
                                           ("9", TypeError), (True, TypeError)])
def test_a_bad_preset_is_refused_in_the_other_places(make, preset, error):
    with pytest.raises(error, match="preset"):
        make(preset)


def test_a_preset_is_refused_for_reading(tmp_path):
    path = tmp_path / "r.vlz"
    path.write_bytes(vli.compress(b"abc"))
    with pytest.raises(ValueError, match="preset"):
        vli.open(path, "rb", preset=9)
