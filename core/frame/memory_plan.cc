/*
 * Estimates peak memory and picks thread counts and stretch sizes that stay within a limit.
 * PackingEstimate and DecompressMemoryUsage add fixed costs to the figures the block forms give
 * for themselves. PlanThreads lowers the thread count against either estimate, and
 * PlanCompressMemory also shrinks the stretch when that is not enough. OverLimit applies the
 * unpacking estimate to a single block. The searches rely on estimates that grow with threads and
 * stretch.
 */
#include "frame/memory_plan.h"

#include <algorithm>

#include "forms/block_form.h"
#include "frame/frame_format.h"

namespace vli {

namespace {

std::uint64_t Figure(BlockForm form, bool packing, std::uint64_t raw, unsigned threads) {
  const BlockFormInfo& info = FormInfo(form);
  return (packing ? info.packing : info.unpacking)(raw, threads);
}

// The stretch an encoder with `options` codes (frame_encoder.cc).
std::uint64_t Stretch(const FrameOptions& options, std::optional<std::uint64_t> input_size) {
  const std::uint64_t block = std::clamp<std::uint64_t>(options.block_size, 1, kMaxBlockBytes);
  std::uint64_t stretch =
      std::clamp<std::uint64_t>(options.transform_block_size, block, kMaxTransformBlockBytes);
  // A known input caps the stretch, even below one block. The floor of 1 keeps an empty input from
  // causing a division by zero in PackingEstimate.
  if (input_size) stretch = std::max<std::uint64_t>(1, std::min(stretch, *input_size));
  return stretch;
}

// 0 asks for one thread per usable CPU; the lower clamp also covers a CPU count of 0.
unsigned Requested(unsigned threads, unsigned usable_cpus) {
  return std::clamp(threads == 0 ? usable_cpus : threads, 1u, kMaxPlannedThreads);
}

}  // namespace

std::uint64_t PackingEstimate(const FrameOptions& options, std::optional<std::uint64_t> input_size,
                              unsigned threads) {
  threads = std::max(1u, threads);
  const std::uint64_t block = std::clamp<std::uint64_t>(options.block_size, 1, kMaxBlockBytes);
  const std::uint64_t order0 = Figure(BlockForm::kCoded, true, block, threads);
  if (options.method == Method::kOrder0) {
    return kProgramBytes + 2 * std::uint64_t{threads} * kBlocksPerThread * block + order0;
  }
  const std::uint64_t stretch = Stretch(options, input_size);
  std::uint64_t side_by_side = threads;
  // Only full stretches count: 100 MiB in stretches of 32 MiB on 8 threads gives 3 side by side,
  // with 8 / 3 = 2 threads each.
  if (input_size) side_by_side = std::clamp<std::uint64_t>(*input_size / stretch, 1, threads);
  const auto each = static_cast<unsigned>(std::max<std::uint64_t>(1, threads / side_by_side));
  const BlockForm planned =
      options.x86 == X86Filter::kOff ? BlockForm::kTransformed : BlockForm::kX86Transformed;
  std::uint64_t working = std::max(Figure(planned, true, stretch, each),
                                   Figure(BlockForm::kOrder0Tree, true, stretch, each));
  // Added rather than compared, because the model is held at the same time as the transform.
  if (options.method == Method::kAuto && options.model) {
    working += Figure(BlockForm::kModelled, true, stretch, each);
  }
  return kProgramBytes + 2 * std::uint64_t{threads} * stretch + side_by_side * working + order0;
}

std::uint64_t CompressMemoryUsage(const FrameOptions& options,
                                  std::optional<std::uint64_t> input_size, unsigned usable_cpus) {
  return PackingEstimate(options, input_size, Requested(options.threads, usable_cpus));
}

// Puts every form at its largest raw size, the worst case the forms' table allows.
StreamForms StreamForms::Any() {
  StreamForms forms;
  for (const BlockFormInfo& info : BlockForms()) {
    forms.largest[static_cast<unsigned>(info.form)] = info.max_raw;
  }
  return forms;
}

std::uint64_t DecompressMemoryUsage(const StreamForms& forms, unsigned threads) {
  threads = std::max(1u, threads);
  std::uint64_t largest = 0;
  for (const BlockFormInfo& info : BlockForms()) {
    const std::uint32_t raw = forms.largest[static_cast<unsigned>(info.form)];
    // A raw size of 0 marks a form the stream does not use.
    if (info.stretch && raw != 0) largest = std::max(largest, info.unpacking(raw, threads));
  }
  return kProgramBytes + kContentBytes + Figure(BlockForm::kCoded, false, kMaxBlockBytes, threads) +
         largest;
}

namespace {

// Fact 3's count down, for an estimate of the thread count alone.
template <class Estimate>
MemoryPlan PlanThreads(unsigned requested, bool automatic, std::uint64_t limit,
                       std::uint64_t automatic_bound, Estimate estimate) {
  MemoryPlan plan;
  plan.requested = requested;
  plan.threads = requested;
  std::uint64_t bound = limit;
  // With an explicit thread count and no limit, bound stays 0 and the request stands.
  if (bound == 0 && automatic) bound = automatic_bound;
  // With an estimate of 100 MiB plus 50 MiB a thread, 8 threads under a bound of 400 MiB come down
  // to 6. The count stops at 1 even if the bound is still exceeded.
  if (bound != 0) {
    while (plan.threads > 1 && estimate(plan.threads) > bound) --plan.threads;
  }
  plan.needed = estimate(plan.threads);
  // The automatic bound only lowers the thread count; a plan that still exceeds it counts as
  // fitting.
  plan.fits = limit == 0 || plan.needed <= limit;
  return plan;
}

}  // namespace

MemoryPlan PlanCompressMemory(const FrameOptions& options, std::optional<std::uint64_t> input_size,
                              std::uint64_t limit, unsigned usable_cpus,
                              std::uint64_t automatic_bound) {
  FrameOptions trial = options;
  // Holds trial by reference, so each change to its stretch below alters the next plan. The thread
  // count starts again from the request each time.
  const auto plan_with = [&] {
    MemoryPlan plan = PlanThreads(
        Requested(options.threads, usable_cpus), options.threads == 0, limit, automatic_bound,
        [&](unsigned t) { return PackingEstimate(trial, input_size, t); });
    plan.stretch = trial.transform_block_size;
    return plan;
  };
  MemoryPlan plan = plan_with();
  // The order-0 estimate has no stretch in it, so shrinking one would not help.
  if (plan.fits || options.method == Method::kOrder0) return plan;
  // Fact 3: at one thread, the largest stretch of whole blocks that fits
  // (the estimate grows with the stretch: a binary search).
  const std::uint32_t block = std::clamp<std::uint32_t>(options.block_size, 1, kMaxBlockBytes);
  // In blocks; `high` does not fit (the stretch asked for, or one block more).
  const std::uint32_t asked = std::max(block, options.transform_block_size);
  // Rounded up: 10.5 blocks asked for give 11, which cannot fit since 10.5 did not.
  std::uint32_t low = 1, high = asked / block + (asked % block != 0 ? 1 : 0);
  // The plan that just failed was already for a single block.
  if (high <= 1) return plan;
  trial.transform_block_size = block;
  const MemoryPlan smallest = plan_with();
  // Here `needed` is the figure for one block, the smallest stretch this search allows.
  if (!smallest.fits) return smallest;
  // If 10 blocks were asked for and 6 fit, mid goes 5 (fits), 7 (does not), 6 (fits), and low ends
  // at 6.
  while (high - low > 1) {  // low fits, high does not
    const std::uint32_t mid = low + (high - low) / 2;
    // Cannot overflow 32 bits: mid is below high, so the product is below asked.
    trial.transform_block_size = mid * block;
    (plan_with().fits ? low : high) = mid;
  }
  // The last trial may be one that failed, so the plan is made again for low.
  trial.transform_block_size = low * block;
  return plan_with();
}

MemoryPlan PlanDecompressMemory(const StreamForms& forms, unsigned requested, std::uint64_t limit,
                                unsigned usable_cpus, std::uint64_t automatic_bound) {
  return PlanThreads(Requested(requested, usable_cpus), requested == 0, limit, automatic_bound,
                     [&](unsigned t) { return DecompressMemoryUsage(forms, t); });
}

std::optional<std::string> OverLimit(const BlockInfo& block, unsigned threads,
                                     std::uint64_t limit) {
  if (limit == 0 || !FormInfo(ToForm(block.type)).stretch) return std::nullopt;
  StreamForms forms;
  // The block is priced as if the stream held no other stretch form, at the given thread count,
  // which is not lowered here.
  forms.largest[static_cast<unsigned>(block.type)] = block.raw_size;
  const std::uint64_t needed = DecompressMemoryUsage(forms, threads);
  if (needed <= limit) return std::nullopt;
  return MemoryLimitText(needed, limit);
}

std::string MemoryLimitText(std::uint64_t needed, std::uint64_t limit) {
  // Rounds up to whole MiB: 10,485,761 bytes are shown as 11.
  const auto mib = [](std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); };
  return "Memory usage limit reached: " + mib(needed) + " MiB of memory is required, the limit is " +
         mib(limit) + " MiB";
}

}  // namespace vli
