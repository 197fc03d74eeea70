// An order-0 parts block (type 9): a memoryless stretch of 1 to
// kMaxTransformedBlockBytes bytes cut into parts of 2^s bytes (the last one
// shorter), held as the stretch's count table, one rank of how each value's
// count divides among the parts, and each part as the node ranks of its own
// multinomial tree (order0_tree.h). The payload's bytes are described in
// doc/format.md (block type 9):
//
//   the count table of type 7 (order0_tree.h)
//   u8 s, the part exponent (kMinPartExponent to kMaxPartExponent)
//   u24 B, then the split rank little-endian in exactly B bytes
//   the parts' node ranks: part by part, each part's nodes in the preorder
//     of the tree of its own counts (order0_tree.h), node i's rank in
//     exactly b_i = bits(C(n_i, k_i) - 1) bits, packed from bit 0 of the
//     part's first byte up (little-endian), the part's last byte padded
//     with zero bits
//
// Facts
//
//  1. (The split's digits.) Take the parts p = 0, 1, ... in order and, in
//     each part but the last, the used values v in ascending order but the
//     last. With r the occurrences of v not in the parts before p, R those
//     of v and of the later values, and q the positions of part p that the
//     values before v did not take (so q <= R and r <= R), the count a of v
//     in part p lies in [amin, amax] = [max(0, r - (R - q)), min(r, q)]:
//     the later values can fill the rest of the part and the later parts.
//     Its window is [lo, hi] = [amin, amax] clipped to centre -+ h, centre
//     = floor(r q / R), h = 6 isqrt(floor(r q (R - q) / R^2)) + 6 (six
//     hypergeometric deviations, in integers), and its digit is a - lo,
//     below radix = hi - lo + 1. The centre lies in [amin, amax] (r q / R
//     >= r - (R - q) as (R - r)(R - q) >= 0), so the window is never empty.
//     The last value of a part takes what is left of it, q, which is at
//     most r as R = r then; the last part takes every value's r.
//  2. (One rank.) The digits d_0, d_1, ... (in the order of Fact 1) are the
//     mixed-radix number X = d_0 + radix_0 (d_1 + radix_1 (...)), below the
//     product of the radices, written in B = ceil(bits(product - 1) / 8)
//     bytes. Each radix follows from the digits before it, so a reader takes
//     d_i = X mod radix_i and goes on with floor(X / radix_i): the split and
//     X correspond one to one for the splits whose counts all lie in their
//     windows. A split with a count outside its window has no type-9 block
//     (the writer keeps type 7 for it); for a memoryless stretch that is a
//     six-deviation event, about 2e-9 per digit.
//  3. (Size.) Against type 7's payload, type 9 adds the exponent, B's three
//     bytes and the split rank, and writes each part's ranks in bits: the
//     parts' multinomials times the split's hypergeometric probability make
//     the stretch's multinomial, so the ranks' bits fall by the split's
//     information, which the window's radix exceeds by about log2(12 /
//     sqrt(2 pi e)) = 1.5 bits a digit; each rank in whole bits adds under a
//     bit a node (a sum of ceilings, multinomial_tree.h, Fact 2) and each
//     part's padding under a byte. b_i is NodeRankBits (order0_tree.h, Fact
//     2). Measured on 4 MiB stretches (8 parts): 1 byte a part over type 7
//     for 2 values, 36 for 200.
//  4. (The reader's checks.) Before anything is unranked: the table as type
//     7 (order0_tree.h, Fact 3); s in its range and at most kMaxParts
//     parts (so the split takes at most 63 x 255 digits, each a division
//     of at most 4 bytes a digit by its radix); B at most 4 bytes a digit
//     (every radix is at most a stretch's count plus one, below 2^32); X
//     below the product of the
//     radices and B the bytes of that product less one; the payload exactly
//     the split and every part's ceil(sum_i b_i / 8) bytes, the padding
//     bits zero (so payloads and stretches correspond one to one). Then
//     each node's rank below its
//     binomial, checked by the unranking (binomial_rank.h, Facts 6 and 7).
//  5. (Threads.) Each part is ranked or unranked as its own task writing its
//     own slots (task_group.h, Fact 3), so the bytes are the same at every
//     thread count, and no node holds more than 2^s positions; the parts
//     are handed out in order and a fault stops only the handing out
//     (task_group.h, Fact 1), so the first faulty part has run and is the
//     one reported.
//  6. (Memory.) Decoding holds the raw bytes and the payload and, per
//     thread, one part's work: its nodes' symbols restored bottom-up (the
//     pending subtrees' symbols are disjoint, at most 2^s bytes, and the
//     node being merged at most 2^s more), one node's bits (2^s / 8 bytes)
//     and one ranker's working values: a few integers of at most 2^s bits
//     for each level of the halving, and the window sums' binary splitting,
//     at most 3 products of 44 bits a term over at most 2^s / 2 terms
//     (binomial_rank.h, Facts 4 and 9). Order0PartsMemory states it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vli/vli.h"

namespace vli {

// The part exponents a reader takes (Fact 4), and the writer's; the most
// parts a block holds.
inline constexpr unsigned kMinPartExponent = 3;
inline constexpr std::uint64_t kMaxParts = 64;
inline constexpr unsigned kMaxPartExponent = 22;
inline constexpr unsigned kPartExponent = 19;

// The payload of `raw` (1 to kMaxTransformedBlockBytes bytes, at least two
// values used) in parts of 2^part_exponent bytes, its parts ranked on
// `threads` threads (0: every core); nothing when a part's count falls
// outside its window (Fact 2).
std::optional<Bytes> EncodeOrder0Parts(std::span<const std::uint8_t> raw, unsigned part_exponent,
                                       unsigned threads);

// Restores an order-0 parts block of `raw_size` bytes into `out`; on damage,
// why the payload does not give raw_size bytes (Facts 4 and 5).
std::optional<std::string> DecodeOrder0Parts(std::span<const std::uint8_t> payload,
                                             std::uint32_t raw_size, unsigned threads, Bytes& out);

// The most memory decoding a type-9 block of raw_size bytes with a payload
// of payload_size bytes and parts of 2^part_exponent bytes takes on
// `threads` threads (Fact 6), in bytes.
std::uint64_t Order0PartsMemory(std::uint64_t raw_size, std::uint64_t payload_size,
                                unsigned part_exponent, unsigned threads);

// For the table of forms (block_form.h, Fact 3), from the raw size alone
// (the payload below it): packing with the writer's parts, unpacking with
// the largest a reader takes (its exponent is inside the payload).
std::uint64_t Order0PartsPackingMemory(std::uint64_t raw, unsigned threads);
std::uint64_t Order0PartsUnpackingMemory(std::uint64_t raw, unsigned threads);

}  // namespace vli
