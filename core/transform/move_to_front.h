// Move-to-front over bytes with zero runs in bijective base 2, and back.
//
// The coded stream of a byte string uses 257 symbols: RUNA (0) and RUNB (1)
// for runs of the move-to-front value 0, and symbol v + 1 for a value v of
// 1 to 255. The move-to-front list starts as the byte values in ascending
// order; each byte is replaced by its place in the list and moved to the
// front. A maximal run of L >= 1 zeros is written as the digits of L in
// bijective base 2, least significant first: L = sum d_i 2^i with d_i in
// {1, 2}, RUNA for a digit 1 and RUNB for a digit 2 (as bzip2 codes them).
//
// Facts
//
//  1. The coded stream of n bytes has at most n symbols. Proof: a value other
//     than 0 is one symbol; a run of L zeros takes floor(log2(L + 1)) <= L
//     digits (a number with k digits is at least 2^k - 1).
//  2. Each byte string has one coded stream and each stream of symbols below
//     257 decodes to at most one byte string: bijective base 2 gives every
//     L >= 1 exactly one digit string, a run's digits are read up to the next
//     symbol of a value (runs are maximal, so two runs never touch), and
//     move-to-front is inverted step by step from the same starting list.
//     Every stream decodes; UndoMoveToFrontRuns refuses those that do not
//     give exactly the declared number of bytes.
//  3. Decoding stops before it outgrows its declared size: a run's length is
//     at least 2^k - 1 after k digits, so it is checked against what is left
//     after each digit, and a k beyond 32 never arises without that check
//     failing first (the declared size is below 2^32).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vli/vli.h"

namespace vli {

using Symbol = std::uint16_t;
inline constexpr Symbol kRunA = 0;
inline constexpr Symbol kRunB = 1;
// RUNA, RUNB and the values 1 to 255.
inline constexpr unsigned kSymbolCount = 257;

// The coded stream of `bytes` (Fact 1: at most bytes.size() symbols).
std::vector<Symbol> MoveToFrontRuns(std::span<const std::uint8_t> bytes);

// The bytes of a coded stream, which must be exactly `size` of them, into
// `out`; why not, when the stream gives more or fewer bytes or holds a
// symbol of 257 or more.
std::optional<std::string> UndoMoveToFrontRuns(std::span<const Symbol> symbols, std::uint32_t size,
                                               Bytes& out);

}  // namespace vli
