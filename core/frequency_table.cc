/*
 * Builds and queries the packed byte histogram. Counting resets the table to one entry per byte
 * value, so it comes before sorting, while the two summaries work in either order.
 */
#include "frequency_table.h"

#include <algorithm>

void CountFrequencies(std::span<const uint8_t> bytes, FrequencyTable& table, Writer& out) {
  for (unsigned value = 0; value < 256; ++value) table[value] = value;
  for (size_t position = 0; position < bytes.size(); ++position) {
    const uint8_t byte = bytes[position];
    // The count starts at bit 8, so this adds one occurrence and leaves the symbol byte intact.
    table[byte] += 256;
    if (byte >= 128) {
      out.Text("index: ").Unsigned(position).Text(" value:").Byte(byte).EndLine();
    }
  }
}

void SortFrequencies(FrequencyTable& table) { std::sort(table.begin(), table.end()); }

unsigned UniqueSymbols(const FrequencyTable& table) {
  return static_cast<unsigned>(
      std::count_if(table.begin(), table.end(), [](FrequencyEntry e) { return CountOf(e) != 0; }));
}

uint64_t TotalSymbols(const FrequencyTable& table) {
  uint64_t total = 0;
  for (FrequencyEntry entry : table) total += CountOf(entry);
  return total;
}
