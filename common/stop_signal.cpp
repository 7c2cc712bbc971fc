#include <signal.h>

#include "common/console.h"

namespace zel {

namespace {

volatile sig_atomic_t stopFlag = 0;

void onStopSignal(int) { stopFlag = 1; }

}  // namespace

void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for a key or a child returns early, so the stop
  // is seen at once.
  action.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  // A reader that went away (a closed pipe on standard output) is a write
  // error to report, not a reason to die without the error trap.
  signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() { return stopFlag != 0; }

void clearStopRequest() { stopFlag = 0; }

}  // namespace zel
