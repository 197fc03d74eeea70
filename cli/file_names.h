// The names of the files a run reads and writes, from its one argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kCompressedExtension = ".vli";

// compressor: "dir/report.txt" -> "dir/report.txt.vli"
inline std::string CompressedFileName(std::string_view input_path) {
  return std::string(input_path) + std::string(kCompressedExtension);
}

struct DecompressorNames {
  std::string frequencies;  // base + ".freq": printed only, no such file is used
  std::string output;       // base + ".decom"
};

// decompressor: the argument must end in exactly ".vli" (case-sensitive); the
// base name is the argument without it and may be empty.
inline std::optional<DecompressorNames> DeriveDecompressorNames(std::string_view argument) {
  if (!argument.ends_with(kCompressedExtension)) return std::nullopt;
  const std::string base(argument.substr(0, argument.size() - kCompressedExtension.size()));
  return DecompressorNames{base + ".freq", base + ".decom"};
}
