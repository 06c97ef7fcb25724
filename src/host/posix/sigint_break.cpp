#include "host/posix/sigint_break.h"

#include <csignal>

namespace kavrin {

namespace {
volatile std::sig_atomic_t sigintSeen = 0;
volatile std::sig_atomic_t typedSeen = 0;

// Only the terminal's interrupt key makes the kernel itself send SIGINT
// (SI_KERNEL); kill(2) and sigqueue(3) give SI_USER or SI_QUEUE. Any typed
// break counts: the terminal may then have shown it already.
extern "C" void OnSigint(int, siginfo_t* info, void*) {
  sigintSeen = 1;
  if (info != nullptr && info->si_code == SI_KERNEL) typedSeen = 1;
}
}  // namespace

void SigintBreak::Install() {
  struct sigaction action {};
  action.sa_sigaction = OnSigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGINT, &action, nullptr);
}

bool SigintBreak::Pending() { return SigintPending(); }

bool SigintBreak::Typed() { return typedSeen != 0; }

bool SigintPending() { return sigintSeen != 0; }

}  // namespace kavrin
