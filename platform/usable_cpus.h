// How many CPUs this process may use: the CPUs of its affinity mask
// (taskset, cpusets), capped by the CPU quota of its control group (a
// container's --cpus, systemd's CPUQuota). This is what a thread count of 0
// means everywhere: in the library, in vli, in the pair's default and in
// Python's threads=0.
//
// Facts
//
//  1. The count is at least 1 and at most the CPUs of the affinity mask.
//     Proof: UsableCpus takes the mask's count (1 when the system call
//     fails or reports none) and lowers it to a quota only when the quota is
//     smaller; a quota is ceil(quota / period) of a positive quota, so at
//     least 1.
//  2. A control group's quota applies to the process when it is set on the
//     process's group or on any group above it: the kernel throttles a group
//     by the tightest limit on its path to the root. CgroupCpuLimit takes the
//     smallest quota found on that path, in cgroup v2 (cpu.max, "max" or
//     "QUOTA PERIOD") and in cgroup v1 (cpu.cfs_quota_us, -1 for none, and
//     cpu.cfs_period_us). Limit: a v1 hierarchy mounted elsewhere than
//     /sys/fs/cgroup/cpu (or cpu,cpuacct) is not found; a group that is
//     unreadable, malformed or absent counts as no quota.
//  3. Why this reads files although the library touches none of the caller's:
//     the only files read are the kernel's description of this process
//     (/proc/self/cgroup) and of its control groups (under /sys/fs/cgroup),
//     read-only, a few hundred bytes, and only when a caller asks for 0
//     threads. It is kept out of core/, whose units reach neither the
//     console nor the file system; the library links this unit and
//     core/tasks asks it for the count. A failure to read is Fact 2's "no
//     quota": the count is then the affinity mask's, as xz's tuklib counts.
//  4. The quota counts whole CPUs rounded up: 1.5 CPUs of quota is 2 threads,
//     which keep the quota busy; 0.5 is 1.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vli::platform {

// The CPUs of the affinity mask and the cgroup quota, the smaller (Fact 1).
unsigned UsableCpus();

// The CPUs of the process's affinity mask (sched_getaffinity), 1 at least.
unsigned AffinityCpus();

// Reads a file whole: its text, or nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The tightest CPU quota (in CPUs, rounded up) on the path of the groups that
// `proc_self_cgroup` (the text of /proc/self/cgroup) names, the files read
// through `read` under `root` (normally "/sys/fs/cgroup"); nothing when no
// group on the path has a quota (Fact 2).
std::optional<unsigned> CgroupCpuLimit(std::string_view proc_self_cgroup, const std::string& root,
                                       const FileReader& read);

}  // namespace vli::platform
