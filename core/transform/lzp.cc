/*
 * Replaces long repeats, predicted from a hash of the preceding bytes, with an escape and a
 * length, and restores them. Encoder and decoder each start from a zeroed table and update it at
 * the same output positions, before handling the token there, so no match position has to be
 * stored in the stream. Both must be given identical parameters. The decoder finishes by encoding
 * its own result again, so a change to the encoder's choices also changes which streams decode.
 */
#include "transform/lzp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace vli {

namespace {

// The table slot of the k bytes before `at` (at >= k).
std::uint32_t Slot(const std::uint8_t* data, std::size_t at, unsigned order, unsigned bits) {
  // The nearest byte lands in the highest position used. Eight bytes fill the 64-bit key exactly,
  // which is why a larger order would lose bytes. The product's top bits pick the slot, and bits
  // must be at least 1, since a shift by 64 is undefined.
  std::uint64_t key = 0;
  for (unsigned j = 1; j <= order; ++j) key = (key << 8) | data[at - j];
  return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// The length of the common prefix of a and b within `limit` bytes, compared
// eight bytes at a time: the first differing byte of two words is the
// lowest set byte of their exclusive or on a little-endian system, the
// highest on a big-endian one.
std::size_t CommonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t m = 0;
  for (; m + 8 <= limit; m += 8) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a + m, 8);
    std::memcpy(&y, b + m, 8);
    if (x != y) {
      const std::uint64_t d = x ^ y;
      const int bit =
          std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d);
      // Dividing by 8 turns the bit index into a byte index: bit 19 lies in byte 2, so two more
      // bytes match.
      return m + static_cast<std::size_t>(bit) / 8;
    }
  }
  while (m < limit && a[m] == b[m]) ++m;
  return m;
}

// The closing byte is below 255, even when it is zero, so the reader knows where to stop: 254
// gives 254; 255 gives 255, 0; 600 gives 255, 255, 90.
void PutLength(std::uint64_t l, Bytes& out) {
  if (l < 255) {
    out.push_back(static_cast<std::uint8_t>(l));
    return;
  }
  out.push_back(255);
  l -= 255;
  while (l >= 255) {
    out.push_back(255);
    l -= 255;
  }
  out.push_back(static_cast<std::uint8_t>(l));
}

}  // namespace

bool LzpParametersValid(const LzpParameters& p) {
  return p.order >= 1 && p.order <= 8 && p.min_match >= 3 && p.min_match <= 65535 &&
         p.table_bits >= 8 && p.table_bits <= 22;
}

std::uint8_t RarestByte(std::span<const std::uint8_t> raw) {
  std::array<std::uint64_t, 256> count{};
  for (const std::uint8_t b : raw) ++count[b];
  // Ties go to the lowest value, and a byte that does not occur wins with count 0; empty input
  // yields 0.
  return static_cast<std::uint8_t>(std::min_element(count.begin(), count.end()) - count.begin());
}

Bytes LzpEncode(std::span<const std::uint8_t> raw, const LzpParameters& p) {
  const std::size_t n = raw.size();
  std::vector<std::uint32_t> table(std::size_t{1} << p.table_bits, 0);
  Bytes out;
  out.reserve(n + n / 256 + 16);
  for (std::size_t i = 0; i < n;) {
    if (i >= p.order) {
      std::uint32_t& entry = table[Slot(raw.data(), i, p.order, p.table_bits)];
      // Copied before the entry is overwritten, or position i would be matched against itself.
      const std::uint32_t candidate = entry;
      entry = static_cast<std::uint32_t>(i + 1);
      if (candidate != 0) {
        const std::size_t from = candidate - 1;
        const std::size_t m = CommonPrefix(raw.data() + from, raw.data() + i, n - i);
        if (m >= p.min_match) {
          out.push_back(p.escape);
          // The added 1 keeps zero free to mean a literal escape: with min_match 64, a match of 64
          // is sent as 1.
          PutLength(m - p.min_match + 1, out);
          i += m;
          continue;
        }
      }
    }
    out.push_back(raw[i]);
    if (raw[i] == p.escape) out.push_back(0);
    ++i;
  }
  return out;
}

std::optional<std::string> LzpDecode(std::span<const std::uint8_t> stream, std::uint32_t size,
                                     const LzpParameters& p, Bytes& out) {
  // Must precede the table allocation and Slot, whose shifts depend on these ranges.
  if (!LzpParametersValid(p)) return "the prediction's parameters are out of range";
  std::vector<std::uint32_t> table(std::size_t{1} << p.table_bits, 0);
  out.clear();
  out.reserve(size);
  std::size_t at = 0;
  while (at < stream.size()) {
    // Keeps i below size, so size - i further down cannot wrap.
    if (out.size() >= size) return "the prediction's stream goes on past the block";
    const std::size_t i = out.size();
    std::uint32_t candidate = 0;
    if (i >= p.order) {
      std::uint32_t& entry = table[Slot(out.data(), i, p.order, p.table_bits)];
      candidate = entry;
      entry = static_cast<std::uint32_t>(i + 1);
    }
    const std::uint8_t b = stream[at++];
    if (b != p.escape) {
      out.push_back(b);
      continue;
    }
    if (at == stream.size()) return "the prediction's stream ends after an escape";
    std::uint64_t l = stream[at++];
    if (l == 0) {
      out.push_back(p.escape);
      continue;
    }
    if (l == 255) {
      for (;;) {
        if (at == stream.size()) return "the prediction's stream ends inside a length";
        const std::uint8_t more = stream[at++];
        l += more;
        // Stops a long run of 255s early; the exact bound, including min_match, is tested below.
        if (l > size) return "a predicted match goes past the block";
        if (more < 255) break;
      }
    }
    if (candidate == 0) return "a predicted match has no earlier position";
    const std::uint64_t m = l + p.min_match - 1;
    if (m > size - i) return "a predicted match goes past the block";
    const std::size_t from = candidate - 1;
    // With from = i - 1 this repeats the last byte m times, reading bytes the same loop has just
    // appended.
    for (std::uint64_t j = 0; j < m; ++j) out.push_back(out[from + j]);
  }
  if (out.size() != size) return "the prediction's stream ends before the block";
  // One encoding per input (Fact 1): a literal where the writer would have
  // matched, or a match shorter than the longest, is another stream.
  const Bytes again = LzpEncode(out, p);
  if (!std::equal(again.begin(), again.end(), stream.begin(), stream.end()))
    return "the prediction's stream is not the writer's encoding of its bytes";
  return std::nullopt;
}

}  // namespace vli
