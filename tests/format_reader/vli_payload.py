"""The .vli payload of coded and escaped blocks (types 3 and 4), and the
forms of types 1 to 4 that a block or a transformed block's piece takes,
read from doc/format.md alone ("The .vli payload", "Escaped payload",
"One reading").

Facts:
1. The packed table is read least significant bit first; the reader writes
   it again from the counts read and compares, so a table in any other form
   than the writer's is refused (one reading).
2. The integer N is a mixed-radix number: digit i, for the i-th value in
   ascending (count, byte value) order but the last (the fill), has radix
   C(free, count) and is the combinatorial-number-system rank of that
   value's positions among the positions still free. N below the product of
   the radices (the multinomial) is exactly the quotient being 0 at the end.
"""

from math import comb, lgamma, log


class FormatError(Exception):
    """A stream the page says a reader refuses."""


class _Bits:
    """Least significant bit first, as the packed table is written."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def read(self, width):
        value = 0
        for j in range(width):
            byte = self.pos >> 3
            if byte >= len(self.data):
                raise FormatError("packed table cut short")
            value |= ((self.data[byte] >> (self.pos & 7)) & 1) << j
            self.pos += 1
        return value


def _pack_table(counts):
    """The writer's packed table (counts from the most frequent down)."""
    bits = []

    def put(value, width):
        bits.extend((value >> j) & 1 for j in range(width))

    put(counts[0].bit_length(), 6)
    put(counts[0], counts[0].bit_length())
    for prev, cur in zip(counts, counts[1:]):
        put(cur, prev.bit_length())
    put(0, counts[-1].bit_length())
    while len(bits) % 8:
        bits.append(0)
    return bytes(sum(bits[i + j] << j for j in range(8)) for i in range(0, len(bits), 8))


def _log_comb(p, j):
    return lgamma(p + 1) - lgamma(j + 1) - lgamma(p - j + 1)


def _at_least(rank, j, p):
    """A q below p, at or above the largest one with C(q, j) <= rank: found
    in floating point with a margin far above its rounding, so the exact
    steps down from q still meet the true position (a jump over a wide gap
    between positions, where one step at a time would take thousands)."""
    bound = (log(rank) if rank else -1.0) + 0.01
    lo, hi = j - 1, p - 1
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if mid < j or _log_comb(mid, j) <= bound:
            lo = mid
        else:
            hi = mid - 1
    return max(lo, j)


def unrank_positions(rank, count, free):
    """The `count` positions below `free` whose combinatorial rank is `rank`
    (sum over j of C(p_j, j), p_1 < ... < p_count), highest first."""
    out = []
    p = free - 1
    binomial = comb(p, count)
    for j in range(count, 0, -1):
        # The largest p with C(p, j) <= rank, from the last one found down;
        # each binomial follows from the one before by an exact small ratio.
        steps = 0
        while binomial > rank:
            steps += 1
            if steps == 8 and j <= 256 and p - j > 64:
                p = _at_least(rank, j, p)
                binomial = comb(p, j)
                continue
            binomial = binomial * (p - j) // p  # C(p - 1, j)
            p -= 1
        out.append(p)
        rank -= binomial
        if p:
            binomial = binomial * j // p  # C(p - 1, j - 1)
        p -= 1
    out.reverse()
    return out


def decode_vli(payload, raw_size):
    """The content of a .vli payload of a block of raw_size bytes."""
    bits = _Bits(payload)
    width = bits.read(6)
    counts = []
    cur = bits.read(width)
    while cur:
        counts.append(cur)
        cur = bits.read(counts[-1].bit_length())
        if len(counts) > 256:
            raise FormatError("packed table lists more than 256 counts")
    if not counts:
        raise FormatError("packed table has no count")
    table_end = (bits.pos + 7) >> 3
    values = payload[table_end:table_end + len(counts)]
    if len(values) < len(counts):
        raise FormatError("packed table's values cut short")
    if len(set(values)) != len(values):
        raise FormatError("packed table lists a byte value twice")
    order = sorted(zip(counts, values), key=lambda cv: (-cv[0], -cv[1]))
    if list(zip(counts, values)) != order or _pack_table(counts) != payload[:table_end]:
        raise FormatError("packed table not in the writer's form")
    if not 2 <= len(counts) <= 255:
        raise FormatError("table with %d byte values" % len(counts))
    if sum(counts) != raw_size:
        raise FormatError("table counts add up to %d, not %d" % (sum(counts), raw_size))
    digits = payload[table_end + len(counts):]
    if not digits:
        raise FormatError("encoded integer missing")
    if len(digits) > 1 and digits[0] == 0:
        raise FormatError("encoded integer with a leading zero byte")
    number = int.from_bytes(digits, "big")
    ascending = sorted(zip(counts, values))
    out = [None] * raw_size
    free = list(range(raw_size))
    for count, value in ascending[:-1]:
        radix = comb(len(free), count)
        number, digit = divmod(number, radix)
        taken = unrank_positions(digit, count, len(free))
        for index in taken:
            out[free[index]] = value
        taken_set = set(taken)
        free = [f for i, f in enumerate(free) if i not in taken_set]
    if number:
        raise FormatError("encoded integer not below the number of arrangements")
    fill = ascending[-1][1]
    for f in free:
        out[f] = fill
    return bytes(out)


def decode_escaped(payload, raw_size):
    if len(payload) < 3:
        raise FormatError("escaped payload cut short")
    escape = payload[0]
    k = int.from_bytes(payload[1:3], "little")
    if not 1 <= k <= raw_size - 1:
        raise FormatError("escape count %d outside 1 to raw size - 1" % k)
    if len(payload) < 3 + 2 * k:
        raise FormatError("escape list cut short")
    positions = [int.from_bytes(payload[3 + 2 * j:5 + 2 * j], "little") for j in range(k)]
    if any(b <= a for a, b in zip(positions, positions[1:])) or positions[-1] >= raw_size:
        raise FormatError("escape positions not strictly increasing below the raw size")
    rest = decode_vli(payload[3 + 2 * k:], raw_size - k)
    counts = [0] * 256
    for b in rest:
        counts[b] += 1
    if counts[escape] or not all(counts[v] for v in range(256) if v != escape):
        raise FormatError("escaped rest does not hold all 255 other values")
    counts[escape] = k
    rarest = min(range(256), key=lambda v: (counts[v], v))
    if rarest != escape:
        raise FormatError("escaped value %d is not the rarest" % escape)
    out = bytearray()
    taken = 0
    for p in positions:
        need = p - len(out)
        out += rest[taken:taken + need]
        taken += need
        out.append(escape)
    out += rest[taken:]
    return bytes(out)


def decode_small_form(form, payload, raw_size):
    """A block or piece of form 1 (stored), 2 (run), 3 (coded), 4 (escaped)."""
    if form == 1:
        if len(payload) != raw_size:
            raise FormatError("stored payload of %d bytes for %d" % (len(payload), raw_size))
        if len(set(payload)) == 1:
            raise FormatError("stored block whose bytes are all one value")
        return bytes(payload)
    if form == 2:
        if len(payload) != 1:
            raise FormatError("run payload of %d bytes" % len(payload))
        return bytes(payload) * raw_size
    if not 1 <= len(payload) <= raw_size - 1:
        raise FormatError("coded or escaped payload of %d bytes for %d" % (len(payload), raw_size))
    if form == 3:
        return decode_vli(payload, raw_size)
    return decode_escaped(payload, raw_size)
