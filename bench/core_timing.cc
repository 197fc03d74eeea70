// core_timing [--repeat R] [--min-seconds S] [--threads T] FILE...: in-process
// times of the library's calls, without file I/O or process start-up.
//
// Every FILE is timed at least R times (default 5) and until S seconds (default
// 0) have gone into it, at most 200 times. It prints one tab-separated line per
// file (after a header line): the number of runs, then for each of these the
// median wall time and the median CPU time (columns NAME_s and NAME_cpu_s):
//   compress_traced    vli::Compress with the compressor's trace, formatted
//                      and sent to /dev/null
//   compress           vli::Compress with no observer
//   decompress_traced  vli::Decompress with the decompressor's trace, to
//                      /dev/null
//   decompress         vli::Decompress with no observer
// so compress_traced - compress is what the trace costs. Every file is
// checked before it is timed: both calls must give the same .vli, and both
// decompressions must restore the input. Exits 1 on any mismatch.
//
// The calls code on T threads (vli::Options, default 1; 0 is every core).
// With more than one, a CPU time is that of all of them together.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compress_trace.h"
#include "console.h"
#include "decompress_trace.h"
#include "stopwatch.h"
#include "vli/trace.h"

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

struct Times {
  Sample compress_traced, compress, decompress_traced, decompress;
  int runs = 0;
};

Times TimeFile(const std::string& path, const Repetition& repetition, const vli::Options& options,
               int devnull) {
  const std::vector<uint8_t> input = ReadFile(path);
  Writer discard(devnull);
  CompressTrace compress_trace(discard);
  DecompressTrace decompress_trace(discard);

  const vli::Result<vli::Bytes> traced = vli::Compress(input, &compress_trace, options);
  const vli::Result<vli::Bytes> quiet = vli::Compress(input, options);
  if (!traced) Fail(path + ": refused: " + traced.error().message);
  if (!quiet) Fail(path + ": refused: " + quiet.error().message);
  if (*traced != *quiet) Fail(path + ": the traced and the quiet .vli differ");
  const vli::Result<vli::Bytes> back_traced = vli::Decompress(*quiet, &decompress_trace, options);
  const vli::Result<vli::Bytes> back = vli::Decompress(*quiet, options);
  if (!back_traced || !back || *back_traced != input || *back != input) {
    Fail(path + ": decompression does not restore the input");
  }
  discard.Flush();

  Samples compress_traced, compress, decompress_traced, decompress;
  int runs = 0;
  double spent = 0;
  while (!repetition.Done(runs, spent)) {
    compress_traced.Add(Measure([&] {
      if (!vli::Compress(input, &compress_trace, options)) Fail(path + ": refused");
      discard.Flush();
    }));
    compress.Add(Measure([&] {
      if (!vli::Compress(input, options)) Fail(path + ": refused");
    }));
    decompress_traced.Add(Measure([&] {
      if (!vli::Decompress(*quiet, &decompress_trace, options)) Fail(path + ": refused");
      discard.Flush();
    }));
    decompress.Add(Measure([&] {
      if (!vli::Decompress(*quiet, options)) Fail(path + ": refused");
    }));
    ++runs;
    spent = compress_traced.TotalWall() + compress.TotalWall() + decompress_traced.TotalWall() +
            decompress.TotalWall();
  }
  return {compress_traced.MedianSample(), compress.MedianSample(), decompress_traced.MedianSample(),
          decompress.MedianSample(), runs};
}

}  // namespace

int main(int argc, char** argv) {
  Repetition repetition;
  vli::Options options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repetition.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--threads" && i + 1 < argc) {
      options.threads = static_cast<unsigned>(std::max(0, std::atoi(argv[++i])));
    } else if (arg == "--min-seconds" && i + 1 < argc) {
      repetition.min_seconds = std::atof(argv[++i]);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    Fail("usage: core_timing [--repeat R] [--min-seconds S] [--threads T] FILE...");
  }
  const int devnull = open("/dev/null", O_WRONLY);
  if (devnull < 0) Fail("cannot open /dev/null");

  std::printf("file\tbytes\truns");
  for (const char* name : {"compress_traced", "compress", "decompress_traced", "decompress"}) {
    std::printf("\t%s_s\t%s_cpu_s", name, name);
  }
  std::printf("\n");
  for (const std::string& path : files) {
    const Times t = TimeFile(path, repetition, options, devnull);
    std::printf("%s\t%zu\t%d", path.c_str(), ReadFile(path).size(), t.runs);
    for (const Sample& sample :
         {t.compress_traced, t.compress, t.decompress_traced, t.decompress}) {
      std::printf("\t%.6f\t%.6f", sample.wall, sample.cpu);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  close(devnull);
  return 0;
}
