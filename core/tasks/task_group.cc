#include "tasks/task_group.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "vli/vli.h"

namespace vli {
namespace {

// Joins every thread it holds when it goes out of scope, on every way out
// (std::jthread does the same, but not every standard library in use has it).
struct Workers {
  std::vector<std::thread> threads;
  ~Workers() {
    for (std::thread& thread : threads) thread.join();
  }
};

}  // namespace

unsigned AffinityCpus() noexcept {
  // Masks of up to 32768 CPUs, the kernel's largest NR_CPUS (Fact 5).
  for (int cpus = 1024; cpus <= 32768; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int status = ::sched_getaffinity(0, bytes, set);
    const int count = status == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (status == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
    if (errno != EINVAL) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ResolveThreads(unsigned requested) {
  if (requested == 0) requested = AffinityCpus();
  return std::min(requested, kMaxTaskThreads);
}

bool RunTasks(unsigned threads, std::size_t count, const std::function<bool(std::size_t)>& task) {
  threads = static_cast<unsigned>(std::min<std::size_t>(ResolveThreads(threads), count));
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!task(i)) return false;
    }
    return true;
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&] {
    // Fact 1: one counter hands out each index once; a failure stops the
    // worker at its next check.
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        if (!task(i)) stop.store(true, std::memory_order_relaxed);
      } catch (...) {
        // Fact 4: the first exception is the one rethrown.
        const std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        stop.store(true, std::memory_order_relaxed);
      }
    }
  };
  {
    // Fact 2: Workers' destructor joins every worker before this block ends,
    // whatever happens in it.
    Workers workers;
    workers.threads.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
      // A system that refuses a thread gets the work done by fewer.
      try {
        workers.threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return !stop.load(std::memory_order_relaxed);
}

}  // namespace vli
