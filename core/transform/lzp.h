// Lempel-Ziv prediction before the block transform: a hash of the bytes
// before each position names the last position that followed the same
// hash, and a long enough match from there is replaced by an escape and a
// length.
//
// Encoding of T (n bytes) with order k, minimum match M >= 2, a table of 2^H
// positions and an escape byte E: the writer walks i = 0 .. n - 1. At i >= k
// the table entry of h = Hash(T[i - k .. i - 1]) holds the candidate p
// (0: none; else p - 1 is the position) and is set to i + 1. With a
// candidate, m is the length of the longest common prefix of T[p - 1 ..]
// and T[i ..] (at most n - i). If m >= M the writer puts E, then the
// length l = m - M + 1 >= 1 as one byte l for l < 255, or 255 followed by
// the bytes of l - 255 in the same form (255 while at least 255 is left,
// then the rest, below 255), and goes on at i + m. Otherwise it puts T[i],
// followed by a 0 when T[i] = E, and goes on at i + 1. The table is written
// only at the positions the walk stops at, on both sides.
//
// Facts
//
//  1. (Bijection.) The walk is deterministic, so T has one encoding. The
//     reader runs the same walk over what it has restored: at i it has
//     T[0 .. i - 1], so the same hash, candidate and table write; a byte
//     other than E is a literal, E then 0 a literal E, E then l >= 1 a copy
//     of l + M - 1 bytes from p - 1 (byte by byte, so an overlapping copy
//     repeats, as the writer's prefix comparison allows). So
//     Decode(Encode(T)) = T. The reader accepts a stream only when it
//     restores exactly the declared n bytes, every match has a candidate and
//     ends within n, and re-encoding the result gives the stream back; so
//     accepted streams and inputs correspond one to one (the writer's
//     choices: k, M, H, E, sent beside the stream).
//  2. (Size.) The stream has at most n + count(E) bytes: a literal takes
//     one byte (two for E), and a match of m >= M >= 3 bytes takes E and at
//     most 1 + l / 255 length bytes, l = m - M + 1 < m, so at most
//     2 + m / 255 < m bytes. With E the rarest byte, count(E) <= n / 256.
//  3. (Memory.) The table is 4 * 2^H bytes on either side, whatever the data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vli/vli.h"

namespace vli {

struct LzpParameters {
  std::uint8_t order = 5;        // k, 1 to 8
  std::uint32_t min_match = 64;  // M, 3 to 65535
  std::uint8_t table_bits = 18;  // H, 8 to 22
  std::uint8_t escape = 0;       // E
};

// The byte of `raw` that occurs least (the lowest such value).
std::uint8_t RarestByte(std::span<const std::uint8_t> raw);

// The stream of `raw` (Fact 1).
Bytes LzpEncode(std::span<const std::uint8_t> raw, const LzpParameters& parameters);

// Restores `size` bytes from `stream` into `out`; why not, when the stream
// is not the encoding of `size` bytes with these parameters (Fact 1).
std::optional<std::string> LzpDecode(std::span<const std::uint8_t> stream, std::uint32_t size,
                                     const LzpParameters& parameters, Bytes& out);

// Whether the parameters are in their ranges.
bool LzpParametersValid(const LzpParameters& parameters);

}  // namespace vli
