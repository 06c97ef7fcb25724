// The keyboard break: Ctrl-C (SIGINT on POSIX hosts).
//
// The break only raises a flag; the run acts on it at the end of the next
// screen write, while reading the point file, or when it ends (see Console),
// so a break never cuts an operation in half and the owners of open files
// can clean up.
#pragma once

namespace kavrin {

// A keyboard break being acted on. It travels as a FatalError does, so that
// the owners of open files clean up on the way out, but it is shown
// differently and has no number of its own.
class BreakRequest {};

class BreakSignal {
 public:
  virtual ~BreakSignal() = default;
  virtual bool Pending() = 0;
  // True when a break came from the terminal's interrupt key (Ctrl-C typed),
  // not from another program.
  virtual bool Typed() { return false; }
};

// For runs inside another program (tests, benchmarks, fuzzing), which
// nobody can interrupt.
class NoBreak : public BreakSignal {
 public:
  bool Pending() override { return false; }
};

}  // namespace kavrin
