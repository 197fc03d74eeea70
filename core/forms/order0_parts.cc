/*
 * Encodes a stretch as a count table, one large integer saying how the counts divide among equal
 * parts, and bit-packed node ranks for each part, and decodes it again. Both directions go through
 * WalkSplit: the writer's callback checks known counts and collects digits, while the reader's
 * callback takes digits off the integer and fills in the counts. Because each window depends on
 * the counts before it, both sides must visit the same values in the same order. Once the counts
 * are known, each part has its own tree and is ranked or unranked as a separate task. The reader
 * settles sizes and padding before it unranks.
 */
#include "forms/order0_parts.h"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "arithmetic/binomial_rank.h"
#include "arithmetic/mpz.h"
#include "arithmetic/multinomial_tree.h"
#include "block/little_endian.h"
#include "forms/block_form.h"
#include "forms/order0_tree.h"
#include "tasks/task_group.h"

namespace vli {

namespace {

using u128 = unsigned __int128;

// The longest split rank a reader accepts is 63 * 255 digits of 4 bytes, 64,260 bytes, which fits
// in this field.
constexpr int kSplitSizeBytes = 3;
// Every radix is at most a count of a stretch plus one, below 2^32: 4 bytes.
constexpr std::uint64_t kDigitBytes = 4;
// A part's working bytes per position on one thread, beyond its ranks
// (Fact 6): symbols pending and merged (2), the bits (1/8) and the ranker.
// (measured: 3 MiB for a part of 512 KiB of 200 values, 6 more bytes a
// position at a middle-distance rank; binomial_rank.h, Fact 9).
constexpr std::uint64_t kPartWorkBytesPerPosition = 16;

std::uint64_t ISqrt(std::uint64_t x) {
  // The floating-point root may be off by a rounding step, so the two loops bring it to the exact
  // floor, such as 4 for 24. Writer and reader must get the same root, or their windows and digits
  // would differ.
  std::uint64_t s = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(x)));
  while (s > 0 && s * s > x) --s;
  while ((s + 1) * (s + 1) <= x) ++s;
  return s;
}

// The default is a window holding the count 0 alone; its radix of 1 adds nothing to the split
// rank.
struct Window {
  std::uint64_t lo = 0, radix = 1;
};

// Fact 1: the window of a value's count in a part.
Window WindowOf(std::uint64_t r, std::uint64_t q, std::uint64_t big_r) {
  // No occurrences are left to place, so the count must be 0, and the divisions below would have a
  // zero divisor.
  if (big_r == 0) return {};
  // The later values can fill at most big_r - r places, so v must take the remainder. The
  // comparison comes first because the unsigned subtraction would wrap; it relies on q <= big_r.
  const std::uint64_t amin = r > big_r - q ? r - (big_r - q) : 0;
  const std::uint64_t amax = std::min(r, q);
  const std::uint64_t centre = static_cast<std::uint64_t>(static_cast<u128>(r) * q / big_r);
  // The product of three counts can pass 64 bits, hence the 128-bit arithmetic.
  const std::uint64_t variance = static_cast<std::uint64_t>(static_cast<u128>(r) * q * (big_r - q) /
                                                            (static_cast<u128>(big_r) * big_r));
  const std::uint64_t h = 6 * ISqrt(variance) + 6;
  // With r = 1000, q = 512 and R = 4096 the centre is 125, the variance 109 and h = 6 * 10 + 6 =
  // 66, so the window runs from 59 to 191 with radix 133. Comparing against amin + h keeps centre
  // - h from wrapping below zero.
  const std::uint64_t lo = centre > amin + h ? centre - h : amin;
  const std::uint64_t hi = std::min(amax, centre + h);
  return {lo, hi - lo + 1};
}

// The parts' counts, part by part, each indexed by value.
using PartCounts = std::vector<std::array<std::uint64_t, 256>>;

std::uint64_t PartBytes(std::uint64_t raw_size, unsigned exponent, std::size_t part) {
  const std::uint64_t size = std::uint64_t{1} << exponent;
  // For 20 bytes and exponent 3 the parts hold 8, 8 and 4 bytes. The part must begin inside the
  // stretch, or the subtraction wraps.
  return std::min(size, raw_size - part * size);
}

// Walks Fact 1's digits: digit(window, a) is called for each in turn with
// a, the count in `parts`, holding the writer's count (checked) or set by
// the reader; false stops the walk. The last part takes the rest.
template <typename Digit>
bool WalkSplit(const MultinomialTree& stretch, std::uint64_t raw_size, unsigned exponent,
               PartCounts& parts, Digit&& digit) {
  const std::size_t count = parts.size(), used = stretch.used.size();
  // Holds, for each value, the occurrences not yet given to an earlier part.
  std::vector<std::uint64_t> rest(stretch.counts);
  for (std::size_t p = 0; p + 1 < count; ++p) {
    std::uint64_t q = PartBytes(raw_size, exponent, p);
    std::uint64_t big_r = 0;
    for (std::uint64_t r : rest) big_r += r;
    for (std::size_t v = 0; v + 1 < used; ++v) {
      const Window window = WindowOf(rest[v], q, big_r);
      std::uint64_t& a = parts[p][stretch.used[v]];
      // The reader sets a inside this call, so the updates below must follow it.
      if (!digit(window, a)) return false;
      // The whole remainder of v leaves big_r, not just a, since the next window counts only the
      // values from v + 1 on. This must come before rest[v] is reduced.
      big_r -= rest[v];
      rest[v] -= a;
      q -= a;
    }
    // The last value needs no digit. With 10 A and 6 B in two parts of 8, a digit that gives A 5
    // places leaves B 3, and the second part then gets 5 and 3.
    parts[p][stretch.used[used - 1]] = q;
    rest[used - 1] -= q;
  }
  // The last part takes what remains, so a stretch of one part makes no digits at all.
  for (std::size_t v = 0; v < used; ++v) parts[count - 1][stretch.used[v]] = rest[v];
  return true;
}

std::string PartFault(std::size_t part, std::size_t parts, const std::string& why) {
  return "part " + std::to_string(part + 1) + " of " + std::to_string(parts) + ": " + why;
}

// Each node's bit offset in its part's ranks, and the part's bits (last).
std::vector<std::uint64_t> RankOffsets(const MultinomialTree& tree) {
  // A running sum, one entry longer than the nodes. A part with one value has no nodes, so its
  // total is 0 bits and it takes no bytes.
  std::vector<std::uint64_t> offsets(tree.nodes.size() + 1, 0);
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    offsets[i + 1] = offsets[i] + NodeRankBits(tree.nodes[i].n, tree.nodes[i].k);
  }
  return offsets;
}

// ORs `rank` into `ranks` from bit `at` on (little-endian, bit 0 the lowest).
void PutBits(mpz_srcptr rank, std::uint64_t at, std::span<std::uint8_t> ranks, Bytes& scratch) {
  // A zero rank needs no bits set, because the caller hands over bytes that start as zero. The ORs
  // below depend on that too.
  if (mpz_sgn(rank) == 0) return;
  scratch.assign((mpz_sizeinbase(rank, 2) + 7) / 8, 0);
  mpz_export(scratch.data(), nullptr, -1, 1, 0, 0, rank);
  const unsigned shift = at % 8;
  std::uint8_t* out = ranks.data() + at / 8;
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    out[i] |= static_cast<std::uint8_t>(scratch[i] << shift);
    // The carry is written only when it is not zero, so a rank that ends in the part's last byte
    // does not touch the byte after it. Rank 5 at bit 6 puts 64 into the first byte and 1 into the
    // next.
    if (shift != 0 && scratch[i] >> (8 - shift) != 0) {
      out[i + 1] |= static_cast<std::uint8_t>(scratch[i] >> (8 - shift));
    }
  }
}

// rank := bits [at, at + bits) of `ranks`.
void GetBits(std::span<const std::uint8_t> ranks, std::uint64_t at, std::uint64_t bits,
             mpz_ptr rank) {
  // Takes in the whole bytes that cover the range, then shifts off the bits before it and cuts
  // those after it. For 3 bits at bit 6 that is two bytes, a shift of 6 and a cut to 3 bits. A
  // range of 0 bits gives rank 0.
  const std::uint64_t first = at / 8, last = (at + bits + 7) / 8;
  mpz_import(rank, last - first, -1, 1, 0, 0, ranks.data() + first);
  mpz_tdiv_q_2exp(rank, rank, at % 8);
  mpz_tdiv_r_2exp(rank, rank, bits);
}

std::uint64_t MinimalBytes(mpz_srcptr product) {
  Mpz last;
  // The size follows from the largest possible rank, not the actual one: a product of 1 takes 0
  // bytes, 256 takes 1 and 257 takes 2.
  mpz_sub_ui(last, product, 1);
  return mpz_sgn(last) == 0 ? 0 : (mpz_sizeinbase(last, 2) + 7) / 8;
}

}  // namespace

std::optional<Bytes> EncodeOrder0Parts(std::span<const std::uint8_t> raw, unsigned part_exponent,
                                       unsigned threads) {
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t b : raw) ++counts[b];
  const MultinomialTree stretch = BuildMultinomialTree(counts);
  const std::uint64_t size = std::uint64_t{1} << part_exponent;
  const std::size_t part_count = (raw.size() + size - 1) / size;
  if (part_count > kMaxParts) return std::nullopt;
  PartCounts parts(part_count);
  for (std::size_t i = 0; i < raw.size(); ++i) ++parts[i >> part_exponent][raw[i]];

  // Fact 2: the digits, then X by Horner's rule from the last.
  std::vector<std::uint64_t> digits, radices;
  // The walk writes into the counts it is given, so it works on a copy and the counts taken from
  // raw stay as they are for the trees.
  PartCounts walked = parts;
  const bool inside = WalkSplit(stretch, raw.size(), part_exponent, walked,
                                [&](const Window& window, std::uint64_t& a) {
                                  // The lower limit is tested first because a - window.lo would
                                  // wrap for a smaller count.
                                  if (a < window.lo || a - window.lo >= window.radix) return false;
                                  digits.push_back(a - window.lo);
                                  radices.push_back(window.radix);
                                  return true;
                                });
  if (!inside) return std::nullopt;
  Mpz split, product;
  mpz_set_ui(product, 1);
  // Going backwards leaves the first digit as the lowest, which is the one the reader needs first.
  // Digits 2 and 3 with radices 5 and 7 give 3, then 3 * 5 + 2 = 17, with product 35.
  for (std::size_t i = digits.size(); i-- > 0;) {
    mpz_mul_ui(split, split, radices[i]);
    mpz_add_ui(split, split, digits[i]);
    mpz_mul_ui(product, product, radices[i]);
  }

  std::vector<MultinomialTree> trees(part_count);
  std::vector<std::vector<Mpz>> ranks(part_count);
  RunTasks(ResolveThreads(threads), part_count, [&](std::size_t p) {  // Fact 5
    trees[p] = BuildMultinomialTree(parts[p]);
    const std::span<const std::uint8_t> own =
        raw.subspan(p * size, PartBytes(raw.size(), part_exponent, p));
    std::vector<std::vector<std::uint64_t>> bits = TreeBits(trees[p], own);
    ranks[p] = std::vector<Mpz>(trees[p].nodes.size());
    BinomialRanker ranker;
    for (std::size_t i = 0; i < bits.size(); ++i) {
      ranker.Rank(bits[i], trees[p].nodes[i].n, ranks[p][i]);
      // Each node's bits are released once ranked, so they do not all stay in memory until the
      // part is done.
      bits[i] = {};
    }
    return true;
  });

  Bytes payload;
  AppendOrder0Table(stretch, payload);
  payload.push_back(static_cast<std::uint8_t>(part_exponent));
  const std::uint64_t split_bytes = MinimalBytes(product);
  AppendLe(payload, split_bytes, kSplitSizeBytes);
  const std::size_t at = payload.size();
  // The export writes just the bytes the number needs, so the zero fill supplies the high ones: a
  // split of 17 under a product of 70,000 is stored as 17, 0, 0.
  payload.resize(at + split_bytes, 0);
  if (mpz_sgn(split) != 0) mpz_export(payload.data() + at, nullptr, -1, 1, 0, 0, split);
  Bytes scratch;
  for (std::size_t p = 0; p < part_count; ++p) {  // Fact 3: each part's ranks in bits
    const std::vector<std::uint64_t> offsets = RankOffsets(trees[p]);
    const std::size_t from = payload.size();
    // Each part starts on a fresh byte, which lets the reader find and unrank parts independently.
    // The span is taken after the resize, as growing the payload may move its bytes.
    payload.resize(from + (offsets.back() + 7) / 8, 0);
    const std::span<std::uint8_t> part(payload.data() + from, payload.size() - from);
    for (std::size_t i = 0; i < ranks[p].size(); ++i)
      PutBits(ranks[p][i], offsets[i], part, scratch);
  }
  return payload;
}

std::optional<std::string> DecodeOrder0Parts(std::span<const std::uint8_t> payload,
                                             std::uint32_t raw_size, unsigned threads, Bytes& out) {
  // Refusals before the resize below leave out empty, and a fault found while unranking clears it
  // again.
  out.clear();
  if (raw_size == 0 || raw_size > kMaxTransformedBlockBytes) {
    return "declares " + std::to_string(raw_size) + " bytes; an order-0 parts block holds 1 to " +
           std::to_string(kMaxTransformedBlockBytes);
  }
  // Fact 4, before anything is unranked.
  Order0Table table;
  if (std::optional<std::string> why = ReadOrder0Table(payload, raw_size, table)) return why;
  std::uint64_t at = table.bytes;
  if (payload.size() < at + 1 + kSplitSizeBytes) return "its part exponent and split are cut short";
  const unsigned exponent = payload[at];
  if (exponent < kMinPartExponent || exponent > kMaxPartExponent) {
    return "its part exponent " + std::to_string(exponent) + " is not " +
           std::to_string(kMinPartExponent) + " to " + std::to_string(kMaxPartExponent);
  }
  const std::uint64_t split_bytes = ReadLe(payload.data() + at + 1, kSplitSizeBytes);
  at += 1 + kSplitSizeBytes;
  const MultinomialTree stretch = BuildMultinomialTree(table.counts);
  const std::uint64_t size = std::uint64_t{1} << exponent;
  const std::size_t part_count = (raw_size + size - 1) / size;
  if (part_count > kMaxParts) {
    return "its parts of " + std::to_string(size) + " bytes number " + std::to_string(part_count) +
           ", more than " + std::to_string(kMaxParts);
  }
  // With one part or one value there are no digits, and the test below then accepts only a split
  // of 0 bytes.
  const std::uint64_t digit_count = (part_count - 1) * (stretch.used.size() - 1);
  if (split_bytes > kDigitBytes * digit_count || payload.size() - at < split_bytes) {
    return "its split rank of " + std::to_string(split_bytes) + " bytes is longer than its " +
           std::to_string(digit_count) + " digits or its payload allow";
  }
  Mpz split, product;
  mpz_import(split, split_bytes, -1, 1, 0, 0, payload.data() + at);
  at += split_bytes;
  mpz_set_ui(product, 1);
  PartCounts parts(part_count);
  WalkSplit(stretch, raw_size, exponent, parts, [&](const Window& window, std::uint64_t& a) {
    // The division stores the quotient in split and returns the remainder, which is the digit.
    // From 17 with radices 5 and 7 it returns 2 and leaves 3, then returns 3 and leaves 0. A
    // remainder is below its radix, so the count stays within its window and the walk's
    // subtractions cannot wrap.
    a = window.lo + mpz_tdiv_q_ui(split, split, window.radix);
    mpz_mul_ui(product, product, window.radix);
    return true;
  });
  // A number too large for the radices leaves a quotient behind: 35 with radices 5 and 7 ends at
  // 1.
  if (mpz_sgn(split) != 0) return "its split rank is not below the product of its windows";
  // Known only after the walk, as each radix depends on earlier digits. It refuses a split stored
  // with extra zero bytes, which would be a second payload for the same stretch.
  if (MinimalBytes(product) != split_bytes) {
    return "its split rank takes " + std::to_string(split_bytes) + " bytes, not the " +
           std::to_string(MinimalBytes(product)) + " of its windows";
  }
  std::vector<MultinomialTree> trees(part_count);
  std::vector<std::vector<std::uint64_t>> offsets(part_count);
  std::vector<std::uint64_t> rank_start(part_count + 1, at);
  for (std::size_t p = 0; p < part_count; ++p) {
    trees[p] = BuildMultinomialTree(parts[p]);
    offsets[p] = RankOffsets(trees[p]);
    // No part's length is stored; it follows from the part's counts, so the trees must be built
    // before the ranks can be located.
    rank_start[p + 1] = rank_start[p] + (offsets[p].back() + 7) / 8;
  }
  // After this exact match the rank ranges read below lie inside the payload.
  if (rank_start[part_count] != payload.size()) {
    return "its " + std::to_string(part_count) + " parts' ranks take " +
           std::to_string(rank_start[part_count] - at) + " bytes, not the " +
           std::to_string(payload.size() - at) + " that follow its split";
  }
  for (std::size_t p = 0; p < part_count; ++p) {
    const unsigned used_bits = offsets[p].back() % 8;
    // A part of 13 bits uses 5 bits of its second byte, and the upper 3 must be zero. A nonzero
    // used_bits also means the part has a last byte to look at.
    if (used_bits != 0 && payload[rank_start[p + 1] - 1] >> used_bits != 0) {
      return PartFault(p, part_count, "the bits after its last rank are not zero");
    }
  }

  // Sized before the tasks start, since each holds a span into it and a later resize could move
  // the bytes.
  out.resize(raw_size);
  std::vector<std::optional<std::string>> faults(part_count);
  RunTasks(ResolveThreads(threads), part_count, [&](std::size_t p) {  // Facts 5 and 6
    const MultinomialTree& tree = trees[p];
    const std::span<std::uint8_t> own(out.data() + p * size, PartBytes(raw_size, exponent, p));
    // Bottom-up: each node's symbols merge its children's by its bits.
    std::vector<std::vector<std::uint8_t>> symbols(tree.nodes.size());
    std::vector<std::uint64_t> bits;
    BinomialRanker ranker;
    const std::span<const std::uint8_t> ranks =
        payload.subspan(rank_start[p], rank_start[p + 1] - rank_start[p]);
    Mpz rank;
    // In preorder a child comes after its parent, so going backwards has both children's symbols
    // ready when their parent is merged.
    for (std::size_t i = tree.nodes.size(); i-- > 0;) {
      const MultinomialNode& node = tree.nodes[i];
      GetBits(ranks, offsets[p][i], offsets[p][i + 1] - offsets[p][i], rank);
      bits.assign(SequenceWords(node.n), 0);
      if (!ranker.Unrank(rank, node.n, node.k, bits)) {
        faults[p] = PartFault(p, part_count,
                              "node " + std::to_string(i + 1) + " of " +
                                  std::to_string(tree.nodes.size()) + ": its rank is not below C(" +
                                  std::to_string(node.n) + ", " + std::to_string(node.k) + ")");
        return false;
      }
      std::vector<std::uint8_t> left, right;
      // Moving the children out lets their buffers go at the end of this round, which keeps just
      // the pending subtrees in memory.
      if (node.left >= 0) left = std::move(symbols[node.left]);
      if (node.right >= 0) right = std::move(symbols[node.right]);
      std::vector<std::uint8_t> merged;
      // The root writes straight into the output, so a part needs no extra full-size copy.
      if (i > 0) merged.resize(node.n);
      const std::span<std::uint8_t> into = i > 0 ? std::span<std::uint8_t>(merged) : own;
      // A leaf child is its one value, read without moving (step 0).
      const std::uint8_t left_value = tree.used[node.first], right_value = tree.used[node.split];
      const std::uint8_t* from[2] = {node.left >= 0 ? left.data() : &left_value,
                                     node.right >= 0 ? right.data() : &right_value};
      const std::size_t step[2] = {node.left >= 0 ? 1u : 0u, node.right >= 0 ? 1u : 0u};
      std::size_t taken[2] = {0, 0};
      // Bit 0 takes the next symbol from the left and bit 1 from the right. With left symbols a,
      // b, the right leaf c and bits 0, 1, 1, 0 the result is a, c, c, b.
      for (std::uint64_t x = 0; x < node.n; ++x) {
        const unsigned bit = (bits[x / 64] >> (x % 64)) & 1;
        into[x] = from[bit][taken[bit]];
        taken[bit] += step[bit];
      }
      symbols[i] = std::move(merged);
    }
    // A part with a single value has no node and no rank; its count table alone restores it.
    if (tree.nodes.empty()) std::fill(own.begin(), own.end(), tree.used[0]);
    return true;
  });
  for (std::size_t p = 0; p < part_count; ++p) {
    if (faults[p]) {
      out.clear();
      return faults[p];
    }
  }
  return std::nullopt;
}

std::uint64_t Order0PartsMemory(std::uint64_t raw_size, std::uint64_t payload_size,
                                unsigned part_exponent, unsigned threads) {
  // A stretch shorter than a part needs working space for its own length only. For 4 MiB raw and
  // payload, exponent 19 and 8 threads the sum is 4 + 4 + 8 * 16 * 0.5 = 72 MiB.
  const std::uint64_t part = std::min(raw_size, std::uint64_t{1} << part_exponent);
  return raw_size + payload_size + std::uint64_t{threads} * kPartWorkBytesPerPosition * part;
}

std::uint64_t Order0PartsPackingMemory(std::uint64_t raw, unsigned threads) {
  return Order0PartsMemory(raw, raw, kPartExponent, threads);
}

std::uint64_t Order0PartsUnpackingMemory(std::uint64_t raw, unsigned threads) {
  // The larger part size costs more per thread: 4 MiB on one thread gives 4 + 4 + 64 = 72 MiB
  // here, against 16 MiB for packing.
  return Order0PartsMemory(raw, raw, kMaxPartExponent, threads);
}

}  // namespace vli
