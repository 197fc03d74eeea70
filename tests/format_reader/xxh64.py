"""XXH64 with seed 0, from xxHash's published description (XXH64 of
version 0.8), in plain Python: the checksum of every .vlz block and stream.

Facts:
1. All arithmetic is modulo 2^64 (MASK after every product and sum); the
   rotations are of 64-bit words.
2. When Debian's python3-xxhash is installed, its xxh64 gives the same value
   and is used for speed; xxh64_pure is always available, and the reader's
   tests check it against published values and against the module.
"""

MASK = (1 << 64) - 1
P1 = 0x9E3779B185EBCA87
P2 = 0xC2B2AE3D27D4EB4F
P3 = 0x165667B19E3779F9
P4 = 0x85EBCA77C2B2AE63
P5 = 0x27D4EB2F165667C5


def _rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & MASK


def _round(acc, lane):
    acc = (acc + lane * P2) & MASK
    return (_rotl(acc, 31) * P1) & MASK


def _merge(h, v):
    h ^= _round(0, v)
    return (h * P1 + P4) & MASK


def xxh64_pure(data, seed=0):
    data = bytes(data)
    n = len(data)
    i = 0
    if n >= 32:
        v1 = (seed + P1 + P2) & MASK
        v2 = (seed + P2) & MASK
        v3 = seed & MASK
        v4 = (seed - P1) & MASK
        frombytes = int.from_bytes
        while i + 32 <= n:
            v1 = _round(v1, frombytes(data[i:i + 8], "little"))
            v2 = _round(v2, frombytes(data[i + 8:i + 16], "little"))
            v3 = _round(v3, frombytes(data[i + 16:i + 24], "little"))
            v4 = _round(v4, frombytes(data[i + 24:i + 32], "little"))
            i += 32
        h = (_rotl(v1, 1) + _rotl(v2, 7) + _rotl(v3, 12) + _rotl(v4, 18)) & MASK
        for v in (v1, v2, v3, v4):
            h = _merge(h, v)
    else:
        h = (seed + P5) & MASK
    h = (h + n) & MASK
    while i + 8 <= n:
        h ^= _round(0, int.from_bytes(data[i:i + 8], "little"))
        h = (_rotl(h, 27) * P1 + P4) & MASK
        i += 8
    if i + 4 <= n:
        h ^= (int.from_bytes(data[i:i + 4], "little") * P1) & MASK
        h = (_rotl(h, 23) * P2 + P3) & MASK
        i += 4
    while i < n:
        h ^= (data[i] * P5) & MASK
        h = (_rotl(h, 11) * P1) & MASK
        i += 1
    h ^= h >> 33
    h = (h * P2) & MASK
    h ^= h >> 29
    h = (h * P3) & MASK
    h ^= h >> 32
    return h


try:
    import xxhash as _module  # Debian's python3-xxhash

    def xxh64(data):
        return _module.xxh64_intdigest(bytes(data), 0)

    MODULE = True
except ImportError:  # the plain version is exact, only slower
    xxh64 = xxh64_pure
    MODULE = False
