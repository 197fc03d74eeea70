// decompressor FILE.vli: writes FILE.decom and traces the decoding on
// standard output.
#include <unistd.h>

#include <cstdlib>
#include <span>

#include "decompressor_run.h"
#include "file_io.h"
#include "thread_setting.h"

int main(int argc, char** argv) {
  EnsureStandardDescriptors();
  // The imported integer and the symbols' long sums are converted to decimal
  // on the Writer's printer thread, while the decoding goes on.
  Writer out(STDOUT_FILENO, /*printer_thread=*/true);
  Writer err(STDERR_FILENO);
  Console console{out, err};
  // Every core codes, unless VLI_THREADS says how many threads.
  const ThreadSetting threads = ThreadSettingFrom(std::getenv("VLI_THREADS"));
  if (threads.warning) console.Error(*threads.warning);
  const int status = RunDecompressor(std::span<const char* const>(argv, static_cast<size_t>(argc)),
                                     console, vli::Options{threads.threads});
  return console.Finish(status);
}
