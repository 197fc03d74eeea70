// The values of vli's options, as xz reads them (option_values.h).
#include "option_values.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace vli_program {

// A decimal number of at most `max`, nothing else.
std::optional<unsigned long> ParseNumber(const char* text, unsigned long max) {
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > max) return std::nullopt;
  return value;
}

// A size in bytes as xz reads one: digits, then nothing or one of the
// suffixes KiB (k, K, Ki), MiB (m, M, Mi); at most `max`.
std::optional<unsigned long> ParseSize(const char* text, unsigned long max) {
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0) return std::nullopt;
  const std::string_view suffix(end);
  unsigned long unit = 1;
  if (suffix == "k" || suffix == "K" || suffix == "Ki" || suffix == "KiB") {
    unit = 1024;
  } else if (suffix == "m" || suffix == "M" || suffix == "Mi" || suffix == "MiB") {
    unit = 1024 * 1024;
  } else if (!suffix.empty()) {
    return std::nullopt;
  }
  if (value > max / unit) return std::nullopt;
  value *= unit;
  return value;
}

std::optional<std::uint64_t> ParseMemoryLimit(const char* text, std::uint64_t physical) {
  if (text == nullptr) return std::nullopt;
  const std::string_view all(text);
  if (all == "max") return 0;
  if (*text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0) return std::nullopt;
  const std::string_view suffix(end);
  if (suffix == "%") {
    if (value < 1 || value > 100) return std::nullopt;
    return physical / 100 * value;
  }
  std::uint64_t unit = 1;
  if (suffix == "k" || suffix == "K" || suffix == "Ki" || suffix == "KiB" || suffix == "kB") {
    unit = std::uint64_t{1} << 10;
  } else if (suffix == "m" || suffix == "M" || suffix == "Mi" || suffix == "MiB" ||
             suffix == "MB") {
    unit = std::uint64_t{1} << 20;
  } else if (suffix == "g" || suffix == "G" || suffix == "Gi" || suffix == "GiB" ||
             suffix == "GB") {
    unit = std::uint64_t{1} << 30;
  } else if (!suffix.empty()) {
    return std::nullopt;
  }
  if (value > UINT64_MAX / unit) return std::nullopt;
  return value * unit;
}

}  // namespace vli_program
