// decompressor FILE.vli: writes FILE.decom and traces the decoding on
// standard output.
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <span>

#include "decompressor_run.h"
#include "cli/file_io.h"
#include "thread_setting.h"
#include "usable_cpus.h"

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
  // An allocation that fails (the input and its coding are held in
  // memory) is one line on standard error and status 1; no output is left
  // partial, since the output is written only from memory already held and
  // a failed write removes it (WriteWholeFile).
  int status = 1;
  try {
    status = RunDecompressor(std::span<const char* const>(argv, static_cast<size_t>(argc)), console,
                             vli::Options{vli_cli::ThreadsForZero(threads.threads)});
  } catch (const std::bad_alloc&) {
    console.Error("Cannot allocate memory.");
  }
  return console.Finish(status);
}
