"""Fixtures of the module's tests: the vli program beside the module, and
inputs of the shapes the frame codes differently."""

import os
import random
import subprocess

import pytest


def text_like(size, seed):
    """A skewed alphabet of 20 letters and spaces: blocks that are coded."""
    rng = random.Random(seed)
    letters = b"etaoinshrdlucmfwypvb"
    weights = [20 - i for i in range(20)]
    return bytes(rng.choices(letters, weights, k=size))


def random_bytes(size, seed):
    """All 256 byte values: blocks stored or escaped."""
    return random.Random(seed).randbytes(size)


@pytest.fixture(scope="session")
def vli_program():
    """Runs the built vli program: vli_program(args, input) -> stdout bytes."""
    path = os.environ.get("VLI_PROGRAM")
    if not path:
        pytest.skip("VLI_PROGRAM (the built vli program) is not set")

    def run(args, data):
        done = subprocess.run([path, *args], input=data, capture_output=True, check=False)
        assert done.returncode == 0, done.stderr
        return done.stdout

    run.path = path
    return run
