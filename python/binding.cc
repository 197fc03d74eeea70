// The arguments' checks and the errors of vli._vli (binding.h).
#include "binding.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "usable_cpus.h"

namespace vli_python {

unsigned Threads(long long threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
  // The library never starts more threads than a batch has blocks, so a
  // larger count means no more than this one. 0 is the vli program's: the
  // affinity mask, no more than the control group's CPU quota.
  return vli_cli::ThreadsForZero(static_cast<unsigned>(std::min<long long>(threads, 1 << 16)));
}

vli::FrameOptions FrameOptions(long long threads, long long block_size, bool check,
                               long long preset) {
  if (block_size < 1 || block_size > vli::kMaxBlockBytes) {
    throw py::value_error("block_size must be from 1 to " + std::to_string(vli::kMaxBlockBytes));
  }
  vli::FrameOptions options{.threads = Threads(threads),
                            .block_size = static_cast<std::uint32_t>(block_size),
                            .checksum = check};
  const bool extreme = preset >= 0 && (preset & kPresetExtreme) != 0;
  if (extreme) preset &= ~kPresetExtreme;
  if (preset < 0 || !vli::ApplyLevel(static_cast<unsigned>(preset), options, extreme)) {
    throw py::value_error("preset must be from 0 to " + std::to_string(vli::kMaxLevel));
  }
  // threads=0 as vli's -T0: every core within a quarter of the memory (the
  // library's plan, vli/frame.h).
  if (options.threads == 0) {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t quarter =
        pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * page / 4 : 0;
    // ThreadsForZero gave 0: no quota below the affinity mask (usable_cpus.h,
    // Fact 5).
    const unsigned cores = vli::AffinityCpus();
    const unsigned planned =
        vli::PlanCompressMemory(options, std::nullopt, 0, cores, quarter).threads;
    if (planned < cores) options.threads = planned;  // else 0: the library's own count
  }
  return options;
}

PyObject* vli_error = nullptr;

// Raises VliError(message) with .code, the library's stable name of the code.
[[noreturn]] void Raise(const vli::Error& error) {
  py::object instance = py::reinterpret_steal<py::object>(
      PyObject_CallFunction(vli_error, "s", error.message.c_str()));
  if (!instance) throw py::error_already_set();
  instance.attr("code") = py::str(std::string(vli::ErrorName(error.code)));
  PyErr_SetObject(vli_error, instance.ptr());
  throw py::error_already_set();
}

}  // namespace vli_python
