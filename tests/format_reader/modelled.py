"""The modelled block (type 8): its fields, the context model of the
transformed bytes and the walk that restores them; read from doc/format.md
alone ("Modelled payload (type 8)").

Facts:
1. The model's bits are read most significant first; every count the model
   sends is bounded before it is used (gamma codes to 2^20 or 26 bits per
   byte), so a hostile model cannot make the reader loop or allocate
   without bound.
2. A leaf's bits are the concatenation of its segments' unranked bits; the
   walk takes them in order, so a decision reads the next bit of its leaf.
3. The mantissa bit index b counts from the first mantissa bit sent (the one
   just below the leading 1): b = 0 is that bit.
"""

from math import comb

from order0_tree import unrank_bits
from prediction import unpredict
from transformed import inverse_bwt, read_rows, u32, x86_filter
from vli_payload import FormatError

LIMIT = 1 << 20
ROOTS = 60
# The number of values of features 1 to 3 in each family (feature 0 has D).
FEATURE_SIZES = ((5, 3, 6), (6, 4, 3))
VALUE_UNARY_BITS = 8


class BitReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def bit(self):
        byte = self.pos >> 3
        if byte >= len(self.data):
            raise FormatError("model cut short")
        b = (self.data[byte] >> (7 - (self.pos & 7))) & 1
        self.pos += 1
        return b

    def read(self, width):
        value = 0
        for _ in range(width):
            value = (value << 1) | self.bit()
        return value

    def gamma(self, limit):
        e = 0
        while self.bit():
            e += 1
            if e > limit.bit_length():
                raise FormatError("gamma code above %d" % limit)
        return (1 << e) | self.read(e)


def ceil_log2(x):
    return (x - 1).bit_length()


class Leaf:
    def __init__(self):
        self.segments = []  # (length, count)
        self.bits = []
        self.next = 0


def read_leaf(bits, n, grid, longest):
    leaf = Leaf()
    g = min(longest, max(32, -(-n // grid)))
    cells = -(-n // g)
    widest = max(1, longest // g)
    cell = 0
    while cell < cells:
        left = cells - cell
        take = bits.read(ceil_log2(min(widest, left))) + 1
        if take > left:
            raise FormatError("a segment runs past its sequence")
        if take > widest:
            raise FormatError("a segment longer than the longest segment")
        length = min(take * g, n - cell * g)
        count = bits.read(ceil_log2(length + 1))
        if count > length:
            raise FormatError("a segment's count above its length")
        leaf.segments.append((length, count))
        cell += take
    return leaf


def read_tree(bits, n, family, used, distinct, grid, longest, leaves):
    """A tree of n > 0 bits: a Leaf, or (feature, [children or None])."""
    if not bits.bit():
        leaf = read_leaf(bits, n, grid, longest)
        leaves.append(leaf)
        return leaf
    feature = bits.read(2)
    if feature in used:
        raise FormatError("a tree splits twice by feature %d" % feature)
    values = distinct if feature == 0 else FEATURE_SIZES[family][feature - 1]
    sizes = [bits.gamma(n + 1) - 1 for _ in range(values - 1)]
    if sum(sizes) > n:
        raise FormatError("a split's children hold more bits than it")
    sizes.append(n - sum(sizes))
    children = [read_tree(bits, s, family, used | {feature}, distinct, grid, longest, leaves)
                if s else None for s in sizes]
    return (feature, children)


def exponent(x):
    return x.bit_length() - 1


class Walk:
    """The decisions of the runs, each bit taken from its leaf."""

    def __init__(self, roots):
        self.roots = roots

    def decide(self, family, decision, features):
        node = self.roots[30 * family + decision]
        while isinstance(node, tuple):
            node = node[1][features[node[0]]]
        if node is None or node.next >= len(node.bits):
            raise FormatError("a decision whose leaf has no bits left")
        node.next += 1
        return node.bits[node.next - 1]

    def gamma(self, family, features, unary_stop):
        e = 0
        while e < unary_stop and self.decide(family, min(e, 7), features):
            e += 1
        x = 1
        for b in range(e):
            x = 2 * x + self.decide(family, 8 + 6 * min(b, 2) + min(e, 6) - 1, features)
        return x


def decode_model(data, m):
    bits = BitReader(data)
    distinct = bits.read(8) + 1
    first = [bits.read(8) for _ in range(distinct)]
    if len(set(first)) != distinct:
        raise FormatError("the model lists a byte twice")
    grid, longest = bits.gamma(LIMIT), bits.gamma(LIMIT)
    if grid > LIMIT or longest > LIMIT:
        raise FormatError("grid or longest segment above 2^20")
    roots, leaves, total = [], [], 0
    for root in range(ROOTS):
        n = bits.gamma(26 * m + 1) - 1
        total += n
        if total > 26 * m:
            raise FormatError("the model's sequences hold more than 26 bits per byte")
        roots.append(read_tree(bits, n, root // 30, frozenset(), distinct, grid, longest, leaves)
                     if n else None)
    for leaf in leaves:
        for length, count in leaf.segments:
            binomial = comb(length, count)
            rank = bits.read(ceil_log2(binomial))
            if rank >= binomial:
                raise FormatError("a rank not below its binomial")
            leaf.bits += unrank_bits(rank, length, count)
    if bits.pos + 7 >> 3 != len(data):
        raise FormatError("bytes after the model's padding")
    while bits.pos & 7:
        if bits.bit():
            raise FormatError("non-zero padding after the model")
    return walk_runs(Walk(roots), leaves, first, m)


def walk_runs(walk, leaves, first, m):
    place = {b: i for i, b in enumerate(first)}
    order = list(first)
    last_length, last_value = {}, {}
    prev_length = prev_value = None
    length_stop = exponent(m)
    out = bytearray()
    while order:
        c = order[0]
        e_last_length = last_length.get(c)
        e_last_value = last_value.get(c)
        f_length = (place[c],
                    0 if e_last_length is None else 1 + min(exponent(e_last_length), 3),
                    0 if prev_length is None else min(exponent(prev_length), 2),
                    0 if e_last_value is None else 1 + min(exponent(e_last_value), 4))
        length = walk.gamma(0, f_length, length_stop)
        if len(out) + length > m:
            raise FormatError("a run past %d bytes" % m)
        f_value = (place[c],
                   0 if e_last_value is None else 1 + min(exponent(e_last_value), 4),
                   0 if prev_value is None else min(exponent(prev_value), 3),
                   min(exponent(length), 2))
        value = 1
        if walk.decide(1, 26, f_value):
            value = 1 + walk.gamma(1, f_value, VALUE_UNARY_BITS)
        if value > len(order):
            raise FormatError("a value above the bytes still in the list")
        order.pop(0)
        if value >= 2:
            order.insert(value - 1, c)
        out += bytes([c]) * length
        last_length[c] = prev_length = length
        last_value[c] = prev_value = value
    if len(out) != m:
        raise FormatError("the list empties before %d bytes" % m)
    if any(leaf.next != len(leaf.bits) for leaf in leaves):
        raise FormatError("leaves with bits left at the end")
    return bytes(out)


def decode_modelled(payload, raw_size):
    if not payload:
        raise FormatError("modelled payload cut short")
    flags = payload[0]
    if flags & ~3:
        raise FormatError("modelled flags %02x" % flags)
    pos, m = 1, raw_size
    if flags & 2:
        if len(payload) < 10:
            raise FormatError("prediction fields cut short")
        k, min_match = payload[1], int.from_bytes(payload[2:4], "little")
        table_bits, escape, m = payload[4], payload[5], u32(payload, 6)
        if not (1 <= k <= 8 and 3 <= min_match and 8 <= table_bits <= 22):
            raise FormatError("prediction fields out of range")
        if not 1 <= m <= raw_size - 1:
            raise FormatError("predicted size %d not below the raw size" % m)
        pos = 10
    p, rows, pos = read_rows(payload, pos, m)
    data = inverse_bwt(decode_model(payload[pos:], m), p, rows)
    if flags & 2:
        data = unpredict(data, raw_size, k, min_match, table_bits, escape)
    if flags & 1:
        data = x86_filter(data, encode=False)
    return data
