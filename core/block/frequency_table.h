// Counting and sorting the frequency table (the types are in vli/trace.h).
#pragma once

#include <cstdint>
#include <span>

#include "vli/trace.h"

namespace vli {

// Overwrites the table with the counts of `bytes`, entry i for byte value i,
// and reports every byte of value 128 or more to the observer, if any.
void CountFrequencies(std::span<const std::uint8_t> bytes, FrequencyTable& table,
                      CompressObserver* trace);

// Ascending sort of the 256 entries; they are all distinct, so the order is total.
void SortFrequencies(FrequencyTable& table);

// Number of entries with a non-zero count.
unsigned UniqueSymbols(const FrequencyTable& table);

}  // namespace vli
