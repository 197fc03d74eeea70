#include "output_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace vli_program {

namespace {

// The path a signal must remove, "" when none (see the header).
char g_output_path[4096];

void RemoveAndReraise(int signal) {
  if (g_output_path[0] != '\0') ::unlink(g_output_path);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the cleanup signals for the life of the object.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Called with the signals blocked. A path too long for the buffer (longer
// than any the system opens) is not watched rather than cut.
void SetPath(const std::string& path) {
  if (path.size() >= sizeof g_output_path) {
    g_output_path[0] = '\0';
    return;
  }
  std::memcpy(g_output_path, path.data(), path.size());
  g_output_path[path.size()] = '\0';
}

}  // namespace

void InstallSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveAndReraise;
  sigemptyset(&action.sa_mask);
  for (int s : kCleanupSignals) sigaddset(&action.sa_mask, s);
  for (int s : kCleanupSignals) {
    // A signal ignored by whoever started us (nohup) stays ignored.
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit (ulimit -f) makes the write fail with EFBIG instead of
  // killing the process with the output half written.
  std::signal(SIGXFSZ, SIG_IGN);
}

int OutputGuard::Create(const std::string& path, mode_t mode) {
  const SignalsBlocked blocked;
  // Created with the permissions of the input at once (never wider), then
  // set exactly, since the umask may have taken bits away.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  path_ = path;
  created_ = true;
  SetPath(path);
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;  // the destructor removes the file
  }
  return fd;
}

OutputGuard::~OutputGuard() {
  if (!created_) return;
  const SignalsBlocked blocked;
  if (!keep_) ::unlink(path_.c_str());
  g_output_path[0] = '\0';
}

void OutputGuard::Keep() {
  const SignalsBlocked blocked;
  keep_ = true;
  g_output_path[0] = '\0';
}

}  // namespace vli_program
