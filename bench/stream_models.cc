// Where the transformed block's bytes go, and what other codings of the same
// move-to-front stream would take: the measure behind the size gaps that
// remain against xz on text and sources.
//
//   stream_models [--block BYTES] FILE...
//
// Each file is cut into transform blocks (4 MiB by default; up to 16 MiB to
// see what larger blocks would give, beyond what the format allows), and
// for each block's stream of symbols (the transform, move-to-front, zero
// runs) it sums, in bytes:
//   pieces     the writer's cheapest cutting (PayloadBound: tables, entries,
//              integers), what vli writes within a few bytes;
//   integers   the part of it that is the pieces' integers (the rest is
//              their tables and 7-byte entries);
//   static0    the whole stream as one order-0 piece without its table:
//              n H0 / 8 (what cutting into pieces gains over it);
//   adapt0     an adaptive order-0 model (counts start at 1, step 32, halved
//              above 2^16), -sum log2 p / 8: an arithmetic coder's size;
//   adapt1     the same with the previous symbol as context (257 models);
//   adapt2     the same with the two previous symbols as context, hashed.
// The adaptive figures are ideal code lengths (no coder overhead), printed
// to show how much a context-modelling second stage would take.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "transform/bwt.h"
#include "transform/move_to_front.h"
#include "transform/partition.h"
#include "transform/piece_cost.h"
#include "forms/transformed_block.h"
#include "vli/frame.h"

namespace {

using vli::Symbol;

// An adaptive frequency model over the 257 symbols.
struct Model {
  std::vector<std::uint32_t> freq = std::vector<std::uint32_t>(vli::kSymbolCount, 1);
  std::uint32_t total = vli::kSymbolCount;
  double Code(Symbol s) {
    const double bits = std::log2(static_cast<double>(total) / freq[s]);
    freq[s] += 32;
    total += 32;
    if (total > (1u << 16)) {
      total = 0;
      for (std::uint32_t& f : freq) total += (f = (f + 1) / 2);
    }
    return bits;
  }
};

struct Sums {
  double pieces = 0, integers = 0, static0 = 0, adapt0 = 0, adapt1 = 0, adapt2 = 0;
  std::uint64_t raw = 0;
};

void Measure(std::span<const std::uint8_t> raw, const vli::Log2Factorials& lf, Sums& sums) {
  const vli::Bwt bwt = vli::ForwardBwt(raw, vli::kWalkSegmentBytes);
  const std::vector<Symbol> symbols = vli::MoveToFrontRuns(bwt.last);
  const vli::Partition partition = vli::OptimalPartition(symbols, {}, lf);
  sums.raw += raw.size();
  sums.pieces += static_cast<double>(vli::TransformedHeaderBytes(raw.size()) + partition.cost);
  std::uint32_t start = 0;
  for (std::uint32_t end : partition.ends) {
    const vli::SymbolCounts counts =
        vli::CountSymbols(std::span(symbols).subspan(start, end - start));
    std::int64_t log2 = lf[end - start];
    for (std::uint32_t c : counts) log2 -= lf[c];
    sums.integers += static_cast<double>(vli::IntegerBytes(log2));
    start = end;
  }
  const vli::SymbolCounts all = vli::CountSymbols(symbols);
  const double n = static_cast<double>(symbols.size());
  for (std::uint32_t c : all) {
    if (c != 0) sums.static0 += c * std::log2(n / c) / 8;
  }
  Model order0;
  std::vector<Model> order1(vli::kSymbolCount), order2(1 << 16);
  Symbol prev = 0, prev2 = 0;
  for (Symbol s : symbols) {
    sums.adapt0 += order0.Code(s) / 8;
    sums.adapt1 += order1[prev].Code(s) / 8;
    sums.adapt2 += order2[(prev * 257u + prev2) & 0xFFFF].Code(s) / 8;
    prev2 = prev;
    prev = s;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t block = vli::kDefaultTransformBlockBytes;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--block") == 0) {
    block = std::strtoull(argv[2], nullptr, 10);
    first = 3;
  }
  if (first >= argc || block == 0 || block > vli::kMaxBwtBytes) {
    std::fprintf(stderr, "usage: stream_models [--block BYTES (at most 16 MiB)] FILE...\n");
    return 2;
  }
  const vli::Log2Factorials lf;
  std::printf("%-28s %10s %10s %9s %10s %10s %10s %10s\n", "file", "raw", "pieces", "integers",
              "static0", "adapt0", "adapt1", "adapt2");
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    Sums sums;
    for (std::size_t at = 0; at < data.size(); at += block) {
      Measure(std::span(data).subspan(at, std::min<std::size_t>(block, data.size() - at)), lf,
              sums);
    }
    std::printf("%-28s %10llu %10.0f %9.0f %10.0f %10.0f %10.0f %10.0f\n", argv[i],
                static_cast<unsigned long long>(sums.raw), sums.pieces, sums.integers,
                sums.static0, sums.adapt0, sums.adapt1, sums.adapt2);
  }
  return 0;
}
