"""vli's incremental objects, VliCompressor and VliDecompressor, as lzma's
LZMACompressor and LZMADecompressor."""

from vli import _vli
from vli._arguments import _block_size, _check, _max_length, _preset, _threads
from vli._vli import MAX_BLOCK_SIZE


class VliCompressor(_vli.VliCompressor):
    """VliCompressor(*, threads=None, block_size=64000, check=True, preset=6)

    Compress data incrementally into one .vlz stream, as
    lzma.LZMACompressor: compress() returns what is complete so far,
    flush() the rest and the end of the stream. The stream is the bytes
    vli.compress() gives with the same arguments, however the data are cut.
    """

    def __init__(self, *, threads=None, block_size=MAX_BLOCK_SIZE, check=True, preset=6):
        super().__init__(threads=_threads(threads), block_size=_block_size(block_size),
                         check=_check(check), preset=_preset(preset))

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
