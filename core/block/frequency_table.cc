/*
 * Builds and sorts the table: each entry holds a count above its byte value, so integer order is
 * by count, then by value.
 */
#include "block/frequency_table.h"

#include <algorithm>

namespace vli {

void CountFrequencies(std::span<const std::uint8_t> bytes, FrequencyTable& table,
                      CompressObserver* trace) {
  for (unsigned value = 0; value < 256; ++value) table[value] = value;
  // Adding 256 raises the count and leaves the value: three bytes of 65 give 3 * 256 + 65 = 833.
  for (const std::uint8_t byte : bytes) table[byte] += 256;
  if (trace == nullptr) return;
  for (std::size_t position = 0; position < bytes.size(); ++position) {
    if (bytes[position] >= 128) trace->OnHighByte(position, bytes[position]);
  }
}

void SortFrequencies(FrequencyTable& table) { std::sort(table.begin(), table.end()); }

unsigned UniqueSymbols(const FrequencyTable& table) {
  return static_cast<unsigned>(
      std::count_if(table.begin(), table.end(), [](FrequencyEntry e) { return CountOf(e) != 0; }));
}

}  // namespace vli
