// An order-0 tree block (type 7): a stretch of 1 to
// kMaxTransformedBlockBytes bytes held as one count table and the binomial
// ranks of its multinomial tree (multinomial_tree.h). The payload's bytes
// are described in doc/format.md (block type 7):
//
//   u8 U - 1, U the number of byte values used (2 to 256)
//   the used values: for U <= 32, U bytes strictly ascending; for U > 32, a
//     32-byte map, bit v % 8 of byte v / 8 set for each used value v
//   U counts, 3 bytes each little-endian, in the values' order
//   the U - 1 node ranks of the tree, in preorder (the root first), node
//     i's rank little-endian in exactly L_i = ceil(log2 C(n_i, k_i) / 8)
//     bytes
//
// Facts
//
//  1. (The bijection.) The table gives the counts, the counts give the tree
//     (multinomial_tree.h, Fact 3) and each node's n_i and k_i, and the
//     nodes' ranks, each in [0, C(n_i, k_i)), are the stretch's bytes one to
//     one (multinomial_tree.h, Fact 1). A rank below C(n_i, k_i) fits L_i
//     bytes, since C(n_i, k_i) - 1 < 2^(8 L_i); so payloads that pass the
//     checks of Fact 3 and stretches correspond one to one.
//  2. (Exact size, from the counts.) The payload takes 1 + min(U, 32) + 3U
//     + sum_i L_i bytes, known before any rank is computed: L_i =
//     ceil(x / 8) for x = log2 C(n_i, k_i) (bits(C - 1) = ceil(x) for C >=
//     2), taken from ln Gamma where x lies farther than kExactMargin from an
//     integer and from the exact binomial otherwise (ln Gamma's
//     values carry an absolute error far below it: floating_point.h,
//     Assumption B). The ranks take within one byte a node of
//     ceil(log2 multinomial) / 8 (multinomial_tree.h, Fact 2).
//  3. (The reader's checks.) Before anything is unranked: U - 1 >= 1 (one
//     value is a run's, never this form's); the listed values strictly
//     ascending, or the map holding exactly U values, U > 32 (the writer's
//     form for each U); every count at least 1, adding up to the raw size;
//     the payload exactly the table and the nodes' L_i bytes. Then each
//     node's rank below its binomial, checked by the unranking itself
//     (binomial_rank.h, Facts 6 and 7).
//  4. (Threads.) Each node is ranked or unranked as its own task writing its
//     own slot (task_group.h, Fact 3), so the bytes are the same at every
//     thread count; the nodes are handed out in preorder and a fault stops
//     only the handing out (task_group.h, Fact 1), so the first faulty node
//     in preorder has run and is the one reported.
//  5. (Memory.) Coding or decoding holds the raw bytes, the payload, the
//     nodes' bit sequences (one bit per occurrence per level of its symbol:
//     sum_i n_i bits) and, per thread, one ranker's working values, a few
//     integers of the size of the largest rank (at most raw size / 8
//     bytes each).
#pragma once

#include <gmp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arithmetic/multinomial_tree.h"
#include "vli/vli.h"

namespace vli {

// How near an integer log2 C(n, k) may come before the bit length is
// taken from the exact binomial (Fact 2).
inline constexpr double kExactMargin = 1e-6;

// A table above this many listed values is a map (Fact 3's form).
inline constexpr unsigned kMaxListedValues = 32;

// The bits of C(n, k) - 1, for 0 < k < n (Fact 2), and L of Fact 2: the
// bytes of a rank below C(n, k).
std::uint64_t NodeRankBits(std::uint64_t n, std::uint64_t k);
std::uint64_t NodeRankBytes(std::uint64_t n, std::uint64_t k);

// The payload size of the stretch with these counts (Fact 2), or nothing
// when fewer than two values are used.
std::optional<std::uint64_t> Order0TreeBytes(std::span<const std::uint64_t, 256> counts);

// The payload of `raw` (1 to kMaxTransformedBlockBytes bytes, at least two
// values used), its nodes ranked on `threads` threads (0: every core).
Bytes EncodeOrder0Tree(std::span<const std::uint8_t> raw, unsigned threads);

// Restores an order-0 tree block of `raw_size` bytes into `out`; on damage,
// why the payload does not give raw_size bytes (Facts 3 and 4).
std::optional<std::string> DecodeOrder0Tree(std::span<const std::uint8_t> payload,
                                            std::uint32_t raw_size, unsigned threads, Bytes& out);

// The pieces the order-0 parts block (order0_parts.h) shares.

// The count table of Fact 3, read: the counts by value and the table's bytes.
struct Order0Table {
  std::array<std::uint64_t, 256> counts{};
  std::uint64_t bytes = 0;
};

// Appends the table of the tree's values and counts (the layout above).
void AppendOrder0Table(const MultinomialTree& tree, Bytes& payload);

// Reads the table at the start of `payload` with Fact 3's checks against
// raw_size, or says why it cannot.
std::optional<std::string> ReadOrder0Table(std::span<const std::uint8_t> payload,
                                           std::uint64_t raw_size, Order0Table& table);

// Each node's bit sequence for `raw`, whose counts are the tree's.
std::vector<std::vector<std::uint64_t>> TreeBits(const MultinomialTree& tree,
                                                 std::span<const std::uint8_t> raw);

// Appends the node's rank in its NodeRankBytes.
void AppendNodeRank(mpz_srcptr rank, const MultinomialNode& node, Bytes& payload);

// out := the bytes of the tree's nodes' bit sequences (out.size() = the
// counts' sum; a tree of one value fills it with that value).
void RestoreFromTree(const MultinomialTree& tree, std::span<const std::vector<std::uint64_t>> bits,
                     std::span<std::uint8_t> out);

}  // namespace vli

// --- Memory (block_form.h, Fact 3) -------------------------------------
namespace vli {

// Fact 5 in bytes, packing and unpacking alike, for a stretch of `raw`
// bytes: the raw bytes, the payload (below the raw size), the nodes' bit
// sequences (at most 8 levels of one bit per byte: raw bytes) and their
// slots, 4 bytes per raw byte in all, and per thread one ranker's
// working integers (a few of raw / 8 bytes: raw / 2) and 1 MiB.
std::uint64_t Order0TreeMemory(std::uint64_t raw, unsigned threads);

}  // namespace vli
