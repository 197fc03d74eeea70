// The model both programs share: how often each byte value occurs.
//
// An entry packs a count and its symbol into one number, (count << 8) | symbol,
// so one ascending sort orders the symbols by count, ties broken by byte value.
// In the sorted table
//   - entry 0 is the null symbol when its count is 0 (the lowest absent value),
//   - entry 255 is the fill symbol (most frequent, highest value on ties),
//   - the entries 0..254 with a non-zero count are the coded symbols, in order.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "console.h"

using FrequencyEntry = uint64_t;
using FrequencyTable = std::array<FrequencyEntry, 256>;

constexpr uint64_t CountOf(FrequencyEntry entry) { return entry >> 8; }
constexpr uint8_t SymbolOf(FrequencyEntry entry) { return static_cast<uint8_t>(entry & 0xFF); }

// Overwrites the table with the counts of `bytes`, entry i for byte value i,
// and prints "index: K value:B" for every byte B of value 128 or more.
void CountFrequencies(std::span<const uint8_t> bytes, FrequencyTable& table, Writer& out);

// Ascending sort of the 256 entries; they are all distinct, so the order is total.
void SortFrequencies(FrequencyTable& table);

// Number of entries with a non-zero count.
unsigned UniqueSymbols(const FrequencyTable& table);

// Sum of all counts.
uint64_t TotalSymbols(const FrequencyTable& table);
