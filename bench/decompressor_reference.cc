// decompressor_reference FILE.vli: the decompressor on the straightforward
// reference arithmetic, for benchmarks only. Same command line, trace and
// output file as `decompressor`.
#include <unistd.h>

#include <span>

#include "decompressor_run.h"
#include "file_io.h"
#include "pipeline.h"
#include "reference_arithmetic.h"

namespace {

vli::Result<vli::Bytes> DecodeByReference(const vli::Header& header, const vli::EncodedData& data,
                                          vli::DecompressObserver* trace) {
  vli::ReferenceArithmetic arithmetic;
  return vli::DecodeDataWith(header, data, trace, arithmetic);
}

}  // namespace

int main(int argc, char** argv) {
  EnsureStandardDescriptors();
  Writer out(STDOUT_FILENO);
  Writer err(STDERR_FILENO);
  Console console{out, err};
  const int status = RunDecompressor(std::span<const char* const>(argv, static_cast<size_t>(argc)),
                                     console, DecodeByReference);
  return console.Finish(status);
}
