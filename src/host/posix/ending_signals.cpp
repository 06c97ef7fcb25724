#include "host/posix/ending_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "host/posix/sigint_break.h"

namespace kavrin {

namespace {

// Read by the handler, so written only with every signal held.
int temporaryFolder = -1;
char temporaryName[EndingSignals::TemporaryNameSize + 1];
pid_t ownPid = 0;
bool companion = false;
sigset_t taken;  // the signals Install took over

// Every signal whose default action ends the process, but SIGINT.
const int kEndingSignals[] = {SIGHUP,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT,
                              SIGXCPU, SIGXFSZ, SIGPROF, SIGVTALRM, SIGIO,   SIGPWR,  SIGSYS};

// The kernel raises SIGPIPE for a write to a pipe without a reader as if
// the writer had sent it to itself (SI_USER from our own process id);
// nothing else in this program sends itself a signal. A SIGPIPE from kill
// carries the sender's process id, and must end the run like any other
// ending signal: that is why SIGPIPE is handled here rather than ignored.
bool FromOwnWrite(int sig, const siginfo_t& info) {
  return sig == SIGPIPE && info.si_code == SI_USER && info.si_pid == ownPid;
}

// The one answer to whether a signal that came ends the run, for the
// handler and for a scope that holds signals alike.
bool EndsTheRun(int sig, const siginfo_t& info) {
  return sigismember(&taken, sig) == 1 && (companion || !FromOwnWrite(sig, info));
}

// Only async-signal-safe calls: unlinkat, sigaction, sigprocmask, raise.
extern "C" void OnEndingSignal(int sig, siginfo_t* info, void*) {
  if (!EndsTheRun(sig, *info)) return;
  if (temporaryFolder >= 0) ::unlinkat(temporaryFolder, temporaryName, 0);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);  // held until the handler's mask is lifted just below
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, sig);
  ::sigprocmask(SIG_UNBLOCK, &self, nullptr);
}

void Take(int sig) {
  struct sigaction before {};
  if (::sigaction(sig, nullptr, &before) != 0 || before.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_sigaction = OnEndingSignal;
  // Every other signal waits while one is handled: two signals at once
  // then neither see a half-removed name nor remove it twice.
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  if (::sigaction(sig, &action, nullptr) == 0) sigaddset(&taken, sig);
}

}  // namespace

void EndingSignals::Install(bool forCompanion) {
  ownPid = ::getpid();
  companion = forCompanion;
  sigemptyset(&taken);
  for (const int sig : kEndingSignals) Take(sig);
  if (companion) Take(SIGINT);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Take(sig);
}

void EndingSignals::RememberTemporary(int folder, const char* name) {
  HeldSignals held;
  std::strncpy(temporaryName, name, TemporaryNameSize);
  temporaryName[TemporaryNameSize] = '\0';
  temporaryFolder = folder;
}

void EndingSignals::ForgetTemporary() {
  HeldSignals held;
  temporaryFolder = -1;
}

HeldSignals::HeldSignals() {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before_);
}

HeldSignals::~HeldSignals() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

bool HeldSignals::EndingSignalWaiting() const {
  sigset_t waiting;
  if (::sigpending(&waiting) != 0) return false;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&taken, sig) != 1 || sigismember(&waiting, sig) != 1) continue;
    // Only the signal's own information tells whether it ends the run, and
    // only taking it shows that information. One that does not (the
    // SIGPIPE of our own write) is then dropped, as the handler would drop
    // it; one that does is raised again and comes when the scope ends. The
    // copy comes from raise (SI_TKILL, not a write's SI_USER), so it ends
    // the run too.
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    siginfo_t info{};
    const timespec now{};
    if (::sigtimedwait(&one, &info, &now) != sig || !EndsTheRun(sig, info)) continue;
    ::raise(sig);
    return true;
  }
  return false;
}

bool HeldSignals::BreakWaiting() const {
  sigset_t waiting;
  return SigintPending() || (::sigpending(&waiting) == 0 && sigismember(&waiting, SIGINT) == 1);
}

}  // namespace kavrin
