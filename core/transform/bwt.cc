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
  if (n == 0 || n > kMaxBwtBytes)
    return "a transform holds 1 to " + std::to_string(kMaxBwtBytes) + " bytes";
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
  // lf[j]: the row LF maps the row of index j to.
  std::vector<std::uint32_t> lf(n);
  for (std::uint64_t j = 0; j < n; ++j) lf[j] = first[last[j]]++;

  out.resize(n);
  std::uint32_t row = 0;
  for (std::uint64_t k = n; k-- > 0;) {
    if (row == primary)
      return "the transformed bytes do not form one cycle with primary index " +
             std::to_string(primary);  // Lemma 3
    const std::uint32_t j = row < primary ? row : row - 1;
    out[k] = last[j];
    row = lf[j];
  }
  // Lemma 3: the walk has passed n rows other than p; the n + 1-th is p.
  return std::nullopt;
}

}  // namespace vli
