import io
from collections.abc import Mapping, Sequence
from os import PathLike
from typing import IO, Literal, overload

# Every bytes-like object: typeshed's alias, which type checkers ship (it is
# collections.abc.Buffer in newer typeshed, a Union of the buffer types in
# older ones, as Debian's mypy 1.0 has), as lzma's stub uses it. Never imported
# at run time: this file is read by type checkers only.
from _typeshed import ReadableBuffer as _Buffer

__version__: str
MAX_BLOCK_SIZE: int
MAX_BLOCK_INPUT: int

class VliError(Exception):
    code: str | None

def compress(
    data: _Buffer, *, threads: int | None = None, block_size: int = 64000, check: bool = True,
    preset: int = 6
) -> bytes: ...
def decompress(data: _Buffer, *, threads: int | None = None) -> bytes: ...
def compress_block(data: _Buffer, *, threads: int | None = None) -> bytes: ...
def decompress_block(data: _Buffer, *, threads: int | None = None) -> bytes: ...
def arrangement(data: _Buffer, *, threads: int | None = None) -> tuple[tuple[int, ...], int]: ...
def from_arrangement(
    counts: Sequence[int] | Mapping[int, int], n: int, *, threads: int | None = None
) -> bytes: ...

class VliCompressor:
    def __init__(
        self, *, threads: int | None = None, block_size: int = 64000, check: bool = True,
        preset: int = 6
    ) -> None: ...
    def compress(self, data: _Buffer) -> bytes: ...
    def flush(self) -> bytes: ...

class VliDecompressor:
    def __init__(self, *, threads: int | None = None) -> None: ...
    def decompress(self, data: _Buffer, max_length: int = -1) -> bytes: ...
    @property
    def eof(self) -> bool: ...
    @property
    def needs_input(self) -> bool: ...
    @property
    def unused_data(self) -> bytes: ...

_Filename = str | bytes | PathLike[str] | PathLike[bytes] | IO[bytes]
_BinaryMode = Literal["r", "rb", "w", "wb", "x", "xb", "a", "ab"]
_TextMode = Literal["rt", "wt", "xt", "at"]

# A binary file object as typeshed declares lzma.LZMAFile: an
# io.BufferedIOBase that is also an IO[bytes], so that it goes wherever a
# binary file does (tarfile.open(fileobj=...), shutil.copyfileobj).
class VliFile(io.BufferedIOBase, IO[bytes]):
    def __init__(
        self,
        filename: _Filename | None = None,
        mode: _BinaryMode = "r",
        *,
        threads: int | None = None,
        block_size: int | None = None,
        check: bool | None = None,
        preset: int | None = None,
    ) -> None: ...
    def __enter__(self) -> VliFile: ...
    @property
    def name(self) -> str | bytes: ...  # type: ignore[override]  # bytes for a bytes name, as open()'s
    @property
    def mode(self) -> Literal["rb", "wb"]: ...
    def peek(self, size: int = -1) -> bytes: ...
    def read(self, size: int | None = -1) -> bytes: ...
    def read1(self, size: int = -1) -> bytes: ...
    def readline(self, size: int | None = -1) -> bytes: ...
    def write(self, data: _Buffer) -> int: ...
    def seek(self, offset: int, whence: int = 0) -> int: ...
    def tell(self) -> int: ...

@overload
def open(
    filename: _Filename,
    mode: _BinaryMode = "rb",
    *,
    threads: int | None = None,
    block_size: int | None = None,
    check: bool | None = None,
    preset: int | None = None,
    encoding: None = None,
    errors: None = None,
    newline: None = None,
) -> VliFile: ...
@overload
def open(
    filename: _Filename,
    mode: _TextMode,
    *,
    threads: int | None = None,
    block_size: int | None = None,
    check: bool | None = None,
    preset: int | None = None,
    encoding: str | None = None,
    errors: str | None = None,
    newline: str | None = None,
) -> io.TextIOWrapper: ...
