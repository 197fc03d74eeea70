"""Compression with vli, enumerative coding of big integers, in the shape of
Python's lzma.

The .vlz streams that compress() writes hold each stretch of input (up to
4 MiB) as whichever is smaller: one block-sorted block (the Burrows-Wheeler
transform, then move-to-front, cut into pieces) or order-0 blocks of up to
64000 bytes. Every order-0 block or piece is coded as one big integer, the rank
of its arrangement among all arrangements of its byte counts, which takes the
static-frequency (order-0) Shannon limit of that block or piece to within the
bytes of its table; the whole stream, being block-sorted, is usually well
below the order-0 limit of the input. compress_block() writes one such .vli
block alone. The format adds checksums (XXH64) and threads; the vli program
reads and writes it.

    compress(data) / decompress(data)         whole .vlz streams
    VliCompressor / VliDecompressor           incremental, with max_length
    open(name, mode) -> VliFile               a file object (io.BufferedIOBase)
    compress_block(data) / decompress_block(vli_bytes)   one .vli block
    arrangement(data) -> (counts, N)          a block's counts and its integer
    from_arrangement(counts, N) -> bytes      and back
    VliError                                  refused data (.code, the reason)

Wrong argument types raise TypeError, wrong values ValueError and ints too
large OverflowError, as lzma's calls do, each naming the argument in one short
line (never the data). threads=0 is every CPU this process may use (its
affinity mask and its cgroup's CPU quota); threads left out is the environment
variable VLI_THREADS when it holds a whole number from 1 to 1024, as for the
compressor and decompressor programs, else 1. The GIL is released while
coding; calls and objects may be used from several threads.
"""

import builtins
import io
import operator
import os
import sys
import warnings

from vli._vli import (
    MAX_BLOCK_INPUT,
    MAX_BLOCK_SIZE,
    VliError,
    __version__,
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


def _integer(name, value):
    """value as an int (anything with __index__, not a bool), or TypeError."""
    if isinstance(value, bool):
        raise TypeError("%s must be an int, not bool" % name)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an int, not %s" % (name, type(value).__name__)) from None


def _threads_from_environment():
    value = os.environ.get("VLI_THREADS", "")
    if value == "":
        return 1
    if value.isascii() and value.isdigit() and 1 <= int(value) <= 1024:
        return int(value)
    warnings.warn("Ignoring VLI_THREADS: not a whole number from 1 to 1024; using 1 thread.",
                  RuntimeWarning, stacklevel=4)
    return 1


def _threads(threads):
    """The thread count of a call: None is VLI_THREADS's, or 1."""
    if threads is None:
        return _threads_from_environment()
    threads = _integer("threads", threads)
    if threads < 0:
        raise ValueError("threads must be 0 (every usable CPU) or more")
    if threads > sys.maxsize:
        raise OverflowError("threads is too large")
    return threads


def _block_size(block_size):
    block_size = _integer("block_size", block_size)
    if not 1 <= block_size <= MAX_BLOCK_SIZE:
        raise ValueError("block_size must be from 1 to %d" % MAX_BLOCK_SIZE)
    return block_size


def _check(check):
    if not isinstance(check, bool):
        raise TypeError("check must be a bool, not %s" % type(check).__name__)
    return check


def _max_length(max_length):
    max_length = _integer("max_length", max_length)
    if max_length > sys.maxsize:
        raise OverflowError("max_length is too large")
    return max_length


def _preset(preset):
    preset = _integer("preset", preset)
    if not 0 <= preset <= 9:
        raise ValueError("preset must be from 0 to 9")
    return preset


def compress(data, *, threads=None, block_size=MAX_BLOCK_SIZE, check=True, preset=6):
    """Compress data to one .vlz stream and return it as bytes. preset is the
    packing effort, 0 to 9, as vli -0 ... -9 (6, the default)."""
    return _vli.compress(data, threads=_threads(threads), block_size=_block_size(block_size),
                         check=_check(check), preset=_preset(preset))


def decompress(data, *, threads=None):
    """Decompress .vlz data (one or more streams) and return the content as bytes."""
    return _vli.decompress(data, threads=_threads(threads))


def compress_block(data, *, threads=None):
    """Code at most 64000 bytes as one .vli block."""
    return _vli.compress_block(data, threads=_threads(threads))


def decompress_block(data, *, threads=None):
    """Restore the bytes of one .vli block."""
    return _vli.decompress_block(data, threads=_threads(threads))


class VliCompressor(_vli.VliCompressor):
    """VliCompressor(*, threads=None, block_size=64000, check=True)

    Compress data incrementally into one .vlz stream, as
    lzma.LZMACompressor: compress() returns what is complete so far,
    flush() the rest and the end of the stream.
    """

    def __init__(self, *, threads=None, block_size=MAX_BLOCK_SIZE, check=True):
        super().__init__(threads=_threads(threads), block_size=_block_size(block_size),
                         check=_check(check))

    def compress(self, data):
        """Take data; return the compressed bytes that are complete (possibly none)."""
        return super().compress(data)

    def flush(self):
        """Finish the stream and return the rest of it. The compressor cannot be
        used afterwards."""
        return super().flush()


class VliDecompressor(_vli.VliDecompressor):
    """VliDecompressor(*, threads=None)

    Decompress one .vlz stream incrementally, as lzma.LZMADecompressor
    decompresses one .xz stream: the data after its end are unused_data.
    vli.decompress() reads concatenated streams.
    """

    def __init__(self, *, threads=None):
        super().__init__(threads=_threads(threads))

    def decompress(self, data, max_length=-1):
        """Decompress data and return at most max_length bytes of content (all
        of it if max_length is negative). Input not yet used is kept for the
        next call, which may pass b'' to get the rest of the content
        (needs_input is then False)."""
        return super().decompress(data, _max_length(max_length))


class _StreamsReader(_compression.DecompressReader):
    """VliFile's reader: one decoder over every stream of the file, which
    judges the file as vli.decompress judges its data: the same VliError,
    code and offset for the same bytes. A file that ends inside a stream (or
    holds none) raises EOFError, as LZMAFile does, with that VliError as its
    __cause__."""

    def __init__(self, fp, threads):
        super().__init__(fp, _vli.VliDecompressor, threads=threads, _all_streams=True)
        self._ended = False
        self._fed = 0

    def _rewind(self):
        super()._rewind()
        self._ended = False
        self._fed = 0

    def _finish(self, size):
        try:
            return self._decompressor._finish(size)
        except VliError as error:
            if error.code == "frame-truncated" or (error.code == "not-frame" and not self._fed):
                raise EOFError("Compressed file ended before the end-of-stream marker was "
                               "reached") from error
            raise

    def read(self, size=-1):
        if size < 0:
            return self.readall()
        if not size or self._eof:
            return b""
        while True:
            if self._ended:
                data = self._finish(size)
                if not data:
                    self._eof = True
                    self._size = self._pos
                    return b""
                break
            if self._decompressor.needs_input:
                rawblock = self._fp.read(_compression.BUFFER_SIZE)
                if not rawblock:
                    self._ended = True
                    continue
                self._fed += len(rawblock)
            else:
                rawblock = b""
            data = self._decompressor.decompress(rawblock, size)
            if data:
                break
        self._pos += len(data)
        return data


def arrangement(data, *, threads=None):
    """Return (counts, N) for data of at most 64000 bytes.

    counts is a tuple of 256 ints, how often each byte value occurs; N is the
    int that compress_block(data) stores: the rank of data's arrangement among
    the n! / (c0! c1! ... c255!) arrangements of those counts, 0 <= N below it.
    Raises VliError as compress_block does (too-few-symbols for data with fewer
    than two distinct byte values, no-unused-byte-value when all 256 occur,
    input-too-large over 64000 bytes).
    """
    counts, integer = _vli._arrangement(data, _threads(threads))
    return counts, int.from_bytes(integer, "big")


def from_arrangement(counts, n, *, threads=None):
    """Return the bytes whose arrangement(...) is (counts, n).

    counts is a sequence of 256 non-negative ints (or a mapping from byte
    values to counts, such as a collections.Counter of the bytes); n a
    non-negative int below the number of arrangements of the counts, else
    VliError 'integer-too-large'.
    """
    threads = _threads(threads)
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

    VliFile(filename, mode="r", *, threads=None, block_size=None, check=None)

    filename is a file name (str, bytes or os.PathLike) or an object with
    read() or write(). mode is "r" (read), "w" (write, truncating), "x"
    (create), or "a" (append a new stream), with or without "b". Reading is
    buffered, seekable (a seek backwards decodes again from the start), and
    reads every stream of the file one after another; data after a stream that
    is not another stream is refused (VliError), as the vli program refuses
    them. block_size and check are for writing only.
    """

    def __init__(self, filename=None, mode="r", *, threads=None, block_size=None,
                 check=None):
        self._fp = None
        self._closefp = False
        self._mode = _MODE_CLOSED
        threads = _threads(threads)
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
            self._buffer = io.BufferedReader(_StreamsReader(self._fp, threads))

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


def open(filename, mode="rb", *, threads=None, block_size=None, check=None,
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
