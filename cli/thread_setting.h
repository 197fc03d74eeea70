// How many threads the programs code with: every core, unless the
// environment variable VLI_THREADS says otherwise.
#pragma once

#include <optional>
#include <string_view>

// The largest VLI_THREADS taken; more is surely a mistake.
inline constexpr unsigned kMaxThreadSetting = 1024;

struct ThreadSetting {
  // For vli::Options::threads: 0 is every core.
  unsigned threads = 0;
  // The line for standard error when the value was not taken.
  std::optional<std::string_view> warning;
};

// The setting for VLI_THREADS's value, or for its absence (nullptr). A whole
// number from 1 to kMaxThreadSetting, in decimal digits alone, is taken; an
// empty value counts as none; anything else gives every core and a warning.
ThreadSetting ThreadSettingFrom(const char* value);
