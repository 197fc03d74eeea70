/*
 * Turns a setting's text into a thread count, and falls back to 0 plus a warning when the text as
 * a whole is not a number in range.
 */
#include "thread_setting.h"

#include <charconv>
#include <cstring>

ThreadSetting ThreadSettingFrom(const char* value) {
  if (value == nullptr || *value == '\0') return {};
  const char* end = value + std::strlen(value);
  unsigned threads = 0;
  const auto [stop, error] = std::from_chars(value, end, threads);
  // Comparing stop with end catches trailing text: "8x" parses as 8 but stops at the x, so it is
  // refused.
  if (error != std::errc() || stop != end || threads < 1 || threads > kMaxThreadSetting) {
    return {0, "Ignoring VLI_THREADS: not a whole number from 1 to 1024; using every core."};
  }
  return {threads, std::nullopt};
}
