// The context model of a block's Burrows-Wheeler output: its runs, their
// ranks in the order of next occurrence, each number binarised and each
// binary decision coded in its context as segments of binomial ranks.
//
// The output L of n bytes is the runs (c_j, L_j), j = 0 .. R - 1, maximal
// (c_j != c_(j+1)). The coder keeps the bytes still to come in the order of
// their next run; run j's byte is the first of that list. Its rank q_j is 0
// when c_j has no later run, and otherwise the number of distinct bytes
// between run j and c_j's next run: c_j goes back into the list after the
// q_j bytes whose next runs come first. The list starts as the bytes in the
// order of their first runs, which is sent once.
//
// L_j and v_j = q_j + 1 are binarised: first the family's small steps
// (kSmallSteps), then Elias gamma of what is left past them: the exponent
// e = floor(log2 v) in unary (bit i is "e > i", none after the largest
// exponent the number can have, so no terminator there), then the e bits of
// v below its leading one, most significant first. Each position is its own
// binary decision (positions share a decision as kDecisions below says).
// Each decision has a context tree: a leaf, or a split by one feature of
// the run known before the decision (ContextState: the current byte, its
// last rank and run length, the previous run's, this run's length), whose
// children are trees over the remaining features. The bits a leaf receives
// over the block form one sequence; each sequence is cut into segments on a
// grid of cells by dynamic programming, and each segment is sent as its
// count of ones and one binomial rank (segment_rank.h).
//
// Payload (all bit fields most significant first, bit_stream.h):
//   u8 D - 1, then the D distinct bytes in the order of their first runs
//   Gamma(grid cells), Gamma(longest segment in bits)
//   for each of the kRoots decisions in order: Gamma(N + 1), N its bits,
//     then when N > 0 its tree, pre-order. A node of N > 0 bits: one bit,
//     1 for a split; a split then has the feature f in 2 bits, and for
//     each of its A = kFeatureArity values but the last Gamma(N_i + 1)
//     (the last child takes N minus the others), then each child with
//     N_i > 0 in order. A leaf has its segments: cells - 1 in
//     FieldBits(min(W, cells left)) bits, then the count in
//     FieldBits(length + 1) bits, until its cells are covered.
//   every segment's rank in RankBits(length, count) bits: the leaves in
//     the order their segments came, each leaf's segments in order
//   zero padding to a byte
//
// Facts
//
//  1. (The decoder recomputes the encoder's contexts.) A decision's context
//     is a function of ContextState and the current byte, and the state is
//     changed only after a run's length and rank are both known, by the
//     same function on both sides. The current byte is the list's first,
//     known before the run. So by induction over the runs, the decoder, which
//     has restored runs 0 .. j - 1 exactly, holds the encoder's state at run
//     j, reads every decision of run j from the sequence the encoder wrote it
//     to, and takes from each sequence its bits in the order they were put.
//  2. (The code is a bijection between blocks and the streams the reader
//     accepts, once the writer has chosen its segments.) Runs, ranks and
//     first-occurrence order determine L: the decoder's list is the
//     encoder's by the argument of Fact 1, so each run's byte is the one the
//     encoder saw. Gamma is prefix-free and a segment's (count, rank) is one
//     arrangement of its bits (segment_rank.h, Fact 1). The reader refuses
//     every field outside its range (a tree that does not match its events, a count above its
//     segment, a rank not below its binomial, a segment past its sequence or longer than the
//     longest segment, a rank q above the list,
//     a run past the block, bytes in the list twice), a sequence that runs out or has bits left
//     when the block ends, the block ending with bytes left in the list, and non-zero padding; what
//     it accepts decodes to one L, which the encoder maps back to the same fields. Any cutting of a
//     sequence into segments decodes to the same bits: the cutting is the writer's choice, as the
//     grid and the longest segment are.
//  3. (The cost the cutting minimises.) A sequence of N bits in cells of g
//     bits (the last possibly short) is cut at cell boundaries into segments
//     of at most W cells. A segment from cell i of length len with k ones
//     costs FieldBits(min(W, G - i)) + FieldBits(len + 1) + RankBits(len, k)
//     bits, G the sequence's cells: exactly what it adds to the payload. The
//     sum over segments is minimised by dynamic programming over the cell
//     boundaries (best(j) = min over i of best(i) + cost(i, j)), with
//     RankBits estimated from log-factorials to within one bit. The costs
//     are additive and the choice of a segment changes no other's cost, so
//     the program is exact up to that estimate. Cells:
//     g = min(longest, max(32, ceil(N / grid))), W = max(1, longest / g).
//  4. (Bounded reader.) A number takes at most kMaxSmallSteps small steps
//     and, for w <= L, 2 floor(log2 w) + 1 gamma decisions, so a run of
//     length L takes at most 4 + 2 floor(log2 L) + 1 <= 5 L length
//     decisions and at most 4 + 17 rank decisions (w <= 511): a block of n
//     bytes takes at most 26 n decisions. The reader refuses a larger sum
//     of N before it allocates, and holds the decoded bits packed: at most
//     3.25 bytes per raw byte, plus one segment's bytes and integers.
//  5. (Context trees.) A split node's child i holds, in their order, the
//     bits decided while the node's feature had value i. The decoder has
//     the features before each decision (Fact 1), so it walks from the
//     root to the leaf the encoder put the bit in, and Fact 1 holds leaf by
//     leaf. A tree matches its events when the children's counts add up to
//     their node's and no path uses a feature twice (so a tree is at most
//     kFeatures deep); the reader refuses any other. The writer grows each
//     tree greedily: a node of at least 48 bits is split by the feature
//     whose children, cut as leaves (Fact 3), cost least with their counts
//     and the split's 3 bits, when that is below the leaf's cost; the
//     children are grown the same way, and the split is kept only if the
//     grown subtree still costs less than the leaf (pruning by exact cost).
//  6. (Threads.) The trees of the roots are grown as independent tasks, and
//     the segments' ranks are ranked and unranked as tasks of about 2^18
//     bits each: every rank's place in the payload follows from the side
//     information alone, each task writes only its own results (the decoded
//     bits of different segments share words only at their ends, merged by
//     atomic OR), so the bytes and the verdict are the same at every thread
//     count (task_group.h, Fact 3): the reader names no segment, only that
//     one was refused.
//  7. (Memory.) A byte takes at most kMostDecisionsPerByte = 17 decisions
//     as the writer binarises it: one length decision for a run of one
//     byte (a run of L bytes takes at most 2 floor(log2 L) + 1 <= L), and
//     for its rank one small step and gamma of w <= 255 (8 unary, 7
//     mantissa). The writer holds at once: the runs (model_events.h: 10
//     bytes per run, runs <= m), the events (2 bytes per decision), one
//     partition's scratch per thread (2 bytes per decision of a node, the
//     nodes of a level disjoint), and per segment its plan (24 bytes), its
//     rank (its bits and an integer's 16 bytes plus a limb's rounding) and
//     the payload (one bit per rank bit and the side information): with D
//     = 17 m decisions and at most D / 32 + kRoots * 256 leaves' segments
//     (segments span whole cells of at least 32 bits, plus one short cell
//     per leaf), ModelWriterMemory sums those terms. The reader holds the
//     decoded bits (3.25 bytes per byte by Fact 4's bound, packed), its
//     pieces' cuts and places (64 bytes per segment) and the restored bytes.
//     Both are bounds of what is allocated, not of a typical stretch: the
//     six 4 MiB corpora take 2 to 8 decisions per byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vli/vli.h"

namespace vli {

// The decisions of one number: unary positions 0 .. 7 (7 and up share one),
// then mantissa bit b of exponent e at 8 + min(b, 2) * 6 + min(e, 6) - 1.
// Each family (0: run lengths, 1: ranks) has one tree per decision: root
// number family * kDecisions + decision.
inline constexpr unsigned kUnaryDecisions = 8;
inline constexpr unsigned kExponentBuckets = 6;
inline constexpr unsigned kMantissaBuckets = 3;  // first bit, second, the rest
inline constexpr unsigned kGammaDecisions = kUnaryDecisions + kExponentBuckets * kMantissaBuckets;
// Before the gamma code, "v > s + 1" for the first kSmallSteps[family] s,
// decisions kGammaDecisions + s; gamma codes v - kSmallSteps past them.
inline constexpr unsigned kMaxSmallSteps = 4;
inline constexpr unsigned kSmallSteps[2] = {0, 1};  // v = 1 (no later run) on its own
inline constexpr unsigned kDecisions = kGammaDecisions + kMaxSmallSteps;
inline constexpr unsigned kRoots = 2 * kDecisions;
// The features a tree splits by, per family, and how many values each takes
// (feature 0, the current byte's place in the first-occurrence order, takes
// D). Run lengths: the byte; 0 or 1 + min(e, 3) of the byte's last run
// length; min(e, 2) of the previous run's length; 0 or 1 + min(e, 4) of the
// byte's last v. Ranks: the byte; 0 or 1 + min(e, 4) of the byte's last v;
// min(e, 3) of the previous run's v; min(e, 2) of this run's length.
inline constexpr unsigned kFeatures = 4;
inline constexpr unsigned kFeatureArity[2][kFeatures] = {{0, 5, 3, 6}, {0, 6, 4, 3}};

struct ModelOptions {
  std::uint32_t grid_cells = 2048;       // cells per sequence, at most
  std::uint32_t longest_segment = 4096;  // bits
  unsigned threads = 1;                  // as vli::Options: 0 is every core
};

// What a payload spends, for the bench.
struct ModelSizes {
  std::uint64_t head_bytes = 0;  // the first-occurrence order
  std::uint64_t side_bits = 0;   // grid, sequence lengths, cuts and counts
  std::uint64_t rank_bits = 0;
  std::uint64_t runs = 0;
};

// Fact 7: the most bytes EncodeModel allocates for m bytes on `threads`
// threads, and DecodeModel for m bytes.
std::uint64_t ModelWriterMemory(std::uint64_t m, unsigned threads);
std::uint64_t ModelReaderMemory(std::uint64_t m);

// The payload of `last` (1 to 2^24 bytes) and, when asked, what it spends.
Bytes EncodeModel(std::span<const std::uint8_t> last, const ModelOptions& options,
                  ModelSizes* sizes = nullptr);

// Restores `size` bytes from a payload into `last`; on damage, why not
// (Fact 2).
std::optional<std::string> DecodeModel(std::span<const std::uint8_t> payload, std::uint32_t size,
                                       unsigned threads, Bytes& last);

}  // namespace vli
