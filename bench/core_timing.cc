// core_timing [--repeat R] [--min-seconds S] FILE...: in-process encode and
// decode times on the programs' arithmetic (FastArithmetic), without file I/O
// or process start-up.
//
// Every FILE is timed at least R times (default 5) and until S seconds (default
// 0) have gone into it, at most 200 times. It prints one tab-separated line per
// file (after a header line): the number of runs, then for each of these the
// median wall time and the median CPU time (columns NAME_s and NAME_cpu_s):
//   encode        EnumerativeEncode, its trace formatted and sent to /dev/null
//   encode_arith  the same coding through the arithmetic interface alone:
//                 free indices, ranks and combiner, nothing formatted
//   decode        DecodeSymbols, trace formatted and sent to /dev/null
//   decode_arith  uncombiner divisions and unranking alone, nothing formatted
//                 and nothing placed
// so encode - encode_arith is roughly what the trace's decimal formatting
// costs. Every file is checked before it is timed: both encoders must give the
// same integer, DecodeSymbols must restore the input, and the unranked free
// indices must rank back to each binomial sum. Exits 1 on any mismatch.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console.h"
#include "enumerative_encoder.h"
#include "fast_arithmetic.h"
#include "frequency_table.h"
#include "mpz.h"
#include "stopwatch.h"
#include "symbol_decoding.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "core_timing: %s\n", message.c_str());
  std::exit(1);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The encoder's arithmetic without its trace. `bytes` is overwritten, as the
// encoder overwrites it.
void EncodeArithmetic(std::vector<uint8_t>& bytes, const FrequencyTable& table,
                      EnumerativeArithmetic& arithmetic, mpz_ptr encoded) {
  Mpz combiner(1), binomial_sum, radix;
  mpz_set_ui(encoded, 0);
  uint64_t locations_remaining = bytes.size();
  const uint8_t null_symbol = SymbolOf(table[0]);
  std::vector<uint64_t> free_indices;
  for (unsigned entry = 0; entry < 255; ++entry) {
    const uint64_t count = CountOf(table[entry]);
    if (count == 0) continue;
    const uint8_t symbol = SymbolOf(table[entry]);
    free_indices.clear();
    uint64_t taken_before = 0;
    for (size_t k = 0; k < bytes.size() && free_indices.size() < count; ++k) {
      if (bytes[k] == symbol) {
        free_indices.push_back(k - taken_before);
        bytes[k] = null_symbol;
      } else if (bytes[k] == null_symbol) {
        ++taken_before;
      }
    }
    arithmetic.RankFreeIndices(binomial_sum, free_indices);
    mpz_addmul(encoded, combiner, binomial_sum);
    arithmetic.Binomial(radix, locations_remaining, count);
    mpz_mul(combiner, combiner, radix);
    locations_remaining -= count;
  }
}

// The decoder's arithmetic without trace or placement: split the integer into
// binomial sums and unrank each into free indices. With `check`, every
// symbol's free indices are ranked again and compared with its binomial sum.
bool DecodeArithmetic(const FrequencyTable& table, mpz_srcptr encoded, uint64_t total,
                      EnumerativeArithmetic& arithmetic, bool check) {
  Mpz integer, uncombiner, binomial_sum, reranked;
  mpz_set(integer, encoded);
  uint64_t locations_remaining = total;
  std::vector<uint64_t> free_indices;
  SearchStep step;
  for (unsigned entry = 0; entry < 255; ++entry) {
    const uint64_t count = CountOf(table[entry]);
    if (count == 0) continue;
    if (entry != 254) {
      arithmetic.Binomial(uncombiner, locations_remaining, count);
      mpz_tdiv_qr(integer, binomial_sum, integer, uncombiner);
    } else {
      mpz_set(binomial_sum, integer);
    }
    free_indices.clear();
    arithmetic.StartUnrank(binomial_sum, count);
    while (arithmetic.NextOccurrence(step)) free_indices.push_back(step.free_index);
    if (check) {
      // The search phase found the highest occurrences, highest first; the
      // `left` lowest take the free indices 0..left except left - rest.
      const uint64_t left = arithmetic.RemainingCount();
      std::vector<uint64_t> ascending;
      if (left > 0) {
        const uint64_t skipped = left - arithmetic.RemainingSum();
        for (uint64_t index = 0; index <= left; ++index) {
          if (index != skipped) ascending.push_back(index);
        }
      }
      ascending.insert(ascending.end(), free_indices.rbegin(), free_indices.rend());
      arithmetic.RankFreeIndices(reranked, ascending);
      if (ascending.size() != count || mpz_cmp(reranked, binomial_sum) != 0) return false;
    }
    locations_remaining -= count;
  }
  return true;
}

struct Times {
  Sample encode, encode_arith, decode, decode_arith;
  int runs = 0;
};

Times TimeFile(const std::string& path, const Repetition& repetition, int devnull) {
  const std::vector<uint8_t> input = ReadFile(path);
  FastArithmetic arithmetic;
  Writer discard(devnull);
  Writer errors(STDERR_FILENO);
  Console console{discard, errors};

  FrequencyTable table{};
  CountFrequencies(input, table, discard);
  SortFrequencies(table);
  if (UniqueSymbols(table) < 2 || CountOf(table[0]) != 0) {
    Fail(path + ": needs at least two distinct byte values and one absent one");
  }

  Mpz encoded, combiner, check, scratch_combiner;
  std::vector<uint8_t> bytes = input;
  EnumerativeEncode(bytes, table, arithmetic, discard, encoded, combiner);
  bytes = input;
  EncodeArithmetic(bytes, table, arithmetic, check);
  if (mpz_cmp(encoded, check) != 0) Fail(path + ": the two encoders disagree");
  std::vector<uint8_t> restored(input.size(), SymbolOf(table[255]));
  mpz_set(check, encoded);
  if (!DecodeSymbols(table, check, restored, arithmetic, console) || restored != input) {
    Fail(path + ": decoding does not restore the input");
  }
  if (!DecodeArithmetic(table, encoded, input.size(), arithmetic, true)) {
    Fail(path + ": unranked free indices do not rank back to their binomial sums");
  }

  Samples encode, encode_arith, decode, decode_arith;
  int runs = 0;
  double spent = 0;
  while (!repetition.Done(runs, spent)) {
    bytes = input;
    encode.Add(Measure([&] {
      EnumerativeEncode(bytes, table, arithmetic, discard, check, scratch_combiner);
      discard.Flush();
    }));
    bytes = input;
    encode_arith.Add(Measure([&] { EncodeArithmetic(bytes, table, arithmetic, check); }));
    std::fill(restored.begin(), restored.end(), SymbolOf(table[255]));
    mpz_set(check, encoded);
    decode.Add(Measure([&] {
      DecodeSymbols(table, check, restored, arithmetic, console);
      discard.Flush();
    }));
    decode_arith.Add(Measure([&] {
      DecodeArithmetic(table, encoded, input.size(), arithmetic, false);
    }));
    ++runs;
    spent = encode.TotalWall() + encode_arith.TotalWall() + decode.TotalWall() +
            decode_arith.TotalWall();
  }
  return {encode.MedianSample(), encode_arith.MedianSample(), decode.MedianSample(),
          decode_arith.MedianSample(), runs};
}

}  // namespace

int main(int argc, char** argv) {
  Repetition repetition;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repetition.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--min-seconds" && i + 1 < argc) {
      repetition.min_seconds = std::atof(argv[++i]);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) Fail("usage: core_timing [--repeat R] [--min-seconds S] FILE...");
  const int devnull = open("/dev/null", O_WRONLY);
  if (devnull < 0) Fail("cannot open /dev/null");

  std::printf("file\tbytes\truns");
  for (const char* name : {"encode", "encode_arith", "decode", "decode_arith"}) {
    std::printf("\t%s_s\t%s_cpu_s", name, name);
  }
  std::printf("\n");
  for (const std::string& path : files) {
    const Times t = TimeFile(path, repetition, devnull);
    std::printf("%s\t%zu\t%d", path.c_str(), ReadFile(path).size(), t.runs);
    for (const Sample& sample : {t.encode, t.encode_arith, t.decode, t.decode_arith}) {
      std::printf("\t%.6f\t%.6f", sample.wall, sample.cpu);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  close(devnull);
  return 0;
}
