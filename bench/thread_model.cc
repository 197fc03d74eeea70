// thread_model [--repeat R] FILE...: what more cores would give, from the
// coding's parts measured on one thread.
//
// The library shares a call's work among threads as tasks: the encoder one
// task per slice of a symbol's occurrences (one slice for most symbols, more
// for the heaviest), the decoder one task per symbol's radix and one per
// symbol's unranking. Everything else (counting, the free indices, joining
// and splitting the digits, the placement) runs on the calling thread. This
// tool times every task of the library's plan on its own (CPU time of this
// thread, median of R rounds, default 5) and the whole call on one thread, in
// turns; the call less its tasks is the serial part. On T cores the call then takes at least
//   serial + the makespan of the tasks handed out in the library's order
//   (largest estimated cost first) to whichever of T threads is free first,
// which is what an otherwise idle machine would show, without the cost of
// starting threads. It prints one tab-separated line per file: its size, the
// coded symbols, the one-thread CPU times of both calls, their serial parts,
// the heaviest symbol's share of the tasks, and the speed-up (one-thread
// time over critical path) at 2, 4, 8 and 16 cores.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "block/byte_scan.h"
#include "block/coding_cost.h"
#include "block/encoded_data.h"
#include "arithmetic/fast_arithmetic.h"
#include "block/frequency_table.h"
#include "arithmetic/mpz.h"
#include "block/pipeline.h"
#include "block/placement.h"
#include "stopwatch.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "thread_model: %s\n", message.c_str());
  std::exit(1);
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Median CPU time of `repeat` runs of body.
template <typename Body>
double Time(int repeat, Body&& body) {
  std::vector<double> times;
  for (int r = 0; r < repeat; ++r) {
    const double start = ThreadCpuSeconds();
    body();
    times.push_back(ThreadCpuSeconds() - start);
  }
  return Median(times);
}

// Tasks of `times` handed out in `order` to the first free of `threads`.
double Makespan(const std::vector<double>& times, const std::vector<size_t>& order,
                unsigned threads) {
  std::vector<double> free_at(threads, 0);
  for (const size_t task : order) {
    *std::min_element(free_at.begin(), free_at.end()) += times[task];
  }
  return *std::max_element(free_at.begin(), free_at.end());
}

constexpr unsigned kCores[] = {2, 4, 8, 16};

struct Model {
  double one_thread = 0, serial = 0, heaviest_share = 0;
  double speedup[std::size(kCores)] = {};
};

struct Symbol {
  uint64_t count = 0, locations = 0;
  std::vector<uint64_t> indices;
};

// The coded symbols of `input` with their free indices, as the encoder finds
// them.
std::vector<Symbol> CodedSymbols(std::span<const uint8_t> input) {
  vli::FrequencyTable table{};
  vli::CountFrequencies(input, table, nullptr);
  vli::SortFrequencies(table);
  std::vector<uint8_t> bytes(input.begin(), input.end());
  const uint8_t null_symbol = vli::SymbolOf(table[0]);
  std::vector<Symbol> symbols;
  uint64_t locations = bytes.size();
  for (unsigned entry = 0; entry < 255; ++entry) {
    const uint64_t count = vli::CountOf(table[entry]);
    if (count == 0) continue;
    Symbol symbol{count, locations, {}};
    uint64_t taken = 0;
    size_t k = 0;
    while (symbol.indices.size() < count) {
      const size_t next = vli::NextPositionOf(bytes, k, vli::SymbolOf(table[entry]));
      taken += vli::CountByte(bytes, k, next, null_symbol);
      symbol.indices.push_back(next - taken);
      bytes[next] = null_symbol;
      k = next + 1;
    }
    symbols.push_back(std::move(symbol));
    locations -= count;
  }
  return symbols;
}

Model ModelCompress(std::span<const uint8_t> input, int repeat) {
  Model model;
  vli::FastArithmetic arithmetic;
  const std::vector<Symbol> symbols = CodedSymbols(input);
  vli::Mpz sum, radix;
  // The whole call and every symbol's task, in turns: the serial part of
  // each round is the call less its tasks, so a change of load moves both.
  std::vector<std::vector<double>> rounds(symbols.size());
  std::vector<double> one_thread, serial;
  for (int r = 0; r < repeat; ++r) {
    one_thread.push_back(Time(1, [&] {
      if (!vli::CompressWith(input, nullptr, arithmetic, 1)) Fail("refused");
    }));
    double tasks = 0;
    for (size_t s = 0; s < symbols.size(); ++s) {
      rounds[s].push_back(Time(1, [&] {
        arithmetic.RankFreeIndices(sum, symbols[s].indices, 1);
        arithmetic.Binomial(radix, symbols[s].locations, symbols[s].count);
      }));
      tasks += rounds[s].back();
    }
    serial.push_back(std::max(0.0, one_thread.back() - tasks));
  }
  model.one_thread = Median(one_thread);
  model.serial = Median(serial);
  std::vector<double> costs, whole;
  double total_cost = 0, tasks = 0;
  for (size_t s = 0; s < symbols.size(); ++s) {
    costs.push_back(vli::SymbolCost(symbols[s].locations, symbols[s].count));
    total_cost += costs.back();
    whole.push_back(Median(rounds[s]));
    tasks += whole.back();
  }
  model.heaviest_share = *std::max_element(whole.begin(), whole.end()) / tasks;
  // The critical path against the same one-thread time: the call less its
  // serial part is the tasks' total.
  const double one = model.serial + tasks;
  for (size_t c = 0; c < std::size(kCores); ++c) {
    const unsigned threads = kCores[c];
    // The encoder's plan: slices of about half a thread's share at most.
    std::vector<double> times, estimates;
    for (size_t s = 0; s < symbols.size(); ++s) {
      const unsigned pieces = static_cast<unsigned>(std::ceil(costs[s] * 2 * threads / total_cost));
      const std::vector<uint64_t> ends = vli::SliceEnds(symbols[s].indices, pieces);
      if (ends.size() == 1) {
        times.push_back(whole[s]);
        estimates.push_back(costs[s]);
        continue;
      }
      uint64_t begin = 0;
      for (const uint64_t end : ends) {
        const std::span<const uint64_t> slice =
            std::span<const uint64_t>(symbols[s].indices).subspan(begin, end - begin);
        times.push_back(Time(repeat, [&] {
          arithmetic.RankFreeIndices(sum, slice, begin + 1);
          if (begin == 0) arithmetic.Binomial(radix, symbols[s].locations, symbols[s].count);
        }));
        estimates.push_back(costs[s] * static_cast<double>(end - begin) /
                            static_cast<double>(symbols[s].count));
        begin = end;
      }
    }
    const double critical = model.serial + Makespan(times, vli::LargestFirst(estimates), threads);
    model.speedup[c] = one / critical;
  }
  return model;
}

Model ModelDecompress(std::span<const uint8_t> compressed, int repeat) {
  Model model;
  vli::FastArithmetic arithmetic;
  const vli::TableRead read = vli::ReadTable(compressed);
  if (!read.complete || read.refusal) Fail("bad table");
  const vli::Header* header = &read.table.header;
  vli::Mpz integer;
  vli::ImportEncodedData(vli::SkipLeadingZeros(compressed.subspan(header->table_bytes)).significant,
                         integer);
  std::vector<uint64_t> counts, locations;
  uint64_t left = header->total_symbols;
  for (unsigned entry = 0; entry < 255; ++entry) {
    const uint64_t count = vli::CountOf(header->table[entry]);
    if (count == 0) continue;
    counts.push_back(count);
    locations.push_back(left);
    left -= count;
  }
  const size_t coded = counts.size();
  std::vector<vli::Mpz> radixes(coded), sums(coded);
  std::vector<double> costs(coded);
  for (size_t i = 0; i < coded; ++i) {
    costs[i] = vli::SymbolCost(locations[i], counts[i]);
    arithmetic.Binomial(radixes[i], locations[i], counts[i]);
  }
  arithmetic.SplitDigits(integer, std::span<const vli::Mpz>(radixes).first(coded - 1), sums);
  // The whole call and every task, in turns, as for the encoder.
  std::vector<std::vector<double>> radix_rounds(coded), unrank_rounds(coded);
  std::vector<double> one_thread, serial;
  vli::UnrankedSymbol unranked;
  for (int r = 0; r < repeat; ++r) {
    one_thread.push_back(Time(1, [&] {
      if (!vli::DecompressWith(compressed, nullptr, arithmetic, 1)) Fail("refused");
    }));
    double tasks = 0;
    for (size_t i = 0; i < coded; ++i) {
      radix_rounds[i].push_back(
          Time(1, [&] { arithmetic.Binomial(radixes[i], locations[i], counts[i]); }));
      unrank_rounds[i].push_back(Time(1, [&] {
        vli::UnrankSymbol(sums[i], counts[i], /*with_estimates=*/false, arithmetic, unranked);
      }));
      tasks += radix_rounds[i].back() + unrank_rounds[i].back();
    }
    serial.push_back(std::max(0.0, one_thread.back() - tasks));
  }
  model.one_thread = Median(one_thread);
  model.serial = Median(serial);
  std::vector<double> radix_times(coded), unrank_times(coded);
  double tasks = 0, heaviest = 0;
  for (size_t i = 0; i < coded; ++i) {
    radix_times[i] = Median(radix_rounds[i]);
    unrank_times[i] = Median(unrank_rounds[i]);
    tasks += radix_times[i] + unrank_times[i];
    heaviest = std::max(heaviest, radix_times[i] + unrank_times[i]);
  }
  model.heaviest_share = heaviest / tasks;
  const double one = model.serial + tasks;
  const std::vector<size_t> order = vli::LargestFirst(costs);
  for (size_t c = 0; c < std::size(kCores); ++c) {
    const double critical = model.serial + Makespan(radix_times, order, kCores[c]) +
                            Makespan(unrank_times, order, kCores[c]);
    model.speedup[c] = one / critical;
  }
  return model;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) Fail("usage: thread_model [--repeat R] FILE...");
  std::printf("file\tbytes\tcoded");
  for (const char* call : {"compress", "decompress"}) {
    std::printf("\t%s_cpu_s\t%s_serial_s\t%s_heaviest_share", call, call, call);
    for (const unsigned cores : kCores) std::printf("\t%s_speedup_%u", call, cores);
  }
  std::printf("\n");
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot open " + path);
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), {}};
    vli::FastArithmetic arithmetic;
    const vli::Result<vli::Bytes> compressed = vli::CompressWith(input, nullptr, arithmetic, 1);
    if (!compressed) Fail(path + ": refused");
    const Model models[] = {ModelCompress(input, repeat), ModelDecompress(*compressed, repeat)};
    std::printf("%s\t%zu\t%zu", path.c_str(), input.size(), CodedSymbols(input).size());
    for (const Model& model : models) {
      std::printf("\t%.6f\t%.6f\t%.3f", model.one_thread, model.serial, model.heaviest_share);
      for (const double speedup : model.speedup) std::printf("\t%.2f", speedup);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
