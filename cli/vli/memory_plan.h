// What the programs add to the library's memory plan (vli/frame.h): the
// physical memory, whose quarter bounds an automatic thread count as xz
// 5.4 bounds its default for threading (a count given with -T is taken as
// it is; a limit given with -M and its kin lowers any count, then the
// stretch).
#pragma once

#include <cstdint>

namespace vli_program {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// The physical memory (sysconf), or 0 when the system does not say.
std::uint64_t PhysicalMemory();

}  // namespace vli_program
