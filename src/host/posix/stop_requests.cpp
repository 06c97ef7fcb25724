#include "host/stop_requests.h"

#include <signal.h>
#include <unistd.h>

namespace kavrin {

namespace {

volatile sig_atomic_t requested = 0;

void Note(int sig) {
  if (requested == 0) requested = sig;
}

// SIGPIPE stays as it is: a write to a pipe nobody reads is the writer's
// error, which the write's EPIPE reports.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL};

}  // namespace

void CatchStopRequests() {
  for (int sig : kStopSignals) {
    struct sigaction before {};
    if (::sigaction(sig, nullptr, &before) != 0 || before.sa_handler != SIG_DFL) continue;
    struct sigaction note {};
    note.sa_handler = Note;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    ::sigaction(sig, &note, nullptr);
  }
}

bool StopRequested() { return requested != 0; }

void EndAsStopRequested() {
  const int sig = requested;
  if (sig == 0) return;
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // a signal whose default is no end cannot be one of ours
}

}  // namespace kavrin
