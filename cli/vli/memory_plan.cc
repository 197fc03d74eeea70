/*
 * Multiplies sysconf's page count and page size, both widened to 64 bits before the product is
 * formed.
 */
#include "memory_plan.h"

#include <unistd.h>

namespace vli_program {

std::uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

}  // namespace vli_program
