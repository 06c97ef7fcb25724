// The screen on this host: the console the process is attached to (CONOUT$,
// whatever standard output is redirected to).
#pragma once

#include <functional>
#include <string_view>

#include "host/console.h"

namespace kavrin {

// Text goes to the console at its cursor, and the console wraps and scrolls
// it. The one escape the run writes, the cursor move of CursorEscape, is
// made a move within the console's visible window: its column and row
// count from the window's top-left cell, as a terminal counts them from its
// screen's. A process without a console (started detached, by a service)
// drops the screen text, as does a console whose write fails. Typed-ahead
// input is discarded from CONIN$. A console never shows a Ctrl-C itself,
// so the break's ^C is always written.
class ConsoleScreen : public Screen {
 public:
  ConsoleScreen();
  ~ConsoleScreen() override;
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  void Write(std::string_view text) override;
  void DiscardInput() override;
  bool Present() override;

 private:
  void WriteText(std::string_view text);
  void MoveCursor(int column, int row);

  void* output_;  // HANDLE; INVALID_HANDLE_VALUE without a console
  void* input_;
};

// Splits screen text at the cursor moves of CursorEscape: `text` for each
// stretch of plain text, `move` (column, row, 1-based) for each move. Any
// other escape stays text.
void SplitAtCursorMoves(std::string_view bytes, const std::function<void(std::string_view)>& text,
                        const std::function<void(int column, int row)>& move);

}  // namespace kavrin
