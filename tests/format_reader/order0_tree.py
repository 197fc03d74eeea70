"""The rank by halving R(n, k) and the order-0 tree block (type 7), read
from doc/format.md alone ("Order-0 tree payload (type 7)").

Facts:
1. unrank_bits(R, n, k) is the inverse of R(n, k): at n <= 64 the
   combinatorial number system; above, the split count w is found by
   walking the admissible counts from the centre c outwards, as the page's
   order says, summing T_j = C(m, j) C(n - m, k - j) until R falls inside.
2. A rank at or above C(n, k) is refused: at a split it runs past the sum
   of every T_j, which is C(n, k); at 64 bits or fewer it is compared.
3. Speed, for stretches of a megabyte in plain Python 3.11 (whose long
   division is quadratic and whose math.comb divides): T_j is stepped from
   the centre by exact small ratios, large binomials are products of their
   prime powers, and the split's division is divide and conquer (_divmod);
   each gives exactly the integer the plain formula gives.
"""

from math import comb

from vli_payload import FormatError, unrank_positions


def split_order(n, k, m):
    jmin, jmax = max(0, k - (n - m)), min(m, k)
    c = min(max((k + 1) * (m + 1) // (n + 2), jmin), jmax)
    yield c
    step = 1
    while c - step >= jmin or c + step <= jmax:
        if c - step >= jmin:
            yield c - step
        if c + step <= jmax:
            yield c + step
        step += 1


def rank_bits(bits):
    """R(n, k) of a list of 0/1 values (the writer's direction, for tests)."""
    n, k = len(bits), sum(bits)
    if n <= 64:
        ones = [p for p, b in enumerate(bits) if b]
        return sum(comb(p, j + 1) for j, p in enumerate(ones))
    if k in (0, n):
        return 0
    m = 64 * ((-(-n // 64) + 1) // 2)
    w = sum(bits[:m])
    offset = 0
    for j in split_order(n, k, m):
        if j == w:
            break
        offset += comb(m, j) * comb(n - m, k - j)
    return offset + rank_bits(bits[m:]) * comb(m, w) + rank_bits(bits[:m])


def _divmod(a, b):
    """divmod(a, b) for a, b > 0 in time of a few of Python's (Karatsuba)
    products: Python 3.11's own long division is quadratic, which makes
    the ranks of megabyte stretches take minutes. Divide and conquer on
    halves of b's bit length (Burnikel and Ziegler's recursive division)."""
    n = b.bit_length()
    if n <= _CUTOFF or a.bit_length() - n <= _CUTOFF:
        return divmod(a, b)
    chunks = []
    mask = (1 << n) - 1
    while a:
        chunks.append(a & mask)
        a >>= n
    q, r = 0, 0
    for chunk in reversed(chunks):
        digit, r = _div2n1n((r << n) | chunk, b, n)
        q = (q << n) | digit
    return q, r


_CUTOFF = 20000


def _div2n1n(a, b, n):
    """divmod(a, b) for a < 2^n b and b of exactly n bits."""
    if n <= _CUTOFF:
        return divmod(a, b)
    pad = n & 1
    if pad:
        a, b, n = a << 1, b << 1, n + 1
    half = n >> 1
    mask = (1 << half) - 1
    b1, b2 = b >> half, b & mask
    q1, r = _div3n2n(a >> n, (a >> half) & mask, b, b1, b2, half)
    q2, r = _div3n2n(r, a & mask, b, b1, b2, half)
    if pad:
        r >>= 1
    return (q1 << half) | q2, r


def _div3n2n(a12, a3, b, b1, b2, n):
    if a12 >> n == b1:
        q, r = (1 << n) - 1, a12 - (b1 << n) + b1
    else:
        q, r = _div2n1n(a12, b1, n)
    r = ((r << n) | a3) - q * b2
    while r < 0:
        q -= 1
        r += b
    return q, r


def _find_split(rank, n, k, m):
    """The count w of the low part, rank - offset(w) and C(m, w), or a
    FormatError when rank is not below C(n, k) = the sum of every T_j. Each
    T_j = C(m, j) C(n - m, k - j) and C(m, j) are stepped from the centre by
    their exact small ratios, so only the centre's binomials are built."""
    order = split_order(n, k, m)
    c = next(order)
    cm = _comb(m, c)
    down = up = (c, cm, cm * _comb(n - m, k - c))
    w, cm, size = down
    r = n - m - k  # C(n - m, k - j) = C(n - m, r + j)
    while rank >= size:
        rank -= size
        w = next(order, None)
        if w is None:
            raise FormatError("rank not below C(%d, %d)" % (n, k))
        if w < c:
            j, cm, size = down
            size = size * j * (r + j) // ((m - j + 1) * (k - j + 1))
            cm = cm * j // (m - j + 1)
            down = (w, cm, size)
        else:
            j, cm, size = up
            size = size * (m - j) * (k - j) // ((j + 1) * (r + j + 1))
            cm = cm * (m - j) // (j + 1)
            up = (w, cm, size)
    return w, rank, cm


# Binomials of small arguments, as the leaves of 64 bits and their splits need.
_PASCAL = [[1]]
for _row in range(1, 129):
    _prev = _PASCAL[-1]
    _PASCAL.append([1] + [_prev[i - 1] + _prev[i] for i in range(1, _row)] + [1])


def _comb(n, k):
    if 0 <= k <= n <= 128:
        return _PASCAL[n][k]
    if n < 4096 or k < 0 or k > n:
        return comb(n, k)
    return _large_comb(n, k)


def _large_comb(n, k):
    """C(n, k) as the product of its prime powers (Kummer: the exponent of
    p is the number of carries when k and n - k are added in base p),
    multiplied as a balanced tree: no long division at all, where Python
    3.11's math.comb divides and takes seconds at a million."""
    primes = _primes(n)
    factors = []
    for p in primes:
        e, a, b, carry = 0, k, n - k, 0
        while a or b or carry:
            carry = 1 if a % p + b % p + carry >= p else 0
            e += carry
            a, b = a // p, b // p
        if e:
            factors.append(p ** e)
    return _product(factors)


def _product(values):
    while len(values) > 1:
        values = [values[i] * values[i + 1] if i + 1 < len(values) else values[i]
                  for i in range(0, len(values), 2)]
    return values[0] if values else 1


_SIEVE = bytearray(b"\x01")


def _primes(n):
    global _SIEVE
    if len(_SIEVE) <= n:
        size = max(n + 1, 2 * len(_SIEVE))
        sieve = bytearray([1]) * size
        sieve[0:2] = b"\x00\x00"
        for p in range(2, int(size ** 0.5) + 1):
            if sieve[p]:
                sieve[p * p::p] = bytes(len(range(p * p, size, p)))
        _SIEVE = sieve
    return [p for p in range(2, n + 1) if _SIEVE[p]]


def unrank_bits(rank, n, k):
    """The n bits with k ones whose rank by halving is `rank`."""
    if k == 0 or k == n:
        if rank:
            raise FormatError("rank %d not below C(%d, %d) = 1" % (rank, n, k))
        return [1 if k else 0] * n
    if n <= 64:
        if rank >= _comb(n, k):
            raise FormatError("rank %d not below C(%d, %d)" % (rank, n, k))
        out = [0] * n
        for p in unrank_positions(rank, k, n):
            out[p] = 1
        return out
    m = 64 * ((-(-n // 64) + 1) // 2)
    w, rank, cm = _find_split(rank, n, k, m)
    high, low = _divmod(rank, cm)
    return unrank_bits(low, m, w) + unrank_bits(high, n - m, k - w)


def _tree(values, counts):
    """The nodes in preorder: (values of the left group, of the right group)."""
    nodes = []

    def build(f, l):
        if l - f < 1:
            return
        total = sum(counts[f:l + 1])
        best, prefix = None, 0
        for s in range(f, l):
            prefix += counts[s]
            distance = abs(2 * prefix - total)
            if best is None or distance < best[0]:
                best = (distance, s)
        s = best[1]
        nodes.append((set(values[f:s + 1]), set(values[s + 1:l + 1]), f, s, l))
        build(f, s)
        build(s + 1, l)

    build(0, len(values) - 1)
    return nodes


def read_table(payload, raw_size, name="order-0 tree"):
    """Type 7's count table (type 9 opens with it too): (values, counts, bytes taken)."""
    if len(payload) < 1:
        raise FormatError("%s payload cut short" % name)
    used = payload[0] + 1
    if used < 2:
        raise FormatError("%s of one value" % name)
    pos = 1
    if used <= 32:
        values = list(payload[pos:pos + used])
        pos += used
        if len(values) < used or any(b <= a for a, b in zip(values, values[1:])):
            raise FormatError("%s values not strictly ascending" % name)
    else:
        bitmap = payload[pos:pos + 32]
        pos += 32
        values = [v for v in range(256) if len(bitmap) == 32 and (bitmap[v >> 3] >> (v & 7)) & 1]
        if len(values) != used:
            raise FormatError("%s map holds %d values, not %d" % (name, len(values), used))
    counts = [int.from_bytes(payload[pos + 3 * i:pos + 3 * i + 3], "little") for i in range(used)]
    pos += 3 * used
    if pos > len(payload):
        raise FormatError("%s table cut short" % name)
    if min(counts) == 0 or sum(counts) != raw_size:
        raise FormatError("%s counts do not add up to the raw size" % name)
    return values, counts, pos


def decode_order0_tree(payload, raw_size):
    values, counts, pos = read_table(payload, raw_size)
    nodes = _tree(values, counts)
    sizes = []
    for left, right, f, s, l in nodes:
        n, k = sum(counts[f:l + 1]), sum(counts[s + 1:l + 1])
        sizes.append((n, k, ((_comb(n, k) - 1).bit_length() + 7) // 8))
    if pos + sum(size for _, _, size in sizes) != len(payload):
        raise FormatError("order-0 tree payload is not the table and its ranks")
    node_bits = []
    for n, k, size in sizes:
        rank = int.from_bytes(payload[pos:pos + size], "little")
        pos += size
        node_bits.append(iter(unrank_bits(rank, n, k)))
    # Walk from the root: a node's children are the next nodes in preorder.
    child = {}
    for i, (left, right, f, s, l) in enumerate(nodes):
        for j in range(i + 1, len(nodes)):
            if nodes[j][2] == f and nodes[j][4] == s:
                child[(i, 0)] = j
            if nodes[j][2] == s + 1 and nodes[j][4] == l:
                child[(i, 1)] = j
    out = bytearray()
    for _ in range(raw_size):
        node = 0
        while True:
            bit = next(node_bits[node])
            nxt = child.get((node, bit))
            if nxt is None:
                _, _, f, s, l = nodes[node]
                out.append(values[s if bit == 0 else s + 1])
                break
            node = nxt
    return bytes(out)
