/*
 * Turns the kernel's affinity mask and cgroup files into a CPU count. The small parsers return
 * nothing for text they cannot use, so a malformed line or file adds no limit instead of failing
 * the call. CgroupCpuLimit chooses the files for each group and folds their quotas into one
 * running minimum; its reader is an argument, which QuotaCpus binds to the real file system.
 * Nothing is cached, so a count that needs the quota reads the files again.
 */
#include "usable_cpus.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <vector>

#include "vli/vli.h"

namespace vli_cli {
namespace {

// The quota of a cgroup file's text, in CPUs rounded up (Fact 4): nothing for
// no quota or a text that is not one.
std::optional<unsigned> Quota(std::int64_t quota, std::int64_t period) {
  // Takes in cgroup v1's -1 for no quota, and keeps a zero period away from the division.
  if (quota <= 0 || period <= 0) return std::nullopt;
  // Rounds up: 150000 over 100000 is 249999 / 100000 = 2.
  const std::int64_t cpus = (quota + period - 1) / period;
  // The cap of 1048576 keeps the narrowing cast from wrapping on a huge quota.
  return static_cast<unsigned>(std::min<std::int64_t>(cpus, 1 << 20));
}

std::optional<std::int64_t> Number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end is checked too: "12x" is
  // refused, as "max" is for having no digits. "-1" parses and is left for Quota to turn down.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "QUOTA PERIOD" of cgroup v2's cpu.max ("max PERIOD": none).
std::optional<unsigned> CpuMax(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto quota = Number(text.substr(0, space));
  const auto period = Number(text.substr(space + 1));
  if (!quota || !period) return std::nullopt;
  return Quota(*quota, *period);
}

// The groups from `path` up to the root: "/a/b", "/a", "".
std::vector<std::string> Ancestry(std::string_view path) {
  std::vector<std::string> groups;
  std::string at(path);
  while (!at.empty() && at.back() == '/') at.pop_back();
  for (;;) {
    groups.push_back(at);
    if (at.empty()) break;
    // Drops the last component: "/a/b", "/a", then "", which ends the loop. The path must start
    // with a slash, as CgroupCpuLimit checks; otherwise rfind could return npos and the resize
    // would throw.
    at.resize(at.rfind('/'));
  }
  return groups;
}

void Tighten(std::optional<unsigned>& limit, std::optional<unsigned> quota) {
  // An empty quota leaves the limit alone, so the order of the groups does not matter.
  if (quota && (!limit || *quota < *limit)) limit = quota;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text(4096, '\0');
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
    if (size == text.size()) break;
  }
  ::close(fd);
  text.resize(size);
  return text;
}

}  // namespace

std::optional<unsigned> CgroupCpuLimit(std::string_view proc_self_cgroup, const std::string& root,
                                       const FileReader& read) {
  std::optional<unsigned> limit;
  while (!proc_self_cgroup.empty()) {
    const std::size_t end = proc_self_cgroup.find('\n');
    const std::string_view line = proc_self_cgroup.substr(0, end);
    // Advances before any of the checks below, so a skipped line cannot be met again.
    proc_self_cgroup.remove_prefix(end == std::string_view::npos ? proc_self_cgroup.size()
                                                                 : end + 1);
    // "ID:CONTROLLERS:PATH"; v2's line is "0::PATH".
    const std::size_t first = line.find(':');
    // Only the first two colons split the line; later ones belong to the path.
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (path.empty() || path.front() != '/') continue;
    if (controllers.empty()) {
      for (const std::string& group : Ancestry(path)) {
        if (const auto text = read(root + group + "/cpu.max")) Tighten(limit, CpuMax(*text));
      }
      continue;
    }
    bool cpu = false;
    for (std::string_view rest = controllers; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      // Compares whole names, so "cpuset" or "cpuacct" does not pass for "cpu".
      cpu = cpu || rest.substr(0, comma) == "cpu";
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    if (!cpu) continue;
    // The same hierarchy may be reachable under several of these names; reading it twice cannot
    // change a minimum.
    for (const char* mount : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"}) {
      for (const std::string& group : Ancestry(path)) {
        const std::string dir = root + mount + group;
        const auto quota = read(dir + "/cpu.cfs_quota_us");
        const auto period = read(dir + "/cpu.cfs_period_us");
        if (!quota || !period) continue;
        const auto q = Number(*quota), p = Number(*period);
        if (q && p) Tighten(limit, Quota(*q, *p));
      }
    }
  }
  return limit;
}

namespace {

// The quota, when /proc/self/cgroup names one (Facts 2, 3).
std::optional<unsigned> QuotaCpus() {
  const auto cgroup = ReadSmallFile("/proc/self/cgroup");
  if (!cgroup) return std::nullopt;
  return CgroupCpuLimit(*cgroup, "/sys/fs/cgroup", ReadSmallFile);
}

}  // namespace

unsigned UsableCpus() {
  const unsigned affinity = vli::AffinityCpus();
  const auto limit = QuotaCpus();
  return limit ? std::min(affinity, *limit) : affinity;
}

unsigned ThreadsForZero(unsigned requested) {
  if (requested != 0) return requested;
  const unsigned affinity = vli::AffinityCpus();
  const auto limit = QuotaCpus();
  // With 8 CPUs in the mask, a quota of 2 gives 2, while a quota of 8 gives 0.
  return limit && *limit < affinity ? *limit : 0;  // Fact 5
}

}  // namespace vli_cli
