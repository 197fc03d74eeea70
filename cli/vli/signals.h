// vli's signals: the one output file being written is removed when SIGINT,
// SIGTERM, SIGHUP, SIGPIPE or SIGABRT ends the program, which then dies by
// that signal as xz and zstd do. SIGABRT is GMP's answer to an allocation
// it cannot make (it aborts rather than throws): the run still ends, but
// leaves no partial file.
//
// Fact 1 (one path, always whole). The handler can only reach process-wide
// state, so the path of the output being written lives in one static buffer,
// the program's only global. WatchOutput and ForgetOutput change it only
// with the cleanup signals blocked (SignalsBlocked), so the handler never
// sees it half written. Proof: a blocked signal is delivered after the mask
// is restored, when the buffer is whole again. Limit: pthread_sigmask blocks
// the calling thread only. No thread exists outside the library's calls
// (FrameEncoder and FrameDecoder join every thread they start before they
// return), and the buffer is only changed between those calls, so the
// calling thread is then the only one.
//
// Fact 2 (nothing but safe calls in the handler). The handler calls only
// unlink(2), sigaction(2) and raise(3), all async-signal-safe. It restores the
// default action and raises the signal again, so that the exit status tells
// which signal it was (a shell sees 128 + the number: 141 for SIGPIPE).
//
// Fact 3 (a broken pipe is silent). SIGPIPE keeps its default action unless
// whoever started vli ignored it: a write to a pipe nobody reads ends vli by
// the signal, with no message, as it ends xz, zstd and gzip. It reaches the
// handler of Fact 2 first, so a file output (only standard error can be the
// pipe then) is still removed. When it was ignored, the write fails with
// EPIPE and is reported like any other write error.
//
// SIGXFSZ is ignored: a write past the file size limit (ulimit -f) fails
// with EFBIG and is reported, and the output is removed.
#pragma once

#include <signal.h>

#include <string>

namespace vli_program {

// Installs the handlers; a signal ignored by whoever started vli (nohup)
// stays ignored.
void InstallSignalHandlers();

// Blocks the cleanup signals in the calling thread for the life of the
// object (Fact 1).
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// The path a signal removes; called with the signals blocked. A path too
// long for the buffer (longer than any the system opens) is not watched
// rather than cut.
void WatchOutput(const std::string& path);
// No path is removed any more; called with the signals blocked.
void ForgetOutput();

}  // namespace vli_program
