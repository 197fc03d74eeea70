// compressor FILE: writes FILE.vli and traces the encoding on standard output.
#include <unistd.h>

#include <span>

#include "compressor_run.h"
#include "file_io.h"

int main(int argc, char** argv) {
  EnsureStandardDescriptors();
  // The trace's long integers (the combiners) are converted to decimal on a
  // thread of their own while the encoding goes on: most of a run's time
  // when many byte values occur.
  Writer out(STDOUT_FILENO, /*printer_thread=*/true);
  Writer err(STDERR_FILENO);
  Console console{out, err};
  const int status =
      RunCompressor(std::span<const char* const>(argv, static_cast<size_t>(argc)), console);
  return console.Finish(status);
}
