"""The stub as a type checker reads it: mypy --strict accepts VliFile wherever
a binary file goes, as it accepts lzma.LZMAFile, and the presets' types."""
import os
import subprocess
import sys

import pytest
import vli

USE = '''
import io
import shutil
import tarfile

import vli


def names(path: str) -> list[str]:
    with tarfile.open(fileobj=vli.open(path, "rb")) as archive:
        return archive.getnames()


def write(path: str, data: bytes) -> int:
    with vli.open(path, "wb", preset=9) as f:
        return f.write(data)


def copy(path: str, out: io.BytesIO) -> None:
    shutil.copyfileobj(vli.VliFile(path, preset=None), out)


def text(path: str) -> str:
    with vli.open(path, "rt", encoding="utf-8") as f:
        return f.read()


compressor = vli.VliCompressor(preset=9)
packed: bytes = compressor.compress(b"data") + compressor.flush()
'''


def _mypy(tmp_path, source):
    pytest.importorskip("mypy", reason="mypy (scripts/install-deps.sh --tests) is not installed")
    (tmp_path / "use.py").write_text(source)
    env = dict(os.environ, MYPYPATH=os.path.dirname(os.path.dirname(vli.__file__)))
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir",
         os.devnull, "use.py"], cwd=tmp_path, env=env, capture_output=True, text=True)


def test_mypy_strict_passes_the_uses_of_a_binary_file(tmp_path):
    done = _mypy(tmp_path, USE)
    assert done.returncode == 0, done.stdout + done.stderr


def test_mypy_strict_refuses_a_preset_that_is_not_an_int(tmp_path):
    done = _mypy(tmp_path, 'import vli\nvli.VliCompressor(preset="9")\n')
    assert done.returncode == 1
    assert 'Argument "preset" to "VliCompressor" has incompatible type "str"' in done.stdout
