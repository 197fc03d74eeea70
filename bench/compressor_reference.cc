// compressor_reference FILE: the compressor on the straightforward reference
// arithmetic, for benchmarks only. Same command line, trace and output file
// as `compressor`.
#include <unistd.h>

#include <span>

#include "compressor_run.h"
#include "cli/file_io.h"
#include "block/pipeline.h"
#include "arithmetic/reference_arithmetic.h"

namespace {

vli::Result<vli::Bytes> CompressByReference(std::span<const std::uint8_t> input,
                                            vli::CompressObserver* trace,
                                            const vli::Options& options) {
  vli::ReferenceArithmetic arithmetic;
  return vli::CompressWith(input, trace, arithmetic, options.threads);
}

}  // namespace

int main(int argc, char** argv) {
  EnsureStandardDescriptors();
  Writer out(STDOUT_FILENO);
  Writer err(STDERR_FILENO);
  Console console{out, err};
  const int status = RunCompressor(std::span<const char* const>(argv, static_cast<size_t>(argc)),
                                   console, vli::Options{}, CompressByReference);
  return console.Finish(status);
}
