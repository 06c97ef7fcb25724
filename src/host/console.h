// The screen: the terminal (or the console), never the standard output
// stream; and the Console, which is what the run writes to it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "host/break_signal.h"

namespace kavrin {

class Screen {
 public:
  virtual ~Screen() = default;
  // Characters at the cursor, which advances; the terminal wraps and scrolls.
  // Cursor moves arrive as the ANSI escape (see CursorEscape).
  virtual void Write(std::string_view text) = 0;
  // Drops keystrokes typed but not yet read.
  virtual void DiscardInput() = 0;
  // True when a typed Ctrl-C already stands on the screen as ^C: the
  // terminal echoes control characters that way.
  virtual bool EchoesControlCharacters() { return false; }
  // False when there is no screen at all (no controlling terminal), so that
  // what is written to it is dropped: a run's messages then need another way
  // to the person who started it.
  virtual bool Present() { return true; }
};

// The screen as bytes in memory, as the terminal would get them; for tests
// and in-process runs.
class MemoryScreen : public Screen {
 public:
  void Write(std::string_view text) override { bytes += text; }
  void DiscardInput() override {}
  bool Present() override { return present; }
  std::string bytes;
  bool present = true;  // false: stands for a run without a terminal
};

// Column and row 1-based, from the top-left cell.
std::string CursorEscape(int column, int row);

// The time the Console gathers marks by: real time, or a test's own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
};

class SteadyClock : public Clock {
 public:
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
};

// What the run writes to the screen. Every write, marks included, ends with
// a look at the break flag, which is where a break request is acted on.
//
// Messages are shown at once. Progress marks come far too fast for one
// system call each (a long straight line makes some 842,000 of them in a
// fraction of a second), so they are gathered and written together as soon
// as the oldest has waited MarkDelay: to a person watching they still
// appear at once. The byte stream is the same either way. Whoever ends the
// run calls Flush (ShowBreak does it itself), so no mark is ever lost or
// shown after the fatal-error line.
class Console {
 public:
  // Half of the 20 ms within which a mark must be seen.
  static constexpr std::chrono::milliseconds MarkDelay{10};
  // Reading the clock costs as much as several distance tests, so it is
  // read only every so many marks. Between two marks lie at most a distance
  // test and a point line written to memory, so this adds microseconds to
  // the wait, not milliseconds.
  static constexpr int MarksPerClockLook = 64;

  Console(Screen& screen, BreakSignal& breaks);
  Console(Screen& screen, BreakSignal& breaks, Clock& clock);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Write(std::string_view text);  // shown at once, after any waiting marks
  void WriteLine(std::string_view text);  // the text, then CR LF
  void Mark(std::string_view text);  // a progress mark: shown within MarkDelay
  // Mark("."), the mark of every distance test, in a few instructions: the
  // dots are only counted until another mark or the write needs them.
  void Dot() {
    ++dots_;
    if (--marksUntilClockLook_ <= 0) LookAtClock();
    CheckBreak();
  }
  // n dots at once, for distance tests the pass knows the outcome of: the
  // same bytes as n calls of Dot, counted towards the clock's look as n
  // marks, then one look at the break flag.
  void Dots(std::size_t n) {
    dots_ += n;
    if (n >= MarksPerClockLook || (marksUntilClockLook_ -= static_cast<int>(n)) <= 0) LookAtClock();
    CheckBreak();
  }
  void HomeCursor();  // a mark too: the cursor to the top-left cell
  void Flush();  // shows the waiting marks now

  // Throws BreakRequest when a break is pending; for the end of the run.
  void CheckBreak() {
    if (breaks_.Pending()) throw BreakRequest();
  }
  // The reply to a break: waiting marks shown, input discarded, "^C" and a
  // line end shown; only the line end after a Ctrl-C that the terminal has
  // shown itself.
  void ShowBreak();
  // Whether what is written is shown anywhere (see Screen::Present).
  bool ScreenPresent() { return screen_.Present(); }

 private:
  Screen& screen_;
  BreakSignal& breaks_;
  Clock& clock_;
  // Appends the counted dots and room for `size` bytes after them to the
  // marks; gives where those bytes go.
  char* Room(std::size_t size);
  void LookAtClock();

  std::string waiting_;  // the marks not yet written, in its first waitingSize_ bytes
  std::size_t dots_ = 0;  // dots after the marks
  // The first mark after a write looks at the clock, to start the wait.
  bool waitingStarted_ = false;
  std::chrono::steady_clock::time_point oldestWaiting_;
  int marksUntilClockLook_ = 1;
  std::size_t waitingSize_ = 0;
};

}  // namespace kavrin
