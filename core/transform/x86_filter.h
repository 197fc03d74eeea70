// The x86 branch filter of block type 6: in a call (E8) or a jump (E9) whose
// 32-bit little-endian operand is a small relative displacement, the
// displacement is made absolute (it gets the position of the byte after the
// instruction added), so that every call of one function carries the same four
// bytes and the block transform finds them as one repeated string. Positions
// count from the start of the block, so a block is restored on its own.
//
// The rule. The encoder scans i = 0, 1, ... over the n bytes, keeping `last`,
// the position of the last E8/E9 it scanned and did not convert since its last
// conversion (none at the start and after each conversion). At position i it
// converts when
//   (a) byte i is E8 or E9, and i + 5 <= n,
//   (b) byte i + 4 is 00 or FF (the operand v, read as a signed 32-bit value,
//       is within -2^24 to 2^24 - 1: a near call or jump),
//   (c) `last` is not one of i - 3, i - 2, i - 1;
// a conversion replaces the operand's 25 low bits by (v + i + 5) mod 2^25 and
// bits 25 to 31 by copies of bit 24 (so byte i + 4 is again 00 or FF), and the
// scan goes on at i + 5: the operand's bytes are not scanned. An E8/E9 scanned
// and not converted sets `last` to i. The decoder scans by the same rule and
// subtracts instead: (w - i - 5) mod 2^25, sign-extended from bit 24.
//
// Facts
//
//  1. (One operand, a bijection.) A 32-bit value whose byte 3 is 00 or FF
//     has bits 24 to 31 all equal: it is a 25-bit value sign-extended from
//     bit 24, and there are 2^25 of them. Taking it modulo 2^25 maps them one
//     to one onto 0 .. 2^25 - 1 (the inverse: sign-extend from bit 24). Adding
//     or subtracting a constant modulo 2^25 is a bijection of 0 .. 2^25 - 1,
//     so a conversion maps these operands onto themselves, byte 3 is again 00
//     or FF, and the decoder's subtraction of the same constant undoes it.
//     Only operands with (b) are converted, so (b) holds after the encoding
//     exactly where it held before.
//  2. (The decoder makes the encoder's decisions.) Induction on the scan: the
//     two scans agree on every decision before position i, so they reach i in
//     the same state (`last`, and whether i is scanned or inside an operand),
//     and the decoder has restored every byte before i. Decision at i reads
//     byte i, byte i + 4 and `last`. Byte i is never an operand byte of a
//     conversion at j > i (those are j + 1 .. j + 4 > i), so both scans see
//     the original byte, and (a) and (c) agree. For (b): if the encoder
//     converted at i, it skips i + 1 .. i + 4, so no later conversion touches
//     byte i + 4, and the decoder reads the encoded byte i + 4, which is 00 or
//     FF (Fact 1): it converts too. If the encoder did not convert at i
//     though (a) and (c) held, it set `last` = i, so by (c) it converts at none
//     of i + 1 .. i + 3; a conversion at j >= i + 4 touches only bytes >= i + 5.
//     So byte i + 4 reaches the decoder as it was, (b) fails there too, and it
//     does not convert either. Limit: (c) is what the proof needs; without it
//     an operand of a conversion at i + 1 .. i + 3 could make byte i + 4 00 or
//     FF in the decoder's view (the test's exhaustive round trip finds such
//     inputs when (c) is removed).
//  3. (Cost.) One pass, in place, no allocation: n steps for n bytes.
//  4. (Counting without converting.) The encoder's decision at i reads byte i
//     and byte i + 4, which no earlier conversion has written (a conversion at
//     j < i writes j + 1 .. j + 4 and the scan resumes past them). So the
//     decisions, and their number, follow from the original bytes alone:
//     X86Conversions equals X86Encode's count without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vli {

// Converts the branch operands of `bytes` in place (the rule above); returns
// the number of conversions made.
std::size_t X86Encode(std::span<std::uint8_t> bytes);

// The number of conversions X86Encode would make (Fact 4).
std::size_t X86Conversions(std::span<const std::uint8_t> bytes);

// Undoes X86Encode in place (Fact 2): X86Decode(X86Encode(x)) == x for every x.
void X86Decode(std::span<std::uint8_t> bytes);

}  // namespace vli
