/*
 * Records a caught signal for the run loops to poll, and turns it into the exit code.
 */
#include "shell/exit_status.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

void onSignal(int signal) {
  caughtSignal = signal;
}

}  // namespace

void installSignalHandlers() {
  // Zeroed flags leave out SA_RESTART, so a blocking call can return early with EINTR.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int pendingSignal() {
  return caughtSignal;
}

int exitCodeAfterShow() {
  const int signal = pendingSignal();
  // SIGINT (2) gives 130, SIGTERM (15) gives 143.
  return signal != 0 ? 128 + signal : kExitShowEnded;
}
