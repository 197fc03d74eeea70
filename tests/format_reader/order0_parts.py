"""Block type 9, the order-0 tree in parts, read from doc/format.md alone."""
from math import isqrt

from order0_tree import _comb, _tree, read_table, unrank_bits
from vli_payload import FormatError


def _window(r, q, big_r):
    if big_r == 0:
        return 0, 1
    xmin, xmax = max(0, r - (big_r - q)), min(r, q)
    centre = r * q // big_r
    h = 6 * isqrt(r * q * (big_r - q) // (big_r * big_r)) + 6
    lo, hi = max(xmin, centre - h), min(xmax, centre + h)
    return lo, hi - lo + 1


def _restore(values, counts, bits, start):
    """A part's bytes from its own tree, its ranks packed in `bits` from bit `start`."""
    used = [(v, c) for v, c in zip(values, counts) if c]
    if len(used) == 1:
        return bytes([used[0][0]]) * used[0][1], start
    vals, cnts = [v for v, _ in used], [c for _, c in used]
    nodes = _tree(vals, cnts)
    node_bits = []
    for _, _, f, s, l in nodes:
        n, k = sum(cnts[f:l + 1]), sum(cnts[s + 1:l + 1])
        b = (_comb(n, k) - 1).bit_length()
        rank = (bits >> start) & ((1 << b) - 1)
        start += b
        node_bits.append(iter(unrank_bits(rank, n, k)))
    child = {}
    for i, (_, _, f, s, l) in enumerate(nodes):
        for j in range(i + 1, len(nodes)):
            if nodes[j][2] == f and nodes[j][4] == s:
                child[(i, 0)] = j
            if nodes[j][2] == s + 1 and nodes[j][4] == l:
                child[(i, 1)] = j
    out = bytearray()
    for _ in range(sum(cnts)):
        node = 0
        while True:
            bit = next(node_bits[node])
            nxt = child.get((node, bit))
            if nxt is None:
                _, _, f, s, l = nodes[node]
                out.append(vals[s if bit == 0 else s + 1])
                break
            node = nxt
    return bytes(out), start


def _part_bits(values, counts):
    used = [(v, c) for v, c in zip(values, counts) if c]
    if len(used) == 1:
        return 0
    cnts = [c for _, c in used]
    total = 0
    for _, _, f, s, l in _tree([v for v, _ in used], cnts):
        total += (_comb(sum(cnts[f:l + 1]), sum(cnts[s + 1:l + 1])) - 1).bit_length()
    return total


def decode_order0_parts(payload, raw_size):
    values, counts, pos = read_table(payload, raw_size, "order-0 parts")
    if pos + 4 > len(payload):
        raise FormatError("order-0 parts exponent and split cut short")
    s = payload[pos]
    size = 1 << s
    parts = -(-raw_size // size)
    if not 3 <= s <= 22 or parts > 64:
        raise FormatError("order-0 parts exponent %d or %d parts" % (s, parts))
    split_bytes = int.from_bytes(payload[pos + 1:pos + 4], "little")
    pos += 4
    if split_bytes > 4 * (parts - 1) * (len(values) - 1) or pos + split_bytes > len(payload):
        raise FormatError("order-0 parts split too long")
    x = int.from_bytes(payload[pos:pos + split_bytes], "little")
    pos += split_bytes
    product = 1
    rest = list(counts)
    table = []
    for p in range(parts - 1):
        q = min(size, raw_size - p * size)
        big_r = sum(rest)
        row = []
        for v in range(len(values) - 1):
            lo, radix = _window(rest[v], q, big_r)
            x, digit = divmod(x, radix)
            product *= radix
            a = lo + digit
            row.append(a)
            big_r -= rest[v]
            rest[v] -= a
            q -= a
        row.append(q)
        rest[-1] -= q
        table.append(row)
    table.append(rest)
    if x != 0 or ((product - 1).bit_length() + 7) // 8 != split_bytes:
        raise FormatError("order-0 parts split rank not below its windows' product or not minimal")
    out = bytearray()
    for row in table:
        nbytes = (_part_bits(values, row) + 7) // 8
        bits = int.from_bytes(payload[pos:pos + nbytes], "little")
        part, used_bits = _restore(values, row, bits, 0)
        if bits >> used_bits:
            raise FormatError("order-0 parts padding not zero")
        out += part
        pos += nbytes
    if pos != len(payload):
        raise FormatError("order-0 parts payload is not its split and parts")
    return bytes(out)
