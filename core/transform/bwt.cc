#include "transform/bwt.h"

#include <divsufsort.h>

#include <array>
#include <new>

#include "tasks/task_group.h"

namespace vli {

Bwt ForwardBwt(std::span<const std::uint8_t> raw, std::uint32_t segment) {
  const std::uint64_t n = raw.size();
  // sa[i]: the suffix of T at row i + 1 (row 0 is "$"). The work array is
  // ours, so divsufsort allocates nothing and fails only on arguments,
  // which the size limit rules out.
  std::vector<saidx_t> sa(n);
  if (divsufsort(raw.data(), sa.data(), static_cast<saidx_t>(n)) != 0) throw std::bad_alloc();
  Bwt bwt;
  bwt.last.reserve(n);
  bwt.last.push_back(raw[n - 1]);
  bwt.rows.resize(SegmentRows(n, segment));
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto suffix = static_cast<std::uint64_t>(sa[i]);
    if (suffix == 0) {
      bwt.primary = static_cast<std::uint32_t>(i + 1);
      continue;
    }
    bwt.last.push_back(raw[suffix - 1]);
    if (suffix % segment == 0) bwt.rows[suffix / segment - 1] = static_cast<std::uint32_t>(i + 1);
  }
  return bwt;
}

namespace {

// Index of a row other than p (Fact 4).
std::uint32_t IndexOf(std::uint32_t row, std::uint32_t primary) {
  return row < primary ? row : row - 1;
}

struct Walk {
  std::uint64_t end = 0;  // restores out[begin, end) from end - 1 down
  std::uint64_t begin = 0;
  std::uint32_t index = 0;   // where it stands
  std::uint32_t target = 0;  // the index it must end on (segment 0: none)
};

}  // namespace

std::optional<std::string> InverseBwt(std::span<const std::uint8_t> last, std::uint32_t primary,
                                      std::span<const std::uint32_t> rows, std::uint32_t segment,
                                      unsigned threads, Bytes& out) {
  const std::uint64_t n = last.size();
  if (n == 0 || n > kMaxBwtBytes) {
    return "an inverse transform takes 1 to " + std::to_string(kMaxBwtBytes) + " bytes";
  }
  if (primary < 1 || primary > n) {
    return "primary index " + std::to_string(primary) + " is outside 1 to " + std::to_string(n);
  }
  const std::uint64_t segments = SegmentRows(n, segment) + 1;
  for (std::uint64_t j = 0; j + 1 < segments; ++j) {
    if (rows[j] < 1 || rows[j] > n || rows[j] == primary) {
      return "segment row " + std::to_string(rows[j]) + " is outside 1 to " + std::to_string(n) +
             " or the primary index";
    }
  }

  // Fact 2: first[c] = 1 + (bytes of L below c), where c's rows start.
  std::array<std::uint32_t, 256> first{};
  for (std::uint8_t c : last) ++first[c];
  std::uint32_t below = 1;
  for (std::uint32_t& entry : first) {
    const std::uint32_t count = entry;
    entry = below;
    below += count;
  }
  // Fact 4: step[j] = (index of LF's row) << 8 | L[j]; the index that maps
  // to p keeps only its byte.
  std::vector<std::uint32_t> step(n);
  std::uint32_t to_primary = 0;
  for (std::uint64_t j = 0; j < n; ++j) {
    const std::uint32_t row = first[last[j]]++;
    if (row == primary) {
      to_primary = static_cast<std::uint32_t>(j);
      step[j] = last[j];
    } else {
      step[j] = (IndexOf(row, primary) << 8) | last[j];
    }
  }

  // Fact 5: segment j starts at R_(j+1) (row 0 for the last) and ends on
  // R_j; segment 0 ends by stepping from to_primary onto p.
  std::vector<Walk> walks(segments);
  for (std::uint64_t j = 0; j < segments; ++j) {
    walks[j].begin = j * segment;
    walks[j].end = std::min<std::uint64_t>(n, (j + 1) * segment);
    walks[j].index = j + 1 < segments ? IndexOf(rows[j], primary) : 0;
    walks[j].target = j > 0 ? IndexOf(rows[j - 1], primary) : 0;
  }
  out.resize(n);
  const unsigned groups = static_cast<unsigned>(
      std::min<std::uint64_t>(segments, std::max(1u, ResolveThreads(threads))));
  std::vector<std::uint64_t> faulty(groups, segments);  // each group's first faulty segment
  RunTasks(groups, groups, [&](std::size_t g) {
    // The group's segments, side by side: one step of each in turn.
    const std::uint64_t from = segments * g / groups, to = segments * (g + 1) / groups;
    std::vector<Walk> active(walks.begin() + static_cast<std::ptrdiff_t>(from),
                             walks.begin() + static_cast<std::ptrdiff_t>(to));
    std::vector<bool> failed(to - from, false);
    for (bool any = true; any;) {
      any = false;
      for (std::size_t w = 0; w < active.size(); ++w) {
        Walk& walk = active[w];
        if (walk.end == walk.begin || failed[w]) continue;
        const std::uint32_t entry = step[walk.index];
        out[--walk.end] = static_cast<std::uint8_t>(entry);
        if (walk.index == to_primary) {
          // Onto p: only segment 0, at its last step.
          if (from + w != 0 || walk.end != walk.begin) failed[w] = true;
          continue;
        }
        walk.index = entry >> 8;
        if (walk.end == walk.begin) {
          if (from + w == 0 || walk.index != walk.target) failed[w] = true;
          continue;
        }
        any = true;
      }
    }
    for (std::size_t w = 0; w < failed.size(); ++w) {
      if (failed[w]) {
        faulty[g] = from + w;
        return false;
      }
    }
    return true;
  });
  for (std::uint64_t f : faulty) {
    if (f < segments) {
      return "the transformed bytes do not form one cycle with primary index " +
             std::to_string(primary) + " (segment " + std::to_string(f + 1) + " of " +
             std::to_string(segments) + ")";
    }
  }
  return std::nullopt;
}

}  // namespace vli
