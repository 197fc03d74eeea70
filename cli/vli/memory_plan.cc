#include "memory_plan.h"

#include <unistd.h>

namespace vli_program {

std::uint64_t CompressMemory(std::uint64_t largest_transformed, unsigned threads) {
  return 6 * kMiB + threads * (10 * largest_transformed + 3 * kMiB);
}

std::uint64_t DecompressMemory(std::uint64_t largest_transformed, unsigned threads) {
  return 8 * kMiB + 10 * largest_transformed + threads * (9 * kMiB / 2);
}

std::uint64_t CompressStretch(const vli::FrameOptions& options, std::optional<std::uint64_t> size) {
  if (options.method == vli::Method::kOrder0) return 0;
  const std::uint64_t stretch = options.transform_block_size;
  return size ? std::min(stretch, *size) : stretch;
}

std::uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

}  // namespace vli_program
