/*
 * Packs a stretch of bytes as a count table plus one binomial rank per node of its multinomial
 * tree, and restores it. Encoding counts the bytes, builds the tree, splits the bytes into one bit
 * sequence per node, ranks the sequences in parallel and appends table and ranks in node order.
 * Decoding checks the table, rebuilds the tree from the counts, unranks each node and walks the
 * tree once per output byte. No rank length is stored: both directions compute it from n and k
 * through NodeRankBytes, so they must agree to the byte.
 */
#include "forms/order0_tree.h"

#include <gmp.h>

#include <bit>
#include <cmath>
#include <vector>

#include "arithmetic/binomial_rank.h"
#include "arithmetic/floating_point.h"
#include "arithmetic/mpz.h"
#include "arithmetic/multinomial_tree.h"
#include "block/little_endian.h"
#include "forms/block_form.h"
#include "tasks/task_group.h"

namespace vli {

namespace {

constexpr int kCountBytes = 3;
constexpr unsigned kMapBytes = 32;

// Must match what AppendOrder0Table writes. Three values take 1 + 3 + 9 = 13 bytes; forty take 1 +
// 32 + 120 = 153, since the map's size is fixed.
std::uint64_t TableBytes(std::uint64_t used) {
  return 1 + (used <= kMaxListedValues ? used : kMapBytes) + kCountBytes * used;
}

std::uint64_t PayloadBytes(const MultinomialTree& tree) {
  std::uint64_t bytes = TableBytes(tree.used.size());
  for (const MultinomialNode& node : tree.nodes) bytes += NodeRankBytes(node.n, node.k);
  return bytes;
}

std::string NodeFault(std::size_t index, std::size_t count, const std::string& why) {
  return "node " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + why;
}

}  // namespace

std::uint64_t NodeRankBits(std::uint64_t n, std::uint64_t k) {
  std::uint64_t word = 0;
  // The largest rank is C(n, k) - 1, so its width is the one needed: C(2, 1) = 2 leaves ranks 0
  // and 1, one bit, although 2 itself takes two.
  if (WordBinomial(n, k, word)) return std::bit_width(word - 1);
  // Fact 2: ln Gamma away from an integer, the exact binomial near one.
  const long double ln2 = 0.693147180559945309417232121458176568L;
  // LogGamma(n + 1) is ln n!, so x is log2 of n! / (k! (n - k)!). The subtraction n - k is
  // unsigned, so k must not exceed n.
  const long double x =
      (LogGamma(static_cast<long double>(n) + 1) - LogGamma(static_cast<long double>(k) + 1) -
       LogGamma(static_cast<long double>(n - k) + 1)) /
      ln2;
  const long double whole = std::floor(x);
  // Away from an integer, floor plus one is the ceiling: x = 70.3 gives 71 bits. Close to one, a
  // rounding error could put x on the wrong side, change the byte length and shift the start of
  // every later rank.
  if (x - whole > kExactMargin && x - whole < 1 - kExactMargin) {
    return static_cast<std::uint64_t>(whole) + 1;
  }
  Mpz binomial;
  mpz_bin_uiui(binomial, n, k);
  mpz_sub_ui(binomial, binomial, 1);
  return mpz_sizeinbase(binomial, 2);
}

std::uint64_t NodeRankBytes(std::uint64_t n, std::uint64_t k) {
  return (NodeRankBits(n, k) + 7) / 8;
}

std::optional<std::uint64_t> Order0TreeBytes(std::span<const std::uint64_t, 256> counts) {
  const MultinomialTree tree = BuildMultinomialTree(counts);
  // Covers both empty counts and a single used value.
  if (tree.used.size() < 2) return std::nullopt;
  return PayloadBytes(tree);
}

void AppendOrder0Table(const MultinomialTree& tree, Bytes& payload) {
  const std::size_t used = tree.used.size();
  // Stored less one so that 256 values fit a byte as 255. A tree with no used value would wrap to
  // 255 as well, so at least one is required.
  payload.push_back(static_cast<std::uint8_t>(used - 1));
  if (used <= kMaxListedValues) {
    payload.insert(payload.end(), tree.used.begin(), tree.used.end());
  } else {
    const std::size_t at = payload.size();
    payload.resize(at + kMapBytes, 0);
    // Value 10, for instance, sets bit 2 of map byte 1.
    for (std::uint8_t v : tree.used)
      payload[at + v / 8] |= static_cast<std::uint8_t>(1u << (v % 8));
  }
  // The counts stand in the order of tree.used, which is how the reader pairs them with values
  // again. Three bytes hold at most 16777215.
  for (std::uint64_t c : tree.counts) AppendLe(payload, c, kCountBytes);
}

std::vector<std::vector<std::uint64_t>> TreeBits(const MultinomialTree& tree,
                                                 std::span<const std::uint8_t> raw) {
  const std::size_t nodes = tree.nodes.size();
  // Maps a byte value to its index in tree.used, which is what node.split is compared with. Values
  // outside the tree keep index 0 and would pass for the first one, so raw may hold only the
  // tree's values.
  std::array<std::uint32_t, 256> place{};
  for (std::size_t i = 0; i < tree.used.size(); ++i) place[tree.used[i]] = i;
  // Each node's bits: a one where the occurrence belongs to the right group
  // (multinomial_tree.h), written by walking each byte down the tree.
  std::vector<std::vector<std::uint64_t>> bits(nodes);
  std::vector<std::uint64_t> cursor(nodes, 0);
  for (std::size_t i = 0; i < nodes; ++i) bits[i].assign(SequenceWords(tree.nodes[i].n), 0);
  // Without nodes there is no root at index 0 for the walk below to start from.
  if (nodes == 0) return bits;
  for (std::uint8_t b : raw) {
    const std::uint32_t p = place[b];
    std::int32_t at = 0;
    while (at >= 0) {
      const MultinomialNode& node = tree.nodes[at];
      const bool right = p >= node.split;
      // The c-th byte to reach a node owns its bit c. With used values 7 and 9, the bytes 7 9 7
      // give the root bits 0, 1, 0, so its first word is 2. The cursor stays within node.n only if
      // raw has the tree's counts.
      const std::uint64_t c = cursor[at]++;
      if (right) bits[at][c / 64] |= std::uint64_t{1} << (c % 64);
      at = right ? node.right : node.left;
    }
  }
  return bits;
}

void AppendNodeRank(mpz_srcptr rank, const MultinomialNode& node, Bytes& payload) {
  const std::size_t at = payload.size();
  payload.resize(at + NodeRankBytes(node.n, node.k), 0);
  // mpz_export writes just the bytes a rank needs, least significant first; the zeros from the
  // resize pad it to the fixed length, and a rank of 0 is all padding.
  if (mpz_sgn(rank) != 0) mpz_export(payload.data() + at, nullptr, -1, 1, 0, 0, rank);
}

std::optional<std::string> ReadOrder0Table(std::span<const std::uint8_t> payload,
                                           std::uint64_t raw_size, Order0Table& table) {
  // Fact 3: the table in the writer's form.
  if (payload.empty()) return "its table is cut short";
  const unsigned used = payload[0] + 1u;
  if (used < 2) return "its table lists one value (the writer holds such bytes as a run)";
  table.bytes = TableBytes(used);
  // From here every index into the table lies inside the payload.
  if (payload.size() < table.bytes)
    return "its table of " + std::to_string(used) + " values is cut short";
  table.counts.fill(0);
  std::vector<std::uint8_t> values;
  if (used <= kMaxListedValues) {
    for (unsigned i = 0; i < used; ++i) {
      // The values start at index 1, so payload[i] is the one before payload[1 + i]. Equal
      // neighbours are refused too, which rules out duplicates.
      if (i > 0 && payload[1 + i] <= payload[i]) {
        return "its listed values are not strictly ascending (" + std::to_string(payload[1 + i]) +
               " after " + std::to_string(payload[i]) + ")";
      }
      values.push_back(payload[1 + i]);
    }
  } else {
    for (unsigned v = 0; v < 256; ++v) {
      if ((payload[1 + v / 8] >> (v % 8)) & 1) values.push_back(static_cast<std::uint8_t>(v));
    }
    // The count loop below indexes values up to used, so a map with fewer bits set would send it
    // past the end.
    if (values.size() != used) {
      return "its map holds " + std::to_string(values.size()) + " values, not the " +
             std::to_string(used) + " it declares";
    }
  }
  const std::uint64_t counts_at = 1 + (used <= kMaxListedValues ? used : kMapBytes);
  std::uint64_t total = 0;
  for (unsigned i = 0; i < used; ++i) {
    const std::uint64_t c = ReadLe(payload.data() + counts_at + kCountBytes * i, kCountBytes);
    // A zero count would leave table.counts as if the value were not listed, so two tables could
    // describe one stretch.
    if (c == 0) return "value " + std::to_string(values[i]) + " is listed with a count of 0";
    table.counts[values[i]] = c;
    total += c;
  }
  if (total != raw_size) {
    return "its counts add up to " + std::to_string(total) + ", not its " +
           std::to_string(raw_size) + " bytes";
  }
  return std::nullopt;
}

// Undoes TreeBits: bytes are produced in the order they were taken apart, so each node's cursor
// meets its bits in the order they were written. Every sequence needs exactly its node's k ones,
// or one child would get more bytes than it has bits for.
void RestoreFromTree(const MultinomialTree& tree, std::span<const std::vector<std::uint64_t>> bits,
                     std::span<std::uint8_t> out) {
  // Each byte walks down the tree, reading one bit of each node it passes.
  if (tree.nodes.empty()) {
    for (std::uint8_t& b : out) b = tree.used[0];
    return;
  }
  std::vector<std::uint64_t> cursor(tree.nodes.size(), 0);
  for (std::uint8_t& b : out) {
    std::int32_t at = 0;
    for (;;) {
      const MultinomialNode& node = tree.nodes[at];
      const std::uint64_t c = cursor[at]++;
      const bool right = (bits[at][c / 64] >> (c % 64)) & 1;
      const std::int32_t next = right ? node.right : node.left;
      // A negative child is a group of one value: the left group begins at node.first, the right
      // one at node.split.
      if (next < 0) {
        b = tree.used[right ? node.split : node.first];
        break;
      }
      at = next;
    }
  }
}

Bytes EncodeOrder0Tree(std::span<const std::uint8_t> raw, unsigned threads) {
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t b : raw) ++counts[b];
  const MultinomialTree tree = BuildMultinomialTree(counts);
  const std::size_t nodes = tree.nodes.size();
  std::vector<std::vector<std::uint64_t>> bits = TreeBits(tree, raw);
  std::vector<Mpz> ranks(nodes);
  RunTasks(ResolveThreads(threads), nodes, [&](std::size_t i) {  // Fact 4
    BinomialRanker ranker;
    ranker.Rank(bits[i], tree.nodes[i].n, ranks[i]);
    bits[i] = {};
    return true;
  });

  Bytes payload;
  payload.reserve(PayloadBytes(tree));
  AppendOrder0Table(tree, payload);
  for (std::size_t i = 0; i < nodes; ++i) AppendNodeRank(ranks[i], tree.nodes[i], payload);
  return payload;
}

std::optional<std::string> DecodeOrder0Tree(std::span<const std::uint8_t> payload,
                                            std::uint32_t raw_size, unsigned threads, Bytes& out) {
  // Every error return below leaves out empty, as it is resized only once all nodes have passed.
  out.clear();
  if (raw_size == 0 || raw_size > kMaxTransformedBlockBytes) {
    return "declares " + std::to_string(raw_size) + " bytes; an order-0 tree block holds 1 to " +
           std::to_string(kMaxTransformedBlockBytes);
  }
  Order0Table table;
  if (std::optional<std::string> why = ReadOrder0Table(payload, raw_size, table)) return why;
  const std::uint64_t table_bytes = table.bytes;
  const std::array<std::uint64_t, 256>& counts = table.counts;
  const MultinomialTree tree = BuildMultinomialTree(counts);
  const std::size_t nodes = tree.nodes.size();
  // Running sums of the rank lengths, with one extra entry for the end. A 13-byte table and ranks
  // of 2 and 1 bytes give 13, 15, 16, and the payload must then be 16 bytes long.
  std::vector<std::uint64_t> rank_start(nodes + 1, table_bytes);
  for (std::size_t i = 0; i < nodes; ++i) {
    rank_start[i + 1] = rank_start[i] + NodeRankBytes(tree.nodes[i].n, tree.nodes[i].k);
  }
  // Equality refuses trailing bytes and also keeps every mpz_import below inside the payload.
  if (rank_start[nodes] != payload.size()) {
    return "its " + std::to_string(nodes) + " nodes' ranks take " +
           std::to_string(rank_start[nodes] - table_bytes) + " bytes, not the " +
           std::to_string(payload.size() - table_bytes) + " that follow its table";
  }

  std::vector<std::vector<std::uint64_t>> bits(nodes);
  std::vector<std::optional<std::string>> faults(nodes);
  RunTasks(ResolveThreads(threads), nodes, [&](std::size_t i) {  // Fact 4
    const MultinomialNode& node = tree.nodes[i];
    Mpz rank;
    mpz_import(rank, rank_start[i + 1] - rank_start[i], -1, 1, 0, 0,
               payload.data() + rank_start[i]);
    bits[i].assign(SequenceWords(node.n), 0);
    BinomialRanker ranker;
    // Whole bytes can hold more than the valid ranks: C(4, 2) = 6 allows 0 to 5, yet its one byte
    // reaches 255.
    if (!ranker.Unrank(rank, node.n, node.k, bits[i])) {
      faults[i] = NodeFault(i, nodes,
                            "its rank is not below C(" + std::to_string(node.n) + ", " +
                                std::to_string(node.k) + ")");
      bits[i] = {};
    }
    return !faults[i];
  });
  for (std::size_t i = 0; i < nodes; ++i) {
    if (faults[i]) return faults[i];
  }

  out.resize(raw_size);
  RestoreFromTree(tree, bits, out);
  return std::nullopt;
}

}  // namespace vli

// --- Memory ---------------------------------------------------------
namespace vli {

// For 4 MiB and 2 threads this is 16 + 2 * (2 + 1) = 22 MiB. The thread count is multiplied as
// given, so 0 adds nothing here and does not mean every core.
std::uint64_t Order0TreeMemory(std::uint64_t raw, unsigned threads) {
  return 4 * raw + std::uint64_t{threads} * (raw / 2 + (1u << 20));
}

}  // namespace vli
