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

import math
import sys

from modelled import decode_modelled
from order0_parts import decode_order0_parts
from order0_tree import decode_order0_tree, unrank_bits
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
        if header[5] & ~3:
            raise FormatError("unsupported flags %02x" % header[5])
        checked = header[5] & 1
        # --- long-range (format page, "Long-range groups") ---
        window = 0
        if header[5] & 2:
            log = self.take(1, "the window byte")[0]
            if not 10 <= log <= 31:
                raise FormatError("unsupported window 2^%d" % log)
            window = 1 << log
        group = None  # [number, raw, copies, literals left, literals, checksum]
        # --- end of long-range ---
        content, number = [], 0
        while True:
            kind = self.take(1, "a block type")[0]
            if kind == 0:
                if group:
                    raise FormatError("the end mark inside the group of block %d" % group[0])
                break
            number += 1
            if kind == 11:  # long-range
                if not window or group:
                    raise FormatError("block %d: a group out of place" % number)
                sizes = self.take(8, "a block header")
                raw = int.from_bytes(sizes[:4], "little")
                size = int.from_bytes(sizes[4:], "little")
                if not 16 <= raw <= 1 << 24 or size > 64 + raw // 2:
                    raise FormatError("block %d: group sizes out of limits" % number)
                payload = self.take(size, "a payload")
                start = sum(len(c) for c in content)
                copies = decode_copies(payload, raw, start, window, number)
                sum_ = self.take(8, "a checksum") if checked else None
                group = [number, raw, copies, raw - sum(c[1] for c in copies), [], sum_]
                types.append(kind)
                if group[3] == 0:
                    content.append(restore(content, group))
                    group = None
                continue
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
            if group:  # long-range: a block of the group's literals
                if raw > group[3]:
                    raise FormatError("block %d: more literals than its group's" % number)
                group[3] -= raw
                group[4].append(block)
                if group[3] == 0:
                    content.append(restore(content, group))
                    group = None
                continue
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


# --- long-range: a group's copies and its content ---
def decode_copies(payload, raw, start, window, number):
    """The copies (offset, length, distance) of a group's payload."""
    if payload and payload[-1] == 0:
        raise FormatError("block %d: a zero top byte" % number)
    v = int.from_bytes(payload, "little")
    nmax = min(raw // 16, 65536)
    v, n = divmod(v, nmax)
    n += 1
    places = raw - 14 * n
    v, rank = divmod(v, math.comb(places, 2 * n))
    ones = [p for p, bit in enumerate(unrank_bits(rank, places, 2 * n)) if bit]
    copies = []
    for i in range(n):
        s = ones[2 * i] + 14 * i
        length = ones[2 * i + 1] + 14 * i + 15 - s
        radix = min(window, start + s)
        if radix == 0:
            raise FormatError("block %d: a copy at the stream's first byte" % number)
        v, d = divmod(v, radix)
        copies.append((s, length, d + 1))
    if v:
        raise FormatError("block %d: the references' integer out of range" % number)
    return copies


def restore(content, group):
    """The group's content: its literals, and its copies of what is before."""
    number, raw, copies, _, literals, checksum = group
    done = bytearray(b"".join(content))
    begin = len(done)
    lit = b"".join(literals)
    taken = 0
    for s, length, distance in copies:
        run = s - (len(done) - begin)
        done += lit[taken:taken + run]
        taken += run
        for _ in range(length):
            done.append(done[-distance])
    done += lit[taken:]
    out = bytes(done[begin:])
    if checksum is not None and int.from_bytes(checksum, "little") != xxh64(out):
        raise FormatError("block %d: checksum mismatch" % number)
    return out
# --- end of long-range ---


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
