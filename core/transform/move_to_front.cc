/*
 * Codes bytes as move-to-front places with runs of place 0 folded into digit symbols, and restores
 * them. Both directions start from the identity list and make the same list change after each
 * byte, so the list itself need not be sent. The encoder holds a run back until a different byte
 * or the end of input closes it; the decoder checks each step against the declared size before
 * writing.
 */
#include "transform/move_to_front.h"

#include <array>
#include <numeric>

namespace vli {

namespace {

// A length of 5 is odd, so it gives RUNA and leaves 2, which gives RUNB and leaves 0: 1 + 2 * 2 =
// 5. Zero appends nothing, so callers need not test for an empty run.
void AppendRun(std::uint64_t length, std::vector<Symbol>& out) {
  // Bijective base 2, least significant digit first.
  while (length > 0) {
    if (length & 1) {
      out.push_back(kRunA);
      length = (length - 1) / 2;
    } else {
      out.push_back(kRunB);
      length = (length - 2) / 2;
    }
  }
}

std::array<std::uint8_t, 256> IdentityList() {
  std::array<std::uint8_t, 256> list;
  std::iota(list.begin(), list.end(), std::uint8_t{0});
  return list;
}

}  // namespace

std::vector<Symbol> MoveToFrontRuns(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 256> list = IdentityList();
  std::vector<Symbol> out;
  out.reserve(bytes.size());  // Fact 1
  std::uint64_t run = 0;
  for (const std::uint8_t byte : bytes) {
    if (list[0] == byte) {
      ++run;
      continue;
    }
    AppendRun(run, out);
    run = 0;
    // Searching and shifting share one pass: each entry passed over moves back one place. With the
    // list 0, 1, 2 and byte 2, it becomes 2, 0, 1 and symbol 3 is written. The search ends because
    // the list stays a permutation of all 256 values.
    unsigned place = 1;
    std::uint8_t moving = list[0];
    while (list[place] != byte) std::swap(moving, list[place++]);
    list[place] = moving;
    list[0] = byte;
    out.push_back(static_cast<Symbol>(place + 1));
  }
  AppendRun(run, out);
  return out;
}

std::optional<std::string> UndoMoveToFrontRuns(std::span<const Symbol> symbols, std::uint32_t size,
                                               Bytes& out) {
  std::array<std::uint8_t, 256> list = IdentityList();
  out.assign(size, 0);
  std::uint64_t at = 0;
  const auto too_long = [&] {
    return "the move-to-front stream restores more than the " + std::to_string(size) +
           " bytes declared";
  };
  std::size_t i = 0;
  while (i < symbols.size()) {
    const Symbol symbol = symbols[i];
    if (symbol <= kRunB) {
      // Fact 3: after k digits the run is at least 2^k - 1, checked at once.
      std::uint64_t run = 0, weight = 1;
      while (i < symbols.size() && symbols[i] <= kRunB) {
        run += weight * (symbols[i] == kRunA ? 1 : 2);
        weight *= 2;
        ++i;
        // `at` never exceeds `size`, so the subtraction cannot wrap, and the fill below stays
        // inside `out`.
        if (run > size - at) return too_long();
      }
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), run, list[0]);
      at += run;
      continue;
    }
    if (symbol >= kSymbolCount) {
      return "symbol " + std::to_string(symbol) + " is outside the coded alphabet";
    }
    if (at == size) return too_long();
    // The symbol is 2 to 256 here, so the place is 1 to 255.
    const unsigned place = symbol - 1u;
    const std::uint8_t byte = list[place];
    for (unsigned k = place; k > 0; --k) list[k] = list[k - 1];
    list[0] = byte;
    out[at++] = byte;
    ++i;
  }
  if (at != size) {
    return "the move-to-front stream restores " + std::to_string(at) + " bytes, not the " +
           std::to_string(size) + " declared";
  }
  return std::nullopt;
}

}  // namespace vli
