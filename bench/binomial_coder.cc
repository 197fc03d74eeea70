// binomial_coder [--raw] [--runs R] FILE...: the binomial coder of
// core/arithmetic/binomial_rank.h against today's exact arithmetic
// (FastArithmetic) on the same symbols, ranking and unranking.
//
// Each file is transformed as a transformed block's stream is (the block
// transform, move-to-front, zero runs; --raw: the bytes as they are, as an
// order-0 block sees memoryless data) and cut into pieces of 64000 symbols.
// In each piece the symbols are taken in table order (ascending count, the
// most frequent left implied), and each coded symbol's occurrences among the
// positions earlier symbols left free are
//   today's:   a binomial sum, by RankFreeIndices, and back to free indices
//              by StartUnrank / NextOccurrence;
//   binomial:  a bit sequence over the free positions, by BinomialRanker's
//              Rank, and back by its Unrank.
// With --binomial-only today's arithmetic is left out (for profiles). With
// --raw it also times the whole file as one multinomial tree
// (multinomial_tree.h: one binomial rank per inner node, the stretch of up
// to 4 MiB an order-0 stretch in one tree would take), ranking and
// unranking, and checks that it comes back.
// Every value is checked (the binomial coder's sequences against the input;
// today's free indices against the input's). Prints per file the medians
// over R runs (default 3; the two coders in turns) of the CPU seconds of
// each of the four, and the speed-ups.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arithmetic/binomial_rank.h"
#include "arithmetic/fast_arithmetic.h"
#include "arithmetic/mpz.h"
#include "arithmetic/multinomial_tree.h"
#include "arithmetic/multinomial_tree_reference.h"
#include "stopwatch.h"
#include "transform/bwt.h"
#include "transform/move_to_front.h"
#include "forms/transformed_block.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "binomial_coder: %s\n", message.c_str());
  std::exit(1);
}

// One coded symbol of a piece: its free indices and their bit sequence.
struct Coded {
  uint64_t positions = 0;  // the free positions it is ranked among
  std::vector<uint64_t> free_indices;
  std::vector<uint64_t> bits;
};

std::vector<Coded> CodedSymbols(std::span<const uint16_t> piece) {
  std::vector<uint64_t> counts(65536, 0);
  for (uint16_t s : piece) ++counts[s];
  std::vector<std::pair<uint64_t, uint16_t>> order;
  for (size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] > 0) order.push_back({counts[s], static_cast<uint16_t>(s)});
  }
  std::sort(order.begin(), order.end());
  std::vector<Coded> coded;
  std::vector<bool> taken(piece.size(), false);
  uint64_t remaining = piece.size();
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    Coded c;
    c.positions = remaining;
    c.bits.assign(vli::SequenceWords(remaining), 0);
    uint64_t free_index = 0;
    for (size_t p = 0; p < piece.size(); ++p) {
      if (taken[p]) continue;
      if (piece[p] == order[i].second) {
        c.free_indices.push_back(free_index);
        c.bits[free_index / 64] |= uint64_t{1} << (free_index % 64);
        taken[p] = true;
      }
      ++free_index;
    }
    remaining -= c.free_indices.size();
    coded.push_back(std::move(c));
  }
  return coded;
}

}  // namespace

int main(int argc, char** argv) {
  bool raw = false, binomial_only = false;
  int runs = 3;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--raw") == 0) {
      raw = true;
    } else if (std::strcmp(argv[i], "--binomial-only") == 0) {
      binomial_only = true;
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      files.push_back(argv[i]);
    }
  }
  std::printf(
      "file\ttoday_rank_s\tbinomial_rank_s\ttoday_unrank_s\tbinomial_unrank_s\t"
      "rank_speedup\tunrank_speedup\n");
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot open " + path);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    std::vector<uint16_t> stream;
    if (raw) {
      stream.assign(bytes.begin(), bytes.end());
    } else {
      const vli::Bwt bwt = vli::ForwardBwt(bytes, vli::kWalkSegmentBytes);
      for (vli::Symbol s : vli::MoveToFrontRuns(bwt.last)) stream.push_back(s);
    }
    std::vector<std::vector<Coded>> pieces;
    for (size_t at = 0; at < stream.size(); at += 64000) {
      const size_t size = std::min<size_t>(64000, stream.size() - at);
      pieces.push_back(CodedSymbols(std::span<const uint16_t>(stream).subspan(at, size)));
    }
    size_t symbols = 0;
    for (const auto& piece : pieces) symbols += piece.size();
    std::vector<vli::Mpz> today(symbols), binomial(symbols);

    vli::FastArithmetic arithmetic;
    vli::BinomialRanker ranker;
    std::vector<uint64_t> back;
    std::vector<double> today_rank, binomial_rank, today_unrank, binomial_unrank;
    for (int run = 0; run < runs; ++run) {
      if (!binomial_only)
        today_rank.push_back(Measure([&] {
                               size_t i = 0;
                               for (const auto& piece : pieces) {
                                 for (const Coded& c : piece) {
                                   arithmetic.RankFreeIndices(today[i++], c.free_indices, 1);
                                 }
                               }
                             }).cpu);
      binomial_rank.push_back(Measure([&] {
                                size_t i = 0;
                                for (const auto& piece : pieces) {
                                  for (const Coded& c : piece) {
                                    ranker.Rank(c.bits, c.positions, binomial[i++]);
                                  }
                                }
                              }).cpu);
      bool right = true;
      if (!binomial_only)
        today_unrank.push_back(Measure([&] {
                                 size_t i = 0;
                                 for (const auto& piece : pieces) {
                                   for (const Coded& c : piece) {
                                     arithmetic.StartUnrank(today[i++], c.free_indices.size(),
                                                            false);
                                     vli::SearchStep step;
                                     size_t found = c.free_indices.size();
                                     while (arithmetic.NextOccurrence(step)) {
                                       right &= c.free_indices[--found] == step.free_index;
                                     }
                                   }
                                 }
                               }).cpu);
      if (!right) Fail(path + ": today's unranking differs");
      binomial_unrank.push_back(Measure([&] {
                                  size_t i = 0;
                                  for (const auto& piece : pieces) {
                                    for (const Coded& c : piece) {
                                      back.resize(c.bits.size());
                                      right &= ranker.Unrank(binomial[i++], c.positions,
                                                             c.free_indices.size(), back);
                                      right &= back == c.bits;
                                    }
                                  }
                                }).cpu);
      if (!right) Fail(path + ": the binomial coder's unranking differs");
    }
    const double tr = Median(today_rank), br = Median(binomial_rank);
    const double tu = Median(today_unrank), bu = Median(binomial_unrank);
    std::printf("%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.1f\t%.1f", path.c_str(), tr, br, tu, bu, tr / br,
                tu / bu);
    if (raw) {
      std::vector<uint64_t> counts(256, 0);
      for (uint8_t b : bytes) ++counts[b];
      const vli::MultinomialTree tree = vli::BuildMultinomialTree(counts);
      std::vector<vli::Mpz> ranks(tree.nodes.size());
      std::vector<uint8_t> restored(bytes.size());
      std::vector<double> tree_rank, tree_unrank;
      for (int run = 0; run < runs; ++run) {
        tree_rank.push_back(Measure([&] {
                              if (!vli::RankMultinomial(tree, bytes, ranks, ranker)) Fail(path);
                            }).cpu);
        tree_unrank.push_back(Measure([&] {
                                if (!vli::UnrankMultinomial(tree, ranks, restored, ranker)) {
                                  Fail(path);
                                }
                              }).cpu);
        if (restored != bytes) Fail(path + ": the tree does not restore the file");
      }
      // Each rank in the whole bytes of its binomial less one.
      size_t rank_bytes = 0;
      vli::Mpz bound;
      for (const vli::MultinomialNode& node : tree.nodes) {
        mpz_bin_uiui(bound, node.n, node.k);
        mpz_sub_ui(bound, bound, 1);
        if (mpz_sgn(bound) > 0) rank_bytes += (mpz_sizeinbase(bound, 2) + 7) / 8;
      }
      std::printf("\t%.3f\t%.3f\t%zu", Median(tree_rank), Median(tree_unrank), rank_bytes);
    }
    std::printf("\n");
  }
  return 0;
}
