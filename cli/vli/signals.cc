/*
 * Has a signal that ends the program take the unfinished output file with it. One handler serves
 * the cleanup signals, and the path buffer ties it to ordinary code: WatchOutput fills the buffer,
 * ForgetOutput empties it, and the handler unlinks whatever it names. Both changes must be made
 * under a SignalsBlocked, which the callers hold.
 */
#include "signals.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace vli_program {

namespace {

// The path a signal must remove, "" when none (Fact 1).
char g_output_path[4096];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT};

void RemoveAndReraise(int signal) {
  // Fact 2: unlink, sigaction and raise only.
  if (g_output_path[0] != '\0') ::unlink(g_output_path);
  // This signal is blocked while its handler runs, so the raise below stays pending and takes the
  // default action once the handler returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

sigset_t CleanupSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kCleanupSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RemoveAndReraise;
  action.sa_mask = CleanupSet();
  for (int s : kCleanupSignals) {
    struct sigaction old {};
    ::sigaction(s, nullptr, &old);
    if (old.sa_handler != SIG_IGN) ::sigaction(s, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

SignalsBlocked::SignalsBlocked() {
  const sigset_t set = CleanupSet();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void WatchOutput(const std::string& path) {
  // A path of 4095 bytes is the longest kept, as the NUL needs the last byte.
  if (path.size() >= sizeof g_output_path) {
    g_output_path[0] = '\0';
    return;
  }
  std::memcpy(g_output_path, path.data(), path.size());
  g_output_path[path.size()] = '\0';
}

void ForgetOutput() { g_output_path[0] = '\0'; }

}  // namespace vli_program
