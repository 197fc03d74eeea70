"""compress(preset=): the packing levels, as lzma's preset."""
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
