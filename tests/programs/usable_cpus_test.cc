// The CPUs a thread count of 0 means: to the library the affinity mask, to
// the programs that mask capped by the tightest cgroup quota on the
// process's path (cli/usable_cpus.h), and vli -vv under a narrowed mask
// naming that many threads.
#include "usable_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <map>
#include <string>
#include <vector>

#include "tasks/task_group.h"
#include "test_support.h"

namespace {

using vli_cli::CgroupCpuLimit;

TEST(UsableCpus, TakesTheTightestQuotaOnThePathOfTheGroups) {
  struct Case {
    const char* name;
    const char* proc_self_cgroup;
    std::map<std::string, std::string> files;
    std::optional<unsigned> limit;
  };
  const Case cases[] = {
      {"v2 without a quota",
       "0::/user.slice/app\n",
       {{"/cg/user.slice/app/cpu.max", "max 100000\n"}, {"/cg/user.slice/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2 quota on the group, rounded up",
       "0::/app\n",
       {{"/cg/app/cpu.max", "150000 100000\n"}},
       2},
      {"v2 half a CPU is one thread", "0::/app\n", {{"/cg/app/cpu.max", "50000 100000\n"}}, 1},
      {"v2 tighter quota above the group",
       "0::/a/b\n",
       {{"/cg/a/b/cpu.max", "400000 100000\n"}, {"/cg/a/cpu.max", "300000 100000\n"}},
       3},
      {"v2 container root (namespace)", "0::/\n", {{"/cg/cpu.max", "200000 100000\n"}}, 2},
      {"v1 cpu,cpuacct",
       "12:pids:/x\n4:cpu,cpuacct:/docker/abc\n1:name=systemd:/x\n",
       {{"/cg/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "250000\n"},
        {"/cg/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 no quota (-1)",
       "3:cpu:/\n",
       {{"/cg/cpu/cpu.cfs_quota_us", "-1\n"}, {"/cg/cpu/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1 line without the cpu controller",
       "2:cpuacct:/a\n",
       {{"/cg/cpuacct/a/cpu.cfs_quota_us", "100000\n"},
        {"/cg/cpuacct/a/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"malformed files count as no quota",
       "0::/app\n",
       {{"/cg/app/cpu.max", "lots 100000\n"}, {"/cg/cpu.max", "100000 0\n"}},
       std::nullopt},
      {"malformed lines are skipped", "garbage\n0:\n0::relative\n", {}, std::nullopt},
      {"both hierarchies: the smaller",
       "0::/a\n5:cpu:/a\n",
       {{"/cg/a/cpu.max", "800000 100000\n"},
        {"/cg/cpu/a/cpu.cfs_quota_us", "200000\n"},
        {"/cg/cpu/a/cpu.cfs_period_us", "100000\n"}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = [&](const std::string& path) -> std::optional<std::string> {
      const auto it = c.files.find(path);
      if (it == c.files.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(CgroupCpuLimit(c.proc_self_cgroup, "/cg", read), c.limit);
  }
}

// Restores the test process's affinity mask when it goes.
class AffinityGuard {
 public:
  AffinityGuard() { saved_ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0; }
  ~AffinityGuard() {
    if (saved_ok_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  const cpu_set_t& saved() const { return saved_; }
  bool ok() const { return saved_ok_; }

 private:
  cpu_set_t saved_{};
  bool saved_ok_ = false;
};

// The first `count` CPUs of `from`, or fewer when it has fewer.
cpu_set_t FirstCpus(const cpu_set_t& from, int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&set) < count; ++cpu) {
    if (CPU_ISSET(cpu, &from)) CPU_SET(cpu, &set);
  }
  return set;
}

TEST(UsableCpus, FollowTheAffinityMaskInTheLibraryAndInVli) {
  AffinityGuard guard;
  ASSERT_TRUE(guard.ok());
  vli_test::TempDir dir;
  vli_test::WriteFileBytes(dir / "a", vli_test::TextLike(200000, 3));
  const unsigned all = vli::AffinityCpus();
  for (int count : {1, 2}) {
    if (static_cast<unsigned>(count) > all) continue;
    SCOPED_TRACE(count);
    const cpu_set_t narrow = FirstCpus(guard.saved(), count);
    ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
    EXPECT_EQ(vli::AffinityCpus(), static_cast<unsigned>(count));
    EXPECT_EQ(vli::ResolveThreads(0), static_cast<unsigned>(count));
    const unsigned usable = vli_cli::UsableCpus();
    EXPECT_LE(usable, static_cast<unsigned>(count));
    // Fact 5: 0 stays 0 unless a quota lowers the count.
    const unsigned zero = vli_cli::ThreadsForZero(0);
    EXPECT_EQ(zero == 0 ? count : zero, usable);
    EXPECT_EQ(vli_cli::ThreadsForZero(3), 3u);
    // vli inherits the mask; -vv names the count (cgroup quotas of the
    // machine running the test can only lower it).
    const vli_test::ProgramRun run =
        vli_test::RunProgram(VLI_PROGRAM_PATH, {"vli", "-vv", "-c", "a"}, dir.path(), {},
                             {{"VLI_THREADS", std::nullopt}, {"VLI_OPT", std::nullopt}});
    EXPECT_EQ(run.status, 0);
    const std::string line = "vli: Using up to " + std::to_string(usable) +
                             (usable == 1 ? " thread.\n" : " threads.\n");
    EXPECT_TRUE(run.err.starts_with(line)) << run.err;
  }
}

}  // namespace
