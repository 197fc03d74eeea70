"""The transformed blocks (types 5 and 6): the pieces, move-to-front with
zero runs, the inverse Burrows-Wheeler transform with its segment rows, and
the x86 branch filter; read from doc/format.md alone.

Facts:
1. inverse_bwt walks once from row 0 and checks at each segment start that
   the walk stands on that segment's row, and that it meets the row of $
   only at the very end: the page's checks on the segment rows, done in
   one walk instead of S + 1.
2. The pieces' fields are all checked before any piece is decoded.
"""

from vli_payload import FormatError, decode_small_form

SEGMENT = 262144


def u32(data, pos):
    if pos + 4 > len(data):
        raise FormatError("field cut short at %d" % pos)
    return int.from_bytes(data[pos:pos + 4], "little")


def read_rows(payload, pos, n):
    """The primary index and the segment rows of a block of n bytes."""
    p = u32(payload, pos)
    if not 1 <= p <= n:
        raise FormatError("primary index %d outside 1 to %d" % (p, n))
    rows = []
    for j in range(-(-n // SEGMENT) - 1):
        r = u32(payload, pos + 4 + 4 * j)
        if not 1 <= r <= n or r == p:
            raise FormatError("segment row %d out of range" % r)
        rows.append(r)
    return p, rows, pos + 4 + 4 * len(rows)


def inverse_bwt(last, p, rows):
    n = len(last)
    counts = [0] * 256
    for b in last:
        counts[b] += 1
    start = [0] * 256
    total = 1
    for c in range(256):
        start[c] = total
        total += counts[c]
    # LF of every row but p, in row order (row r > p holds last[r - 1]).
    lf = [0] * (n + 1)
    seen = [0] * 256
    for r in range(n + 1):
        if r == p:
            continue
        c = last[r if r < p else r - 1]
        lf[r] = start[c] + seen[c]
        seen[c] += 1
    out = bytearray(n)
    r = 0
    bounds = {SEGMENT * (j + 1): row for j, row in enumerate(rows)}
    for k in range(n - 1, -1, -1):
        if k + 1 in bounds and r != bounds[k + 1]:
            raise FormatError("segment row %d is not the transform's" % bounds[k + 1])
        if r == p:
            raise FormatError("the transform's walk meets the primary row early")
        out[k] = last[r if r < p else r - 1]
        r = lf[r]
    if r != p:
        raise FormatError("the transform's walk does not end on the primary row")
    return bytes(out)


def undo_mtf_runs(symbols, n):
    order = list(range(256))
    out = bytearray()
    run, weight = 0, 1
    for s in list(symbols) + [None]:
        if s is not None and s < 2:
            run += weight * (s + 1)
            weight <<= 1
            if len(out) + run > n:
                raise FormatError("the stream restores more than %d bytes" % n)
            continue
        if run:
            out += bytes([order[0]]) * run
            run, weight = 0, 1
        if s is None:
            break
        if len(out) + 1 > n:
            raise FormatError("the stream restores more than %d bytes" % n)
        b = order.pop(s - 1)
        order.insert(0, b)
        out.append(b)
    if len(out) != n:
        raise FormatError("the stream restores %d bytes, not %d" % (len(out), n))
    return bytes(out)


def decode_transformed(payload, n):
    p, rows, pos = read_rows(payload, 0, n)
    pieces = u32(payload, pos)
    pos += 4
    if pieces == 0 or pos + 7 * pieces > len(payload):
        raise FormatError("piece count %d" % pieces)
    entries = []
    for i in range(pieces):
        e = payload[pos + 7 * i:pos + 7 * i + 7]
        form = e[0]
        dropped, symbols, size = (int.from_bytes(e[j:j + 2], "little") for j in (1, 3, 5))
        if not 1 <= form <= 4:
            raise FormatError("piece %d: form %d" % (i + 1, form))
        if dropped > 256:
            raise FormatError("piece %d: dropped symbol %d" % (i + 1, dropped))
        if not 1 <= symbols <= 64000:
            raise FormatError("piece %d: %d symbols" % (i + 1, symbols))
        allowed = {1: size == symbols, 2: size == 1}.get(form, 1 <= size <= symbols - 1)
        if not allowed:
            raise FormatError("piece %d: payload size %d" % (i + 1, size))
        entries.append((form, dropped, symbols, size))
    pos += 7 * pieces
    if pos + sum(e[3] for e in entries) != len(payload):
        raise FormatError("piece payloads do not add up to the payload")
    if sum(e[2] for e in entries) > n:
        raise FormatError("piece symbols add up to more than %d" % n)
    stream = []
    for i, (form, dropped, symbols, size) in enumerate(entries):
        try:
            data = decode_small_form(form, payload[pos:pos + size], symbols)
        except FormatError as e:
            raise FormatError("piece %d: %s" % (i + 1, e))
        pos += size
        piece = [b if b < dropped else b + 1 for b in data]
        used = set(piece)
        if any(s not in used for s in range(dropped + 1, 257)):
            raise FormatError("piece %d: dropped symbol %d not the highest unused" % (i + 1, dropped))
        stream += piece
    return inverse_bwt(undo_mtf_runs(stream, n), p, rows)


def x86_filter(data, encode):
    """The x86 branch filter in place: encode=True the writer's direction."""
    out = bytearray(data)
    n = len(out)
    last = None
    i = 0
    while i + 5 <= n:
        if out[i] not in (0xE8, 0xE9):
            i += 1
            continue
        if out[i + 4] in (0x00, 0xFF) and (last is None or not i - 3 <= last <= i - 1):
            v = int.from_bytes(out[i + 1:i + 5], "little")
            w = (v + i + 5 if encode else v - i - 5) % (1 << 25)
            if w & (1 << 24):
                w |= 0xFE000000
            out[i + 1:i + 5] = w.to_bytes(4, "little")
            last = None
            i += 5
        else:
            last = i
            i += 1
    return bytes(out)
