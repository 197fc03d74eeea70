// The compressor's words for the library's refusals of an input: the line it
// prints (on standard output) and the exit status it ends with.
#pragma once

#include <string_view>

#include "vli/vli.h"

struct CompressorRefusal {
  std::string_view line;
  int status;
};

// For the three codes of vli::Compress.
CompressorRefusal CompressorRefusalOf(vli::ErrorCode code);
