"""Compression with vli, enumerative coding of big integers, in the shape of
Python's lzma.

The .vlz streams that compress() writes hold each stretch of input (up to
4 MiB) in whichever form is smallest, decided from exact sizes: a modelled
block (block-sorted, then coded by a context model whose every integer is a
binomial rank), a block-sorted block (the Burrows-Wheeler transform, then
move-to-front, cut into pieces), an order-0 tree (memoryless data: one count
table, one binomial rank per node of its multinomial tree) or order-0 blocks
of up to 64000 bytes. Every order-0 block or piece is coded as one big
integer, the rank of its arrangement among all arrangements of its byte
counts, which takes the static-frequency (order-0) Shannon limit of that
block or piece to within the bytes of its table. compress_block() writes one
such .vli block alone. The format adds checksums (XXH64) and threads; the vli
program reads and writes it. preset (0 to 9, 6 by default) is the packing
effort in compress(), VliCompressor and open(), as lzma's.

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

from vli._vli import (
    MAX_BLOCK_INPUT,
    MAX_BLOCK_SIZE,
    VliError,
    __version__,
)
from vli import _vli
from vli._arguments import _block_size, _check, _preset, _threads
from vli._file import VliFile, open
from vli._objects import VliCompressor, VliDecompressor

__all__ = [
    "MAX_BLOCK_INPUT", "MAX_BLOCK_SIZE", "VliCompressor", "VliDecompressor",
    "VliError", "VliFile", "arrangement", "compress", "compress_block",
    "decompress", "decompress_block", "from_arrangement", "open",
]

# The classes are vli's, wherever their code sits.
for _class in (VliCompressor, VliDecompressor, VliFile):
    _class.__module__ = "vli"
del _class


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
