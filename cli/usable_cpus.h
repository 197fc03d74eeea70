// How many CPUs the programs and the Python module may use for a thread
// count of 0: the CPUs of the process's affinity mask (vli::AffinityCpus,
// taskset, cpusets), capped by the CPU quota of its control group (a
// container's --cpus, systemd's CPUQuota). The library's own 0 is the
// affinity mask alone, since it reads no file (vli/vli.h, note 6); this
// unit, in the programs' shared layer, reads the kernel's files and hands
// the library a count.
//
// Facts
//
//  1. The count is at least 1 and at most the CPUs of the affinity mask.
//     Proof: UsableCpus takes vli::AffinityCpus() (at least 1) and lowers it
//     to a quota only when the quota is smaller; a quota is
//     ceil(quota / period) of a positive quota, so at least 1.
//  2. A control group's quota applies to the process when it is set on the
//     process's group or on any group above it: the kernel throttles a group
//     by the tightest limit on its path to the root. CgroupCpuLimit takes the
//     smallest quota found on that path, in cgroup v2 (cpu.max, "max" or
//     "QUOTA PERIOD") and in cgroup v1 (cpu.cfs_quota_us, -1 for none, and
//     cpu.cfs_period_us). Limit: a v1 hierarchy mounted elsewhere than
//     /sys/fs/cgroup/cpu (or cpu,cpuacct) is not found; a group that is
//     unreadable, malformed or absent counts as no quota.
//  3. The files read are the kernel's description of this process
//     (/proc/self/cgroup) and of its control groups (under /sys/fs/cgroup),
//     read-only, a few hundred bytes. A failure to read is Fact 2's "no
//     quota": the count is then the affinity mask's, as xz's tuklib counts.
//  4. The quota counts whole CPUs rounded up: 1.5 CPUs of quota is 2 threads,
//     which keep the quota busy; 0.5 is 1.
//  5. ThreadsForZero(0) is 0 whenever no quota is below the affinity mask:
//     the library's 0 then means the same CPUs, and keeps its own choices
//     for it (an input too small to share is coded on the calling thread).
//     Under a tighter quota it is the quota's count (Fact 1), taken as given.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vli_cli {

// The CPUs of the affinity mask and the cgroup quota, the smaller (Fact 1).
unsigned UsableCpus();

// The thread count to hand the library for a requested count: `requested`
// itself unless it is 0, and for 0 the count of Fact 5.
unsigned ThreadsForZero(unsigned requested);

// Reads a file whole: its text, or nothing when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The tightest CPU quota (in CPUs, rounded up) on the path of the groups that
// `proc_self_cgroup` (the text of /proc/self/cgroup) names, the files read
// through `read` under `root` (normally "/sys/fs/cgroup"); nothing when no
// group on the path has a quota (Fact 2).
std::optional<unsigned> CgroupCpuLimit(std::string_view proc_self_cgroup, const std::string& root,
                                       const FileReader& read);

}  // namespace vli_cli
