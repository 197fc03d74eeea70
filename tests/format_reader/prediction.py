"""The Lempel-Ziv prediction of the modelled block (type 8, flag bit 1),
read from doc/format.md alone ("The prediction").

Facts:
1. The hash input x is the k bytes before i as a little-endian integer:
   T[i - k] is its lowest byte (the page once said T[i - 1]; the writer's
   streams refute that, see the tests).
2. A reader's walk updates the table exactly where the writer's does: once
   per literal or copy, at the position where it starts, so both see the
   same candidates.
3. One reading: the stream is accepted only when encoding what it restored
   gives it back, for the stream's own k, M, H and E (any E, not only the
   rarest byte: the page makes E the writer's choice).
"""

from vli_payload import FormatError

GOLDEN = 0x9E3779B97F4A7C15
MASK = (1 << 64) - 1


def _slot(data, i, k, bits):
    x = int.from_bytes(data[i - k:i], "little")
    return ((x * GOLDEN) & MASK) >> (64 - bits)


def predict(data, k, min_match, bits, escape):
    """The writer's predicted stream of `data`."""
    table = {}
    out = bytearray()
    n = len(data)
    i = 0
    while i < n:
        candidate = 0
        if i >= k:
            h = _slot(data, i, k, bits)
            candidate = table.get(h, 0)
            table[h] = i + 1
        if candidate:
            c = candidate - 1
            length = 0
            while i + length < n and data[c + length] == data[i + length]:
                length += 1
            if length >= min_match:
                out.append(escape)
                l = length - min_match + 1
                if l < 255:
                    out.append(l)
                else:
                    out.append(255)
                    l -= 255
                    while l >= 255:
                        out.append(255)
                        l -= 255
                    out.append(l)
                i += length
                continue
        out.append(data[i])
        if data[i] == escape:
            out.append(0)
        i += 1
    return bytes(out)


def unpredict(stream, raw_size, k, min_match, bits, escape):
    table = {}
    out = bytearray()
    j = 0
    n = len(stream)
    while j < n:
        i = len(out)
        candidate = 0
        if i >= k:
            h = _slot(out, i, k, bits)
            candidate = table.get(h, 0)
            table[h] = i + 1
        b = stream[j]
        j += 1
        if b != escape:
            out.append(b)
        else:
            if j >= n:
                raise FormatError("predicted stream ends after an escape")
            l = stream[j]
            j += 1
            if l == 0:
                out.append(escape)
            else:
                if l == 255:
                    while True:
                        if j >= n:
                            raise FormatError("predicted stream ends inside a length")
                        more = stream[j]
                        j += 1
                        l += more
                        if more < 255:
                            break
                if not candidate:
                    raise FormatError("a copy at %d without a candidate" % i)
                c = candidate - 1
                count = l + min_match - 1
                if i + count > raw_size:
                    raise FormatError("a copy past the raw size")
                for t in range(count):
                    out.append(out[c + t])
        if len(out) > raw_size:
            raise FormatError("the predicted stream restores more than the raw size")
    if len(out) != raw_size:
        raise FormatError("the predicted stream restores %d bytes, not %d" % (len(out), raw_size))
    if predict(out, k, min_match, bits, escape) != bytes(stream):
        raise FormatError("a predicted stream that is not the writer's")
    return bytes(out)
