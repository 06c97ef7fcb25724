// The keyboard break: SIGINT (Ctrl-C) on this host.
//
// The signal only raises a flag; the run acts on it at the end of the next
// screen write or when it ends (see Console), so a break never cuts an
// operation in half and the owners of open files can clean up.
#pragma once

namespace kavrin {

class BreakSignal {
 public:
  virtual ~BreakSignal() = default;
  virtual bool Pending() = 0;
};

// The process-wide SIGINT flag. Install() sets the handler; it is installed
// without SA_RESTART so that a blocking open or read (a named pipe that
// nobody opens) returns and the break can be acted on.
class SigintBreak : public BreakSignal {
 public:
  static void Install();
  bool Pending() override;
};

// For runs inside another program (tests, benchmarks, fuzzing), which
// nobody can interrupt.
class NoBreak : public BreakSignal {
 public:
  bool Pending() override { return false; }
};

// True once SIGINT has arrived; for the file layer's EINTR handling.
bool SigintPending();

}  // namespace kavrin
