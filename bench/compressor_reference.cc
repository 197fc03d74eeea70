// compressor_reference FILE: the compressor on ReferenceArithmetic, for
// benchmarks only. Same command line, trace and output file as `compressor`.
#include <unistd.h>

#include <span>

#include "compressor_run.h"
#include "reference_arithmetic.h"

int main(int argc, char** argv) {
  Writer out(STDOUT_FILENO);
  Writer err(STDERR_FILENO);
  Console console{out, err};
  ReferenceArithmetic arithmetic;
  return RunCompressor(std::span<const char* const>(argv, static_cast<size_t>(argc)),
                       console, arithmetic);
}
