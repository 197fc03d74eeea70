#include "bwt.h"

#include <divsufsort.h>

#include <array>
#include <new>
#include <vector>

namespace vli {

std::uint32_t ForwardBwt(std::span<const std::uint8_t> raw, Bytes& last) {
  const auto n = static_cast<saidx_t>(raw.size());
  last.resize(raw.size());
  // The work array is ours, so that divbwt allocates nothing and can fail
  // only on arguments, which the size limit rules out.
  std::vector<saidx_t> work(raw.size());
  const saidx_t primary = divbwt(raw.data(), last.data(), work.data(), n);
  if (primary < 1 || primary > n) throw std::bad_alloc();  // not reached for 1 <= n < 2^31 - 1
  return static_cast<std::uint32_t>(primary);
}

std::optional<std::string> InverseBwt(std::span<const std::uint8_t> last, std::uint32_t primary,
                                      Bytes& out) {
  const std::uint64_t n = last.size();
  if (n == 0 || n > kMaxInverseBwtBytes) {
    return "an inverse transform takes 1 to " + std::to_string(kMaxInverseBwtBytes) + " bytes";
  }
  if (primary < 1 || primary > n) {
    return "primary index " + std::to_string(primary) + " is outside 1 to " + std::to_string(n);
  }
  // Lemma 2: first[c] = 1 + (bytes of L below c), the row where c's
  // suffixes start. Index j of `last` is row j below p and row j + 1 from
  // p on.
  std::array<std::uint32_t, 256> first{};
  for (std::uint8_t c : last) ++first[c];
  std::uint32_t below = 1;
  for (std::uint32_t& entry : first) {
    const std::uint32_t count = entry;
    entry = below;
    below += count;
  }
  // step[j] holds the index of the row LF maps index j's row to, shifted
  // up by 8, and the byte of index j below: the walk reads one word per
  // byte (Lemma 4). The one index whose row LF maps to p gets no next
  // index; the walk refuses to step from it before its end (Lemma 3).
  std::vector<std::uint32_t> step(n);
  std::uint64_t to_primary = n;
  for (std::uint64_t j = 0; j < n; ++j) {
    const std::uint32_t row = first[last[j]]++;
    if (row == primary) {
      to_primary = j;
      step[j] = last[j];
    } else {
      step[j] = ((row < primary ? row : row - 1) << 8) | last[j];
    }
  }

  out.resize(n);
  std::uint64_t j = 0;  // row 0 is index 0, as p >= 1
  for (std::uint64_t k = n; k-- > 0;) {
    const std::uint32_t entry = step[j];
    out[k] = static_cast<std::uint8_t>(entry);
    if (j == to_primary && k > 0) {
      return "the transformed bytes do not form one cycle with primary index " +
             std::to_string(primary);  // Lemma 3
    }
    j = entry >> 8;
  }
  // Lemma 3: the walk has passed n rows other than p; the n + 1-th is p.
  return std::nullopt;
}

}  // namespace vli
