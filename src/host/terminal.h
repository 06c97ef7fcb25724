// The screen: the controlling terminal, never the standard output stream.
#pragma once

#include <string>
#include <string_view>

#include "host/break_signal.h"

namespace kavrin {

class Screen {
 public:
  virtual ~Screen() = default;
  // Characters at the cursor, which advances; the terminal wraps and scrolls.
  virtual void Write(std::string_view text) = 0;
  // 1-based, from the top-left cell.
  virtual void MoveCursor(int column, int row) = 0;
  // Drops keystrokes typed but not yet read.
  virtual void DiscardInput() = 0;
};

// /dev/tty with ANSI cursor addressing. Without a controlling terminal the
// screen text is dropped; so is everything after a failed write (the
// terminal hung up), since the screen is never worth failing the run for.
class TerminalScreen : public Screen {
 public:
  TerminalScreen();
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void Write(std::string_view text) override;
  void MoveCursor(int column, int row) override;
  void DiscardInput() override;

 private:
  int fd_ = -1;
};

// The screen as bytes in memory, cursor moves written as the escape the
// terminal would get; for tests and in-process runs.
class MemoryScreen : public Screen {
 public:
  void Write(std::string_view text) override { bytes += text; }
  void MoveCursor(int column, int row) override;
  void DiscardInput() override {}
  std::string bytes;
};

std::string CursorEscape(int column, int row);

// What the run writes to the screen. Every write ends with a look at the
// break flag, which is where a break request is acted on.
class Console {
 public:
  Console(Screen& screen, BreakSignal& breaks) : screen_(screen), breaks_(breaks) {}

  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // the text, then CR LF
  void HomeCursor() { screen_.MoveCursor(1, 1); }

  // Throws BreakRequest when a break is pending; for the end of the run.
  void CheckBreak();
  // The reply to a break: input discarded, "^C" and a line end shown.
  void ShowBreak();

 private:
  Screen& screen_;
  BreakSignal& breaks_;
};

}  // namespace kavrin
