#include "host/console.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kavrin {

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
  std::memcpy(Room(text.size()), text.data(), text.size());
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

// A noisy line makes a mark for nearly every other distance test, so a
// mark is copied into place: waiting_ only ever grows, and its first
// waitingSize_ bytes are the marks.
//
// Beyond the marks there is always room for 16 bytes more, so that the few
// dots between two marks are put in with one store of 16.
char* Console::Room(std::size_t size) {
  constexpr std::size_t slack = 16;
  const std::size_t needed = waitingSize_ + dots_ + size;
  if (waiting_.size() < needed + slack) waiting_.resize(std::max(2 * waiting_.size(), needed + slack));
  char* const dots = waiting_.data() + waitingSize_;
  if (dots_ <= slack) {
    std::memcpy(dots, "................", slack);
  } else {
    std::memset(dots, '.', dots_);
  }
  waitingSize_ = needed;
  char* const at = dots + dots_;
  dots_ = 0;
  return at;
}

void Console::HomeCursor() {
  static const std::string home = CursorEscape(1, 1);
  Mark(home);
}

// A flush never allocates: a long straight line counts some 842,000 dots
// before its one write, and a flush that needed memory for them would fail
// again on the way out of a run that has run out of memory, losing the marks
// and the error line with them. Dots that fit into the room the marks have
// go out with them in one write; the others come from a fixed row of dots.
void Console::Flush() {
  static const auto row = [] {
    std::array<char, 65536> dots;
    dots.fill('.');
    return dots;
  }();
  if (waitingSize_ == 0 && dots_ == 0) return;
  if (dots_ <= waiting_.size() - waitingSize_) {
    std::memset(waiting_.data() + waitingSize_, '.', dots_);
    waitingSize_ += dots_;
    dots_ = 0;
  }
  if (waitingSize_ > 0) screen_.Write(std::string_view(waiting_.data(), waitingSize_));
  for (std::size_t left = dots_; left > 0;) {
    const std::size_t n = std::min(left, row.size());
    screen_.Write(std::string_view(row.data(), n));
    left -= n;
  }
  waitingSize_ = 0;
  dots_ = 0;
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
  // A typed Ctrl-C that the terminal has echoed already stands there as ^C.
  screen_.Write(breaks_.Typed() && screen_.EchoesControlCharacters() ? "\r\n" : "^C\r\n");
}

}  // namespace kavrin
