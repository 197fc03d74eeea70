"""Compression with vli, an exact order-0 coder, in the shape of Python's lzma.

Each block of up to 64000 bytes is coded as one big integer: the rank of the
block's arrangement among all arrangements of its byte counts, so its size is
the static-frequency (order-0) Shannon limit. The .vlz format adds blocks of
any number, checksums (XXH64) and threads; the vli program reads and writes it.

    compress(data) / decompress(data)         whole .vlz streams
    VliCompressor / VliDecompressor           incremental, with max_length
    open(name, mode) -> VliFile               a file object (io.BufferedIOBase)
    compress_block(data) / decompress_block(vli_bytes)   one .vli block
    arrangement(data) -> (counts, N)          a block's counts and its integer
    from_arrangement(counts, N) -> bytes      and back
    VliError                                  refused data (.code, the reason)

Wrong argument types raise TypeError and wrong values ValueError, as lzma's
calls do. The GIL is released while coding; calls and objects may be used from
several threads.
"""

import builtins
import io
import os

from vli._vli import (
    MAX_BLOCK_INPUT,
    MAX_BLOCK_SIZE,
    VliCompressor,
    VliDecompressor,
    VliError,
    __version__,
    compress,
    compress_block,
    decompress,
    decompress_block,
)
from vli import _vli

try:  # Python 3.14 moved the readers behind LZMAFile into compression._common
    from compression._common import _streams as _compression
except ImportError:
    import _compression

__all__ = [
    "MAX_BLOCK_INPUT", "MAX_BLOCK_SIZE", "VliCompressor", "VliDecompressor",
    "VliError", "VliFile", "arrangement", "compress", "compress_block",
    "decompress", "decompress_block", "from_arrangement", "open",
]

_MODE_CLOSED = 0
_MODE_READ = 1
_MODE_WRITE = 3


def _check_threads(threads):
    if not isinstance(threads, int) or isinstance(threads, bool):
        raise TypeError("threads must be an int, not %s" % type(threads).__name__)


def arrangement(data, *, threads=1):
    """Return (counts, N) for data of at most 64000 bytes.

    counts is a tuple of 256 ints, how often each byte value occurs; N is the
    int that compress_block(data) stores: the rank of data's arrangement among
    the n! / (c0! c1! ... c255!) arrangements of those counts, 0 <= N below it.
    Raises VliError as compress_block does (too-few-symbols for data with fewer
    than two distinct byte values, no-unused-byte-value when all 256 occur,
    input-too-large over 64000 bytes).
    """
    _check_threads(threads)
    counts, integer = _vli._arrangement(data, threads)
    return counts, int.from_bytes(integer, "big")


def from_arrangement(counts, n, *, threads=1):
    """Return the bytes whose arrangement(...) is (counts, n).

    counts is a sequence of 256 non-negative ints (or a mapping from byte
    values to counts, such as a collections.Counter of the bytes); n a
    non-negative int below the number of arrangements of the counts, else
    VliError 'integer-too-large'.
    """
    _check_threads(threads)
    if hasattr(counts, "keys"):
        table = [0] * 256
        for value, count in counts.items():
            if not isinstance(value, int) or isinstance(value, bool):
                raise TypeError("counts' keys must be byte values (int), not %s"
                                % type(value).__name__)
            if not 0 <= value <= 255:
                raise ValueError("counts' keys must be byte values from 0 to 255")
            table[value] = count
        counts = table
    else:
        counts = list(counts)
    if len(counts) != 256:
        raise ValueError("counts must hold 256 values, one per byte value, not %d"
                         % len(counts))
    for count in counts:
        if not isinstance(count, int) or isinstance(count, bool):
            raise TypeError("counts must be ints, not %s" % type(count).__name__)
        if count < 0:
            raise ValueError("counts must not be negative")
    if not isinstance(n, int) or isinstance(n, bool):
        raise TypeError("n must be an int, not %s" % type(n).__name__)
    if n < 0:
        raise ValueError("n must not be negative")
    return _vli._from_arrangement(counts, n.to_bytes((n.bit_length() + 7) // 8, "big"),
                                  threads)


class VliFile(_compression.BaseStream):
    """A file object over a .vlz file, as lzma.LZMAFile is over an .xz file.

    VliFile(filename, mode="r", *, threads=1, block_size=None, check=None)

    filename is a file name (str, bytes or os.PathLike) or an object with
    read() or write(). mode is "r" (read), "w" (write, truncating), "x"
    (create), or "a" (append a new stream), with or without "b". Reading is
    buffered, seekable (a seek backwards decodes again from the start), and
    reads every stream of the file one after another; data after a stream that
    is not another stream is refused (VliError), as the vli program refuses
    them. block_size and check are for writing only.
    """

    def __init__(self, filename=None, mode="r", *, threads=1, block_size=None,
                 check=None):
        self._fp = None
        self._closefp = False
        self._mode = _MODE_CLOSED
        _check_threads(threads)
        if mode in ("r", "rb"):
            if block_size is not None:
                raise ValueError("Cannot specify a block size when opening a file for reading")
            if check is not None:
                raise ValueError("Cannot specify an integrity check when opening a file "
                                 "for reading")
            mode_code = _MODE_READ
        elif mode in ("w", "wb", "a", "ab", "x", "xb"):
            self._compressor = VliCompressor(
                threads=threads,
                block_size=MAX_BLOCK_SIZE if block_size is None else block_size,
                check=True if check is None else check)
            self._pos = 0
            mode_code = _MODE_WRITE
        else:
            raise ValueError("Invalid mode: {!r}".format(mode))

        if isinstance(filename, (str, bytes, os.PathLike)):
            if "b" not in mode:
                mode += "b"
            self._fp = builtins.open(filename, mode)
            self._closefp = True
            self._mode = mode_code
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._fp = filename
            self._mode = mode_code
        else:
            raise TypeError("filename must be a str, bytes, file or PathLike object")

        if self._mode == _MODE_READ:
            # trailing_error=(): nothing after a stream is skipped as garbage.
            raw = _compression.DecompressReader(self._fp, VliDecompressor,
                                                trailing_error=(), threads=threads)
            self._buffer = io.BufferedReader(raw)

    def close(self):
        """Flush and close the file; closing a closed file does nothing.

        In writing mode the end of the stream is written first. A file object
        passed in is not closed.
        """
        if self._mode == _MODE_CLOSED:
            return
        try:
            if self._mode == _MODE_READ:
                self._buffer.close()
                self._buffer = None
            elif self._mode == _MODE_WRITE:
                self._fp.write(self._compressor.flush())
                self._compressor = None
        finally:
            try:
                if self._closefp:
                    self._fp.close()
            finally:
                self._fp = None
                self._closefp = False
                self._mode = _MODE_CLOSED

    @property
    def closed(self):
        """True if this file is closed."""
        return self._mode == _MODE_CLOSED

    @property
    def name(self):
        self._check_not_closed()
        return self._fp.name

    @property
    def mode(self):
        return "wb" if self._mode == _MODE_WRITE else "rb"

    def fileno(self):
        """Return the file descriptor of the underlying file."""
        self._check_not_closed()
        return self._fp.fileno()

    def seekable(self):
        """Return whether the file supports seeking (reading mode only)."""
        return self.readable() and self._buffer.seekable()

    def readable(self):
        """Return whether the file was opened for reading."""
        self._check_not_closed()
        return self._mode == _MODE_READ

    def writable(self):
        """Return whether the file was opened for writing."""
        self._check_not_closed()
        return self._mode == _MODE_WRITE

    def peek(self, size=-1):
        """Return buffered data without advancing the position (at least one
        byte unless at the end of the file)."""
        self._check_can_read()
        return self._buffer.peek(size)

    def read(self, size=-1):
        """Read up to size uncompressed bytes (all of them if size is negative)."""
        self._check_can_read()
        return self._buffer.read(size)

    def read1(self, size=-1):
        """Read up to size uncompressed bytes with at most one read of the
        underlying file."""
        self._check_can_read()
        if size < 0:
            size = io.DEFAULT_BUFFER_SIZE
        return self._buffer.read1(size)

    def readline(self, size=-1):
        """Read a line of uncompressed bytes, up to size bytes if size >= 0."""
        self._check_can_read()
        return self._buffer.readline(size)

    def write(self, data):
        """Compress data (any bytes-like object) and return its length in bytes."""
        self._check_can_write()
        if isinstance(data, (bytes, bytearray)):
            length = len(data)
        else:
            data = memoryview(data)
            length = data.nbytes
        self._fp.write(self._compressor.compress(data))
        self._pos += length
        return length

    def seek(self, offset, whence=io.SEEK_SET):
        """Move to a position of the uncompressed data and return it.

        Reading mode only. A position before the current one decodes again
        from the start; one past the end stops at the end.
        """
        self._check_can_seek()
        return self._buffer.seek(offset, whence)

    def tell(self):
        """Return the current position in the uncompressed data."""
        self._check_not_closed()
        if self._mode == _MODE_READ:
            return self._buffer.tell()
        return self._pos


def open(filename, mode="rb", *, threads=1, block_size=None, check=None,
         encoding=None, errors=None, newline=None):
    """Open a .vlz file in binary or text mode, as lzma.open opens an .xz file.

    mode is "r", "rb", "w", "wb", "x", "xb", "a" or "ab" for binary, and "rt",
    "wt", "xt" or "at" for text, which returns an io.TextIOWrapper with the
    given encoding, errors and newline. filename is a name or a file object.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError("Invalid mode: %r" % (mode,))
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")
    binary = VliFile(filename, mode.replace("t", ""), threads=threads,
                     block_size=block_size, check=check)
    if "t" in mode:
        encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(binary, encoding, errors, newline)
    return binary
