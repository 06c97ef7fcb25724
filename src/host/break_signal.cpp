/*
 * Turns SIGINT into a flag that the handler sets and Pending reads; nothing here resets it.
 */
#include "host/break_signal.h"

#include <csignal>

namespace kavrin {

namespace {
volatile std::sig_atomic_t sigintSeen = 0;
extern "C" void OnSigint(int) { sigintSeen = 1; }
}  // namespace

void SigintBreak::Install() {
  struct sigaction action {};
  action.sa_handler = OnSigint;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART, a blocking read can return early with EINTR.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

bool SigintBreak::Pending() { return SigintPending(); }

bool SigintPending() { return sigintSeen != 0; }

}  // namespace kavrin
