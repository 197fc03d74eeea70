// decompressor FILE.vli: writes FILE.decom and traces the decoding on
// standard output.
#include <unistd.h>

#include <span>

#include "decompressor_run.h"
#include "file_io.h"

int main(int argc, char** argv) {
  EnsureStandardDescriptors();
  // The imported integer and the symbols' long sums are converted to decimal
  // on the Writer's printer thread, while the decoding goes on.
  Writer out(STDOUT_FILENO, /*printer_thread=*/true);
  Writer err(STDERR_FILENO);
  Console console{out, err};
  const int status =
      RunDecompressor(std::span<const char* const>(argv, static_cast<size_t>(argc)), console);
  return console.Finish(status);
}
