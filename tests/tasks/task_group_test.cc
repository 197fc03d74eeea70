// The task runner that every threaded part of the library uses: each task
// exactly once, a failure stops the handing out, an exception reaches the
// caller, and no thread is left running when it returns.
#include "tasks/task_group.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The threads of this process, from /proc/self/task, counted once a thread
// has been started and joined: a runtime that starts a helper thread of its
// own with the first thread of the process (ThreadSanitizer does) has it in
// every count then.
int CountTasks() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int n = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++n;
  }
  closedir(dir);
  return n;
}

int LiveThreads() {
  static const bool started_one = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)started_one;
  return CountTasks();
}

TEST(TaskGroup, RunsEveryTaskOnceAtEveryThreadCount) {
  struct Case {
    unsigned threads;
    std::size_t count;
  };
  for (const Case c : {Case{0, 100}, Case{1, 0}, Case{1, 5}, Case{2, 0}, Case{2, 1}, Case{2, 100},
                       Case{3, 2}, Case{8, 1000}}) {
    std::vector<std::atomic<int>> runs(c.count);
    const bool ok = vli::RunTasks(c.threads, c.count, [&](std::size_t i) {
      runs[i].fetch_add(1);
      return true;
    });
    EXPECT_TRUE(ok);
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(runs[i].load(), 1) << "threads " << c.threads << " task " << i;
    }
  }
}

TEST(TaskGroup, OneThreadRunsTheTasksInOrderOnTheCaller) {
  std::vector<std::size_t> order;
  const auto caller = std::this_thread::get_id();
  EXPECT_TRUE(vli::RunTasks(1, 4, [&](std::size_t i) {
    EXPECT_TRUE(std::this_thread::get_id() == caller);
    order.push_back(i);
    return true;
  }));
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(TaskGroup, AFailureStopsTheRestAndLeavesNoThreadRunning) {
  const int before = LiveThreads();
  for (const unsigned threads : {1u, 2u, 3u}) {
    std::atomic<std::size_t> ran{0};
    const bool ok = vli::RunTasks(threads, 100000, [&](std::size_t i) {
      ran.fetch_add(1);
      return i != 3;
    });
    EXPECT_FALSE(ok);
    // At most the tasks already handed out when the failure was seen run.
    EXPECT_LT(ran.load(), 100000u);
    EXPECT_EQ(LiveThreads(), before);
  }
}

TEST(TaskGroup, AnExceptionReachesTheCallerAfterTheJoins) {
  const int before = LiveThreads();
  for (const unsigned threads : {1u, 2u, 3u}) {
    EXPECT_THROW(vli::RunTasks(threads, 50,
                               [](std::size_t i) -> bool {
                                 if (i == 7) throw std::runtime_error("task 7");
                                 return true;
                               }),
                 std::runtime_error);
    EXPECT_EQ(LiveThreads(), before);
  }
}

TEST(TaskGroup, ZeroThreadsMeansEveryCoreAndRequestsAreCapped) {
  EXPECT_GE(vli::ResolveThreads(0), 1u);
  EXPECT_EQ(vli::ResolveThreads(3), 3u);
  EXPECT_EQ(vli::ResolveThreads(1u << 20), vli::kMaxTaskThreads);
}

// RunTasks reads 0 as ResolveThreads does: as many tasks run at once as
// there are cores. Each task waits (up to a minute, so that a runner with
// fewer threads fails instead of hanging) until that many have started.
TEST(TaskGroup, ZeroThreadsRunsOnEveryCore) {
  const unsigned cores = vli::ResolveThreads(0);
  if (cores < 2) GTEST_SKIP() << "one core";
  std::atomic<unsigned> started{0};
  std::atomic<bool> all_met{true};
  vli::RunTasks(0, cores, [&](std::size_t) {
    started.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (started.load() < cores) {
      if (std::chrono::steady_clock::now() > give_up) {
        all_met = false;
        break;
      }
      std::this_thread::yield();
    }
    return true;
  });
  EXPECT_TRUE(all_met.load()) << "fewer than " << cores << " tasks ran at once";
}

}  // namespace
