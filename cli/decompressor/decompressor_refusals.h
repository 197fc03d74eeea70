// The decompressor's words for the library's refusals of a compressed file:
// the line it prints, the stream it goes to and the exit status.
#pragma once

#include <string>

#include "console.h"
#include "vli/trace.h"

struct DecompressorRefusal {
  std::string line;
  bool standard_error = true;
  int status = 1;
};

DecompressorRefusal DecompressorRefusalOf(const vli::Refusal& refusal);

// Prints the refusal's line on its stream; returns its exit status.
int ReportRefusal(const vli::Refusal& refusal, Console& console);
