// The console's control events on this host.
//
// Ctrl-C and Ctrl-Break are the keyboard break: the handler only raises a
// flag, which the run acts on as on any host (see BreakSignal), and cancels
// a read or write of the run's thread that waits (a pipe nobody writes to or
// reads from), so that the break is acted on there too.
//
// Closing the console window, logging off and shutting down end the
// process; the system allows a few seconds for it. The handler first waits
// for an uncut step that runs (see UncutStep), then ends the process at
// once, without running anything more of the program: every handle is
// closed on the way, and the temporary output file, which is open for
// deletion until the result is put in place, goes with its handle.
#pragma once

#include "host/break_signal.h"

namespace kavrin {

class ConsoleEvents : public BreakSignal {
 public:
  // The status of a run ended by one of the ending events, as the system
  // gives it to a console program that ends by a control event.
  static constexpr unsigned long EndedStatus = 0xC000013AUL;

  // Takes the events for this process; the thread that calls it is the
  // run's, whose waiting reads and writes a break cancels.
  static void Install();
  bool Pending() override;
};

// True once Ctrl-C or Ctrl-Break has come.
bool BreakPending();

// A step that must not be cut by an ending event: an ending event that comes
// meanwhile ends the process only when the step is over.
class UncutStep {
 public:
  UncutStep();
  ~UncutStep();
  UncutStep(const UncutStep&) = delete;
  UncutStep& operator=(const UncutStep&) = delete;
};

}  // namespace kavrin
