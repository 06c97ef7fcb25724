// The signals that end the process by default: SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, SIGALRM, SIGUSR1 and the rest (not SIGINT, which is the break,
// and not SIGKILL or SIGSTOP, which cannot be caught).
//
// Such a signal removes the temporary output file that has a name, if any,
// and then ends the process as the signal itself would, so that whoever
// started the run sees the signal. The one exception is a SIGPIPE that our
// own write to a pipe without a reader raised: that write then fails with
// EPIPE and the run reports it as a write error with its own status.
#pragma once

#include <signal.h>

namespace kavrin {

class EndingSignals {
 public:
  // Takes over every ending signal still at its default action; one that
  // the caller ignores (nohup's SIGHUP, a SIGXFSZ we ignore) stays ignored.
  // For a companion program (kavrin-plot), which has neither a break nor a
  // write error status of its own, SIGINT is taken over too and the SIGPIPE
  // of its own write ends it as well: it ends as it would by default, only
  // taking the name away first.
  static void Install(bool companion = false);

  // The name, in the open folder `folder`, that a signal must remove, or
  // none. `name` is copied; it is at most TemporaryNameSize bytes long.
  static constexpr int TemporaryNameSize = 31;
  static void RememberTemporary(int folder, const char* name);
  static void ForgetTemporary();
};

// Holds back every signal that can be held for the scope's lifetime, so that
// a step that must not be cut (an in-place rewrite, giving the temporary file
// its name and renaming it) runs whole; what arrived meanwhile is acted on
// when the scope ends.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // True when a signal that will end the process is waiting. A SIGPIPE of
  // our own write that waits is dropped here, as it would be on delivery.
  bool EndingSignalWaiting() const;
  // True when a break (SIGINT) has come, before the scope or within it.
  bool BreakWaiting() const;

 private:
  sigset_t before_;
};

}  // namespace kavrin
