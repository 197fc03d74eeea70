// How many threads vli codes with, and what memory that takes: the thread
// count of -T (0: every CPU the process may use), lowered until the run's
// estimated peak fits the memory limit, as xz lowers its thread count.
//
// Facts
//
//  1. The estimates bound the peak resident memory measured on text,
//     executables and incompressible data at 1 to 8 threads (the figures
//     are vli(1)'s). In MiB, with R the largest transformed block in MiB:
//       compressing:   6 + T * (10 * R + 3)   (R = 0 with --no-bwt)
//       decompressing: 8 + 10 * R + T * 4.5
//     R is the stretch of --bwt-block-size (no larger than the input when
//     its size is known) when compressing, and when decompressing the
//     largest transformed block of the file, or the format's largest
//     (4 MiB) before the file is read. Proof: an encoder holds one stretch
//     per thread and sorts it in about 7 bytes per byte (10 with the x86
//     filter tried, frame.h Fact 3), a decoder decodes a transformed block
//     alone in about 9 bytes per byte (10 with the x86 filter's copy; 45.8
//     MiB measured at one thread for 4 MiB blocks of executables) beside its
//     batches of order-0 blocks (4 per thread); 3 and 4.5 MiB per thread cover the order-0 blocks'
//     batches and each thread's coder, 6 MiB (8 decoding, whose peak was
//     once measured at 51 MiB for one thread) the program, its buffers and
//     the content not yet written. Limit: estimates, not a count of pages;
//     they err high.
//  2. The estimate grows with T, so the largest T whose estimate fits is
//     found by counting down; when even T = 1 does not fit, the run is
//     refused before any output exists (xz's "Memory usage limit reached").
//  3. Without a limit, an automatic count (-T0, the default) is kept within
//     a quarter of the physical memory, as xz 5.4 keeps its default for
//     threading; a count given with -T is taken as it is. A limit given
//     (-M and its kin) lowers any count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "vli/frame.h"

namespace vli_program {

inline constexpr std::uint64_t kMiB = 1024 * 1024;
// The library starts no more threads than this, whatever is asked.
inline constexpr unsigned kMaxPlannedThreads = 256;

// The estimated peak of coding with `threads` threads (Fact 1).
// `largest_transformed` is R in bytes.
std::uint64_t CompressMemory(std::uint64_t largest_transformed, unsigned threads);
std::uint64_t DecompressMemory(std::uint64_t largest_transformed, unsigned threads);

// The stretch an encoder with `options` transforms, for an input of `size`
// bytes when known.
std::uint64_t CompressStretch(const vli::FrameOptions& options, std::optional<std::uint64_t> size);

struct ThreadPlan {
  unsigned threads = 1;      // the count to code with
  unsigned requested = 1;    // the count before the limit lowered it
  std::uint64_t needed = 0;  // the estimate at `threads`
  bool fits = true;          // false: even one thread needs more than the limit
};

// `requested`: the threads asked for (0: every usable CPU, automatic);
// `limit`: the limit in bytes (0: none given, Fact 3); `estimate`:
// CompressMemory or DecompressMemory with R bound.
template <class Estimate>
ThreadPlan PlanThreads(unsigned requested, std::uint64_t limit, std::uint64_t physical_memory,
                       unsigned usable_cpus, Estimate estimate) {
  ThreadPlan plan;
  plan.requested = requested == 0 ? usable_cpus : requested;
  plan.requested = std::max(1u, std::min(plan.requested, kMaxPlannedThreads));
  std::uint64_t bound = limit;
  if (bound == 0 && requested == 0) bound = physical_memory / 4;
  plan.threads = plan.requested;
  if (bound != 0) {
    while (plan.threads > 1 && estimate(plan.threads) > bound) --plan.threads;
    // Without a limit given, the share of Fact 3 never refuses a run.
    plan.fits = limit == 0 || estimate(plan.threads) <= limit;
  }
  plan.needed = estimate(plan.threads);
  return plan;
}

// The physical memory (sysconf), or 0 when the system does not say.
std::uint64_t PhysicalMemory();

}  // namespace vli_program
