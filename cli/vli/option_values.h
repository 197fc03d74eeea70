// The values of vli's options, as xz reads them: numbers, sizes and memory
// limits. Each gives nothing when the text is not one.
#pragma once

#include <cstdint>
#include <optional>

namespace vli_program {

// A decimal number of at most `max`, nothing else.
std::optional<unsigned long> ParseNumber(const char* text, unsigned long max);

// A size in bytes as xz reads one: digits, then nothing or one of the
// suffixes KiB (k, K, Ki), MiB (m, M, Mi); at most `max`.
std::optional<unsigned long> ParseSize(const char* text, unsigned long max);

// A memory size as xz reads one: digits with nothing or one of the suffixes
// k, K, Ki, KiB, kB (and M..., G...), or a percentage of `physical` ("25%");
// "0" and "max" are no limit (0). Nothing when the text is none of these.
std::optional<std::uint64_t> ParseMemoryLimit(const char* text, std::uint64_t physical);

}  // namespace vli_program
