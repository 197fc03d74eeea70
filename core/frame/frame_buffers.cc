// The whole-buffer calls: one encoder or decoder over all of the input.
#include "tasks/task_group.h"
#include "vli/frame.h"

namespace vli {

Result<Bytes> CompressFrame(std::span<const std::uint8_t> input, const FrameOptions& options) {
  if (auto error = FrameOptionsError(options)) return *error;
  FrameOptions planned = options;
  if (options.memory_limit != 0) {  // the input's size is known: its own plan
    const unsigned usable = options.threads == 0 ? ResolveThreads(0) : 1;
    const MemoryPlan plan =
        PlanCompressMemory(options, input.size(), options.memory_limit, usable);
    if (!plan.fits) return Error{ErrorCode::kMemoryLimit, MemoryLimitText(plan.needed, options.memory_limit)};
    planned.threads = plan.threads;
    planned.transform_block_size = plan.stretch;
    planned.memory_limit = 0;
  }
  FrameEncoder encoder(planned);
  Bytes out;
  encoder.Write(input, out);
  encoder.Finish(out);
  return out;
}

Result<Bytes> DecompressFrame(std::span<const std::uint8_t> input, const FrameOptions& options) {
  FrameDecoder decoder(options);
  Bytes out;
  if (auto error = decoder.Write(input, out)) return *error;
  if (auto error = decoder.Finish(out)) return *error;
  return out;
}

}  // namespace vli
