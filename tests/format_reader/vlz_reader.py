#!/usr/bin/env python3
"""An independent reader of the .vlz format, written from doc/format.md
alone: python3 vlz_reader.py FILE.vlz > content. It restores every block
type 1 to 8 and checks what the page says a reader checks; it shares no
code with the library's decoder, so where the two disagree the page is
wrong or incomplete.

Facts:
1. Every block's limits are checked from its 9 header bytes, before its
   payload is read (the page's "Limits").
2. The checksums are XXH64 with seed 0 (xxh64.py: plain Python, or Debian's
   python3-xxhash when installed); without the stream's flag bit 0 there is
   nothing to check.
3. A file is one or more streams; after an end mark comes the end of the
   file or the next stream's magic, anything else is trailing garbage.
"""

import sys

from modelled import decode_modelled
from order0_parts import decode_order0_parts
from order0_tree import decode_order0_tree
from transformed import decode_transformed, x86_filter
from vli_payload import FormatError, decode_small_form
from xxh64 import xxh64

MAGIC = b"\x89VLZ"
SMALL = 64000
LARGE = 4194304


def _payload_allowed(kind, raw, size):
    """The header's limits on (raw size, payload size) of each block type."""
    limits = {1: (SMALL, raw, raw), 2: (SMALL, 1, 1), 3: (SMALL, 1, raw - 1),
              4: (SMALL, 1, raw - 1), 5: (LARGE, 16, raw - 1), 6: (LARGE, 16, raw - 1),
              7: (LARGE, 10, raw - 1), 8: (LARGE, 8, raw - 1), 9: (LARGE, 13, raw - 1)}
    largest, low, high = limits[kind]
    return 1 <= raw <= largest and low <= size <= high


def decode_block(kind, payload, raw):
    if kind <= 4:
        return decode_small_form(kind, payload, raw)
    if kind == 5:
        return decode_transformed(payload, raw)
    if kind == 6:
        return x86_filter(decode_transformed(payload, raw), encode=False)
    if kind == 7:
        return decode_order0_tree(payload, raw)
    if kind == 9:
        return decode_order0_parts(payload, raw)
    return decode_modelled(payload, raw)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, size, what):
        if self.pos + size > len(self.data):
            raise FormatError("file cut short in %s at %d" % (what, self.pos))
        part = self.data[self.pos:self.pos + size]
        self.pos += size
        return part

    def stream(self, out, types):
        header = self.take(6, "the stream header")
        if header[:4] != MAGIC:
            raise FormatError("not a .vlz stream at %d" % (self.pos - 6))
        if header[4] != 1:
            raise FormatError("unsupported version %d" % header[4])
        if header[5] & ~1:
            raise FormatError("unsupported flags %02x" % header[5])
        checked = header[5] & 1
        content, number = [], 0
        while True:
            kind = self.take(1, "a block type")[0]
            if kind == 0:
                break
            number += 1
            if kind > 9:
                raise FormatError("block %d: unknown block type %d" % (number, kind))
            sizes = self.take(8, "a block header")
            raw = int.from_bytes(sizes[:4], "little")
            size = int.from_bytes(sizes[4:], "little")
            if not _payload_allowed(kind, raw, size):
                raise FormatError("block %d: type %d, raw size %d, payload size %d out of limits"
                                  % (number, kind, raw, size))
            payload = self.take(size, "a payload")
            try:
                block = decode_block(kind, payload, raw)
            except FormatError as e:
                raise FormatError("block %d: %s" % (number, e))
            if len(block) != raw:
                raise FormatError("block %d: restores %d bytes, not %d" % (number, len(block), raw))
            if checked and int.from_bytes(self.take(8, "a checksum"), "little") != xxh64(block):
                raise FormatError("block %d: checksum mismatch" % number)
            types.append(kind)
            content.append(block)
        whole = b"".join(content)
        if int.from_bytes(self.take(8, "the end mark"), "little") != len(whole):
            raise FormatError("the end mark's total is not the content's size")
        if checked and int.from_bytes(self.take(8, "the end mark"), "little") != xxh64(whole):
            raise FormatError("content checksum mismatch")
        out.append(whole)

    def file(self):
        """The content and the block types of every stream, in order."""
        if not self.data:
            raise FormatError("an empty file is not a .vlz file")
        out, types = [], []
        self.stream(out, types)
        while self.pos < len(self.data):
            if len(self.data) - self.pos < 6 or self.data[self.pos:self.pos + 4] != MAGIC:
                raise FormatError("trailing garbage at %d" % self.pos)
            self.stream(out, types)
        return b"".join(out), types


def read_vlz(data):
    """(content, block types) of a .vlz file's bytes; FormatError if refused."""
    return Reader(bytes(data)).file()


def main(argv):
    if len(argv) != 2:
        print("usage: vlz_reader.py FILE.vlz > content", file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        content, _ = read_vlz(data)
    except FormatError as e:
        print("vlz_reader.py: %s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    sys.stdout.buffer.write(content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
