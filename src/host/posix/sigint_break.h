// The keyboard break on this host: SIGINT, from the terminal's interrupt key
// (Ctrl-C) or from another program.
#pragma once

#include "host/break_signal.h"

namespace kavrin {

// The process-wide SIGINT flag. Install() sets the handler; it is installed
// without SA_RESTART so that a blocking open, read or screen write (a named
// pipe that nobody opens, a terminal nobody reads) returns and the break can
// be acted on.
class SigintBreak : public BreakSignal {
 public:
  static void Install();
  bool Pending() override;
  bool Typed() override;
};

// True once SIGINT has arrived; for the file layer's EINTR handling.
bool SigintPending();

}  // namespace kavrin
