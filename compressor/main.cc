// compressor FILE: writes FILE.vli and traces the encoding on standard output.
#include <unistd.h>

#include <span>

#include "compressor_run.h"
#include "fast_arithmetic.h"

int main(int argc, char** argv) {
  Writer out(STDOUT_FILENO);
  Writer err(STDERR_FILENO);
  Console console{out, err};
  FastArithmetic arithmetic;
  return RunCompressor(std::span<const char* const>(argv, static_cast<size_t>(argc)), console,
                       arithmetic);
}
