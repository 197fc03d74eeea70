// The one output file being written, removed if the run ends before it is
// complete: on any error (the destructor, unless Keep() was called) and on
// SIGINT, SIGTERM and SIGHUP (the handlers installed by InstallSignalCleanup).
//
// The signal handler can only reach process-wide state, so the path being
// written lives in one static buffer: the program's only global. It is set
// and cleared with those signals blocked, and the handler does nothing but
// unlink(2) it and re-raise the signal with its default action, both
// async-signal-safe.
#pragma once

#include <sys/types.h>

#include <string>

namespace vli_program {

// Installs the handlers; SIGPIPE and SIGXFSZ are ignored, so that a write to
// a closed pipe or past the file size limit fails (EPIPE, EFBIG) and is
// reported like any other write error.
void InstallSignalCleanup();

class OutputGuard {
 public:
  OutputGuard() = default;
  // Creates `path` (it must not exist) with permissions `mode`, exactly (the
  // umask does not apply), and watches it from the same instant: the
  // descriptor, or -1 with errno set.
  int Create(const std::string& path, mode_t mode);
  // Removes the file created, unless Keep() was called.
  ~OutputGuard();
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;

  // The output is complete: it stays.
  void Keep();

 private:
  std::string path_;
  bool created_ = false;
  bool keep_ = false;
};

}  // namespace vli_program
