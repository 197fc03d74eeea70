// compressor FILE: writes FILE.vli and traces the encoding on standard output.
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <span>

#include "compressor_run.h"
#include "cli/file_io.h"
#include "thread_setting.h"
#include "usable_cpus.h"

int main(int argc, char** argv) {
  EnsureStandardDescriptors();
  // The trace's long integers (the combiners) are converted to decimal on a
  // thread of their own while the encoding goes on: most of a run's time
  // when many byte values occur.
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
    status = RunCompressor(std::span<const char* const>(argv, static_cast<size_t>(argc)), console,
                           vli::Options{vli_cli::ThreadsForZero(threads.threads)});
  } catch (const std::bad_alloc&) {
    console.Error("Cannot allocate memory.");
  }
  return console.Finish(status);
}
