/*
 * Puts the run's text on the controlling terminal and saves writes by gathering short marks. Marks
 * and counted dots collect in waiting_ until a look at the clock finds them old enough or a Write
 * comes; Flush sends them ahead of the newer text, which keeps the order. Write and Mark both end
 * with CheckBreak.
 */
#include "host/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/fatal_error.h"

namespace kavrin {

TerminalScreen::TerminalScreen() { fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

TerminalScreen::~TerminalScreen() {
  if (fd_ >= 0) ::close(fd_);
}

void TerminalScreen::Write(std::string_view text) {
  while (fd_ >= 0 && !text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;  // SIGINT; the Console acts on it after this write
    } else {
      ::close(fd_);
      // Later writes then drop their text, and the destructor does not close the descriptor again.
      fd_ = -1;
    }
  }
}

void TerminalScreen::DiscardInput() {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

// The escape names the row first: CursorEscape(5, 2) gives ESC[2;5H.
std::string CursorEscape(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

namespace {
SteadyClock realTime;
}  // namespace

Console::Console(Screen& screen, BreakSignal& breaks) : Console(screen, breaks, realTime) {}

Console::Console(Screen& screen, BreakSignal& breaks, Clock& clock)
    : screen_(screen), breaks_(breaks), clock_(clock) {}

void Console::Write(std::string_view text) {
  Flush();
  screen_.Write(text);
  CheckBreak();
}

void Console::Mark(std::string_view text) {
  AppendDots();
  waiting_ += text;
  // Flush leaves the count at 1, so the next mark looks at the clock and starts the wait.
  if (--marksUntilClockLook_ <= 0) LookAtClock();
  CheckBreak();
}

void Console::LookAtClock() {
  marksUntilClockLook_ = MarksPerClockLook;
  const auto now = clock_.Now();
  if (!waitingStarted_) {
    waitingStarted_ = true;
    oldestWaiting_ = now;
  } else if (now - oldestWaiting_ >= MarkDelay) {
    Flush();
  }
}

void Console::AppendDots() {
  waiting_.append(dots_, '.');
  dots_ = 0;
}

void Console::HomeCursor() {
  static const std::string home = CursorEscape(1, 1);
  Mark(home);
}

void Console::Flush() {
  AppendDots();
  if (waiting_.empty()) return;
  screen_.Write(waiting_);
  waiting_.clear();
  waitingStarted_ = false;
  marksUntilClockLook_ = 1;
}

void Console::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

void Console::ShowBreak() {
  Flush();
  screen_.DiscardInput();
  // Not through Console::Write, whose CheckBreak would throw again while the break is pending.
  screen_.Write("^C\r\n");
}

}  // namespace kavrin
