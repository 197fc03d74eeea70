"""vli's file object, VliFile, and open(), as lzma.LZMAFile and lzma.open."""

import builtins
import io
import os

from vli import _vli
from vli._arguments import _threads
from vli._objects import VliCompressor
from vli._vli import MAX_BLOCK_SIZE, VliError

try:  # Python 3.14 moved the readers behind LZMAFile into compression._common
    from compression._common import _streams as _compression
except ImportError:
    import _compression

_MODE_CLOSED = 0
_MODE_READ = 1
_MODE_WRITE = 3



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


class VliFile(_compression.BaseStream):
    """A file object over a .vlz file, as lzma.LZMAFile is over an .xz file.

    VliFile(filename, mode="r", *, threads=None, block_size=None, check=None,
            preset=None)

    filename is a file name (str, bytes or os.PathLike) or an object with
    read() or write(). mode is "r" (read), "w" (write, truncating), "x"
    (create), or "a" (append a new stream), with or without "b". Reading is
    buffered, seekable (a seek backwards decodes again from the start), and
    reads every stream of the file one after another; data after a stream that
    is not another stream is refused (VliError), as the vli program refuses
    them. block_size, check and preset (the packing effort, 0 to 9, 6 when
    None) are for writing only; a file written is the bytes vli.compress()
    gives with them.
    """

    def __init__(self, filename=None, mode="r", *, threads=None, block_size=None,
                 check=None, preset=None):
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
            if preset is not None:
                raise ValueError("Cannot specify a preset compression level when opening a "
                                 "file for reading")
            mode_code = _MODE_READ
        elif mode in ("w", "wb", "a", "ab", "x", "xb"):
            self._compressor = VliCompressor(
                threads=threads,
                block_size=MAX_BLOCK_SIZE if block_size is None else block_size,
                check=True if check is None else check,
                preset=6 if preset is None else preset)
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


def open(filename, mode="rb", *, threads=None, block_size=None, check=None, preset=None,
         encoding=None, errors=None, newline=None):
    """Open a .vlz file in binary or text mode, as lzma.open opens an .xz file.

    mode is "r", "rb", "w", "wb", "x", "xb", "a" or "ab" for binary, and "rt",
    "wt", "xt" or "at" for text, which returns an io.TextIOWrapper with the
    given encoding, errors and newline. filename is a name or a file object;
    threads, block_size, check and preset are VliFile's.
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
                     block_size=block_size, check=check, preset=preset)
    if "t" in mode:
        encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(binary, encoding, errors, newline)
    return binary
