// The block transform's sizes and times on real files, cut into transform
// blocks: for each file, the payload bytes of its transformed blocks (and
// the .vlz bytes they would take with a 9-byte block header and an 8-byte
// checksum each), the CPU time of planning (transform, stream, partition),
// of coding the pieces and of decoding, and how the pieces were held.
//
//   transform_sizing [--block BYTES] [--grid G] [--threads T] [--alternatives] FILE...
//
// --alternatives also runs the partition a second way, for the record: the
// cost of each candidate piece from per-symbol prefix sums over the grid
// (O(257) per piece, against the partition's cell-by-cell counting), which
// must give the same total; and the same search with pieces of all 257
// symbols allowed at a lower bound of what any form could hold them in (the
// table of 257 values and the integer of their arrangements), which bounds
// what forbidding such pieces costs.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stopwatch.h"
#include "transform/move_to_front.h"
#include "transform/partition.h"
#include "transform/piece_cost.h"
#include "forms/transformed_block.h"
#include "vli/frame.h"

namespace {

using vli::Bytes;
using vli::Symbol;

struct Totals {
  std::uint64_t raw = 0, payload = 0, bound = 0, blocks = 0, pieces = 0, symbols = 0;
  std::uint64_t forms[5] = {};
  double plan_cpu = 0, code_cpu = 0, decode_cpu = 0, decode_wall = 0;
  std::uint64_t prefix_cost = 0, relaxed_cost = 0;
  double prefix_cpu = 0, partition_cpu = 0;
};

// The partition again, each candidate's counts from prefix sums; with
// `relaxed`, a piece of all 257 symbols costs the lower bound above.
std::uint64_t PrefixSumPartitionCost(std::span<const Symbol> symbols, std::uint32_t grid,
                                     bool relaxed, const vli::Log2Factorials& log2_factorials) {
  const std::uint64_t m = symbols.size();
  const std::uint64_t cells = (m + grid - 1) / grid;
  std::vector<std::uint32_t> prefix((cells + 1) * vli::kSymbolCount, 0);
  for (std::uint64_t c = 0; c < cells; ++c) {
    std::copy_n(&prefix[c * vli::kSymbolCount], vli::kSymbolCount,
                &prefix[(c + 1) * vli::kSymbolCount]);
    for (std::uint64_t i = c * grid; i < std::min<std::uint64_t>(m, (c + 1) * grid); ++i) {
      ++prefix[(c + 1) * vli::kSymbolCount + symbols[i]];
    }
  }
  const auto point = [&](std::uint64_t j) { return std::min<std::uint64_t>(m, j * grid); };
  std::vector<std::uint64_t> best(cells + 1, vli::kNoCost);
  best[0] = 0;
  vli::SymbolCounts counts;
  for (std::uint64_t j = 1; j <= cells; ++j) {
    for (std::uint64_t i = j; i-- > 0;) {
      if (point(j) - point(i) > vli::kMaxPieceSymbols) break;
      unsigned used = 0;
      for (unsigned s = 0; s < vli::kSymbolCount; ++s) {
        counts[s] = prefix[j * vli::kSymbolCount + s] - prefix[i * vli::kSymbolCount + s];
        used += counts[s] != 0;
      }
      std::uint64_t cost = vli::PieceCost(counts, log2_factorials);
      if (cost == vli::kNoCost && relaxed) {
        std::uint64_t n = 0, bits = 6, max_count = 0;
        std::int64_t log2_arrangements = 0;
        for (std::uint32_t c : counts) {
          n += c;
          bits += std::bit_width(c);
          max_count = std::max<std::uint64_t>(max_count, c);
          log2_arrangements -= log2_factorials[c];
        }
        log2_arrangements += log2_factorials[static_cast<std::uint32_t>(n)];
        bits += std::bit_width(max_count);
        cost = vli::kPieceHeaderBytes + (bits + 7) / 8 + vli::kSymbolCount +
               vli::IntegerBytes(log2_arrangements);
      }
      if (cost == vli::kNoCost || best[i] == vli::kNoCost) continue;
      best[j] = std::min(best[j], best[i] + cost);
    }
  }
  return best[cells];
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t block = vli::kDefaultTransformBlockBytes;
  vli::TransformOptions options;
  bool alternatives = false;
  std::vector<std::string> files;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--block") && a + 1 < argc) {
      block = static_cast<std::uint32_t>(std::strtoul(argv[++a], nullptr, 10));
    } else if (!std::strcmp(argv[a], "--grid") && a + 1 < argc) {
      options.partition.grid = static_cast<std::uint32_t>(std::strtoul(argv[++a], nullptr, 10));
    } else if (!std::strcmp(argv[a], "--threads") && a + 1 < argc) {
      options.threads = static_cast<unsigned>(std::strtoul(argv[++a], nullptr, 10));
    } else if (!std::strcmp(argv[a], "--alternatives")) {
      alternatives = true;
    } else {
      files.emplace_back(argv[a]);
    }
  }
  if (files.empty() || block == 0 || block > vli::kMaxTransformBlockBytes) {
    std::fprintf(stderr,
                 "usage: transform_sizing [--block BYTES] [--grid G] [--threads T] "
                 "[--alternatives] FILE...\n");
    return 2;
  }
  std::printf("%-24s %10s %10s %10s %10s %7s %7s %8s %8s %8s %8s", "file", "raw", "payload",
              "bound", "vlz", "blocks", "pieces", "plan s", "code s", "decode s", "wall s");
  if (alternatives) std::printf(" %10s %8s %8s %10s", "prefix", "dp s", "prefix s", "all-257");
  std::printf("  forms stored/run/coded/escaped\n");
  const vli::Log2Factorials log2_factorials;
  for (const std::string& name : files) {
    std::ifstream in(name, std::ios::binary);
    const Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      std::fprintf(stderr, "transform_sizing: %s: cannot read\n", name.c_str());
      return 1;
    }
    Totals t;
    for (std::size_t start = 0; start < content.size(); start += block) {
      const std::span<const std::uint8_t> raw =
          std::span(content).subspan(start, std::min<std::size_t>(block, content.size() - start));
      vli::TransformPlan plan;
      t.plan_cpu += Measure([&] { plan = vli::PlanTransform(raw, options); }).cpu;
      Bytes payload;
      t.code_cpu += Measure([&] { payload = vli::EncodeTransformed(plan, options); }).cpu;
      Bytes out;
      std::optional<std::string> error;
      const Sample decode = Measure([&] {
        error = vli::DecodeTransformed(payload, static_cast<std::uint32_t>(raw.size()),
                                       options.threads, out);
      });
      t.decode_cpu += decode.cpu;
      t.decode_wall += decode.wall;
      if (error || !std::equal(out.begin(), out.end(), raw.begin(), raw.end())) {
        std::fprintf(stderr, "transform_sizing: %s: block at %zu does not round-trip: %s\n",
                     name.c_str(), start, error ? error->c_str() : "other bytes");
        return 1;
      }
      t.raw += raw.size();
      t.payload += payload.size();
      t.bound += plan.PayloadBound();
      ++t.blocks;
      t.pieces += plan.partition.ends.size();
      t.symbols += plan.symbols.size();
      std::size_t at = vli::TransformedHeaderBytes(raw.size());
      for (std::size_t p = 0; p < plan.partition.ends.size(); ++p, at += vli::kPieceHeaderBytes) {
        ++t.forms[payload[at]];
      }
      if (alternatives) {
        t.partition_cpu +=
            Measure([&] {
              (void)vli::OptimalPartition(plan.symbols, options.partition, log2_factorials);
            }).cpu;
        t.prefix_cpu += Measure([&] {
                          t.prefix_cost +=
                              plan.PayloadBound() - plan.partition.cost +
                              PrefixSumPartitionCost(plan.symbols, options.partition.grid, false,
                                                     log2_factorials);
                        }).cpu;
        t.relaxed_cost +=
            plan.PayloadBound() - plan.partition.cost +
            PrefixSumPartitionCost(plan.symbols, options.partition.grid, true, log2_factorials);
      }
    }
    const std::uint64_t vlz = 6 + t.payload + t.blocks * (9 + 8) + 17;
    std::printf("%-24s %10llu %10llu %10llu %10llu %7llu %7llu %8.3f %8.3f %8.3f %8.3f",
                name.substr(name.rfind('/') + 1).c_str(), (unsigned long long)t.raw,
                (unsigned long long)t.payload, (unsigned long long)t.bound, (unsigned long long)vlz,
                (unsigned long long)t.blocks, (unsigned long long)t.pieces, t.plan_cpu, t.code_cpu,
                t.decode_cpu, t.decode_wall);
    if (alternatives) {
      std::printf(" %10llu %8.3f %8.3f %10llu", (unsigned long long)t.prefix_cost, t.partition_cpu,
                  t.prefix_cpu, (unsigned long long)t.relaxed_cost);
    }
    std::printf("  %llu/%llu/%llu/%llu (stream %llu symbols)\n", (unsigned long long)t.forms[1],
                (unsigned long long)t.forms[2], (unsigned long long)t.forms[3],
                (unsigned long long)t.forms[4], (unsigned long long)t.symbols);
  }
  return 0;
}
