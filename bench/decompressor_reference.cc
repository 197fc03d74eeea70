// decompressor_reference FILE.vli: the decompressor on the straightforward
// reference arithmetic, for benchmarks only. Same command line, trace and
// output file as `decompressor`.
#include <unistd.h>

#include <memory>
#include <span>

#include "decompressor_run.h"
#include "cli/file_io.h"
#include "block/pipeline.h"
#include "arithmetic/reference_arithmetic.h"

namespace {

vli::Decoder DecoderByReference(vli::DecompressObserver* trace, const vli::Options& options) {
  return vli::DecoderAccess::With(trace, std::make_unique<vli::ReferenceArithmetic>(),
                                  options.threads);
}

}  // namespace

int main(int argc, char** argv) {
  EnsureStandardDescriptors();
  Writer out(STDOUT_FILENO);
  Writer err(STDERR_FILENO);
  Console console{out, err};
  const int status = RunDecompressor(std::span<const char* const>(argv, static_cast<size_t>(argc)),
                                     console, vli::Options{}, DecoderByReference);
  return console.Finish(status);
}
